/*
 * Runs the program under test as a child process with a home of its own and drives it as a user
 * would, for tests that need the whole desk around it. Tests first prepare the home (certificates,
 * settings, a password in the keychain), then start a Program on it, whose output gathers in one
 * log. The menu and window helpers send keys and clicks through TrayStandIn and wait for the log
 * lines that answer them, so the log is both the evidence and the means of synchronising.
 * ProgramDesk holds the virtual display, the tray, the sound server and the home; the display
 * comes before the tray, and the home's files before the program. SoftphoneRegistrar and
 * SecondAccount supply the SIP far end and a second chat user.
 */
#include "ProgramDesk.h"

#include "Credentials.h"
#include "Keychain.h"
#include "ProsodyEnvironment.h"
#include "RestServerFixture.h"
#include "SettingsKeys.h"
#include "TVXMainMenuButton.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXSound.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSysInfo>
#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppOutgoingClient.h>
#include <algorithm>
#include <cstdio>

#include <X11/keysym.h>

Program::Program(const QString &home, const QStringList &arguments, const QMap<QString, QString> &environment,
                 const QString &workingDirectory)
{
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANEX_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
    env.insert(QStringLiteral("TOLVANEX_CA_CERTIFICATES"), home + QStringLiteral("/ca.pem"));
    // Provisioning without an account finds no interface: no test sends multicast on the machine's network.
    env.insert(QStringLiteral("TOLVANEX_PROVSCOUT_INTERFACES"), QString());
    // The user's and the system's data and configuration are the home's folders (sounds, desktop entries, Downloads),
    // and so is the runtime folder the program's sockets are in.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome(home));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), makeDataDirs(home));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome(home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), makeRuntimeDir(home));
    // The caller's entries go in last and so win over the defaults above: onDisplay() relies on
    // this to replace the offscreen platform with xcb.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The handlers are connected before start(), so a program that fails to start is reported too.
    // They capture this, so a Program has to stay at its address while the process runs.
    QObject::connect(&process, &QProcess::readyRead, [this] {
        log += process.readAll();
        copyErrorLines();
    });
    // A program that never starts or ends early says so in its log, for the failure message.
    QObject::connect(&process, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
        log += "[test] process error " + QByteArray::number(error) + ": " + process.errorString().toUtf8() + '\n';
    });
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [this](int code, QProcess::ExitStatus status) {
                         log += "[test] process ended with code " + QByteArray::number(code) +
                                (status == QProcess::CrashExit ? " (crashed)\n" : "\n");
                     });
    process.start(QStringLiteral(TOLVANEX_PROGRAM), arguments);
}

Program::~Program()
{
    // The process is ended here, while the log its handlers append to still exists. kill() cannot
    // be ignored by the program, so the ten seconds only cover the wait for the system to reap it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    // Takes in what was still unread when the process ended, so that the check below sees the
    // whole log.
    log += process.readAll();
    // No test opens SIP's well-known ports: an address without the port the server gave falls back to them.
    static const QRegularExpression wellKnownSip(QStringLiteral("Trying to connect to \\[[^\\]]*:506[01]\\]"));
    // The pattern covers ports 5060 and 5061 with a host in square brackets, as in "Trying to
    // connect to [host]:5061]".
    const QRegularExpressionMatch dialled = wellKnownSip.match(QString::fromUtf8(log));
    if (dialled.hasMatch())
        ADD_FAILURE() << "The program dialled a well-known SIP port, which no test opens: " << dialled.captured().toStdString();
}

// Passes the program's error lines on to the test's own stderr as they arrive. m_copied is the
// offset in the log up to which lines have been looked at, so each stretch of output is examined
// once.
void Program::copyErrorLines()
{
    // The word error has to be the third field of the line, after two fields without spaces; the
    // word elsewhere in a message does not match.
    static const QRegularExpression errorLine(QStringLiteral("^\\S+ \\S+ error "));
    if (m_copied > log.size()) // the test emptied the log
        m_copied = 0;
    // Only whole lines are looked at. With the log "ab\ncd" and m_copied 0, end is 3: "ab" is
    // examined now, and "cd" waits for the read that brings its line break.
    const qsizetype end = log.lastIndexOf('\n') + 1;
    if (end <= m_copied)
        return;
    for (const QByteArray &line : log.mid(m_copied, end - m_copied).split('\n')) {
        if (errorLine.match(QString::fromUtf8(line)).hasMatch())
            std::fprintf(stderr, "[program %lld] %s\n", process.processId(), line.constData());
    }
    m_copied = end;
}

QString Program::makeDataDirs(const QString &home)
{
    return TestSupport::makeSystemDataFolder(dataDirs(home));
}

QString Program::makeRuntimeDir(const QString &home)
{
    const QString dir = home + QStringLiteral("/runtime");
    QDir().mkpath(dir);
    // Leaves the folder to its owner alone (mode 0700), as the XDG rules demand of a runtime
    // folder. It is set on every call, also when the folder exists already.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

// Returns the whole first line that contains the text, without its line break, or an empty array
// when there is none. In "a\nbc d\n" the text "c" is at 3, so start is 2, end is 6 and the result
// is "bc d".
QByteArray Program::logLine(const char *text) const
{
    const qsizetype at = log.indexOf(text);
    if (at < 0)
        return {};
    const qsizetype start = log.lastIndexOf('\n', at) + 1;
    const qsizetype end = log.indexOf('\n', at);
    // A last line without a line break yet has no end, and the length -1 takes everything up to
    // the end of the log.
    return log.mid(start, end < 0 ? -1 : end - start);
}

bool Program::waitForLog(const char *text, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return logContains(text); }, timeoutMs);
}

bool Program::waitForExit(int timeoutMs)
{
    return TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

// Takes the map by value and returns the changed copy, so it can wrap another helper's result,
// such as withoutAMailProgram(). DISPLAY and the platform replace entries of the same name in it.
QMap<QString, QString> onDisplay(const XvfbServer &xvfb, QMap<QString, QString> environment)
{
    environment.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QMap<QString, QString> withoutAMailProgram()
{
    // Program lays this map over the inherited environment, so these entries take the place of
    // what the desktop session of the machine running the tests has set.
    QMap<QString, QString> environment;
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        environment.insert(QString::fromLatin1(name), QString());
    // The command false does nothing but fail, so whatever falls back to BROWSER opens no browser
    // on the machine.
    environment.insert(QStringLiteral("BROWSER"), QStringLiteral("false"));
    return environment;
}

QString makeHome(const QTemporaryDir &dir, const QStringList &extraCertificates)
{
    QFile pem(dir.filePath(QStringLiteral("ca.pem")));
    QList<QSslCertificate> certificates = ProsodyEnvironment::server().certificates();
    for (const QString &path : extraCertificates)
        certificates += QSslCertificate::fromPath(path);
    // Opening for writing empties the file first, so each call replaces the whole bundle. A later
    // call without extraCertificates drops those an earlier one added. The constructor of Program
    // points the program to this file by the same name.
    if (pem.open(QIODevice::WriteOnly))
        for (const QSslCertificate &certificate : certificates)
            pem.write(certificate.toPem());
    return dir.path();
}

Settings programSettings(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/config"));
    return Settings(home + QStringLiteral("/config/tolvanex.conf"));
}

// Writes the settings that keep the splash screen, automatic start and the quick access bar out of
// a test. It writes false each time, so openQuickAccessBarAtLaunch() has to come after it.
void quietLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::SplashScreen, false);
    settings.setValue(SettingsKeys::AutoStart, false);
    settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    settings.sync();
}

// Joins the text of all crash reports in the home for a failure message. A home without the folder
// gives an empty string.
std::string crashReports(const QString &home)
{
    QByteArray text;
    const QDir folder(home + QStringLiteral("/state/crashes"));
    for (const QString &name : folder.entryList({QStringLiteral("*.crash")})) {
        QFile report(folder.filePath(name));
        if (report.open(QIODevice::ReadOnly))
            text += report.readAll();
    }
    return text.toStdString();
}

// Prepares a home whose program logs in by itself: the account in the settings, the password in
// the keychain. Returns the account's address, under which the password has to be deleted again,
// or an empty string when the keychain did not take it.
QString loginAtLaunch(const QString &home, bool softphone)
{
    const QString server = QString::fromLatin1(ProsodyServer::Domain);
    {
        // The braces end this Settings object before quietLaunch() opens another one on the same
        // file.
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QString::fromLatin1(ConnectionTest::User));
        settings.setValue(SettingsKeys::ServerName, server);
        settings.setValue(SettingsKeys::ServerPort, ProsodyEnvironment::server().ports().c2s);
        settings.setValue(SettingsKeys::SavePassword, true);
        settings.setValue(SettingsKeys::AutoLogin, true);
        if (softphone)
            settings.setValue(SettingsKeys::SIPEnabled, true);
        settings.sync();
    }
    quietLaunch(home);
    const QString account = QString::fromLatin1(ConnectionTest::User) + QLatin1Char('@') + server;
    return Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), account,
                                   QString::fromLatin1(ConnectionTest::Password)) == Keychain::Status::Ok
               ? account
               : QString();
}

namespace {

// The program's own lines of a log, without the SIP stack's (which name no source file) and their continuations: what
// a failed menu step shows of what the program did meanwhile.
std::string ownLines(const QByteArray &log)
{
    QByteArray own;
    for (const QByteArray &line : log.split('\n'))
        if (!line.isEmpty() && !line.startsWith('\t') && !line.contains(" : : ") && !line.contains("liblinphone-"))
            own += line + '\n';
    // Keeps the last 6000 bytes, which may begin in the middle of a line.
    return own.right(6000).toStdString();
}

} // namespace

bool chooseConnectItem(Program &program, TrayStandIn &tray)
{
    // The log is searched from its present size on, so lines from a menu opened earlier in the
    // same run do not count. The other menu helpers take a mark for the same reason, before they
    // send their input.
    const int mark = program.log.size();
    return tray.chooseFirstMenuItem([&] { return program.log.indexOf("Status menu shown.", mark) > 0; }) &&
           TestSupport::waitUntil([&] { return program.log.indexOf("Status menu item onConnect chosen.", mark) > 0; });
}

testing::AssertionResult openStatusMenu(Program &program, TrayStandIn &tray)
{
    const int mark = program.log.size();
    if (!tray.openMenu([&] { return program.log.indexOf("Status menu shown.", mark) >= 0; }))
        return testing::AssertionFailure() << "no menu (" << tray.keyboardState().toStdString()
                                           << "): " << ownLines(program.log.right(200000));
    return testing::AssertionSuccess();
}

// Moves through an open menu one key at a time until the program logs the wanted item as
// highlighted, giving up after the given number of steps. The log must not be emptied meanwhile,
// since a step is recognised by a growing count.
testing::AssertionResult highlightMenuItem(Program &program, TrayStandIn &input, const QByteArray &menuName, const QString &item,
                                           unsigned long key, int steps)
{
    const QByteArray highlighted("highlighted.");
    const QByteArray wanted = menuName + " item " + item.toUtf8() + " highlighted.";
    // The log tells of the menu before it is on the screen, where it takes the keyboard: a key sent sooner goes to the
    // window with the focus.
    if (!TestSupport::waitUntil([&] { return input.menuShown(); }))
        return testing::AssertionFailure() << "no menu on the screen: " << program.log.right(3000).toStdString();
    for (int step = 0; step < steps; ++step) {
        // Waiting for one more highlight after each key keeps the keys in step with the menu.
        // Without it several keys could be on their way at once and the wanted item be passed
        // before its line was read.
        const int before = program.log.count(highlighted);
        input.tapKey(key);
        if (!TestSupport::waitUntil([&] { return program.log.count(highlighted) > before; }))
            return testing::AssertionFailure()
                   << "no highlight (" << input.keyboardState().toStdString() << "): " << ownLines(program.log.right(200000));
        // Only the newest highlight counts. Its line is cut off right after "highlighted." and
        // compared from the end, so whatever the log puts before the menu's name does not matter.
        const int last = program.log.lastIndexOf(highlighted);
        const int line = program.log.lastIndexOf('\n', last) + 1;
        if (program.log.mid(line, last + highlighted.size() - line).endsWith(wanted))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << item.toStdString() << " not in the menu: " << program.log.right(3000).toStdString();
}

// Presses Return on the item that is highlighted now, so highlightMenuItem() has to succeed first.
// The name is not used to find the item, only to check that the log reports this one as chosen.
testing::AssertionResult chooseHighlightedMenuItem(Program &program, TrayStandIn &input, const QByteArray &menuName,
                                                   const QString &item, int timeoutMs)
{
    const int mark = program.log.size();
    input.tapKey(XK_Return);
    const QByteArray chosen = menuName + " item " + item.toUtf8() + " chosen.";
    if (!TestSupport::waitUntil([&] { return program.log.indexOf(chosen, mark) >= 0; }, timeoutMs))
        return testing::AssertionFailure() << "not chosen (" << input.keyboardState().toStdString()
                                           << "): " << ownLines(program.log.right(200000));
    return testing::AssertionSuccess();
}

// Opens the menu, highlights the item and chooses it; the first step that fails ends the sequence,
// and its message is returned as it is.
testing::AssertionResult chooseStatusMenuItem(Program &program, TrayStandIn &tray, const QString &item)
{
    if (testing::AssertionResult opened = openStatusMenu(program, tray); !opened)
        return opened;
    if (testing::AssertionResult highlighted = highlightMenuItem(program, tray, "Status menu", item, XK_Up); !highlighted)
        return highlighted;
    return chooseHighlightedMenuItem(program, tray, "Status menu", item);
}

bool openMainMenu(TrayStandIn &input, Program &program, const QRect &bar)
{
    const int mark = program.log.size();
    // The button is found by reckoning from the bar's top right corner: inwards by the inset and
    // half the button's width, and down by half the height of the title bar.
    const QPoint button(bar.right() - TVXMainMenuButton::RightInset - TVXMainMenuButton::Width / 2,
                        bar.top() + TVXThemeWindow::TitlebarHeight / 2);
    // One click, given once it can open the menu: no menu is up (a click then only closes it) and the bar window is
    // what the click reaches (not a window opened over its title bar).
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    if (!TestSupport::waitUntil([&] { return !input.menuShown() && input.windowTitleAt(button) == title; }, 60000))
        return false;
    input.press(button, 1);
    input.release(1);
    return TestSupport::waitUntil([&] { return program.log.indexOf("Main menu shown.", mark) >= 0; }, 60000);
}

// Call it after quietLaunch() or loginAtLaunch(), which both write false to this setting, and
// before the program starts.
void openQuickAccessBarAtLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    settings.sync();
}

// The log line alone does not prove the window is on the screen, so the X server is asked as well.
// Exactly one window with the title has to be shown.
std::optional<QRect> shownQuickAccessBar(XvfbServer &xvfb, Program &program)
{
    if (!program.waitForLog("Opened the quick access bar window."))
        return std::nullopt;
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    if (!TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        return std::nullopt;
    return shown.first();
}

// Waits until two polls in a row find the same single rectangle, so a window still being placed is
// not taken too early. Polls that give nothing, A, B and B return B at the fourth; the first poll
// can never succeed.
std::optional<QRect> settledWindow(XvfbServer &xvfb, const QString &title)
{
    QList<QRect> shown, before;
    if (!TestSupport::waitUntil([&] {
            before = shown;
            shown = xvfb.shownWindows(title);
            return shown.size() == 1 && shown == before;
        }))
        return std::nullopt;
    return shown.first();
}

namespace {

std::optional<QRect> loggedPlace(TrayStandIn &input, Program &program, const QByteArray &control, const QString &windowTitle)
{
    // "<control> at X,Y WxH.", logged as the control's place on the screen changes.
    const QByteArray at = control + " at ";
    QRect place;
    // The last place logged, once a click in its middle reaches its window (the window manager may still be placing
    // it, or a window may lie over it).
    if (!TestSupport::waitUntil(
            [&] {
                // Everything is read afresh at each poll, because the control may be logged at a
                // new place while this waits.
                const int from = program.log.lastIndexOf(at);
                if (from < 0)
                    return false;
                const int start = from + at.size();
                const int end = program.log.indexOf(".\n", start);
                // For "100,40 20x16" the words give x 100, y 40, width 20 and height 16, and the
                // click would go to the centre, 109,47. A line not yet ended by ".\n" is refused
                // below, as its last number could be cut short.
                const QList<QByteArray> words = program.log.mid(start, end - start).split(' ');
                const QList<QByteArray> xy = words.value(0).split(',');
                const QList<QByteArray> wh = words.value(1).split('x');
                if (end < 0 || xy.size() != 2 || wh.size() != 2)
                    return false;
                place = QRect(xy[0].toInt(), xy[1].toInt(), wh[0].toInt(), wh[1].toInt());
                // toInt() gives 0 for text that is no number, so a garbled size makes an empty
                // rectangle and the wait goes on.
                return !place.isEmpty() && input.windowTitleAt(place.center()) == windowTitle;
            },
            60000))
        return std::nullopt;
    return place;
}

} // namespace

// Clicks the middle of the control with the first mouse button and returns where it was. Without a
// value nothing was clicked.
std::optional<QRect> clickLoggedPlace(TrayStandIn &input, Program &program, const QByteArray &control, const QString &windowTitle)
{
    const std::optional<QRect> place = loggedPlace(input, program, control, windowTitle);
    if (place) {
        input.press(place->center(), 1);
        input.release(1);
    }
    return place;
}

// Clicks the dial field, types the keys once it has the focus, then waits for done. done is given
// the size the log had before the click, so it can leave older lines out of its search.
bool typeIntoDialField(TrayStandIn &input, Program &program, std::initializer_list<unsigned long> keys,
                       const std::function<bool(int)> &done, int timeoutMs)
{
    const QByteArray title(TVXQuickAccessBarWindowController::Title);
    const QByteArray field = "Dial field of \"" + title + "\"";
    const int mark = int(program.log.size());
    if (!clickLoggedPlace(input, program, field, QString::fromLatin1(title)))
        return false;
    // The field may have held the focus before the click already.
    const QByteArray focused = field + " has the focus.";
    const QByteArray lost = field + " lost the focus.";
    // The later of the two lines tells the present state. With neither logged both searches give
    // -1, which is not greater, so the wait continues.
    if (!TestSupport::waitUntil([&] { return program.log.lastIndexOf(focused) > program.log.lastIndexOf(lost); }, 60000))
        return false;
    for (const unsigned long key : keys)
        input.tapKey(key);
    return TestSupport::waitUntil([&] { return done(mark); }, timeoutMs);
}

// Waits for the program's request to place a call and returns its first parameter. It reads the
// first request in the simulator's list, so after several calls it does not tell of the latest.
QString placedCallNumber(PbxSimulator &sim)
{
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    if (!TestSupport::waitUntil([&] { return !sim.requests(placeCall).isEmpty(); }))
        return {};
    return sim.requests(placeCall).at(0).parameters.value(0).toString();
}

QString callTheOfferedNumber(TrayStandIn &input, PbxSimulator &sim)
{
    input.tapKey(XK_Return);
    input.tapKey(XK_Return);
    return placedCallNumber(sim);
}

// Finds the session whose address begins with the test user's name and an at sign. If several
// match, the last in the list is returned; after a timeout the result is empty.
QString telephoneStreamAddress(const PbxSimulator &sim)
{
    QString address;
    TestSupport::waitUntil([&] {
        for (const QString &session : sim.sessions())
            if (session.startsWith(QString::fromLatin1(ConnectionTest::User) + QLatin1Char('@')))
                address = session;
        return !address.isEmpty();
    });
    return address;
}

// Linux lists each file mapped into a process in its maps file, so a loaded library shows there by
// name. Without a running process the id is 0, the file cannot be opened and the answer is false.
bool mapsLibrary(const Program &program, const char *name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process.processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

void quitAndForgetPassword(Program &program, const QString &home, const QString &account)
{
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    // terminate() sends SIGTERM. A program that merely dies of it counts as CrashExit, so this
    // holds only if the program handles the signal and ends by itself.
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // From "VmRSS:   51200 kB" mid(6) drops the label, trimming leaves "51200 kB" and the first
    // word gives 51200. A process without such a line gives -1, as does one that cannot be read.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

SoftphoneRegistrar::SoftphoneRegistrar()
    : softphone(QString::fromLatin1(ConnectionTest::User) + QStringLiteral("-soft")),
      password(QStringLiteral("softphone-secret-") + QString::number(QRandomGenerator::global()->generate()))
{
}

// Starts the registrar with two accounts, one for the program's softphone and one for the far end,
// and then registers the far end. The registrar comes first because the far end needs its port.
bool SoftphoneRegistrar::start()
{
    QString error;
    if (!registrar.start({{softphone, password}, {QStringLiteral("pbx"), QStringLiteral("pw-pbx")}}, &error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    QFile silence(dir.filePath(QStringLiteral("silence.wav")));
    if (!silence.open(QIODevice::WriteOnly))
        return false;
    silence.write(TVXSound::wav(QByteArray(16000 * 2, '\0'), 16000));
    // Closing writes out what QFile still buffers, so the far end finds the complete file when it
    // opens it by name.
    silence.close();
    farEnd = std::make_unique<PbxSip>(dir.filePath(QStringLiteral("pbx")), QStringLiteral("pbx"), QStringLiteral("pw-pbx"),
                                      registrar.sipPort(), silence.fileName(), dir.filePath(QStringLiteral("pbx-speaker.wav")));
    return TestSupport::waitUntil([&] { return farEnd->isRegistered(); }, 30000);
}

// Needs a successful start() before it, since the far end and the registrar's ports exist only
// then. The program is directed to the TLS port, while the far end itself uses the plain SIP port.
void SoftphoneRegistrar::serve(PbxSimulator *sim)
{
    sim->model().sipRealm = QString::fromLatin1(KamailioServer::TlsHost);
    sim->model().sipPort = registrar.tlsPort();
    sim->model().softPhonePassword = password;
    farEnd->serve(sim);
}

QMap<QString, QString> SoftphoneRegistrar::programEnvironment() const
{
    return {{QStringLiteral("TOLVANEX_SOUND_FILES"), dir.filePath(QStringLiteral("sound"))}};
}

// Scripts a call to the softphone, waits until the far end hears it ring, then lets it ring out.
// The far end's state is the proof that the program's telephone was reached through the registrar.
bool SoftphoneRegistrar::softphoneRings(PbxSimulator *sim)
{
    const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + softphone});
    if (!TestSupport::waitUntil([&] { return farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000)) {
        ADD_FAILURE() << farEnd->lastCallState().toStdString() << " " << farEnd->lastCallErrorCode();
        return false;
    }
    sim->scriptRingOut(callID);
    // The call goes on from End to Released, and a poll may miss the first, so either one counts
    // as the end.
    return TestSupport::waitUntil(
        [&] { return farEnd->lastCallState() == QLatin1String("End") || farEnd->lastCallState() == QLatin1String("Released"); },
        30000);
}

SecondAccount::SecondAccount(const QString &user, const QString &resource) : user(user), resource(resource)
{
    QObject::connect(&client, &QXmppClient::iqReceived, &client, [this](const QXmppIq &iq) {
        // Only results are kept; an error answer to a ping leaves no id in answered.
        if (iq.type() == QXmppIq::Result)
            answered.append(iq.id());
    });
    QObject::connect(&client, &QXmppClient::messageReceived, &client, [this](const QXmppMessage &m) {
        // Messages without a body, such as typing notices and receipts, are not something the
        // other side said.
        if (!m.body().isEmpty())
            received.append(m.body());
    });
}

QString SecondAccount::jid() const
{
    return user + QLatin1Char('@') + QLatin1String(ProsodyServer::Domain) + QLatin1Char('/') + resource;
}

// The full address of the program's own stream. The resource ends in the machine's host name, so
// it fits only a program running on the same machine as the test.
QString SecondAccount::programJid()
{
    return QString::fromLatin1(ConnectionTest::User) + QLatin1Char('@') + QLatin1String(ProsodyServer::Domain) +
           QStringLiteral("/Tolvanex BQC Client ") + QSysInfo::machineHostName();
}

// Can be called again after the connection is lost: it returns at once while connected, and
// otherwise creates the account on the server and connects within 20 seconds or returns false.
bool SecondAccount::logIn()
{
    if (client.isConnected())
        return true;
    // A stream the server has just closed can still have its socket, which a new connection would not replace.
    if (client.state() != QXmppClient::DisconnectedState) {
        client.disconnectFromServer();
        if (!TestSupport::waitUntil([&] { return client.state() == QXmppClient::DisconnectedState; }, 20000))
            return false;
    }
    const QString password = QStringLiteral("secret-") + user;
    if (!ProsodyEnvironment::server().addAccount({user, password}))
        return false;
    client.connectToServer(ProsodyEnvironment::clientConfiguration(user, password, resource));
    return TestSupport::waitUntil([&] { return client.isConnected(); }, 20000);
}

void SecondAccount::say(const QString &body)
{
    QXmppMessage message(QString(), programJid(), body);
    message.setType(QXmppMessage::Chat);
    client.sendPacket(message);
}

// Sends the bytes as they are on the open stream, past the library's own stanza classes. The
// caller is responsible for well-formed XML.
void SecondAccount::send(const QByteArray &xml)
{
    client.findChild<QXmppOutgoingClient *>()->sendData(xml);
}

void SecondAccount::ping(const QString &to, const QByteArray &id)
{
    // Nothing is escaped here, so id and to must not hold an apostrophe or markup characters. The
    // answer's id appears in answered.
    send("<iq type='get' id='" + id + "' to='" + to.toUtf8() + "'><ping xmlns='urn:xmpp:ping'/></iq>");
}

// Prepares the desk but does not start the program. A failed ASSERT leaves only the function it
// stands in, so each step is wrapped to stop this one too.
void ProgramDesk::start()
{
    ASSERT_NO_FATAL_FAILURE(startDisplay());
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(logInAtLaunch());
}

void ProgramDesk::startDisplay(QSize size)
{
    QString error;
    ASSERT_TRUE(xvfb.start({size}, &error)) << error.toStdString();
}

void ProgramDesk::startTray(const QRect &area)
{
    input = std::make_unique<TrayStandIn>(xvfb.displayName());
    ASSERT_TRUE(input->start(area));
}

void ProgramDesk::startNotifications()
{
    ASSERT_TRUE(notifications.start());
}

void ProgramDesk::startSound()
{
    sound = std::make_unique<PulseAudioServer>();
    QString error;
    ASSERT_TRUE(sound->start(&error)) << error.toStdString();
}

const QString &ProgramDesk::makeHome(const QStringList &extraCertificates)
{
    // The leading colons reach the free function, which the member of the same name hides. The
    // home is the desk's temporary folder and vanishes with it.
    home = ::makeHome(dir, extraCertificates);
    return home;
}

const QString &ProgramDesk::quietHome()
{
    makeHome();
    quietLaunch(home);
    return home;
}

// Writes the certificate bundle anew, so certificates from an earlier makeHome() have to be passed
// again. The account is kept for TearDown(), which deletes the password.
void ProgramDesk::logInAtLaunch(bool softphone, const QStringList &extraCertificates)
{
    makeHome(extraCertificates);
    account = loginAtLaunch(home, softphone);
    ASSERT_FALSE(account.isEmpty());
}

void ProgramDesk::logInWithSoftphone(SoftphoneRegistrar &sip, PbxSimulator *sim)
{
    ASSERT_TRUE(sip.start());
    sip.serve(sim);
    logInAtLaunch(true, {sip.registrar.certificatePath()});
}

QString ProgramDesk::runtime()
{
    return Program::makeRuntimeDir(dir.path());
}

// Names the folder in the user-dirs file of the configuration folder that Program hands over as
// XDG_CONFIG_HOME. The folder itself is not created here.
QString ProgramDesk::downloads()
{
    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    const QString config = Program::configHome(dir.path());
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot write " << dirs.fileName().toStdString();
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    return downloads;
}

// Starts the REST server, gives it the test user with the same login and password as the chat
// account, and has the simulator announce its port. The server must run first, as its port and
// certificate are used below.
void serveRestUser(ProgramDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, const char *email)
{
    QString error;
    ASSERT_TRUE(rest.start(&error)) << error.toStdString();
    PbxUser user = rest.model()->users().all().first();
    user.id = RestUserID;
    user.login = QString::fromLatin1(ConnectionTest::User);
    user.internalNumberID = 0;
    user.externalNumberID = 0;
    if (email)
        user.email = QString::fromLatin1(email);
    rest.model()->users().add(user);
    rest.model()->passwords.insert(QString::fromLatin1(ConnectionTest::User), QString::fromLatin1(ConnectionTest::Password));
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.server()->port());
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
    // This replaces the bundle in the home. A later logInAtLaunch() does so again and needs the
    // REST server's certificate among its own.
    desk.makeHome({rest.certificatePath()});
}

// The keychain is not part of the temporary home, so the password is removed here, also when a
// test ended early. Without a login through the desk the account is empty and there is nothing to
// delete.
void ProgramTest::TearDown()
{
    if (!desk.account.isEmpty())
        Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), desk.account);
    ConnectionTest::TearDown();
}
