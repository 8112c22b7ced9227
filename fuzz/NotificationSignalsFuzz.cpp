// libFuzzer target over the notification server's signals to the notification centre (ActionInvoked and
// NotificationReplied, with any id, action key and text): the input is a series of signals, each a kind byte, a
// 32-bit id and a text. They reach the centre's slots as the bus delivers them (by name, through the meta-object).
// Checks that no signal activates a notification the server never showed (none is, without a server) and that
// nothing of the text is taken as an action.
#include "FuzzApplication.h"
#include "FuzzCheck.h"
#include "UserNotificationCenter.h"

#include <QDBusConnection>
#include <QtEndian>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzGuiApplication();
    // A connection to no bus: deliveries are never answered, so no notification gets a server id.
    static UserNotificationCenter center(QDBusConnection(QStringLiteral("tolvanex-fuzz-no-bus")));
    static int activations = 0;
    static const bool prepared = [] {
        center.setDelegate({{}, [](const DesktopNotification &) { ++activations; }});
        auto notification = std::make_shared<DesktopNotification>();
        notification->title = QStringLiteral("Missed call");
        notification->hasActionButton = notification->hasReplyButton = true;
        center.deliverNotification(notification);
        return true;
    }();
    Q_UNUSED(prepared);

    activations = 0;
    size_t at = 0;
    while (at + 6 <= size) {
        const bool reply = data[at] & 1;
        const uint identifier = qFromLittleEndian<quint32>(data + at + 1);
        const size_t length = std::min<size_t>(data[at + 5], size - at - 6);
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + at + 6), int(length));
        at += 6 + length;
        const bool delivered =
            reply ? QMetaObject::invokeMethod(&center, "notificationReplied", Q_ARG(uint, identifier), Q_ARG(QString, text))
                  : QMetaObject::invokeMethod(&center, "actionInvoked", Q_ARG(uint, identifier), Q_ARG(QString, text));
        fuzzCheck(delivered, "a signal the centre has no slot for");
    }
    fuzzCheck(activations == 0, "a notification the server never showed was activated");
    fuzzCheck(center.deliveredNotifications().size() == 1, "the notification was lost");
    return 0;
}
