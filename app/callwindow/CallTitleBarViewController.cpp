#include "CallTitleBarViewController.h"

#include "CallTitleViewModel.h"
#include "CallWindowDrawing.h"
#include "Log.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// The running time's font, measured once for every window's title bar.
const QFont &durationFont()
{
    static const QFont font = tvx_monospacedNumbersSystemFontOfSize(9);
    return font;
}

} // namespace

CallTitleBarView::CallTitleBarView(QWidget *parent) : QWidget(parent)
{
}

void CallTitleBarView::paintEvent(QPaintEvent *)
{
    // The rectangle runs one point below the bottom edge, so only its top and side border lines show.
    QPainter painter(this);
    const QRectF bounds(0, 0, width(), height() + 1);
    painter.fillRect(bounds, tvx_callManagerTitleBackgroundColor());
    painter.setPen(QPen(tvx_callManagerTitleBorderColor(), 1));
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

CallTitleBarViewController::CallTitleBarViewController(QWidget *parent)
    : CallTitleBarView(parent), m_stateImage(new QLabel(this)), m_description(new TVXElidingLabel(this)),
      m_recording(new QLabel(this)), m_durationLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("CallTitleBarViewController"));
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(5);
    m_stateImage->setFixedSize(16, 16);
    row->addWidget(m_stateImage);
    QFont description = font();
    description.setPointSizeF(10);
    description.setBold(true);
    m_description->setFont(description);
    m_description->setTextColor(tvx_labelColor());
    row->addWidget(m_description, 1);
    m_recording->setPixmap(QPixmap::fromImage(callWindowImage(QStringLiteral("callm_recording"))));
    m_recording->setToolTip(tr("This call is being recorded."));
    m_recording->hide();
    row->addWidget(m_recording);
    // The small control size's system font, with digits of one width so the running time does not jitter.
    m_durationLabel->setFont(durationFont());
    QPalette palette = m_durationLabel->palette();
    palette.setColor(QPalette::WindowText, tvx_labelColor());
    m_durationLabel->setPalette(palette);
    row->addWidget(m_durationLabel);
}

void CallTitleBarViewController::setViewModel(CallTitleViewModel *viewModel)
{
    m_viewModel.bindEveryChange(viewModel, this, "refresh()");
}

void CallTitleBarViewController::refresh()
{
    CallTitleViewModel *model = m_viewModel;
    if (!model)
        return;
    // Every change of the calls announces the state again; an image set again would redraw the bar each time.
    const QString stateImageName = model->callStateImageName();
    if (stateImageName != m_stateImageName) {
        m_stateImageName = stateImageName;
        m_stateImage->setPixmap(QPixmap::fromImage(callWindowImage(stateImageName)));
    }
    const QString description = model->callDescription();
    if (description != m_description->text()) {
        TVX_LOG_DEBUG("Call {} is titled {}.", CallProtocol(model->call()).id(), description);
        m_description->setText(description);
    }
    m_recording->setVisible(model->isRecording());
    m_durationLabel->setText(model->duration());
}
