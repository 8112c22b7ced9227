#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ServiceProtocols.h"
#include "TVXDesktopOpener.h"
#include "YXPDelegates.h"

class ConnectionManager;
class Settings;
class TVXNumberNormaliser;
class XMPPYXPModule;

// A browser configuration's window as the browser controller keeps it (TVXBrowserWindowController).
class TVXBrowserWindowProtocol {
public:
    virtual ~TVXBrowserWindowProtocol() = default;
    virtual QVariantMap config() const = 0;
    virtual void setConfig(const QVariantMap &config) = 0;
    virtual void updateURL(const QUrl &url) = 0;
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
};

// Opens the call-response pages and keeps one browser window per configuration (bookmarks and call-response URLs
// alike, by their "ID"). On every call-state event of the server each call-response configuration is checked
// (state, direction, caller filter) and opened for the call's remote number: in the default web browser or in the
// configuration's own window. The windows follow the stored lists: a changed record is handed to its window, and
// the window of a record gone from both lists is closed and dropped.
//
// Placeholders of a configuration's "callResponseURL": "$(callerid)", "$(calleridNational)" and
// "$(calleridCanonical)", every occurrence, the values percent-encoded (a number cannot add a path, query or
// fragment of its own). Only http and https pages are opened.
//
// Main thread; the RPC module's events arrive on the main queue.
class TVXBrowserController : public QObject, public BrowserControllerProtocol, public YXPCallEventsDelegate {
    Q_OBJECT
public:
    // Configuration keys.
    static constexpr const char *IDKey = "ID";
    static constexpr const char *NameKey = "name";
    static constexpr const char *URLKey = "URL";
    static constexpr const char *IsRurerureKey = "isRurerure";
    static constexpr const char *CallResponseURLKey = "callResponseURL";
    static constexpr const char *CallStateKey = "callState";
    static constexpr const char *CallDirectionKey = "callDirection";
    static constexpr const char *CallerIDFilterKey = "callerIDFilter";
    static constexpr const char *ShowInMenuKey = "showInMenu";
    static constexpr const char *OpenInBrowserKey = "openInBrowser";
    // The lists are read up to this many records, a record's strings up to this many characters.
    static constexpr int MaxRecords = 256;
    static constexpr int MaxStringLength = 8192;

    using WindowFactory = std::function<std::unique_ptr<TVXBrowserWindowProtocol>(const QVariantMap &config)>;
    using URLOpener = TVXDesktopOpener::Opener;

    // Registers for the module's call events (none: only the menus open pages) and follows the settings.
    TVXBrowserController(ConnectionManager *manager, Settings *settings, WindowFactory makeWindow, QObject *parent = nullptr);
    ~TVXBrowserController() override;

    // The default web browser's opener (the desktop's by default). A page the user opened that no browser took is
    // told in an alert; one opened for a call is only logged.
    void setURLOpener(URLOpener opener) { m_openURL = std::move(opener); }

    void receiveCallState(const QVariantMap &call) override;

    static bool shouldOpenBrowserForConfig(const QVariantMap &config, const QString &callState, bool isCaller,
                                           const QString &callerID);
    // Whether number matches filter: "*" any run, "?" one character, the rest literally, the whole number.
    static bool callerIDMatches(const QString &filter, const QString &number);
    // The template with its placeholders filled in; none when a national or canonical form cannot be made.
    static std::optional<QString> replacePlaceholdersInString(const QString &string, const QString &callerID,
                                                              const TVXNumberNormaliser *normaliser);
    QUrl URLForConfig(const QVariantMap &config, const QString &callerID) const;

    void openBrowserForConfig(const QVariantMap &config, const QString &callerID) override;
    void openBrowserWindow(const QVariantMap &configuration) override { showBrowserWindow(configuration); }
    void showBrowserWindow(const QVariantMap &config);

    // The records of one list as stored (bounded, records without a text "ID" left out).
    QVariantList records(const char *key) const;
    TVXBrowserWindowProtocol *windowController(const QString &id) const;
    QStringList windowIDs() const;

private:
    void settingsChanged(const QString &key);
    // A call response page for callerID, in the browser or a window of ours; byUser: chosen in a menu, not a call's.
    void openPage(const QVariantMap &config, const QString &callerID, bool byUser);

    QPointer<ConnectionManager> m_manager;
    QPointer<XMPPYXPModule> m_module;
    Settings *m_settings;
    WindowFactory m_makeWindow;
    URLOpener m_openURL;
    std::map<QString, std::unique_ptr<TVXBrowserWindowProtocol>> m_windowControllers;
};
