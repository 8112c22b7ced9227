/*
 * Turns one camera address into a visible or hidden band. A change of the bound model runs
 * refresh, which hands the model's URL to setURL; that compares it with the address held and
 * keeps, replaces or deletes the image view.
 */
#include "CallRurerureViewController.h"

#include "CallRurerureViewModel.h"
#include "CallWindowDrawing.h"
#include "TVXRurerureImageViewController.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"

#include <QPainter>

CallRurerureView::CallRurerureView(QWidget *parent) : QWidget(parent)
{
    // Qt does not erase the background under this attribute, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CallRurerureView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tvx_callManagerTitleBackgroundColor());
    // A frame two points larger above and below: only its side lines fall inside.
    painter.setPen(QPen(tvx_callManagerTitleBorderColor(), 1));
    // At a width of 100 the side lines run at x 0.5 and 99.5, the middle of the first and last
    // pixel columns.
    painter.drawRect(QRectF(0.5, -1.5, width() - 1, height() + 3));
}

CallRurerureViewController::CallRurerureViewController(QWidget *parent) : CallRurerureView(parent)
{
    setObjectName(QStringLiteral("CallRurerureViewController"));
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

void CallRurerureViewController::setViewModel(CallRurerureViewModel *viewModel)
{
    m_viewModel.bindEveryChange(viewModel, this, "refresh()");
}

// The band follows the model's address, whichever model is set.
void CallRurerureViewController::refresh()
{
    if (m_viewModel)
        setURL(m_viewModel->URL());
}

void CallRurerureViewController::setURL(const QUrl &url)
{
    const QUrl old = m_url;
    m_url = url;
    if (!url.isEmpty()) {
        if (!old.isEmpty() && old == url)
            return;
        show();
        delete m_imageViewController;
        m_imageViewController = new TVXRurerureImageViewController(url, this);
        constrainAllSidesToView(m_imageViewController, this, QMargins(3, 0, 3, 0));
        m_imageViewController->show();
        return;
    }
    if (old.isEmpty())
        return;
    hide();
    // Cleared after the delete, so that the delete for the next address meets null and not a freed
    // view.
    delete m_imageViewController;
    m_imageViewController = nullptr;
}
