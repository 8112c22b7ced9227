#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class ConnectionManager;
class Settings;

// The configuration file an administrator hands the user, opened with the program (an argument, or handed over
// by a second instance): read with the bounded reader, held until the launch has finished, then applied after a
// confirmation when an account is set up: the session ends, the account settings are replaced
// (ConfigurationDictionary) and the account preferences open. A file that cannot be read is named to the user
// with the reason, and changes nothing.
//
// Lives on the main thread.
class ConfigurationImport : public QObject {
    Q_OBJECT
public:
    // The modal question (answers the chosen button's index) and the modal alert of the shell.
    using Question = std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;
    using Alert = std::function<void(const QString &title, const QString &text)>;
    struct Actions {
        Question ask;
        Alert alert;
        std::function<void()> onConnect;              // logs out while connected, with its usual questions
        std::function<void()> openAccountPreferences; // once replaced
    };

    ConfigurationImport(ConnectionManager *connectionManager, Settings *settings, Actions actions, QObject *parent = nullptr);

    // Reads path: false when it cannot be read; true otherwise, whatever the replacement decides. Before
    // launchFinished() the dictionary (or the refusal) is held; after it, a refusal is told from the event loop.
    bool openFile(const QString &path);
    // True when the configuration was replaced.
    bool replaceConfigurationWithValuesFromDictionary(const QVariantMap &dictionary);
    std::optional<QVariantMap> configOpenedAtApplicationLaunch() const { return m_configOpenedAtLaunch; }

    // The launch has finished: files opened from now on are applied at once.
    void launchFinished() { m_launched = true; }
    // After the splash screen: tells of the files refused meanwhile and applies the one held; true when it replaced
    // the configuration (the launch then does not log in on its own).
    bool applyHeldConfiguration();

private:
    struct Refusal {
        QString path;
        QString reason;
    };
    // Tells of a refused file now, or after the splash screen when the launch has not finished.
    void refuse(const Refusal &refusal);
    void tellRefused(const Refusal &refusal);

    ConnectionManager *m_connectionManager;
    Settings *m_settings;
    Actions m_actions;
    bool m_launched = false;
    std::optional<QVariantMap> m_configOpenedAtLaunch;
    QList<Refusal> m_refusedAtLaunch;
};
