/*
 * Ties the shell's preference panes to one window that is made late. The constructor registers
 * factories, not widgets; windowController() makes the window, whose callback looks each pane up
 * in the context by its raw value, and both show() methods go through it. The factories capture
 * this object, so the destructor drops the window and then puts an empty factory in the place of
 * each.
 */
#include "ShellPreferences.h"

#include "AboutPreferences.h"
#include "AccountPreferences.h"
#include "BrowserPreferences.h"
#include "CallManagerPreferences.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "EventPreferences.h"
#include "GeneralPreferences.h"
#include "UserDataViewController.h"

namespace {

using Pane = PreferencesWindowController::Pane;
// Has to name each pane the constructor registers, since the destructor clears just these: one
// left out would keep a factory with a dangling pointer to this object.
constexpr Pane ShellPanes[] = {Pane::account, Pane::general, Pane::event, Pane::callManager, Pane::browser, Pane::about};

} // namespace

ShellPreferences::ShellPreferences(ClientContext &context, ConnectionManager *connectionManager, CredentialsProtocol *credentials,
                                   Settings *settings, QObject *parent)
    : QObject(parent), m_context(context), m_connectionManager(connectionManager), m_credentials(credentials),
      m_settings(settings)
{
    const auto pane = [this](Pane which, std::function<QWidget *()> make) {
        m_context.registerPreferencesPane(PreferencesWindowController::rawValue(which), std::move(make));
    };
    pane(Pane::account, [this]() -> QWidget * {
        // The state is passed as a function, so the pane reads the value of the moment it asks,
        // not the one from when it was made.
        ServerPreferences::ConnectionState connection{[m = m_connectionManager] { return int(m->connectionState()); },
                                                      m_connectionManager};
        auto *userData = new UserDataViewController(m_connectionManager, m_credentials);
        auto *account = new AccountPreferences(m_credentials, connection, userData, userData);
        m_accountPreferences = account;
        QObject::connect(account->serverPreferencesViewController(), &ServerPreferences::onConnect, this,
                         &ShellPreferences::connectRequested);
        return account;
    });
    pane(Pane::general, [this] { return new GeneralPreferences(m_settings); });
    pane(Pane::event, [this] { return new EventPreferences(m_settings); });
    pane(Pane::callManager, [this] { return new CallManagerPreferences(m_settings); });
    pane(Pane::browser, [this] { return new BrowserPreferences(m_settings); });
    pane(Pane::about, [this] { return new AboutPreferences(m_connectionManager); });
}

ShellPreferences::~ShellPreferences()
{
    m_windowController.reset();
    for (Pane pane : ShellPanes)
        m_context.registerPreferencesPane(PreferencesWindowController::rawValue(pane), {});
}

PreferencesWindowController *ShellPreferences::windowController()
{
    // Null for the panes of subsystems this build does not have.
    if (!m_windowController)
        m_windowController = std::make_unique<PreferencesWindowController>(
            [this](Pane pane) { return m_context.makePreferencesPane(PreferencesWindowController::rawValue(pane)); });
    return m_windowController.get();
}

// The QPointer turns null when the pane is deleted, and another module's pane fails the
// comparison, so the answer is this class's live pane or null. Asking does not make the window.
AccountPreferences *ShellPreferences::accountPreferences() const
{
    // The pane made here, while the window shows it (another module may have registered its own).
    if (!m_windowController || m_windowController->paneViewController(Pane::account) != m_accountPreferences)
        return nullptr;
    return m_accountPreferences;
}

void ShellPreferences::show()
{
    windowController()->showWindow();
}

void ShellPreferences::show(const QString &pane)
{
    PreferencesWindowController *preferences = windowController();
    preferences->setSelectePreferencePane(pane);
    preferences->showWindow();
}
