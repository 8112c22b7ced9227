/*
 * Shows desktop notifications through the session's notification server over D-Bus and passes
 * clicks and replies back to a delegate. Each notification has an entry that moves through states:
 * waiting for the server's capabilities, in flight until Notify is answered, then known by the
 * server's identifier. Requests made while a call is in flight are only flagged on the entry and
 * carried out when the answer comes. Signals from the server are matched by identifier, and a
 * closed notification loses its entry. Nothing here blocks on the bus, so state changes arrive
 * through the event loop.
 */
#include "UserNotificationCenter.h"

#include "Log.h"
#include "LogSite.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace {

constexpr const char *Interface = "org.freedesktop.Notifications";

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
struct ImageData {
    QImage image;
};

} // namespace

Q_DECLARE_METATYPE(ImageData)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const ImageData &data)
{
    // Converting first makes the constants below true for every source format: alpha, 8 bits, 4
    // channels. A 3 by 2 image then has a row stride of 12 and 24 bytes of data.
    const QImage image = data.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Has to exist all the same, because registering a type with Qt D-Bus needs both stream operators.
const QDBusArgument &operator>>(const QDBusArgument &argument, ImageData &)
{
    return argument; // never read
}

// The answer to one Notify: the server's id, or the error. Given to the bus library with the call, before it goes out,
// so the answer is posted to this thread as the bus delivers it, ahead of the server's signals about the notification.
// (A watcher made after the call comes too late when the answer is in already: the answer then reaches the watcher
// behind a click that followed it.)
class NotifyAnswer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(quint32 identifier, const QString &error)>;

    NotifyAnswer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

public slots:
    void answered(const QDBusMessage &reply)
    {
        // Only a single unsigned integer is a valid identifier. Any other reply is reported as a
        // failure that names the signature received.
        const QVariantList arguments = reply.arguments();
        if (arguments.size() == 1 && arguments.front().userType() == QMetaType::UInt)
            finish(arguments.front().toUInt(), {});
        else
            finish(0, QStringLiteral("an answer of the signature \"%1\"").arg(reply.signature()));
    }
    void failed(const QDBusError &error) { finish(0, error.message()); }

private:
    void finish(quint32 identifier, const QString &error)
    {
        // Deferred, because this runs inside one of the object's own slots.
        deleteLater();
        // Taking the handler out leaves an empty one behind, so a second answer would call
        // nothing.
        if (const Handler handler = std::exchange(m_handler, {}))
            handler(identifier, error);
    }

    Handler m_handler;
};

void registerTypes()
{
    // The static initializer runs once per process, however many centers are created.
    static const bool registered = [] {
        qDBusRegisterMetaType<ImageData>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

UserNotificationCenter::UserNotificationCenter(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // Has to happen before the first Notify with an image, whose hint is sent as this type.
    registerTypes();
    // Subscribed by path and interface, without the server's name: naming it makes the bus library ask the bus for
    // the name's owner and wait for the answer on this thread. Signals of a notification no entry knows are ignored.
    const QString service, path = QString::fromLatin1(Path), interface = QString::fromLatin1(Interface);
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                  SLOT(notificationReplied(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter *UserNotificationCenter::defaultCenter()
{
    // Call this only once the application object exists: it becomes the parent and deletes the
    // center at its own end, after which the pointer is no longer valid.
    static UserNotificationCenter *center = new UserNotificationCenter(QDBusConnection::sessionBus(), qApp);
    return center;
}

QStringList UserNotificationCenter::capabilities() const
{
    // Empty both while the answer is outstanding and when no server answered.
    return m_capabilities.value_or(QStringList());
}

void UserNotificationCenter::requestCapabilities()
{
    // One question at a time; the flag is taken back when the answer arrives, so that it can be
    // asked again later.
    if (m_capabilitiesRequested)
        return;
    m_capabilitiesRequested = true;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Interface), QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, site = TVX_LOG_SITE] {
        watcher->deleteLater();
        m_capabilitiesRequested = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            // Asked again once a server has shown a notification.
            site.logInfo("No desktop notification server answers: {}", reply.error().message());
            m_serverMissing = true;
        }
        // After an error this is an empty list and not an unset value, so the waiting entries go
        // out in their plainest form instead of waiting on.
        m_capabilities = reply.isError() ? QStringList() : reply.value();
        // send() adds and removes no entries, so the loop stays valid; with the capabilities set
        // it also clears the waiting flag.
        for (Entry &entry : m_entries)
            if (entry.waiting)
                send(entry);
    });
}

void UserNotificationCenter::deliverNotification(const DesktopNotificationPtr &notification)
{
    if (!notification)
        return;
    // The delegate can veto a delivery; no entry is made then.
    if (m_delegate.shouldPresent && !m_delegate.shouldPresent(*notification))
        return;
    Entry *entry = entryFor(notification);
    if (!entry) {
        m_entries.push_back({notification});
        entry = &m_entries.back();
    }
    // Until the answer arrives the server's identifier may be unknown, and a second call could
    // then show a second notification. Further deliveries only set the flag: three of them during
    // one call lead to a single resend, which uses the contents of that moment.
    if (entry->inFlight) {
        entry->resend = true;
        return;
    }
    // A waiting entry needs nothing more; it is sent when the capabilities arrive.
    if (!entry->waiting)
        send(*entry);
}

void UserNotificationCenter::send(Entry &entry)
{
    // The first deliveries wait for the server's capabilities.
    entry.waiting = !m_capabilities;
    if (entry.waiting) {
        requestCapabilities();
        return;
    }
    const QStringList capabilities = *m_capabilities;
    const DesktopNotification &n = *entry.notification;
    QStringList actions;
    if (capabilities.contains(QLatin1String("actions"))) {
        // The list alternates key and label. With both buttons and both capabilities it has 6
        // strings: default with an empty label, show, and reply. Without the "actions" capability
        // it stays empty.
        actions << QString::fromLatin1(DefaultActionKey) << QString();
        if (n.hasActionButton)
            actions << QString::fromLatin1(ShowActionKey) << QCoreApplication::translate("UserNotificationCenter", "Show");
        if (n.hasReplyButton && capabilities.contains(QLatin1String("inline-reply")))
            actions << QString::fromLatin1(ReplyActionKey) << QCoreApplication::translate("UserNotificationCenter", "Reply");
    }
    QVariantMap hints;
    if (!n.contentImage.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{n.contentImage}));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvanex"));
    // Names and texts from the server and from peers are plain text.
    const QString body =
        capabilities.contains(QLatin1String("body-markup")) ? n.informativeText.toHtmlEscaped() : n.informativeText;

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Interface), QStringLiteral("Notify"));
    // The identifier is 0 for a first showing; later it is the server's own, which makes the
    // server replace the notification on screen. The final -1 leaves the display time to the
    // server.
    call << QGuiApplication::applicationDisplayName() << uint(entry.identifier) << QString() << n.title << body << actions
         << hints << int(-1);
    // Set before the call goes out. The resend flag is dropped because this call already carries
    // the current contents.
    entry.inFlight = true;
    entry.resend = false;
    // The answer finds its entry again through this shared pointer. The entry's address would not
    // do, as entries can move or vanish before then.
    const DesktopNotificationPtr notification = entry.notification;
    auto *answer = new NotifyAnswer(
        [this, notification](quint32 identifier, const QString &error) { notificationShown(notification, identifier, error); },
        this);
    if (!m_bus.callWithCallback(call, answer, SLOT(answered(QDBusMessage)), SLOT(failed(QDBusError)))) {
        // Not sent: answered as a failure from the event loop, as the server's answers are.
        const QString error = m_bus.lastError().message();
        QMetaObject::invokeMethod(
            answer, [answer, error] { answer->failed(QDBusError(QDBusError::Failed, error)); }, Qt::QueuedConnection);
    }
}

void UserNotificationCenter::notificationShown(const DesktopNotificationPtr &notification, quint32 identifier,
                                               const QString &error)
{
    Entry *entry = entryFor(notification);
    if (!entry)
        return;
    entry->inFlight = false;
    if (!error.isEmpty()) {
        TVX_LOG_DEBUG("The notification server did not show a notification: {}", error);
        // The pointer difference gives the entry's index. After the erase the entry pointer must
        // not be used, so the signal is emitted from the parameters.
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        // Identifier 0 tells receivers that the notification was not shown.
        emit notificationDelivered(notification, 0);
        return;
    }
    entry->identifier = identifier;
    TVX_LOG_DEBUG("The notification server shows notification {}.", identifier);
    // Stands before the resend below, which then finds no capabilities, waits, and asks the server
    // that has now appeared.
    if (m_serverMissing) {
        m_serverMissing = false;
        m_capabilities.reset(); // a server has come: asked again
    }
    // A removal takes precedence over a resend. The in-flight flag is already cleared, so this
    // call really closes the notification instead of setting the flag again.
    if (entry->removed) {
        removeDeliveredNotification(notification);
    } else if (entry->resend) {
        send(*entry);
    }
    emit notificationDelivered(notification, identifier);
}

void UserNotificationCenter::removeDeliveredNotification(const DesktopNotificationPtr &notification)
{
    Entry *entry = entryFor(notification);
    if (!entry)
        return;
    // The close is put off until notificationShown() has the answer and with it the identifier to
    // close.
    if (entry->inFlight) {
        entry->removed = true;
        return;
    }
    if (entry->waiting) {
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                                       QString::fromLatin1(Interface), QStringLiteral("CloseNotification"));
    call << uint(entry->identifier);
    // The reply is not looked at. The entry goes at once, so the server's closed signal for it
    // finds nothing.
    m_bus.asyncCall(call);
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
}

QList<DesktopNotificationPtr> UserNotificationCenter::deliveredNotifications() const
{
    QList<DesktopNotificationPtr> delivered;
    // Entries still waiting or in flight are listed too; those marked for removal are left out.
    for (const Entry &entry : m_entries)
        if (!entry.removed)
            delivered.append(entry.notification);
    return delivered;
}

quint32 UserNotificationCenter::serverIdentifier(const DesktopNotificationPtr &notification) const
{
    // Also 0 for an entry that has not yet received its first answer.
    for (const Entry &entry : m_entries)
        if (entry.notification == notification)
            return entry.identifier;
    return 0;
}

UserNotificationCenter::Entry *UserNotificationCenter::entryFor(const DesktopNotificationPtr &notification)
{
    for (Entry &entry : m_entries)
        if (entry.notification == notification)
            return &entry;
    return nullptr;
}

UserNotificationCenter::Entry *UserNotificationCenter::entryFor(quint32 identifier)
{
    // 0 marks entries without an identifier from the server, so looking it up would match a
    // notification that is not shown yet.
    if (identifier == 0)
        return nullptr;
    for (Entry &entry : m_entries)
        if (entry.identifier == identifier)
            return &entry;
    return nullptr;
}

void UserNotificationCenter::actionInvoked(uint identifier, const QString &actionKey)
{
    using Type = DesktopNotification::ActivationType;
    // Other action keys are ignored; the text of a reply comes through notificationReplied().
    if (actionKey == QLatin1String(DefaultActionKey))
        activate(identifier, Type::contentsClicked, {});
    else if (actionKey == QLatin1String(ShowActionKey))
        activate(identifier, Type::actionButtonClicked, {});
}

void UserNotificationCenter::notificationReplied(uint identifier, const QString &text)
{
    activate(identifier, DesktopNotification::ActivationType::replied, text);
}

void UserNotificationCenter::activate(quint32 identifier, DesktopNotification::ActivationType type, const QString &response)
{
    // Signals of other programs' notifications (the server broadcasts them) find no entry.
    Entry *entry = entryFor(identifier);
    if (!entry) {
        TVX_LOG_DEBUG("Notification {} was clicked; it is none of ours.", identifier);
        return;
    }
    TVX_LOG_DEBUG("Notification {} was clicked.", identifier);
    // This copy keeps the notification alive if the delegate removes it during the callback, which
    // erases the entry.
    const DesktopNotificationPtr notification = entry->notification;
    notification->activationType = type;
    notification->response = response;
    if (m_delegate.didActivate)
        m_delegate.didActivate(*notification);
}

void UserNotificationCenter::notificationClosed(uint identifier, uint reason)
{
    if (Entry *entry = entryFor(identifier)) {
        TVX_LOG_DEBUG("Notification {} was closed (reason {}).", identifier, reason);
        // The reason plays no part. If the same notification is delivered again, it gets a new
        // entry with identifier 0 and is shown afresh.
        m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
    }
}

#include "UserNotificationCenter.moc"
