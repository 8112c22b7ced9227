#include "StatusItem.h"

#include "ConnectionManager.h"
#include "GlobalShortcuts.h"
#include "Log.h"
#include "RecentCalls.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// A menu opened by a mouse press (the tray's right-click) ignores the release of that same click: at a screen
// edge the menu can open under the pointer, and the release would choose whatever item landed there.
class OpeningClickGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            m_pending = QGuiApplication::mouseButtons() != Qt::NoButton;
            break;
        case QEvent::Hide:
        case QEvent::MouseButtonPress: // a click of its own inside the menu counts
            m_pending = false;
            break;
        case QEvent::MouseButtonRelease:
            if (m_pending) {
                m_pending = false;
                TVX_LOG_DEBUG("The menu ignores the release of the click that opened it.");
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

} // namespace

StatusItem::StatusItem(ConnectionManager *connectionManager, Settings *settings, RecentCalls *recentCalls, Actions actions,
                       QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_settings(settings), m_recentCalls(recentCalls),
      m_actions(std::move(actions)), m_connectTitle(tr("Connect"))
{
}

StatusItem::~StatusItem() = default;

QAction *StatusItem::addAction(const QString &name, const QString &title)
{
    const std::function<void()> run = m_actions.value(name);
    QAction *item = m_statusMenu->addAction(title, this, [run] {
        if (run)
            run();
    });
    item->setObjectName(name);
    return item;
}

void StatusItem::addWindowMenuItems()
{
    WindowSetups *setups = m_windowSetups;
    m_actions.insert(QStringLiteral("openQuickAccessBarWindow"), [setups] { setups->openQuickAccessBarWindow(); });
    addAction(QStringLiteral("openQuickAccessBarWindow"), tr("Quick Access Bar"));
    m_viewMenu = m_statusMenu->addMenu(tr("View"));
    m_viewMenu->setObjectName(QStringLiteral("TVXViewMenu"));
    m_viewMenu->menuAction()->setObjectName(QStringLiteral("viewMenu"));
    m_viewMenuSeparator = m_viewMenu->addSeparator();
    const auto viewItem = [this](const char *name, const QString &title, std::function<void()> action) {
        QAction *item = m_viewMenu->addAction(title, this, std::move(action));
        item->setObjectName(QString::fromLatin1(name));
    };
    viewItem("saveWindowSetup", tr("Save Window Setup…"), [setups] { setups->saveWindowSetupWithPanel(); });
    viewItem("loadWindowSetup", tr("Load Window Setup…"), [setups] { setups->loadWindowSetupWithPanel(); });
    viewItem("restoreDefaultView", tr("Restore Default View"), [setups] { setups->restoreDefaultView(); });
    // Each window's toggle item shows whether the window is shown.
    QObject::connect(m_viewMenu, &QMenu::aboutToShow, this, [this, setups] {
        for (const WindowSetups::Registration &r : setups->registrations())
            if (QAction *toggle = action(QStringLiteral("toggle") + r.actionName))
                toggle->setChecked(setups->existingWindow(r.identifier) && setups->existingWindow(r.identifier)->isVisible());
    });
    for (const WindowSetups::Registration &r : setups->registrations())
        addWindowMenuItems(r);
    QObject::connect(setups, &WindowSetups::windowRegistered, this,
                     [this](const WindowSetups::Registration &r) { addWindowMenuItems(r); });
}

void StatusItem::addWindowMenuItems(const WindowSetups::Registration &registration)
{
    WindowSetups *setups = m_windowSetups;
    const QString identifier = registration.identifier;
    auto *open = new QAction(registration.title, m_statusMenu.get());
    open->setObjectName(QStringLiteral("open") + registration.actionName);
    QObject::connect(open, &QAction::triggered, this, [setups, identifier] { setups->openWindow(identifier); });
    m_statusMenu->insertAction(m_viewMenu->menuAction(), open);
    auto *toggle = new QAction(registration.title, m_viewMenu);
    toggle->setObjectName(QStringLiteral("toggle") + registration.actionName);
    toggle->setCheckable(true);
    QObject::connect(toggle, &QAction::triggered, this, [setups, identifier] { setups->toggleWindow(identifier); });
    m_viewMenu->insertAction(m_viewMenuSeparator, toggle);
    update();
}

QAction *StatusItem::action(const QString &name) const
{
    return m_statusMenu ? m_statusMenu->findChild<QAction *>(name) : nullptr;
}

void StatusItem::setup(WindowSetups *setups)
{
    if (m_statusMenu)
        return;
    m_windowSetups = setups;
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->setTitle(QStringLiteral("TVXStatus"));
    m_connectAction = addAction(QStringLiteral("onConnect"), m_connectTitle);
    m_statusMenu->addSeparator();
    addAction(QStringLiteral("openNewCallWindow"), tr("New Call…"));
    m_recentCallsMenu = m_statusMenu->addMenu(tr("Recent Calls"));
    m_recentCallsMenu->setObjectName(QStringLiteral("TVXRecentCalls"));
    m_recentCallsMenu->menuAction()->setObjectName(QStringLiteral("recentCalls"));
    QObject::connect(m_recentCallsMenu, &QMenu::aboutToShow, this,
                     [this] { m_recentCalls->fillRecentCallsMenu(m_recentCallsMenu); });
    m_primaryPhoneMenu = m_statusMenu->addMenu(tr("Primary Phone"));
    m_primaryPhoneMenu->setObjectName(QStringLiteral("TVXPrimaryPhone"));
    m_primaryPhoneMenu->menuAction()->setObjectName(QStringLiteral("primaryPhone"));
    QObject::connect(m_primaryPhoneMenu, &QMenu::aboutToShow, this,
                     [this] { m_recentCalls->fillPrimaryPhoneMenu(m_primaryPhoneMenu); });
    addAction(QStringLiteral("acceptCall"), tr("Accept Call"));
    // The desktop's form of the services entry: dials the text selected in any program.
    addAction(QStringLiteral("dialWithClient"), tr("Dial Selected Text"));
    m_statusMenu->addSeparator();
    addWindowMenuItems();
    m_statusMenu->addSeparator();
    addAction(QStringLiteral("openPreferences"), tr("Preferences…"));
    auto *debug = m_statusMenu->addAction(tr("Debug Log"));
    debug->setObjectName(QStringLiteral("onDebug"));
    debug->setCheckable(true);
    debug->setChecked(m_settings->boolForKey(SettingsKeys::DebugEnabled));
    QObject::connect(debug, &QAction::toggled, this, [this](bool on) { m_settings->setValue(SettingsKeys::DebugEnabled, on); });
    addAction(QStringLiteral("requestYXIProvScoutisioningPerimission"), tr("Request Softphone Permission"));
    addAction(QStringLiteral("emptyCache"), tr("Empty Cache"));
    addAction(QStringLiteral("checkForUpdates"), tr("Check for Updates…"));
    addAction(QStringLiteral("showHelp"), tr("Help"));
    addAction(QStringLiteral("onDeinstall"), tr("Uninstall…"));
    m_statusMenu->addSeparator();
    addAction(QStringLiteral("terminate"), tr("Quit"));
    m_statusMenu->installEventFilter(new OpeningClickGuard(this));
    QObject::connect(m_statusMenu.get(), &QMenu::aboutToShow, this, [] { TVX_LOG_DEBUG("Status menu shown."); });
    QObject::connect(m_statusMenu.get(), &QMenu::triggered, this,
                     [](QAction *item) { TVX_LOG_DEBUG("Status menu item {} chosen.", item->objectName()); });
    QObject::connect(m_statusMenu.get(), &QMenu::hovered, this,
                     [](QAction *item) { TVX_LOG_DEBUG("Status menu item {} highlighted.", item->objectName()); });
    // Shown once a tray is there: the icon docks itself when a tray starts later.
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setContextMenu(m_statusMenu.get());
    // A left click opens the menu as the right one does, as on the desktop's other tray icons. The middle click
    // stands for the click on the application's icon: it brings up the windows, or the quick access bar window when
    // none is shown.
    QObject::connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
            m_statusMenu->popup(QCursor::pos());
        else if (reason == QSystemTrayIcon::MiddleClick && m_windowSetups && !m_uninstalling)
            m_windowSetups->applicationShouldHandleReopen();
    });
    m_statusItem->setToolTip(toolTip());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        TVX_LOG_INFO("Waiting for a system tray: the status item appears when one starts.");
        auto *wait = new QTimer(this);
        QObject::connect(wait, &QTimer::timeout, this, [wait] {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                return;
            TVX_LOG_INFO("A system tray is there: the status item is shown.");
            wait->deleteLater();
        });
        wait->start(2000);
    }
    update();
}

QPixmap StatusItem::image(const QString &name, const QString &badge, int frame)
{
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("menu-icon"), QColor(0x20, 0x20, 0x20)},
        {QStringLiteral("menu-icon-orange"), QColor(0xf0, 0x8a, 0x24)},
        {QStringLiteral("menu-icon-offline"), QColor(0x9a, 0x9a, 0x9a)},
        {QStringLiteral("menu-icon-white"), Qt::white},
    };
    const auto colour = colours.find(name);
    if (colour == colours.end())
        return {}; // an unknown image leaves the item without one
    constexpr int size = 64;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A handset in a ring.
    painter.setPen(QPen(*colour, 6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(5, 5, size - 10, size - 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(*colour);
    painter.drawRoundedRect(QRectF(18, 28, 28, 9), 4, 4);
    painter.drawRoundedRect(QRectF(14, 24, 11, 16), 4, 4);
    painter.drawRoundedRect(QRectF(39, 24, 11, 16), 4, 4);
    if (frame > 0) {
        // A chat bubble that swells over the frames.
        const qreal radius = 6 + 2 * frame;
        painter.setBrush(QColor(0x2b, 0x7b, 0xd9));
        painter.drawEllipse(QPointF(radius, size - radius), radius, radius);
    }
    if (!badge.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(badge.size() > 2 ? 18 : 24);
        painter.setFont(font);
        const QRectF badgeRect(size - 38, 0, 38, 30);
        painter.setBrush(QColor(0xd9, 0x2b, 0x2b));
        painter.drawRoundedRect(badgeRect, 14, 14);
        painter.setPen(Qt::white);
        painter.drawText(badgeRect, Qt::AlignCenter, badge);
    }
    return pixmap;
}

QIcon StatusItem::icon() const
{
    return QIcon(image(m_imageName, m_badgeLabel, m_animationFrame));
}

void StatusItem::chatNewMessagesCountChanged(int count)
{
    if (count != 0)
        startAnimation();
    else
        stopAnimation();
}

bool StatusItem::isAnimating() const
{
    return m_animationTimer && m_animationTimer->isActive();
}

void StatusItem::startAnimation()
{
    if (isAnimating())
        return; // a running animation goes on undisturbed
    if (!m_animationTimer) {
        m_animationTimer = new QTimer(this);
        m_animationTimer->setInterval(330);
        QObject::connect(m_animationTimer, &QTimer::timeout, this, &StatusItem::animationTimerFired);
    }
    m_animationTimer->start();
}

void StatusItem::stopAnimation()
{
    if (!m_animationTimer)
        return;
    m_animationTimer->stop();
    m_animationCounter = 0;
    m_animationFrame = 0;
    update();
}

void StatusItem::animationTimerFired()
{
    m_animationCounter = (m_animationCounter + 1) % 32;
    if (m_animationCounter >= 1 && m_animationCounter <= 7)
        m_animationFrame = m_animationCounter;
    else if (m_animationCounter == 8)
        m_animationFrame = 0;
    else
        return;
    update();
}

void StatusItem::update()
{
    const int state = m_connectionManager->connectionState();
    if (m_connectAction) {
        m_connectAction->setText(m_connectTitle);
        m_connectAction->setEnabled(state != TVXConnectionStateDisconnecting);
    }
    if (m_statusMenu) {
        // During an uninstall only quitting is left; the Connect item keeps its own rule.
        for (QAction *item : m_statusMenu->actions())
            if (item != m_connectAction && !item->isSeparator())
                item->setEnabled(!m_uninstalling || item->objectName() == QLatin1String("terminate"));
    }
    if (m_recentCallsMenu)
        m_recentCallsMenu->menuAction()->setEnabled(!m_uninstalling && !m_recentCalls->recentCalls().isEmpty());
    if (state == TVXConnectionStateConnected)
        m_imageName =
            m_settings->boolForKey(SettingsKeys::UseBlackIcon) ? QStringLiteral("menu-icon") : QStringLiteral("menu-icon-orange");
    else
        m_imageName = QStringLiteral("menu-icon-offline");
    // The badge counts the new voicemail messages.
    const uint messages = m_connectionManager->newMessagesCount();
    m_badgeLabel = messages ? QString::number(messages) : QString();
    if (!m_statusItem)
        return;
    m_statusItem->setIcon(icon());
    m_statusItem->setToolTip(toolTip());
    m_statusItem->show();
}

QString StatusItem::toolTip() const
{
    const int state = m_connectionManager->connectionState();
    const QString connection = state == TVXConnectionStateConnected    ? tr("Connected")
                               : state == TVXConnectionStateConnecting ? tr("Connecting…")
                                                                       : tr("Not connected");
    const QString text = tr("%1 — %2").arg(QGuiApplication::applicationDisplayName(), connection);
    const uint messages = m_connectionManager->newMessagesCount();
    return messages ? tr("%1 – %n new voicemail message(s)", nullptr, int(messages)).arg(text) : text;
}

QString StatusItem::shownToolTip() const
{
    return m_statusItem ? m_statusItem->toolTip() : QString();
}

void StatusItem::updateNewCallShortcut()
{
    QAction *item = action(QStringLiteral("openNewCallWindow"));
    const QVariant value = m_settings->value(SettingsKeys::CallWindowShortcut);
    if (!item || !value.isValid())
        return; // a removed shortcut leaves the item as it is
    const auto shortcut = SettingsKeys::unarchiveShortcut(value);
    item->setShortcut(shortcut ? GlobalShortcuts::keySequence(*shortcut) : QKeySequence());
}

void StatusItem::hide()
{
    if (m_statusItem)
        m_statusItem->hide();
}
