#include "PreferencesTabViewController.h"

#include "Editable.h"
#include "TVXScreenPlaceLog.h"
#include "TVXSegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

PreferencesTabViewController::PreferencesTabViewController(QWidget *parent)
    : QWidget(parent), m_tabBar(new TVXSegmentedControl), m_tabView(new QWidget), m_tabViewLayout(new QVBoxLayout(m_tabView))
{
    m_tabViewLayout->setContentsMargins(0, 0, 0, 0);
    // The tabs keep their place from the window's top left corner, which stays put while the window fits each pane:
    // neither a wider or narrower pane nor the resize between two moves them.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 6);
    bar->addWidget(m_tabBar);
    bar->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_tabView, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    QObject::connect(m_tabBar, &TVXSegmentedControl::activated, this, &PreferencesTabViewController::tabClicked);
    // The shown pane's size hint changed once its own layout has taken the change in.
    m_tabView->installEventFilter(this);
}

PreferencesTabViewController::~PreferencesTabViewController()
{
    if (m_animation)
        m_animation->stop();
}

void PreferencesTabViewController::addChildViewController(QWidget *pane, const QString &label)
{
    pane->setParent(m_tabView);
    pane->hide();
    m_panes.append(pane);
    m_labels.append(label);
    m_tabBar->setLabels(m_labels);
    // Where each tab is, for whoever reads the log to point at it.
    const int index = int(m_labels.size()) - 1;
    new TVXScreenPlaceLog(
        m_tabBar, [label] { return QStringLiteral("Preferences tab \"%1\"").arg(label); },
        [bar = m_tabBar, index] { return bar->segmentFrame(index).toAlignedRect(); });
    m_tabBar->setSelectedSegment(m_selected);
    if (m_selected < 0)
        select(0);
}

QList<QWidget *> PreferencesTabViewController::childViewControllers() const
{
    return m_panes;
}

void PreferencesTabViewController::tabClicked(int index)
{
    setSelectedTabViewItemIndex(index);
    // A refused switch leaves the tab of the pane still shown selected.
    m_tabBar->setSelectedSegment(m_selected);
}

void PreferencesTabViewController::setSelectedTabViewItemIndex(int index)
{
    if (index < 0 || index >= m_panes.size() || index == m_selected)
        return;
    if (tabViewShouldSelectTabViewItem(index))
        select(index);
}

bool PreferencesTabViewController::tabViewShouldSelectTabViewItem(int index)
{
    auto *editable = dynamic_cast<Editable *>(selectedViewController());
    if (!editable || !editable->isEdited())
        return true;
    editable->shouldClose([guard = QPointer<PreferencesTabViewController>(this), index](bool mayClose) {
        if (mayClose && guard)
            guard->setSelectedTabViewItemIndex(index); // asks again: the pane is no longer edited
    });
    return false;
}

void PreferencesTabViewController::select(int index)
{
    tabViewWillSelectTabViewItem(index);
    if (QWidget *old = selectedViewController()) {
        m_tabViewLayout->removeWidget(old);
        old->hide();
    }
    m_selected = index;
    QWidget *pane = m_panes[index];
    m_tabViewLayout->addWidget(pane);
    pane->show();
    m_tabBar->setSelectedSegment(index);
    tabViewDidSelectTabViewItem(index);
    emit selectedTabViewItemIndexChanged(index);
}

void PreferencesTabViewController::tabViewWillSelectTabViewItem(int index)
{
    QWidget *pane = m_panes.value(index);
    if (!pane)
        return;
    if (pane->sizeHint().width() < MinimumPaneWidth && pane->minimumWidth() < MinimumPaneWidth)
        pane->setMinimumWidth(MinimumPaneWidth);
    pane->adjustSize();
    m_tabViewSizes.insert(pane, measuredSize(pane));
    // The pane is seen only at its final size.
    if (window()->isVisible())
        m_tabView->hide();
}

void PreferencesTabViewController::tabViewDidSelectTabViewItem(int index)
{
    QWidget *pane = m_panes.value(index);
    if (!pane || !m_tabViewSizes.contains(pane))
        return;
    // "[*]": where Qt puts the modified mark of a pane's unsaved edits (the user data's).
    window()->setWindowTitle(m_labels.value(index) + QStringLiteral("[*]"));
    resizeWindow(m_tabViewSizes.value(pane));
}

QSize PreferencesTabViewController::measuredSize(const QWidget *pane)
{
    return pane->sizeHint().expandedTo(pane->minimumSize());
}

bool PreferencesTabViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabView && event->type() == QEvent::LayoutRequest)
        refitSelectedPane();
    return QWidget::eventFilter(watched, event);
}

void PreferencesTabViewController::refitSelectedPane()
{
    QWidget *pane = selectedViewController();
    if (!pane || !m_tabViewSizes.contains(pane))
        return;
    const QSize size = measuredSize(pane);
    if (size == m_tabViewSizes.value(pane))
        return;
    m_tabViewSizes.insert(pane, size);
    resizeWindow(size);
}

void PreferencesTabViewController::resizeWindow(const QSize &paneSize)
{
    QWidget *window = this->window();
    m_tabView->setFixedSize(paneSize);
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    // Inner layouts first, so the window's minimum size already follows the new pane.
    layout()->activate();
    if (window != this && window->layout())
        window->layout()->activate();
    const QSize size = window->sizeHint().expandedTo(window->minimumSizeHint());
    // The top edge stays where it is; only the bottom edge moves.
    const QRect target(window->geometry().topLeft(), size);
    if (!window->isVisible()) {
        window->setGeometry(target);
        m_tabView->show();
        return;
    }
    auto *animation = new QPropertyAnimation(window, "geometry", this);
    animation->setDuration(ResizeDurationMs);
    animation->setStartValue(window->geometry());
    animation->setEndValue(target);
    QObject::connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        m_tabView->show();
        animation->deleteLater();
    });
    m_animation = animation;
    animation->start();
}
