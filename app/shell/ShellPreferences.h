#pragma once

#include "PreferencesWindowController.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AccountPreferences;
class ClientContext;
class ConnectionManager;
class CredentialsProtocol;
class Settings;

// The preferences window of the program: the shell's own panes (General, Account with the user-data editor,
// Event, CallManager, About) registered in the context on the services the shell was given, the other panes
// as the modules registered them; the window made on first use and shown on a pane. Main thread.
class ShellPreferences : public QObject {
    Q_OBJECT
public:
    ShellPreferences(ClientContext &context, ConnectionManager *connectionManager, CredentialsProtocol *credentials,
                     Settings *settings, QObject *parent = nullptr);
    ~ShellPreferences() override;

    PreferencesWindowController *windowController();
    bool hasWindowController() const { return m_windowController != nullptr; }
    // The Account pane once the window is loaded.
    AccountPreferences *accountPreferences() const;
    // Shows the window on the pane it showed last, or on the pane named.
    void show();
    void show(const QString &pane);

signals:
    // The Account pane's Connect/Disconnect button.
    void connectRequested();

private:
    ClientContext &m_context;
    ConnectionManager *m_connectionManager;
    CredentialsProtocol *m_credentials;
    Settings *m_settings;
    std::unique_ptr<PreferencesWindowController> m_windowController;
    // The Account pane as this class made it.
    QPointer<AccountPreferences> m_accountPreferences;
};
