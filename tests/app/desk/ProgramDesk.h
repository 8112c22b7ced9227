#pragma once

// The desk the program tests run the real program on: the `Program` process with a home of its own, a virtual X
// server with a tray stand-in, a notification server, the softphone's registrar, a second account on the chat server,
// and the fixture that holds them (`ProgramTest`, over the loopback server and the simulator of ConnectionTest).
#include "ConnectionTestFixture.h"
#include "KamailioServer.h"
#include "NotificationServer.h"
#include "PbxSip.h"
#include "PulseAudioServer.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

// One Tolvanex process with its own home; its log (debug level, standard error) is collected, and its error lines are
// copied to the test's standard error as they come, so the test's output holds them. Its XDG folders are
// below the home unless environment names others: it reads no data or configuration of the machine's user or system,
// and its sockets meet no other program's.
class Program {
public:
    explicit Program(const QString &home, const QStringList &arguments = {}, const QMap<QString, QString> &environment = {},
                     const QString &workingDirectory = {});
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool logContains(const char *text) const { return log.contains(text); }
    // The first line of the log that holds text (as "file:line function: message"), empty when none does.
    QByteArray logLine(const char *text) const;
    bool waitForLog(const char *text, int timeoutMs = 60000);
    bool waitForExit(int timeoutMs = 60000);

    // The XDG folders below a home that a program gets when the test names none.
    static QString dataHome(const QString &home) { return home + QStringLiteral("/share"); }
    static QString dataDirs(const QString &home) { return home + QStringLiteral("/system-share"); }
    // The system data folder below a home, made when missing (TestSupport::makeSystemDataFolder).
    static QString makeDataDirs(const QString &home);
    static QString configHome(const QString &home) { return home + QStringLiteral("/xdg-config"); }
    // The runtime folder below a home (only its owner may enter), made when missing.
    static QString makeRuntimeDir(const QString &home);

    QProcess process;
    QByteArray log;

private:
    void copyErrorLines();

    qsizetype m_copied = 0; // how much of log the error lines were looked for in
};

// The program's environment on an X display: the display's name, and the X platform plug-in.
QMap<QString, QString> onDisplay(const XvfbServer &xvfb, QMap<QString, QString> environment = {});
// The environment of a desktop where no mail program takes mail links (with a home of the desk's, whose desktop
// entries name no handler): the desktop's opener in its plain form, with a browser that takes nothing.
QMap<QString, QString> withoutAMailProgram();

// A home whose trusted certificates (TOLVANEX_CA_CERTIFICATES) are the XMPP server's and those of extraCertificates.
QString makeHome(const QTemporaryDir &dir, const QStringList &extraCertificates = {});

Settings programSettings(const QString &home);

// No splash screen, no first-launch question and no windows.
void quietLaunch(const QString &home);

// The crash reports a program left in its home, for the failure message.
std::string crashReports(const QString &home);

// The test account with a saved password and AutoLogin; the keychain account name, empty when it cannot be saved.
QString loginAtLaunch(const QString &home, bool softphone = false);

// Chooses the tray menu's first item (Connect, Disconnect or Cancel Connecting).
bool chooseConnectItem(Program &program, TrayStandIn &tray);

// Menus as the program logs them (menuName "Status menu", "Main menu", "callList menu", ...): "<menuName> shown.", and
// "<menuName> item <object name> highlighted." and "... chosen." for its items and those of its submenus.
// Opens the tray menu with a right-click on the docked icon (TrayStandIn::openMenu).
testing::AssertionResult openStatusMenu(Program &program, TrayStandIn &tray);
// Taps key (an X keysym: XK_Up goes up from the menu's end) in the open menu until its item of that object name is
// highlighted, at most steps times.
testing::AssertionResult highlightMenuItem(Program &program, TrayStandIn &input, const QByteArray &menuName, const QString &item,
                                           unsigned long key, int steps = 30);
// Return on the highlighted item, which the menu then logs as chosen (once the item's action has run: timeoutMs
// bounds both).
testing::AssertionResult chooseHighlightedMenuItem(Program &program, TrayStandIn &input, const QByteArray &menuName,
                                                   const QString &item, int timeoutMs = 10000);
// Opens the tray menu and chooses the item of that object name, reached with the arrow keys from the menu's bottom.
testing::AssertionResult chooseStatusMenuItem(Program &program, TrayStandIn &tray, const QString &item);

// Opens the main menu with one click on its button in the title bar of the bar window at bar, once no menu is up and
// nothing lies over the button; false when it does not open.
bool openMainMenu(TrayStandIn &input, Program &program, const QRect &bar);

// Leaves the quick access bar open for the next launch, as a quit with the bar shown does.
void openQuickAccessBarAtLaunch(const QString &home);

// The quick access bar's frame once the program has shown it (left open at the last quit).
std::optional<QRect> shownQuickAccessBar(XvfbServer &xvfb, Program &program);

// The frame of the one window titled title on the screen, once there is exactly one and it has held still (a window
// may still be fitting itself to its content).
std::optional<QRect> settledWindow(XvfbServer &xvfb, const QString &title);

// Clicks once into the middle of a control, at its place on the screen as the program last logged it ("<control> at
// X,Y WxH.", control being the name the program logs it by, as "Button \"Continue\" of the alert \"Verify
// Certificate\""), once a click there reaches the window titled windowTitle; the place clicked, none when no click
// was given.
std::optional<QRect> clickLoggedPlace(TrayStandIn &input, Program &program, const QByteArray &control,
                                      const QString &windowTitle);

// Clicks once into the middle of the quick access bar's dial field, waits until the field holds the focus, types the
// keys once and waits until done(mark) holds, mark being the log's size before the click.
bool typeIntoDialField(TrayStandIn &input, Program &program, std::initializer_list<unsigned long> keys,
                       const std::function<bool(int)> &done, int timeoutMs = 60000);

// The number of the first call the program placed on the server, once there is one; empty when none came.
QString placedCallNumber(PbxSimulator &sim);

// Return puts the number the dial field offers into the field and the next Return calls it; the number of the call
// placed on the server (placedCallNumber).
QString callTheOfferedNumber(TrayStandIn &input, PbxSimulator &sim);

// The program's full address on its telephone stream (the simulator's session of the test account), once it has one;
// empty when none came.
QString telephoneStreamAddress(const PbxSimulator &sim);

// Whether the program has a library whose path contains name mapped.
bool mapsLibrary(const Program &program, const char *name);

// Quits the program as the desktop does (SIGTERM) and expects a clean exit; the account's saved password goes.
void quitAndForgetPassword(Program &program, const QString &home, const QString &account);

// Resident memory of a process, in KiB (VmRSS of /proc/PID/status); -1 when unreadable.
qint64 residentKiB(qint64 pid);

// The registrar with the softphone's and the server's SIP accounts, and the server's SIP side, which calls the
// softphone through it for the calls a simulator rings there.
struct SoftphoneRegistrar {
    const QString softphone;
    const QString password;
    QTemporaryDir dir;
    KamailioServer registrar;
    std::unique_ptr<PbxSip> farEnd;

    SoftphoneRegistrar();
    bool start();
    // The simulator hands out this registrar and its SIP side calls through it (again after a restart).
    void serve(PbxSimulator *sim);
    // No sound card here: the softphone speaks and listens through files.
    QMap<QString, QString> programEnvironment() const;
    // A call for the softphone reaches it (it rings back to the server's SIP side), then rings out.
    bool softphoneRings(PbxSimulator *sim);
};

// A second account on the program's chat server (its password "secret-" and the name): a colleague who writes to the
// program, or someone who sends it raw stanzas and pings (XEP-0199).
class SecondAccount {
public:
    explicit SecondAccount(const QString &user, const QString &resource = QStringLiteral("desk"));
    // The full address this account logs in with.
    QString jid() const;
    // The program's chat resource of the test account on this machine.
    static QString programJid();
    // Adds the account to the server and logs in (again, when the server closed the stream).
    bool logIn();
    // A chat message to the program.
    void say(const QString &body);
    void send(const QByteArray &xml);
    void ping(const QString &to, const QByteArray &id);
    bool wasAnswered(const QByteArray &id) const { return answered.contains(QString::fromLatin1(id)); }

    const QString user;
    const QString resource;
    QXmppClient client;
    QStringList answered; // ids of the results received
    QStringList received; // bodies of the messages received
};

// The parts of a desk, each started by the test that needs it. Use the start functions as
// ASSERT_NO_FATAL_FAILURE(desk.start()).
struct ProgramDesk {
    // The usual desk: a 1024x700 X display with a tray at its bottom left (its stand-in also drives the pointer and
    // keyboard) and a home that logs in at launch.
    void start();
    void startDisplay(QSize size = QSize(1024, 700));
    void startTray(const QRect &area = QRect(0, 676, 24, 24));
    void startNotifications();
    // A sound server with one output of nothing (PULSE_SERVER, for the programs started after it).
    void startSound();
    // The home in dir, trusting the XMPP server and extraCertificates (again, to trust more).
    const QString &makeHome(const QStringList &extraCertificates = {});
    // A home with no account that launches quietly.
    const QString &quietHome();
    // A home that logs in at launch (the password saved for account).
    void logInAtLaunch(bool softphone = false, const QStringList &extraCertificates = {});
    // Starts sip for sim to hand out, and a home that logs in at launch with the softphone on, trusting the registrar.
    void logInWithSoftphone(SoftphoneRegistrar &sip, PbxSimulator *sim);
    // The programs' runtime folder (made).
    QString runtime();
    // The user's Downloads folder (named in the home's XDG configuration), empty.
    QString downloads();

    QTemporaryDir dir;
    QString home;
    QString account;
    XvfbServer xvfb;
    std::unique_ptr<TrayStandIn> input;
    NotificationServer notifications;
    std::unique_ptr<PulseAudioServer> sound;
};

class LoopbackRestServer;

// The simulator's REST side for a desk that logs in at launch: the user (RestUserID, with email when given) may log in
// there, the RPC side names the server, and the program trusts its certificate.
constexpr qint64 RestUserID = 7;
void serveRestUser(ProgramDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, const char *email = nullptr);

// The program tests' fixture: the loopback server and the simulator, and a desk.
class ProgramTest : public ConnectionTest {
protected:
    void TearDown() override;

    ProgramDesk desk;
};
