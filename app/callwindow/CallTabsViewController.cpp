/*
 * Shows a row of tab buttons and, under it, the view of the open tab, both taken from a bound
 * CallTabsViewModel. A click only runs the command stored in the model's button; the effect comes
 * back through the model's signals, buttonChanged into updateButton and
 * selectedTabViewModelChanged into showSelectedTab. The latter picks the view by the class of the
 * selected view model and swaps it into the background view. Tab views are hidden and reused, not
 * deleted.
 */
#include "CallTabsViewController.h"
#include "TVXCallManagerPanel.h"

#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "CallWindowImages.h"
#include "TVXTheme.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Takes every item out of the layout. takeAt hands over the item, so it is deleted here, but its
// widget stays a child of the background view, hidden, ready for placeTabView to add again.
void clearTabView(QWidget *background)
{
    while (QLayoutItem *item = background->layout()->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->hide();
        delete item;
    }
}

// The tab's view in the background view, inset top 3, left 3, bottom 5, right 3; nothing when it is there.
void placeTabView(QWidget *background, QWidget *view)
{
    // A new model for the view already shown, such as the fresh extras model after a state change,
    // ends here without a hide and show.
    if (background->layout()->indexOf(view) >= 0)
        return;
    clearTabView(background);
    background->layout()->addWidget(view);
    view->show();
}

} // namespace

void CallTabsBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect().translated(0, 2), tvx_windowBackgroundColor());
}

CallTabsViewController::CallTabsViewController(QWidget *parent) : QWidget(parent), m_background(new CallTabsBackgroundView(this))
{
    setObjectName(QStringLiteral("CallTabsViewController"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, BottomHeight);
    layout->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    for (int i = 0; i < CallTabsViewModel::ButtonCount; ++i) {
        auto *button = new TVXCallManagerTabButton(this);
        button->setObjectName(QStringLiteral("tabButton%1").arg(i + 1));
        button->setIconSize(QSize(16, 16));
        // 36 high, which with the row's margins of 2 above and below makes ButtonRowHeight, 40.
        button->setFixedHeight(ButtonRowHeight - 4);
        // A button the call does not offer leaves its place free: the others stay where they are.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        button->setEnabled(false);
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, i] {
            updateButton(i); // the state is the model's, not the click's
            if (m_viewModel)
                m_viewModel->button(i).command();
        });
        row->addWidget(button);
        m_buttons[i] = button;
    }
    layout->addLayout(row);
    auto *tabLayout = new QVBoxLayout(m_background);
    tabLayout->setContentsMargins(3, 3, 3, 5);
    m_background->hide();
    layout->addWidget(m_background);
}

// Takes the member pointer by reference, so the first call fills it in and later calls return the
// same view. The explicit hide keeps a show of the background view from showing it as well.
template <typename View>
View *CallTabsViewController::tabView(View *&view)
{
    if (!view) {
        view = new View(m_background);
        view->hide();
    }
    return view;
}

QSize CallTabsViewController::sizeHint() const
{
    return {PreferredWidth, QWidget::sizeHint().height()};
}

void CallTabsViewController::setViewModel(CallTabsViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    m_viewModel.bind(
        viewModel,
        [this](CallTabsViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallTabsViewModel::selectedTabViewModelChanged, this, &CallTabsViewController::showSelectedTab),
                connect(model, &CallTabsViewModel::buttonChanged, this, &CallTabsViewController::updateButton)};
        },
        [this] {
            for (int i = 0; i < CallTabsViewModel::ButtonCount; ++i)
                updateButton(i);
            // A window shown again for another call keeps no tab of the last one.
            showSelectedTab();
        });
}

void CallTabsViewController::updateButton(int position)
{
    TVXCallManagerTabButton *button = m_buttons.at(position);
    if (!m_viewModel) {
        button->setEnabled(false);
        button->setChecked(false);
        button->hide();
        return;
    }
    const CallTabsViewModel::Button &model = m_viewModel->button(position);
    button->setText(model.title);
    button->setIcon(model.imageName.isEmpty() ? QIcon() : QIcon(QPixmap::fromImage(callWindowImage(model.imageName))));
    button->setToolTip(model.toolTip);
    button->setEnabled(model.enabled);
    button->setChecked(model.state);
    // Only what the call offers shows: a disabled button would be an empty background.
    button->setHidden(!model.enabled);
}

void CallTabsViewController::closeTab()
{
    if (m_viewModel)
        m_viewModel->closeTab();
}

void CallTabsViewController::showSelectedTab()
{
    QObject *selected = m_viewModel ? m_viewModel->selectedTabViewModel() : nullptr;
    // The model announces the closed tab before it clears its button marks, so the buttons are
    // unchecked here rather than left for updateButton.
    if (!selected) {
        for (TVXCallManagerTabButton *button : m_buttons)
            button->setChecked(false);
        clearTabView(m_background);
        m_background->hide();
        updateGeometry();
        TVXLayOutCallWindowNow(this);
        return;
    }
    QWidget *view = nullptr;
    if (auto *model = qobject_cast<CallConferenceConsultTabViewModel *>(selected)) {
        tabView(m_conferenceConsult)->setViewModel(model);
        view = m_conferenceConsult;
    } else if (auto *model = qobject_cast<CallMailboxTabViewModel *>(selected)) {
        tabView(m_mailbox)->setViewModel(model);
        view = m_mailbox;
    } else if (auto *model = qobject_cast<CallInteractionTabViewModel *>(selected)) {
        // Connected only when the view is made: a connection per opening would send one request to
        // closeTab several times. The tabView call inside fills m_interaction before it is used
        // below.
        if (!m_interaction)
            connect(tabView(m_interaction), &CallInteractionTabViewController::closeTabRequested, this,
                    &CallTabsViewController::closeTab);
        m_interaction->setViewModel(model);
        view = m_interaction;
    } else if (auto *model = qobject_cast<CallExtrasTabViewModel *>(selected)) {
        tabView(m_extras)->setViewModel(model);
        view = m_extras;
    }
    if (!view)
        return;
    placeTabView(m_background, view);
    m_background->show();
    updateGeometry();
    TVXLayOutCallWindowNow(this);
}

// Looks for a view after this one in the parent's layout that is not hidden; spacers have no
// widget and are passed over. With this view at index 1 and only a hidden one at 2, the answer is
// true. isHidden, unlike isVisible, also gives the right answer before the window is shown.
bool CallTabsViewController::isLastInStack() const
{
    const QLayout *stack = parentWidget() ? parentWidget()->layout() : nullptr;
    if (!stack)
        return true;
    for (int i = stack->indexOf(const_cast<CallTabsViewController *>(this)) + 1; i < stack->count(); ++i)
        if (QWidget *next = stack->itemAt(i)->widget(); next && !next->isHidden())
            return false;
    return true;
}

void CallTabsViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isLastInStack()) {
        painter.fillRect(rect(), tvx_windowBackgroundColor());
        return;
    }
    // The window's last view: its lower corners are rounded.
    QPainterPath path;
    // The path starts BottomHeight above the widget, so its upper rounded corners are cut off: at
    // height 52 it runs from -12 to 52, and the upper curves end at 0.
    path.addRoundedRect(QRectF(0, -BottomHeight, width(), height() + BottomHeight), BottomHeight, BottomHeight);
    painter.fillPath(path, tvx_windowBackgroundColor());
}
