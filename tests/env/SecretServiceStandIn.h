#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

class QProcess;

// A desktop's keyring as the Secret Service (org.freedesktop.secrets) for tests, on a session bus of its own
// (start() runs a dbus-daemon of session-bus.conf, where nothing installed is started, so with the stand-in stopped no
// real keyring takes its name; address() is that bus). It has a default collection or not, locked or not, and
// stores nothing: every call that would need a person's answer (CreateCollection, Unlock, a prompt's Prompt) is
// answered with a prompt object and counted in prompts(), as a real keyring would put up its password dialog
// there. calls() records every method called, as interface.member.
//
// Lives on the thread that made it; answers through that thread's event loop.
class SecretServiceStandIn : public QDBusVirtualObject {
public:
    enum class DefaultCollection { None, Locked, Unlocked };

    SecretServiceStandIn();
    ~SecretServiceStandIn() override;

    // Starts the bus and takes the service's name on it; false (with error) when it cannot.
    bool start(QString *error);
    QString address() const { return m_address; }
    // Gives the name up (no Secret Service on the bus) or takes it again.
    bool setRunning(bool running);

    DefaultCollection defaultCollection = DefaultCollection::None;

    int prompts() const { return m_prompts; }
    QStringList calls() const { return m_calls; }
    void clear();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusMessage promptReply(const QDBusMessage &message, const QVariant &first);

    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_connectionName;
    int m_prompts = 0;
    int m_nextPrompt = 1;
    QStringList m_calls;
};
