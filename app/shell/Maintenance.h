#pragma once

#include "TVXDesktopOpener.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class ConnectionManager;
class CredentialsProtocol;
class Settings;
class SoftwareUpdater;

// The program's upkeep: the login item (start at login) and its question at the first launch, the update feed (from the server
// version of the last session) and the update check, the helper files (whether they need installing, the question), and the
// uninstall (asks, logs out when connected, then removes the program's files, settings and saved password, and asks the program
// to quit). Main thread.
class Maintenance : public QObject {
    Q_OBJECT
public:
    // Modal questions (the delegate's, which asks nothing once quitting) with the button Return presses: the chosen
    // button's index, or -1.
    using Question = std::function<int(const QString &title, const QString &text, const QStringList &buttons, int defaultButton)>;

    Maintenance(ConnectionManager *connectionManager, CredentialsProtocol *credentials, Settings *settings, Question ask,
                TVXDesktopOpener::Opener openURL, QObject *parent = nullptr);

    // Where the helper files are looked for (the system's places unless set).
    void setHelperFilesRoot(const QString &root) { m_helperFilesRoot = root; }
    QString helperFilesRoot() const { return m_helperFilesRoot; }

    // The login item follows AutoStart; the question at the first launch sets it.
    void syncLoginItem();
    void askAutoStart();

    void setupUpdateFeedURL();
    void checkForUpdates();
    // The text under "Update Error!": what failed, why, and what to do.
    static QString updateErrorText(const QString &reason);
    SoftwareUpdater *updater() const { return m_updater; }

    bool needsInstall() const;
    // Whether an installer package for the helper files ships with this program.
    bool hasInstallerPackage() const;
    void askInstallHelperFiles();

    void onDeinstall();
    void performUninstall();
    bool uninstall() const { return m_uninstall; }

signals:
    // The uninstall was agreed to: the menus keep only Quit.
    void uninstallStarted();
    // The uninstall is done: the program quits.
    void quitRequested();

private:
    int ask(const QString &title, const QString &text, const QStringList &buttons, int defaultButton = 0);
    // Opens url; when nothing took it, error is told in the modal question.
    void open(const QUrl &url, const Error &error);
    ConnectionManager *m_connectionManager;
    CredentialsProtocol *m_credentials;
    Settings *m_settings;
    Question m_ask;
    TVXDesktopOpener::Opener m_openURL;
    SoftwareUpdater *m_updater = nullptr;
    QString m_helperFilesRoot = QStringLiteral("/");
    bool m_uninstall = false;
    bool m_uninstallPerformed = false;
};
