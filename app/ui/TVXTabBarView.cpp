/*
 * Wraps a QTabBar in a widget that adds its own add button, overflow button and background, and
 * draws through a style object made at run time from a registry of meta-objects. Per-tab extras
 * live in a map stored as the tab's data, so they travel with a tab when it moves. Changes to
 * tabs, widths or style go through layoutBar, which places the bar and decides whether the
 * overflow button shows, and updateCloseButtons, which sets close button visibility from tab
 * count, per-tab flags and the hovered tab. A style class has to be registered before
 * setStyleNamed can find it, and the constructor already asks for the default one.
 */
#include "TVXTabBarView.h"

#include "TVXTabStyle.h"

#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr QSize OverflowButtonSize(16, 16);
// Keys of the map kept as a tab's data. Each setter reads the whole map, changes one entry and
// writes it back, so the other entries survive.
const char *const ObjectCountKey = "objectCount";
const char *const ShowObjectCountKey = "showObjectCount";
const char *const ObjectCountColorKey = "objectCountColor";
const char *const IdentifierKey = "identifier";
const char *const NoCloseButtonKey = "noCloseButton";

// Function-local, so the table exists on first use, even when a registration runs during static
// initialisation.
QHash<QString, const QMetaObject *> &styleClasses()
{
    static QHash<QString, const QMetaObject *> classes; // main thread only
    return classes;
}

} // namespace

// Keeps only the address, so the meta-object must outlive the registry, as a class's
// staticMetaObject does. A second registration under the same name replaces the first.
void TVXTabBarView::registerStyleClass(const QString &name, const QMetaObject &styleClass)
{
    styleClasses().insert(name, &styleClass);
}

QStringList TVXTabBarView::registeredStyleNames()
{
    // QHash gives its keys in no particular order; sorting keeps the list stable.
    QStringList names = styleClasses().keys();
    names.sort();
    return names;
}

TVXTabBarView::TVXTabBarView(QWidget *parent)
    : QWidget(parent), m_tabBar(new QTabBar(this)), m_addButton(new QToolButton(this)), m_overflowButton(new QToolButton(this))
{
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setDrawBase(false);
    // Matches the initial m_sizesButtonsToFit of true; setSizesButtonsToFit keeps the two
    // opposite.
    m_tabBar->setExpanding(false);
    // The overflow button takes the place of QTabBar's scroll arrows.
    m_tabBar->setUsesScrollButtons(false);
    m_tabBar->setAutoFillBackground(false);
    m_tabBar->setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events arrive only while a mouse button is down, and eventFilter
    // could not follow the hovered tab.
    m_tabBar->setMouseTracking(true);
    m_tabBar->installEventFilter(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAutoRaise(true);
    m_addButton->setToolTip(tr("New Tab"));
    m_addButton->hide();
    m_overflowButton->setObjectName(QStringLiteral("overflowButton"));
    m_overflowButton->setArrowType(Qt::DownArrow);
    m_overflowButton->setAutoRaise(true);
    m_overflowButton->setToolTip(tr("All Tabs"));
    m_overflowButton->hide();
    connect(m_tabBar, &QTabBar::currentChanged, this, &TVXTabBarView::currentChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &TVXTabBarView::tabCloseRequested);
    connect(m_addButton, &QToolButton::clicked, this, &TVXTabBarView::addTabRequested);
    connect(m_overflowButton, &QToolButton::clicked, this, &TVXTabBarView::showOverflowMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Last, because it lays out the bar and both buttons. If the default style is not registered,
    // m_style stays empty and painting falls back to the widget's own style.
    setStyleNamed(TVXTabStyle::name());
}

// Left to QWidget, the bar would be deleted as a child after the members, and so after m_style.
TVXTabBarView::~TVXTabBarView()
{
    delete m_tabBar; // the bar and its close buttons go before the style they draw with
}

bool TVXTabBarView::setStyleNamed(const QString &name)
{
    const QMetaObject *styleClass = styleClasses().value(name);
    // newInstance returns null when the class has no invokable default constructor; that ends in
    // the same false as an unknown name.
    QObject *made = styleClass ? styleClass->newInstance() : nullptr;
    auto *style = qobject_cast<QStyle *>(made);
    if (!style) {
        delete made;
        return false;
    }
    // setStyle takes no ownership. The bar switches to the new style first, because the reset
    // below destroys the old one.
    m_tabBar->setStyle(style);
    m_style.reset(style);
    styleTabButtons();
    m_styleName = name;
    layoutBar();
    update();
    return true;
}

// The first tab added to an empty bar becomes current, so currentChanged is emitted before this
// returns and before the caller can set an identifier.
int TVXTabBarView::addTab(const QString &title)
{
    const int index = m_tabBar->addTab(title);
    // With closable tabs, QTabBar has just created a close button that does not yet use the bar's
    // style.
    styleTabButtons();
    layoutBar();
    updateCloseButtons();
    return index;
}

void TVXTabBarView::removeTab(int index)
{
    m_tabBar->removeTab(index);
    // Removal shifts the indices without a mouse move, so the hovered tab is read again from the
    // pointer; it is -1 when the pointer is over no tab.
    m_hoveredTab = m_tabBar->tabAt(m_tabBar->mapFromGlobal(QCursor::pos()));
    layoutBar();
    updateCloseButtons();
}

int TVXTabBarView::count() const
{
    return m_tabBar->count();
}

int TVXTabBarView::currentIndex() const
{
    return m_tabBar->currentIndex();
}

void TVXTabBarView::setCurrentIndex(int index)
{
    m_tabBar->setCurrentIndex(index);
}

void TVXTabBarView::setTabsClosable(bool closable)
{
    m_tabBar->setTabsClosable(closable);
    // Turning closing on creates new close buttons, which need the style.
    styleTabButtons();
    layoutBar();
    updateCloseButtons();
}

void TVXTabBarView::setTabIdentifier(int index, const QVariant &identifier)
{
    QVariantMap data = m_tabBar->tabData(index).toMap();
    data.insert(QLatin1String(IdentifierKey), identifier);
    m_tabBar->setTabData(index, data);
}

QVariant TVXTabBarView::tabIdentifier(int index) const
{
    return m_tabBar->tabData(index).toMap().value(QLatin1String(IdentifierKey));
}

// The first match wins; -1 if there is none.
int TVXTabBarView::indexOfTabWithIdentifier(const QVariant &identifier) const
{
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (tabIdentifier(i) == identifier)
            return i;
    return -1;
}

void TVXTabBarView::setTabTitle(int index, const QString &title)
{
    m_tabBar->setTabText(index, title);
    layoutBar();
}

void TVXTabBarView::setTabIcon(int index, const QIcon &icon)
{
    m_tabBar->setTabIcon(index, icon);
}

// The flag is stored negated, so a tab with no entry has a close button.
void TVXTabBarView::setTabHasCloseButton(int index, bool has)
{
    QVariantMap data = m_tabBar->tabData(index).toMap();
    data.insert(QLatin1String(NoCloseButtonKey), !has);
    m_tabBar->setTabData(index, data);
    updateCloseButtons();
}

bool TVXTabBarView::tabHasCloseButton(int index) const
{
    // The range check matters: an index outside the bar yields an empty map, which would otherwise
    // read as having a close button.
    return index >= 0 && index < m_tabBar->count() &&
           !m_tabBar->tabData(index).toMap().value(QLatin1String(NoCloseButtonKey)).toBool();
}

void TVXTabBarView::setSizesButtonsToFit(bool fit)
{
    m_sizesButtonsToFit = fit;
    m_tabBar->setExpanding(!fit);
    m_tabBar->setIconSize(m_tabBar->iconSize()); // the tabs measure again
    layoutBar();
}

// Inconsistent values are put in order, the minimum winning: 100, 50, 80 gives 100 for all three.
// The maximum is settled before the clamp, which requires its lower bound not to exceed its upper
// one.
void TVXTabBarView::setButtonWidths(int minimum, int optimum, int maximum)
{
    m_buttonMinWidth = std::max(0, minimum);
    m_buttonMaxWidth = std::max(m_buttonMinWidth, maximum);
    m_buttonOptimumWidth = std::clamp(optimum, m_buttonMinWidth, m_buttonMaxWidth);
    // Setting the same icon size makes QTabBar discard its cached tab sizes.
    m_tabBar->setIconSize(m_tabBar->iconSize());
    layoutBar();
}

void TVXTabBarView::setShowsCloseButtonsOnHover(bool onHover)
{
    m_closeOnHover = onHover;
    updateCloseButtons();
}

void TVXTabBarView::setCanCloseOnlyTab(bool can)
{
    m_canCloseOnlyTab = can;
    updateCloseButtons();
}

// A button shows only if the bar may close a tab, the tab itself allows it and, in hover mode, the
// pointer is on it. With m_canCloseOnlyTab off, going from two tabs to one hides the last button,
// so this must run after every change of count.
void TVXTabBarView::updateCloseButtons()
{
    const auto side =
        QTabBar::ButtonPosition(m_tabBar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, m_tabBar));
    const bool closable = m_canCloseOnlyTab || m_tabBar->count() > 1;
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (QWidget *button = m_tabBar->tabButton(i, side))
            button->setVisible(closable && tabHasCloseButton(i) && (!m_closeOnHover || i == m_hoveredTab));
}

// Only watches: events still reach the bar. Buttons are updated when the hovered index changes,
// not on every move.
bool TVXTabBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabBar) {
        int hovered = m_hoveredTab;
        if (event->type() == QEvent::MouseMove)
            hovered = m_tabBar->tabAt(static_cast<QMouseEvent *>(event)->pos());
        else if (event->type() == QEvent::Leave)
            hovered = -1;
        if (hovered != m_hoveredTab) {
            m_hoveredTab = hovered;
            updateCloseButtons();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TVXTabBarView::styleTabButtons()
{
    // A widget's style does not pass to its children: the close buttons draw through the bar's style too.
    for (int i = 0; i < m_tabBar->count(); ++i)
        for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
            if (QWidget *button = m_tabBar->tabButton(i, side))
                button->setStyle(m_style.get());
}

void TVXTabBarView::setObjectCount(int index, quint64 count)
{
    QVariantMap data = m_tabBar->tabData(index).toMap();
    data.insert(QLatin1String(ObjectCountKey), count);
    m_tabBar->setTabData(index, data);
    // Storing tab data does not repaint the bar.
    m_tabBar->update();
}

quint64 TVXTabBarView::objectCount(int index) const
{
    return m_tabBar->tabData(index).toMap().value(QLatin1String(ObjectCountKey)).toULongLong();
}

void TVXTabBarView::setShowObjectCount(int index, bool show)
{
    QVariantMap data = m_tabBar->tabData(index).toMap();
    data.insert(QLatin1String(ShowObjectCountKey), show);
    m_tabBar->setTabData(index, data);
    m_tabBar->update();
}

bool TVXTabBarView::showsObjectCount(int index) const
{
    return m_tabBar->tabData(index).toMap().value(QLatin1String(ShowObjectCountKey)).toBool();
}

void TVXTabBarView::setObjectCountColor(int index, const QColor &colour)
{
    QVariantMap data = m_tabBar->tabData(index).toMap();
    data.insert(QLatin1String(ObjectCountColorKey), colour);
    m_tabBar->setTabData(index, data);
    m_tabBar->update();
}

QColor TVXTabBarView::objectCountColor(int index) const
{
    // An invalid QColor when none was set.
    return m_tabBar->tabData(index).toMap().value(QLatin1String(ObjectCountColorKey)).value<QColor>();
}

void TVXTabBarView::setShowsAddButton(bool shows)
{
    m_addButton->setVisible(shows);
    layoutBar();
}

bool TVXTabBarView::setOrientation(Qt::Orientation orientation)
{
    if (!TVXTabStyle::supportsOrientation(orientation))
        return false;
    m_orientation = orientation;
    return true;
}

QSize TVXTabBarView::sizeHint() const
{
    return {m_tabBar->sizeHint().width(), TVXTabStyle::TabHeight};
}

// Zero width lets the window shrink below the tabs' full width; the overflow button then appears.
QSize TVXTabBarView::minimumSizeHint() const
{
    return {0, TVXTabStyle::TabHeight};
}

void TVXTabBarView::layoutBar()
{
    // The tabs run from the left margin to the buttons at the right end, the margins being outside the bar
    // (-1 each: the tabs' outer lines fall on the bar's edges).
    const QRect frame = rect();
    int right = frame.width() - TVXTabStyle::RightMargin;
    // isHidden, unlike isVisible, gives the right answer before the window is first shown.
    if (!m_addButton->isHidden()) {
        const QRect add = TVXTabStyle::addTabButtonRect(frame).adjusted(0, 0, 0, -1);
        m_addButton->setGeometry(add);
        right = add.left();
    }
    const int left = TVXTabStyle::LeftMargin;
    const int available = right - left;
    // Compares the width the tabs want, not the one they have. With a frame 400 wide and no add
    // button, right is 401 and left -1, so tabs wanting more than 402 overflow.
    const bool overflows = m_tabBar->count() > 0 && m_tabBar->sizeHint().width() > available;
    m_overflowButton->setVisible(overflows);
    if (overflows) {
        const QRect overflow = TVXTabStyle::overflowButtonRect(frame, OverflowButtonSize);
        // With the add button shown, the overflow button moves left to clear it: an add button
        // starting at 376 in a frame of 400 shifts it by 376 - 400 + 3 = -21.
        m_overflowButton->setGeometry(m_addButton->isHidden() ? overflow : overflow.translated(right - frame.width() + 3, 0));
        right = m_overflowButton->geometry().left() - 3;
    }
    int width = std::max(0, right - left);
    // In equal-width mode the optimum caps the whole bar: three tabs at 120 take 360 of 402, while
    // four would want 480 and get 402. An optimum of 0 sets no cap. The product is 64-bit so a
    // large optimum cannot overflow.
    if (!m_sizesButtonsToFit && m_tabBar->count() > 0 && m_buttonOptimumWidth > 0)
        width = std::min<qint64>(width, qint64(m_tabBar->count()) * m_buttonOptimumWidth);
    m_tabBar->setGeometry(left, TVXTabStyle::TopMargin, width, TVXTabStyle::TabHeight);
}

void TVXTabBarView::selectTab(int index)
{
    if (index < 0 || index >= m_tabBar->count())
        return;
    // A tab that is only partly visible also counts as out of sight. Moving tab 7 to the front
    // pushes tabs 0 to 6 one place right, so callers should find tabs by identifier rather than by
    // a remembered index.
    if (!m_tabBar->rect().contains(m_tabBar->tabRect(index))) {
        m_tabBar->moveTab(index, 0);
        index = 0;
    }
    m_tabBar->setCurrentIndex(index);
}

// exec blocks until the menu closes, which lets the menu live on the stack. Each action holds its
// tab's index from when the menu was built; selectTab ignores one past the end.
void TVXTabBarView::showOverflowMenu()
{
    QMenu menu(this);
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QAction *action = menu.addAction(m_tabBar->tabText(i));
        action->setCheckable(true);
        action->setChecked(i == m_tabBar->currentIndex());
        connect(action, &QAction::triggered, this, [this, i] { selectTab(i); });
    }
    menu.exec(m_overflowButton->mapToGlobal(QPoint(0, m_overflowButton->height())));
}

// Draws the base behind the tabs across the full width, which the bar itself leaves out because of
// setDrawBase(false).
void TVXTabBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionTabBarBase option;
    option.initFrom(this);
    option.rect = rect();
    option.shape = QTabBar::RoundedNorth;
    (m_style ? m_style.get() : style())->drawPrimitive(QStyle::PE_FrameTabBarBase, &option, &painter, this);
}

void TVXTabBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

bool TVXTabBarView::event(QEvent *event)
{
    // The titles dim and brighten with the window.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        m_tabBar->update();
    return QWidget::event(event);
}
