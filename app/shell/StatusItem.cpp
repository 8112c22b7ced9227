#include "StatusItem.h"

#include "ConnectionManager.h"
#include "Log.h"
#include "RecentCalls.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

StatusItem::StatusItem(ConnectionManager *connectionManager, Settings *settings, RecentCalls *recentCalls,
                       PrimaryPhoneMenu *primaryPhones, Actions actions, QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_settings(settings), m_recentCalls(recentCalls),
      m_primaryPhones(primaryPhones), m_actions(std::move(actions)), m_connectTitle(tr("Connect"))
{
}

StatusItem::~StatusItem() = default;

QMenu *StatusItem::menu() const
{
    return m_statusMenu ? m_statusMenu->menu() : nullptr;
}

QAction *StatusItem::action(const QString &name) const
{
    return m_statusMenu ? m_statusMenu->action(name) : nullptr;
}

void StatusItem::setConnectTitle(const QString &title)
{
    m_connectTitle = title;
    if (m_statusMenu)
        m_statusMenu->setConnectTitle(title);
}

void StatusItem::setUninstalling(bool uninstalling)
{
    m_uninstalling = uninstalling;
    if (m_statusMenu)
        m_statusMenu->setUninstalling(uninstalling);
}

void StatusItem::setup(WindowSetups *setups)
{
    if (m_statusMenu)
        return;
    m_windowSetups = setups;
    m_statusMenu = new ProgramMenu(QStringLiteral("TVXStatus"), QStringLiteral("Status menu"), m_connectionManager, m_settings,
                                   m_recentCalls, m_primaryPhones, m_actions, setups, this);
    m_statusMenu->setConnectTitle(m_connectTitle);
    m_statusMenu->setUninstalling(m_uninstalling);
    QMenu *statusMenu = m_statusMenu->menu();
    // Shown once a tray is there: the icon docks itself when a tray starts later.
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setContextMenu(statusMenu);
    // A left click opens the menu as the right one does, as on the desktop's other tray icons. The middle click
    // stands for the click on the application's icon: it brings up the windows, or the quick access bar window when
    // none is shown.
    QObject::connect(m_statusItem, &QSystemTrayIcon::activated, this,
                     [this, statusMenu](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && !statusMenu->isVisible())
                             statusMenu->popup(QCursor::pos());
                         else if (reason == QSystemTrayIcon::MiddleClick && m_windowSetups && !m_uninstalling)
                             m_windowSetups->applicationShouldHandleReopen();
                     });
    m_statusItem->setToolTip(toolTip());
    followTray();
    update();
}

void StatusItem::followTray()
{
    if (!m_trayProbe)
        m_trayProbe = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    m_trayAvailable = m_trayProbe();
    if (!m_trayAvailable)
        TVX_LOG_INFO("Waiting for a system tray: the status item appears when one starts.");
    // An X desktop tells when its tray starts or goes; a tray of the session bus, when its watcher goes. Elsewhere
    // the tray is looked for now and then. Not on X: Qt makes the icon anew at each word of a tray, so a look that
    // found the tray before its word came would show an icon that the word then replaces, and a click on the first
    // one in between would be lost.
    bool toldByX = false;
    // The platform's native interface is a QObject (its class is not public: its address is the object's).
    auto *native = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
    if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
        QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(checkTray()));
        toldByX = true;
    }
    if (QDBusConnection::sessionBus().isConnected()) {
        auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusItem::checkTray);
    }
    if (toldByX)
        return;
    m_trayCheck = new QTimer(this);
    m_trayCheck->setInterval(TrayCheckIntervalMs);
    QObject::connect(m_trayCheck, &QTimer::timeout, this, &StatusItem::checkTray);
    if (!m_trayAvailable)
        m_trayCheck->start();
}

void StatusItem::checkTray()
{
    if (!m_trayProbe)
        return;
    const bool available = m_trayProbe();
    if (available == m_trayAvailable)
        return;
    m_trayAvailable = available;
    if (available)
        TVX_LOG_INFO("A system tray is there: the status item is shown.");
    else
        TVX_LOG_INFO("The system tray went away: the status item comes back with a tray.");
    if (m_trayCheck)
        available ? m_trayCheck->stop() : m_trayCheck->start();
    update();
    emit trayAvailableChanged(available);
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
    if (m_statusMenu)
        m_statusMenu->update();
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
    // Shown once a tray is known to be there, never before: an icon shown without one docks into a tray that starts
    // before the tray's word has come, and on X the word then replaces it (see followTray). Once shown, the icon
    // stays so while a tray goes and comes back, and docks into each new tray by itself.
    if (m_trayAvailable)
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
    if (m_statusMenu)
        m_statusMenu->updateNewCallShortcut();
}

void StatusItem::hide()
{
    if (m_statusItem)
        m_statusItem->hide();
}
