#pragma once

#include "TVXUserNotificationController.h"
#include "YXPDelegates.h"

#include <QObject>
#include <QPointer>

class XMPPYXPModule;

// Desktop notifications of telephony events that need no window: a missed call (a click calls the caller back), the
// outcome of a sent fax, a change of the redirect settings. Each reads its switch at the moment of the event.
// Main thread.

// A missed call from the call model: "Call from <caller>", "Missed call", the caller's avatar.
class MissedCallNotifications : public QObject, public TVXUserNotificationProvider, public UserNotificationControllerInjectable {
    Q_OBJECT
public:
    MissedCallNotifications();
    void deliverMissedCallNotification(const QVariantMap &call);
};

// A provider of server events: a delegate of the shared RPC module, called on the main queue, from its creation to
// its end.
class ServerEventNotifications : public TVXUserNotificationProvider,
                                 public UserNotificationControllerInjectable,
                                 public virtual YXPDelegate {
public:
    ServerEventNotifications();
    ~ServerEventNotifications() override;

private:
    QPointer<XMPPYXPModule> m_module;
};

// The final states of a fax the user sent (fax-state server events).
class FaxNotifications : public ServerEventNotifications, public YXPFaxEventsDelegate {
public:
    void receiveFaxState(const QVariantMap &fax) override;

private:
    void deliverFaxNotification(const QVariantMap &faxState, const char *settingsKey, const char *textKey, const char *titleKey);
};

// Redirect-settings server events.
class RedirectNotifications : public ServerEventNotifications, public YXPRedirectEventsDelegate {
public:
    void redirectSettingsChanged(const QVariantList &settings) override;
};
