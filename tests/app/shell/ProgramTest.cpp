// Runs the real program: single instance over the session bus, and a login at launch against the loopback
// server and the simulator.
#include "../../restclient/RestServerFixture.h"
#include "../integration/KM9Pty.h"
#include "AboutPreferences.h"
#include "AvatarImageView.h"
#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ConnectionPrompts.h"
#include "ConnectionTestFixture.h"
#include "DesktopSession.h"
#include "HidFixtures.h"
#include "KamailioServer.h"
#include "Keychain.h"
#include "LocalMessageChannel.h"
#include "NotificationServer.h"
#include "PbxSip.h"
#include "PreferencesWindowController.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftwareUpdater.h"
#include "StreamLoginRules.h"
#include "TVXAlertWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXSound.h"
#include "TVXSplashScreenWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUndoStack>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppOutgoingClient.h>
#include <QXmppPingIq.h>
#include <QXmppTransferManager.h>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>

namespace {

// One Tolvanex process with its own home; its log (debug level, standard error) is collected.
class Program {
public:
    explicit Program(const QString &home, const QStringList &arguments = {}, const QMap<QString, QString> &environment = {},
                     const QString &workingDirectory = {})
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
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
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
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool logContains(const char *text) const { return log.contains(text); }
    bool waitForLog(const char *text, int timeoutMs = 60000)
    {
        return TestSupport::waitUntil([&] { return logContains(text); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = 60000)
    {
        return TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    QProcess process;
    QByteArray log;
};

// The program's environment on an X display: the display's name, and the X platform plug-in.
QMap<QString, QString> onDisplay(const XvfbServer &xvfb, QMap<QString, QString> environment = {})
{
    environment.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// A home whose trusted certificates (TOLVANEX_CA_CERTIFICATES) are the XMPP server's and those of extraCertificates.
QString makeHome(const QTemporaryDir &dir, const QStringList &extraCertificates = {})
{
    QFile pem(dir.filePath(QStringLiteral("ca.pem")));
    QList<QSslCertificate> certificates = ProsodyEnvironment::server().certificates();
    for (const QString &path : extraCertificates)
        certificates += QSslCertificate::fromPath(path);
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

// No splash screen, no first-launch question and no windows.
void quietLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::SplashScreen, false);
    settings.setValue(SettingsKeys::AutoStart, false);
    settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    settings.sync();
}

// The crash reports a program left in its home, for the failure message.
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

// The test account with a saved password and AutoLogin; the keychain account name, empty when it cannot be saved.
QString loginAtLaunch(const QString &home, bool softphone = false)
{
    const QString server = QString::fromLatin1(ProsodyServer::Domain);
    {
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

// The registrar with the softphone's and the server's SIP accounts, and the server's SIP side, which calls the
// softphone through it for the calls a simulator rings there.
struct SoftphoneRegistrar {
    const QString softphone = QString::fromLatin1(ConnectionTest::User) + QStringLiteral("-soft");
    const QString password = QStringLiteral("softphone-secret-") + QString::number(QRandomGenerator::global()->generate());
    QTemporaryDir dir;
    KamailioServer registrar;
    std::unique_ptr<PbxSip> farEnd;

    bool start()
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
        silence.close();
        farEnd =
            std::make_unique<PbxSip>(dir.filePath(QStringLiteral("pbx")), QStringLiteral("pbx"), QStringLiteral("pw-pbx"),
                                     registrar.sipPort(), silence.fileName(), dir.filePath(QStringLiteral("pbx-speaker.wav")));
        return TestSupport::waitUntil([&] { return farEnd->isRegistered(); }, 30000);
    }
    // The simulator hands out this registrar and its SIP side calls through it (again after a restart).
    void serve(PbxSimulator *sim)
    {
        sim->model().sipRealm = QString::fromLatin1(KamailioServer::TlsHost);
        sim->model().sipPort = registrar.tlsPort();
        sim->model().softPhonePassword = password;
        farEnd->serve(sim);
    }
    // No sound card here: the softphone speaks and listens through files.
    QMap<QString, QString> programEnvironment() const
    {
        return {{QStringLiteral("TOLVANEX_SOUND_FILES"), dir.filePath(QStringLiteral("sound"))}};
    }
    // A call for the softphone reaches it (it rings back to the server's SIP side), then rings out.
    bool softphoneRings(PbxSimulator *sim)
    {
        const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + softphone});
        if (!TestSupport::waitUntil([&] { return farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000)) {
            ADD_FAILURE() << farEnd->lastCallState().toStdString() << " " << farEnd->lastCallErrorCode();
            return false;
        }
        sim->scriptRingOut(callID);
        return TestSupport::waitUntil(
            [&] {
                return farEnd->lastCallState() == QLatin1String("End") || farEnd->lastCallState() == QLatin1String("Released");
            },
            30000);
    }
};

// After the log's mark, the program reaches state 2 and stays there for two keep-alive periods (two more
// keep-alives answered without a change of state).
bool staysConnected(Program &program, int mark, const std::unique_ptr<PbxSimulator> &sim)
{
    if (!TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateConnected", mark) > 0; }, 90000))
        return false;
    const int connected = program.log.indexOf("TVXConnectionStateConnected", mark);
    const QString keepAlive = QStringLiteral("yxp.v30.requests.connection.keepAlive");
    const int keepAlives = sim->requests(keepAlive).size();
    if (!TestSupport::waitUntil([&] { return sim->requests(keepAlive).size() >= keepAlives + 2; }))
        return false;
    return program.log.indexOf("TVXConnectionState", connected + 1) < 0;
}

// Chooses the tray menu's first item (Connect, Disconnect or Cancel Connecting).
// A 1024x700 X display with a tray at its bottom left (its stand-in also drives the pointer and keyboard) and a home
// that logs in at launch. Use as ASSERT_NO_FATAL_FAILURE(desk.start()).
struct LoggedInDesk {
    void start()
    {
        QString error;
        ASSERT_TRUE(xvfb.start({QSize(1024, 700)}, &error)) << error.toStdString();
        input = std::make_unique<TrayStandIn>(xvfb.displayName());
        ASSERT_TRUE(input->start(QRect(0, 676, 24, 24)));
        home = makeHome(dir);
        account = loginAtLaunch(home);
        ASSERT_FALSE(account.isEmpty());
    }

    XvfbServer xvfb;
    std::unique_ptr<TrayStandIn> input;
    QTemporaryDir dir;
    QString home;
    QString account;
};

bool chooseConnectItem(Program &program, TrayStandIn &tray)
{
    const int mark = program.log.size();
    return tray.chooseFirstMenuItem([&] { return program.log.indexOf("Status menu shown.", mark) > 0; }) &&
           TestSupport::waitUntil([&] { return program.log.indexOf("Status menu item onConnect chosen.", mark) > 0; });
}

// Whether the program has a library whose path contains name mapped.
bool mapsLibrary(const Program &program, const char *name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process.processId()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Quits the program as the desktop does (SIGTERM) and expects a clean exit; the account's saved password goes.
void quitAndForgetPassword(Program &program, const QString &home, const QString &account)
{
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

// A program logged in at launch whose missed calls become desktop notifications on the session's notification server.
// Use as ASSERT_NO_FATAL_FAILURE(desk.start()).
struct MissedCallDesk {
    void start()
    {
        ASSERT_TRUE(notifications.start());
        home = makeHome(dir);
        account = loginAtLaunch(home);
        ASSERT_FALSE(account.isEmpty());
        {
            Settings settings = programSettings(home);
            settings.setValue(SettingsKeys::ShowMissedCallNotification, true);
            settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, true);
            settings.sync();
        }
        program.emplace(home);
        ASSERT_TRUE(program->waitForLog("TVXConnectionStateConnected")) << program->log.toStdString();
    }

    // A call from 0301234567 that rings on the user's phone and is left unanswered.
    void missACall(PbxSimulator *sim)
    {
        const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
        ASSERT_TRUE(program->waitForLog("receiveCallState")) << program->log.toStdString();
        sim->scriptRingOut(callID);
    }

    // The first notification whose body starts with start.
    std::optional<NotificationServer::Notification> withBody(const QString &start) const
    {
        for (const auto &n : notifications.received())
            if (n.body.startsWith(start))
                return n;
        return std::nullopt;
    }

    NotificationServer notifications;
    QTemporaryDir dir;
    QString home;
    QString account;
    std::optional<Program> program;
};

bool instanceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(SingleInstance::ServiceName));
}

} // namespace

using ProgramTest = ConnectionTest;

TEST_F(ProgramTest, SecondInstanceHandsOverItsURLAndQuits)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    Program first(home);
    ASSERT_TRUE(TestSupport::waitUntil(instanceRunning, 60000)) << first.log.toStdString();

    Program second(home, {QStringLiteral("tel:2002")});
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.logContains("Client is already running.")) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Starting call control")); // nothing started in the second
    EXPECT_TRUE(first.waitForLog("Trying to dial 2002.")) << first.log.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.terminate();
    ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << first.log.toStdString();
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_FALSE(instanceRunning());
}

// A tel: link handed over by a second instance fills the dial window; scripts read the server's record of a call over
// the bus, and get the script errors for an empty or non-text call ID.
TEST_F(ProgramTest, LinksFillTheDialWindowAndScriptsReadCallStates)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    Program second(home, {QStringLiteral("tel:+1-23-456;ext=5")});
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Dial window shows +1-23-456")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("tel URL: extension ignored: ext=5"));
    EXPECT_FALSE(program.logContains("Dial window dials"));

    const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    QDBusInterface client(QString::fromLatin1(SingleInstance::ServiceName), QString::fromLatin1(SingleInstance::ObjectPath),
                          QString::fromLatin1(SingleInstance::ServiceName));
    // Asynchronous: the simulator answers in this process's event loop.
    const auto ask = [&](const QVariant &argument) {
        QDBusPendingCall pending = client.asyncCall(QStringLiteral("GetCallState"), argument);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pending.isFinished(); })) << program.log.toStdString();
        return QDBusMessage(pending.reply());
    };
    const QDBusMessage state = ask(callID);
    ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
    const QVariantMap record = qdbus_cast<QVariantMap>(state.arguments().value(0));
    EXPECT_EQ(record.value(QString(YXPCallKeyID)).toString(), callID);
    EXPECT_FALSE(record.value(QString(YXPCallKeyState)).toString().isEmpty());
    EXPECT_EQ(record.value(QString(YXPCallKeyCallerNumber)).toString(), QStringLiteral("0301234567"));

    // An unknown call: the failure is logged and the answer is empty.
    const QDBusMessage unknown = ask(QStringLiteral("no-such-call"));
    ASSERT_EQ(unknown.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(qdbus_cast<QVariantMap>(unknown.arguments().value(0)).isEmpty());
    EXPECT_TRUE(program.waitForLog("Error getting call state: ")) << program.log.toStdString();

    const QDBusMessage empty = ask(QString());
    EXPECT_EQ(empty.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(empty.errorName(), SingleInstance::scriptErrorName(-1703));
    const QDBusMessage number = ask(QVariant::fromValue(QDBusVariant(42)));
    EXPECT_EQ(number.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(number.errorName(), SingleInstance::scriptErrorName(-1700));

    quitAndForgetPassword(program, home, account);
}

// A configuration file nested 20,000 levels deep, handed over by a second instance by a path relative to its own
// folder, is refused with a message; the running program goes on.
TEST_F(ProgramTest, DeeplyNestedConfigurationHandedOverIsRefused)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    QDir(dir.path()).mkpath(QStringLiteral("files"));
    QFile deep(dir.filePath(QStringLiteral("files/deep.plist")));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    deep.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LoginID</key>" + QByteArray("<array>").repeated(20000) +
               QByteArray("</array>").repeated(20000) + "</dict></plist>");
    deep.close();
    Program first(home);
    ASSERT_TRUE(TestSupport::waitUntil(instanceRunning, 60000)) << first.log.toStdString();

    Program second(home, {QStringLiteral("deep.plist")}, {}, dir.filePath(QStringLiteral("files")));
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(first.waitForLog("nested deeper than 64 levels")) << first.log.toStdString();
    EXPECT_TRUE(first.logContains(QFile::encodeName(deep.fileName()).constData())) << first.log.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    first.process.terminate();
    ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << first.log.toStdString();
    EXPECT_EQ(first.process.exitCode(), 0);
}

// A configuration file that cannot be read, given at launch or handed over to the running program, is named in the
// program's alert on the desktop, with the reason; the settings stay as they were.
TEST_F(ProgramTest, UnreadableConfigurationIsNamedInAnAlertAndChangesNothing)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(800, 600)}, &error)) << error.toStdString();
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QStringLiteral("old"));
        settings.setValue(SettingsKeys::ServerName, QStringLiteral("old.example.com"));
        settings.setValue(SettingsKeys::AutoLogin, false);
        settings.sync();
    }
    const auto write = [&](const char *name, const QByteArray &data) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName() : QString();
    };
    const QString garbage = write("garbage.plist", QByteArray("\x00\xffnot a property list", 21));
    const QString truncated = write("truncated.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LoginID</key>");
    ASSERT_FALSE(garbage.isEmpty());
    ASSERT_FALSE(truncated.isEmpty());
    // The program's alert naming the file: its window has the short title of the program's alerts and fits the screen.
    const auto alertShown = [&](const Program &shower, const QString &path, int alerts) {
        const QList<QRect> frames = xvfb.shownWindows(QStringLiteral("Tolvanex BQC Client"));
        return shower.logContains(QStringLiteral("Alert: The configuration file %1 cannot be read.")
                                      .arg(QFileInfo(path).fileName())
                                      .toUtf8()
                                      .constData()) &&
               frames.size() >= alerts &&
               std::all_of(frames.begin(), frames.end(), [](const QRect &frame) { return frame.width() <= 800; });
    };
    const QMap<QString, QString> desktop = onDisplay(xvfb);

    Program program(home, {garbage}, desktop);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alertShown(program, garbage, 1); }, 60000)) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("Error parsing config file")) << program.log.toStdString();

    Program second(home, {truncated}, desktop);
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_FALSE(second.logContains("Handing the arguments to the running instance failed")) << second.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return alertShown(program, truncated, 2); })) << program.log.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running);

    program.process.terminate(); // ends the open alerts as well
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    Settings settings = programSettings(home);
    EXPECT_EQ(settings.stringForKey(SettingsKeys::UserName), QStringLiteral("old"));
    EXPECT_EQ(settings.stringForKey(SettingsKeys::ServerName), QStringLiteral("old.example.com"));
}

// SIGTERM while the first launch's question is open ends the question unanswered and quits cleanly.
TEST_F(ProgramTest, TerminationWithTheLaunchQuestionOpenQuits)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::SplashScreen, false);
        settings.sync(); // AutoStart unset: the question opens
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("Asking: Would you like to start Tolvanex Client automatically")) << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_TRUE(program.logContains("Termination requested.")) << program.log.toStdString();
    EXPECT_FALSE(programSettings(home).contains(SettingsKeys::AutoStart));
    EXPECT_FALSE(instanceRunning());
}

// The desktop's tray starts after the program: the status item docks as soon as it does. A right-click on it at
// the screen's left edge opens the menu over the pointer; the release of that click (after the small move of a
// real hand) chooses nothing, and a click of its own on an item still chooses it.
TEST_F(ProgramTest, StatusItemWaitsForALateTrayAndItsMenuOpensSafely)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(640, 480)}, &error)) << error.toStdString();
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    {
        // No account: the preferences window opens, placed where it leaves the tray free.
        Settings settings = programSettings(home);
        settings.setValue(TVXThemeWindow::frameSettingsKey(QString::fromLatin1(PreferencesWindowController::FrameAutosaveName)),
                          QStringLiteral("100 0 600 250"));
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("Waiting for a system tray")) << program.log.toStdString();

    TrayStandIn tray(xvfb.displayName());
    ASSERT_TRUE(tray.start(QRect(0, 240 - 12, 24, 24)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }))
        << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("A system tray is there")) << program.log.toStdString();

    // The menu is taller than the room below the pointer: it opens at the top of the screen, over the pointer.
    tray.press(QPoint(0, 240), 3);
    ASSERT_TRUE(program.waitForLog("Status menu shown.")) << program.log.toStdString();
    for (int x = 1; x <= 3; ++x)
        tray.moveTo(QPoint(x, 240));
    tray.release(3);
    ASSERT_TRUE(program.waitForLog("The menu ignores the release of the click that opened it.")) << program.log.toStdString();
    // The item under the moving pointer may light up (when the menu is on screen before the hand moves); none is chosen.
    EXPECT_FALSE(
        QRegularExpression(QStringLiteral("Status menu item \\S+ chosen")).match(QString::fromUtf8(program.log)).hasMatch())
        << program.log.toStdString();

    // The first item, Connect, at the menu's top, once the menu is on screen there.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.windowShownAt(QPoint(40, 12)); })) << program.log.toStdString();
    tray.moveTo(QPoint(40, 12));
    tray.press(QPoint(40, 12), 1);
    tray.release(1);
    EXPECT_TRUE(program.waitForLog("Status menu item onConnect chosen.")) << program.log.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running);

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
}

TEST_F(ProgramTest, LogsInAtLaunchAndLogsOutBeforeQuitting)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());

    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    // Neither the password nor its digest form reaches the log.
    EXPECT_FALSE(program.log.contains(Password));
    EXPECT_FALSE(program.log.contains(
        StreamLoginRules::obscuredPassword(QString::fromLatin1(User), QString::fromLatin1(Password)).toUtf8()));

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
    const int connected = program.log.indexOf("TVXConnectionStateConnected");
    const int loggedOut = program.log.indexOf("TVXConnectionStateNone", connected);
    EXPECT_GT(loggedOut, connected) << program.log.toStdString();
    // The softphone engine stops after the logout.
    EXPECT_GT(program.log.indexOf("Shutting down the SIP endpoint", loggedOut), loggedOut) << program.log.toStdString();
    // The logout's requests reach the server before the stream closes.
    EXPECT_FALSE(program.logContains("not sent: the stream is down")) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return sim->requests(QStringLiteral("yxp.v30.requests.service.unsubscribeEvents")).size() == 15; }));
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

// The softphone of the real program registers at the registrar the server names, whose certificate it trusts
// through TOLVANEX_CA_CERTIFICATES; the server's calls on it ring there, and quitting unregisters it.
TEST_F(ProgramTest, SoftphoneRegistersAtTheServersRegistrarAndUnregistersOnQuit)
{
    SoftphoneRegistrar sip;
    ASSERT_TRUE(sip.start());
    sip.serve(sim.get());
    const QString home = makeHome(sip.dir, {sip.registrar.certificatePath()});
    const QString account = loginAtLaunch(home, true);
    ASSERT_FALSE(account.isEmpty());
    Program program(home, {}, sip.programEnvironment());
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.phone.registerSipPhone")).size(), 1);
    ASSERT_TRUE(sip.softphoneRings(sim.get())) << program.log.toStdString();

    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << crashReports(home) << program.log.toStdString();
    EXPECT_FALSE(program.log.contains(sip.password.toUtf8()));

    // The registrar no longer knows the softphone: it unregistered (a softphone gone without that would still be
    // looked up, and the call would fail otherwise).
    sip.farEnd->call(sip.softphone, {});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallErrorCode() == 404; }, 30000))
        << sip.farEnd->lastCallState().toStdString() << " " << sip.farEnd->lastCallErrorCode();
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
}

// The user disconnects and connects again from the tray, and the XMPP server restarts under the running program:
// each time the program comes back to state 2 with its softphone registered (a call for it rings there) and stays
// connected. Opening the tray menu, the first window, does not load an OpenGL stack.
TEST_F(ProgramTest, TrayReconnectAndXmppServerRestartEndConnectedWithTheSoftphoneRegistered)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(640, 480)}, &error)) << error.toStdString();
    TrayStandIn tray(xvfb.displayName());
    ASSERT_TRUE(tray.start(QRect(0, 240 - 12, 24, 24)));
    SoftphoneRegistrar sip;
    ASSERT_TRUE(sip.start());
    sip.serve(sim.get());
    const QString home = makeHome(sip.dir, {sip.registrar.certificatePath()});
    const QString account = loginAtLaunch(home, true);
    ASSERT_FALSE(account.isEmpty());
    QMap<QString, QString> environment = sip.programEnvironment();
    environment.insert(QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), QStringLiteral("400"));
    Program program(home, {}, onDisplay(xvfb, environment));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.dockedCount() == 1 && tray.iconMapped(); }))
        << program.log.toStdString();

    int mark = program.log.size();
    ASSERT_TRUE(chooseConnectItem(program, tray)) << program.log.mid(mark).toStdString(); // Disconnect
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    EXPECT_FALSE(mapsLibrary(program, "libLLVM")) << "the tray menu loaded an OpenGL stack";
    mark = program.log.size();
    ASSERT_TRUE(chooseConnectItem(program, tray)) << program.log.mid(mark).toStdString(); // Connect
    ASSERT_TRUE(staysConnected(program, mark, sim)) << program.log.mid(mark).toStdString();
    EXPECT_GT(program.log.indexOf("onRegistration status: 2 code: 200", mark), 0) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(sip.softphoneRings(sim.get())) << program.log.mid(mark).toStdString();

    mark = program.log.size();
    ProsodyServer &server = ProsodyEnvironment::server();
    const ProsodyPorts ports = server.ports();
    sim.reset();
    server.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", mark) > 0; }))
        << program.log.mid(mark).toStdString();
    ASSERT_TRUE(server.start(accounts(), &error, ports)) << error.toStdString();
    ASSERT_TRUE(startSimulator());
    sip.serve(sim.get());
    ASSERT_TRUE(staysConnected(program, mark, sim)) << program.log.mid(mark).toStdString();
    EXPECT_TRUE(sip.softphoneRings(sim.get())) << program.log.mid(mark).toStdString();

    quitAndForgetPassword(program, home, account);
}

// The call model lives in the program from launch: a call that rings out on the desk phone is a missed call, and a
// new login after the server's reset fetches the calls the program knows again.
TEST_F(ProgramTest, CallModelFollowsTheServersCallsAndRereadsThemAfterAReset)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    {
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("OpenCallManagerForCallsOnLaunch"), false); // only the known calls
        settings.sync();
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("Starting call control"));

    const QString missed = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(program.waitForLog("receiveCallState")) << program.log.toStdString();
    sim->scriptRingOut(missed);
    const QByteArray missedLine = "checkMissedCall missed call: " + missed.toUtf8();
    ASSERT_TRUE(program.waitForLog(missedLine.constData())) << program.log.toStdString();

    // The conference and CCBS controllers hear their events too.
    sim->scriptConferenceParticipant(QStringLiteral("room1"), QStringLiteral("Jordan Lee"), QStringLiteral("2003"));
    sim->scriptCCBSBooking(missed, QStringLiteral("AVAILABLE"));
    EXPECT_TRUE(program.waitForLog("receiveConferenceCallState")) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("receiveCCBSCallState")) << program.log.toStdString();

    const QString ringing = sim->scriptIncomingCall(QStringLiteral("0307654321"), {QStringLiteral("SIP/2001")});
    const QByteArray ringingLine = ringing.toUtf8();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(ringingLine) > 0; })) << program.log.toStdString();
    sim->clearRequests();
    sim->resetConnections();
    const auto reread = [&] {
        QStringList ids;
        for (const auto &request : sim->requests(QStringLiteral("yxp.v30.requests.call.getCallState")))
            ids.append(request.parameters.value(0).toString());
        return ids;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reread().size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(reread(), (QStringList{missed, ringing}));
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.call.getCallIds")).isEmpty());

    quitAndForgetPassword(program, home, account);
}

// Another client of the same user registering the softphone takes it over: the program logs out with the alert and
// stays logged out.
TEST_F(ProgramTest, AnotherClientRegisteringTheSoftphoneLogsTheProgramOut)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home, true);
    ASSERT_FALSE(account.isEmpty());
    Program program(home, {}, {{QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), QStringLiteral("300")}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.phone.registerSipPhone")).size(), 1);
    // Well past the second in which an announcement still counts as the server's echo of the program's own
    // registration.
    const QString keepAlive = QStringLiteral("yxp.v30.requests.connection.keepAlive");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(keepAlive).size() >= 5; })) << program.log.toStdString();

    OtherSession other;
    ASSERT_TRUE(other.logIn(sim.get()));
    ASSERT_TRUE(other.registerSoftPhone());
    ASSERT_TRUE(program.waitForLog("Another client registered this user's softphone")) << program.log.toStdString();
    const int alert = program.log.indexOf("Another client registered this user's softphone");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", alert) > alert; }))
        << program.log.toStdString();

    quitAndForgetPassword(program, home, account);
    EXPECT_EQ(program.log.count("TVXConnectionStateConnected"), 1) << "no login after the takeover";
}

// The telephone server's RPC endpoint goes away while the XMPP server stays: the first keep-alive that fails ends the
// connected state and reports the connection as lost; the program logs in again by itself once the endpoint is back,
// running the login and the chain once.
TEST_F(ProgramTest, LostTelephoneServerIsShownAndTheProgramReturnsWhenItAnswers)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    Program program(home, {},
                    {{QStringLiteral("TOLVANEX_KEEP_ALIVE_MS"), QStringLiteral("400")},
                     {QStringLiteral("TOLVANEX_RECONNECT_MS"), QStringLiteral("400")}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !sim->requests(QStringLiteral("yxp.v30.requests.connection.keepAlive")).isEmpty(); }));

    const int stopped = program.log.size();
    sim->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateNone", stopped) > 0; }))
        << program.log.mid(stopped).toStdString();
    const QByteArray loss = program.log.mid(stopped, program.log.indexOf("TVXConnectionStateNone", stopped) - stopped);
    EXPECT_EQ(loss.count("Keep-alive failed"), 1) << "the first failed keep-alive ends state 2\n" << loss.toStdString();
    EXPECT_TRUE(loss.contains("TVXConnectionStateDisconnecting")) << loss.toStdString();
    const QByteArray lost = "connectionManagerDidDisconnectWithError error: com.tolvanex.Tolvanex-Client.ConnectionManager 4";
    EXPECT_TRUE(program.waitForLog(lost.constData())) << program.log.mid(stopped).toStdString();

    // Logins fail while the endpoint is away; the program keeps trying.
    const auto failures = [&] { return program.log.mid(stopped).count("xmppYXPModuleLoginDidFailWithError"); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return failures() >= 2; })) << program.log.mid(stopped).toStdString();
    ASSERT_TRUE(startSimulator());
    const int back = program.log.size();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("TVXConnectionStateConnected", back) > 0; }))
        << program.log.mid(stopped).toStdString();
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.connection.login")).size(), 1);
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.voicemailList.getMailboxes")).size(), 1);

    quitAndForgetPassword(program, home, account);
}

TEST_F(ProgramTest, FatalSignalLeavesACrashReport)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    Program program(home);
    // The status item comes after the crash reporter at launch.
    ASSERT_TRUE(program.waitForLog("status item")) << program.log.toStdString();
    ::kill(pid_t(program.process.processId()), SIGSEGV);
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.process.exitStatus(), QProcess::CrashExit);
    const QStringList reports = QDir(home + QStringLiteral("/state/crashes")).entryList({QStringLiteral("*.crash")});
    ASSERT_EQ(reports.size(), 1);
    QFile report(home + QStringLiteral("/state/crashes/") + reports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Backtrace of the crashing thread")) << text.toStdString();
    EXPECT_FALSE(text.contains(Password));
}

// The shell over a real login: the voicemail count badges the status item, and the server's version chooses
// the update feed of the next launch.
TEST_F(ProgramTest, VoicemailBadgeAndUpdateFeedFollowTheServer)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->removeObject(SettingsKeys::LastServerVersion);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.applicationWillFinishLaunching();
    const QUrl defaultFeed = shell.updater()->feedURL();
    shell.applicationDidFinishLaunching();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_EQ(shell.statusItemImageName(), QStringLiteral("menu-icon-orange"));
    EXPECT_TRUE(shell.badgeLabel().isEmpty());

    sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                        QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                    {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 12}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shell.badgeLabel() == QLatin1String("12"); }));
    sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                        QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                    {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 0}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shell.badgeLabel().isEmpty(); }));

    const QString version = settings->stringForKey(SettingsKeys::LastServerVersion);
    ASSERT_FALSE(version.isEmpty());
    EXPECT_EQ(shell.updater()->feedURL(), defaultFeed); // this session's feed was chosen at launch
    shell.setupUpdateFeedURL();
    EXPECT_EQ(shell.updater()->feedURL(), SoftwareUpdater::feedURLForServerVersion(version).value_or(defaultFeed));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(shell.statusItemImageName(), QStringLiteral("menu-icon-offline"));
}

TEST_F(ProgramTest, PrimaryPhoneMenuListsThePhonesAndSetsTheChosenOne)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.applicationDidFinishLaunching();
    QMenu *menu = shell.statusMenu()->findChild<QMenu *>(QStringLiteral("TVXPrimaryPhone"));
    ASSERT_TRUE(menu);
    shell.fillPrimaryPhoneMenu(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions()[0]->isEnabled()); // "No Phones"

    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->broadcastEvent("yxp.v30.events.phone.phonesChangedEvent", QVariantList{"SIP/2001", "SIP/2001-soft"});
    sim->broadcastEvent("yxp.v30.events.phone.primaryPhoneChangedEvent", QStringLiteral("SIP/2001"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->phones().size() == 2 && manager->primaryPhone() == "SIP/2001"; }));
    shell.fillPrimaryPhoneMenu(menu);
    const auto checked = [&] {
        QStringList titles;
        for (QAction *item : menu->actions())
            titles.append(item->text() + (item->isChecked() ? "*" : ""));
        return titles;
    };
    EXPECT_EQ(checked(), (QStringList{"SIP/2001*", "SIP/2001-soft"}));

    menu->actions()[1]->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->primaryPhone() == "SIP/2001-soft"; }));
    const auto requests = sim->requests(QStringLiteral("yxp.v30.requests.phone.setPrimaryPhoneId"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].parameters.value(0).toString(), QStringLiteral("SIP/2001-soft"));
    shell.fillPrimaryPhoneMenu(menu);
    EXPECT_EQ(checked(), (QStringList{"SIP/2001", "SIP/2001-soft*"}));
}

TEST_F(ProgramTest, UninstallRemovesTheSavedPassword)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    const auto account = credentials->accountName();
    ASSERT_TRUE(account);
    const QString service = QString::fromLatin1(Credentials::KeychainService);
    ASSERT_EQ(Keychain::writePassword(service, *account, QString::fromLatin1(Password)), Keychain::Status::Ok);

    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &) { return 0; });
    int quits = 0;
    shell.setApplicationQuit([&] { ++quits; });
    shell.applicationDidFinishLaunching();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    shell.onDeinstall(); // connected: logs out first
    ASSERT_TRUE(TestSupport::waitUntil([&] { return quits == 1; }, 30000));
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateNone);
    EXPECT_EQ(Keychain::readPassword(service, *account).status, Keychain::Status::NotFound);
    EXPECT_TRUE(settings->stringForKey(SettingsKeys::UserName).isEmpty());
}

TEST_F(ProgramTest, QuickAccessBarWindowComesBackWithItsLayoutAndQuittingWritesNothing)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    // The first launch: no saved layout, so the default one.
    {
        Program first(home);
        ASSERT_TRUE(first.waitForLog("Opened the quick access bar window.")) << first.log.toStdString();
        EXPECT_TRUE(first.waitForLog("Loading default view.")) << first.log.toStdString();
        first.process.terminate();
        ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
        EXPECT_FALSE(first.logContains("cannot be read")) << first.log.toStdString();
        EXPECT_FALSE(first.logContains("No subsystem provides the quick access bar")) << first.log.toStdString();
    }
    {
        Settings settings = programSettings(home);
        // The windows going at exit told nothing: the window was shown at the quit, and is kept so.
        EXPECT_TRUE(settings.boolForKey(SettingsKeys::QuickAccessBarWindowVisible));
        EXPECT_TRUE(settings.dictionaryForKey(SettingsKeys::WindowDockingAreaViews).contains(QString()));
        EXPECT_TRUE(settings.contains(SettingsKeys::DockedWindows));
    }
    // The next launch takes the saved layout.
    Program second(home);
    ASSERT_TRUE(second.waitForLog("Opened the quick access bar window.")) << second.log.toStdString();
    second.process.terminate();
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
    EXPECT_FALSE(second.logContains("Loading default view.")) << second.log.toStdString();
}

// On a screen larger than the bar window, the first start centres it on the pointer's screen (the pointer of a
// fresh X server is in the middle of screen 0) at its default size; a kept frame wins afterwards.
TEST_F(ProgramTest, QuickAccessBarWindowOpensCentredThenWhereItWasLeft)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1920, 1080)}, &error)) << error.toStdString();
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    const QMap<QString, QString> display = onDisplay(xvfb);
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    {
        Program first(home, {}, display);
        ASSERT_TRUE(first.waitForLog("Opened the quick access bar window.")) << first.log.toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
            << first.log.toStdString();
        EXPECT_EQ(shown.first().width(), TVXQuickAccessBarWindowController::ContentWidth);
        EXPECT_LE((shown.first().center() - QPoint(960, 540)).manhattanLength(), 2)
            << shown.first().x() << "," << shown.first().y() << " " << shown.first().width() << "x" << shown.first().height();
        first.process.terminate();
        ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    }
    {
        Settings settings = programSettings(home);
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("100 50 1000 600"));
        settings.sync();
    }
    Program second(home, {}, display);
    ASSERT_TRUE(second.waitForLog("Opened the quick access bar window.")) << second.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        << second.log.toStdString();
    EXPECT_EQ(shown.first(), QRect(100, 50, 1000, 600));
}

// A call rings on the desk phone: a call window shows at the top right of the screen, a second one below it, both
// leaving the keyboard focus where it was; the hang-up button of the first rejects its call; the missed call's
// window offers the call back, which places the call the call window's way and closes that window, so the others
// move up.
TEST_F(ProgramTest, IncomingCallsShowCallWindowsThatActOnTheirCalls)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    const QString &home = desk.home;
    const QString &account = desk.account;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, false);
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    // Another application has the keyboard focus, and keeps it while call windows come up.
    const unsigned long typing = xvfb.focusNewWindow(QRect(0, 0, 200, 100));
    ASSERT_NE(typing, 0UL);
    ASSERT_EQ(xvfb.focusedWindow(), typing);

    const QString first = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();
    const QRect one = windows().at(0);
    EXPECT_EQ(one.topLeft(), QPoint(1024 - one.width() - 20, 20));
    EXPECT_GE(one.width(), 300);
    const QString second = sim->scriptIncomingCall(QStringLiteral("0307654321"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(windows().at(0), one);
    EXPECT_EQ(windows().at(1).topLeft(), QPoint(one.x(), one.bottom() + 1 + 5));
    EXPECT_EQ(xvfb.focusedWindow(), typing);

    // Ringing on the desk phone only: the big hang-up button on its socket at the tile's right, under the 22-point
    // title bar.
    const QPoint button(one.right() - 37 + 1, one.top() + 22 + 37);
    pointer.press(button, 1);
    pointer.release(1);
    const QString hangup = QStringLiteral("yxp.v30.requests.call.hangupCall");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(hangup).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(hangup).at(0).parameters.value(0), first);

    // Missed, the call keeps its window, whose accept button (the same place) calls back.
    const QByteArray missed = "checkMissedCall missed call: " + first.toUtf8();
    ASSERT_TRUE(program.waitForLog(missed.constData())) << program.log.toStdString();
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    pointer.press(button, 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("1234567")));
    // The called-back call's window is gone; the second call moved up; the new outgoing call is below it.
    const QByteArray moved = "Call manager window 0 shows call " + second.toUtf8();
    EXPECT_TRUE(program.waitForLog(moved.constData())) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 2; })) << program.log.toStdString();

    quitAndForgetPassword(program, home, account);
}

// A call rings on the desk phone: the second tab button of its call window (the voicemail one, granted by the
// server) opens the mailbox tab under the buttons, and a click on the user's mailbox there sends the ringing call
// into it.
TEST_F(ProgramTest, CallWindowTabButtonSendsTheRingingCallToTheMailbox)
{
    sim->model().permissions.append(YXPPermissionYXIProvScoutisioning);
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &pointer = *desk.input;
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();
    const QRect closed = windows().at(0);

    // The row of four tab buttons under the 22-point title bar and the 74-point tile, 6 points in, 4 apart.
    const int row = closed.top() + 22 + 74;
    const int width = (closed.width() - 2 * 6 - 3 * 4) / 4;
    const QPoint voicemail(closed.left() + 6 + width + 4 + width / 2, row + 20);
    pointer.moveTo(voicemail);
    pointer.press(voicemail, 1);
    pointer.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows().isEmpty() && windows().at(0).height() > closed.height(); }))
        << program.log.toStdString();

    // The mailbox list fills the tab, 3 points under the buttons' row; its first line is the user's mailbox.
    const QPoint mailbox(closed.left() + closed.width() / 2, row + 40 + 3 + 10);
    pointer.press(mailbox, 1);
    pointer.release(1);
    const QString transfer = QStringLiteral("yxp.v30.requests.call.transferToVoicemailBox");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(transfer).isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(0), call);
    EXPECT_EQ(sim->requests(transfer).at(0).parameters.value(1), QStringLiteral("mb1"));

    quitAndForgetPassword(program, desk.home, desk.account);
}

TEST_F(ProgramTest, FunctionKeySearchShortcutOpensTheKeysWithTheSearchFieldFocused)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &keyboard = *desk.input;
    const QString &home = desk.home;
    const QString &account = desk.account;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    // The keys load with the login.
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.functionKey.getFunctionKeys")).size(), 1);
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();

    keyboard.tapKey(XK_F10);
    ASSERT_TRUE(program.waitForLog("The function-keys window shows with its search field focused.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Function Keys")).size() == 1; }))
        << program.log.toStdString();
    // Typing goes into the search field: two characters start a server search.
    const QString search = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeys");
    bool searched = false;
    for (int attempt = 0; attempt < 10 && !searched; ++attempt) {
        keyboard.tapKey(XK_BackSpace);
        keyboard.tapKey(XK_BackSpace);
        keyboard.tapKey(XK_r);
        keyboard.tapKey(XK_o);
        searched = TestSupport::waitUntil([&] { return !sim->requests(search).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(searched) << program.log.toStdString();
    EXPECT_EQ(sim->requests(search).at(0).parameters.value(0).toString(), QStringLiteral("ro"));

    quitAndForgetPassword(program, home, account);
}

// The bar's dial field offers the numbers of the user's keys as a name is typed: Return takes the first, the next
// Return calls it.
TEST_F(ProgramTest, BarDialFieldCallsAKeysNumberChosenByName)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Opened the quick access bar window.")) << program.log.toStdString();
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        << program.log.toStdString();
    // The dial field lies right of the 240-point status part, halfway down the bar (under the title bar when the
    // window has one).
    const QRect window = shown.first();
    bool offered = false;
    for (const int top : {0, TVXThemeWindow::TitlebarHeight, TVXThemeWindow::TitlebarHeight + 2}) {
        if (offered)
            break;
        const int mark = int(program.log.size());
        input.press(QPoint(std::max(window.x(), 0) + 300, window.y() + top + 33), 1);
        input.release(1);
        input.tapKey(XK_s);
        input.tapKey(XK_a);
        offered = TestSupport::waitUntil([&] { return program.log.indexOf("The dial field offers", mark) > 0; }, 3000);
    }
    ASSERT_TRUE(offered) << program.log.toStdString();
    input.tapKey(XK_Return); // Sam Carter's number into the field
    input.tapKey(XK_Return); // and called
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("2003")))
        << sim->requests(placeCall).at(0).parameters.value(0).toString().toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A double click on an idle busy lamp in the keys window places the call through the key on the server.
TEST_F(ProgramTest, DoubleClickOnAnIdleBusyLampCallsThroughTheKey)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();
    input.tapKey(XK_F10);
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Function Keys"))).size() == 1; }))
        << program.log.toStdString();
    // The first key (Robin's idle busy lamp) is the top left tile under the search row; the window's title bar, when
    // it has one, moves it down. A double click higher up lands in the search row and does nothing.
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    const QRect window = shown.first();
    bool pressed = false;
    for (const int top : {0, TVXThemeWindow::TitlebarHeight, TVXThemeWindow::TitlebarHeight + 2}) {
        if (pressed)
            break;
        const QPoint tile(window.x() + 80, window.y() + top + 60);
        for (int click = 0; click < 2; ++click) {
            input.press(tile, 1);
            input.release(1);
        }
        pressed = TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(pressed) << program.log.toStdString();
    EXPECT_EQ(sim->requests(press).at(0).parameters.value(0), "fk1");
    EXPECT_EQ(sim->requests(press).size(), 1);
    // Through the call placing of a key (an idle lamp), not the plain press.
    EXPECT_TRUE(program.waitForLog("PlaceCallWithFunctionKey functionKeyID: fk1")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

TEST_F(ProgramTest, LaunchWithoutAnAccountOpensThePreferencesOnTheAccountPane)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    quietLaunch(home); // no user name in the settings
    Program program(home);
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane Account.")) << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// A missed call becomes a desktop notification on the session's notification server; clicking it calls back.
TEST_F(ProgramTest, MissedCallNotificationCallsBackWhenClicked)
{
    MissedCallDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    Program &program = *desk.program;
    ASSERT_NO_FATAL_FAILURE(desk.missACall(sim.get()));
    const auto missed = [&] { return desk.withBody(QStringLiteral("Missed call")); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return missed().has_value(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(missed()->body, QStringLiteral("Missed call"));
    EXPECT_TRUE(missed()->summary.startsWith(QLatin1String("Call from "))) << missed()->summary.toStdString();
    EXPECT_TRUE(missed()->hasImage());
    EXPECT_EQ(missed()->actionKeys(), (QStringList{"default", "show"}));

    desk.notifications.invokeAction(missed()->id, QStringLiteral("default"));
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("1234567")));

    quitAndForgetPassword(program, desk.home, desk.account);
}

TEST_F(ProgramTest, ARefusedCallIsNotifiedNamingWhatFailedAndWhatToDo)
{
    MissedCallDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    Program &program = *desk.program;

    // A missed call's "call back" that the server refuses.
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    sim->injectFault(placeCall, QStringLiteral("busy"), 1);
    ASSERT_NO_FATAL_FAILURE(desk.missACall(sim.get()));
    const auto withBody = [&](const QString &start) { return desk.withBody(start); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return withBody(QStringLiteral("Missed call")).has_value(); }, 30000))
        << program.log.toStdString();
    desk.notifications.invokeAction(withBody(QStringLiteral("Missed call"))->id, QStringLiteral("default"));

    // The user reads which operation failed and what to do, never a bare error.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return withBody(QStringLiteral("The server did not place")).has_value(); }, 30000))
        << program.log.toStdString();
    const auto refused = *withBody(QStringLiteral("The server did not place"));
    EXPECT_EQ(refused.summary, QStringLiteral("Cannot place the call"));
    EXPECT_EQ(refused.body, QStringLiteral("The server did not place the call. Check the number and call again."));
    for (const auto &n : desk.notifications.received()) {
        EXPECT_NE(n.summary, QStringLiteral("An error occurred"));
        EXPECT_NE(n.summary, QStringLiteral("Error"));
        EXPECT_FALSE(n.body.contains(QStringLiteral("busy"))) << "no raw server text: " << n.body.toStdString();
    }
    EXPECT_EQ(sim->requests(placeCall).size(), 1);
    EXPECT_EQ(program.process.state(), QProcess::Running);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague's chat message reaches the program's chat stream: it opens the chat with one unread message, its
// desktop notification's reply goes back to the colleague, and both are in the archive's file after the program
// quits.
TEST_F(ProgramTest, ChatMessageFromAColleagueOpensTheChatAndIsArchived)
{
    NotificationServer notifications;
    ASSERT_TRUE(notifications.start());
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.sync();
    }
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("2002"), QStringLiteral("secret-2002")}));
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    QXmppClient colleague;
    QStringList received;
    QObject::connect(&colleague, &QXmppClient::messageReceived, &colleague, [&](const QXmppMessage &m) {
        if (!m.body().isEmpty())
            received.append(m.body());
    });
    colleague.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("2002"), QStringLiteral("secret-2002"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.isConnected(); }, 20000));
    QXmppMessage hello(QString(), QStringLiteral("2001@localhost/Tolvanex BQC Client ") + QSysInfo::machineHostName(),
                       QStringLiteral("hello from 2002"));
    hello.setType(QXmppMessage::Chat);
    colleague.sendPacket(hello);
    ASSERT_TRUE(program.waitForLog("Chat message from 2002@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Unread chat messages: 1")) << program.log.toStdString();

    const auto shown = [&]() -> std::optional<NotificationServer::Notification> {
        for (const auto &n : notifications.received())
            if (n.body == QLatin1String("hello from 2002"))
                return n;
        return std::nullopt;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown().has_value(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(shown()->summary, QStringLiteral("Message from 2002"));
    notifications.reply(shown()->id, QStringLiteral("hi 2002"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return received.contains(QStringLiteral("hi 2002")); }, 30000))
        << program.log.toStdString();

    // After a restart the chat window (left open) shows the transcript when the colleague writes again.
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    {
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
        settings.sync();
    }
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat stream authenticated as 2001@localhost.")) << again.log.toStdString();
    hello.setBody(QStringLiteral("are you back?"));
    colleague.sendPacket(hello);
    ASSERT_TRUE(again.waitForLog("Chat view of 2002@localhost opened with 3 archived messages.")) << again.log.toStdString();
    // Its tab is on the window's tab bar, and the colleague's key is stamped beside the messages.
    ASSERT_TRUE(again.waitForLog("Chat tab of 2002@localhost added.")) << again.log.toStdString();
    ASSERT_TRUE(again.waitForLog("Chat message list stamps function keys with one tile.")) << again.log.toStdString();

    quitAndForgetPassword(again, home, desk.account);
    QStringList transcript;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("program-archive"));
        db.setDatabaseName(home + QStringLiteral("/data/chat-archive.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT outgoing, body FROM messages WHERE streamBareJidStr = "
                                              "'2001@localhost' AND bareJidStr = '2002@localhost' AND isComposing = 0 "
                                              "ORDER BY id")));
        while (query.next())
            transcript.append((query.value(0).toInt() ? QStringLiteral("> ") : QStringLiteral("< ")) + query.value(1).toString());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("program-archive"));
    EXPECT_EQ(transcript,
              (QStringList{QStringLiteral("< hello from 2002"), QStringLiteral("> hi 2002"), QStringLiteral("< are you back?")}));
}

namespace {

// A stream extension a module brings: it pings the server on its own and records the answers that reach it.
class PingingExtension : public QXmppClientExtension {
    Q_OBJECT
public:
    QStringList answered;
    QXmppClient *stream() { return client(); }
    QString ping()
    {
        QXmppPingIq iq;
        iq.setTo(client()->configuration().domain());
        const QString id = iq.id();
        return client()->sendPacket(iq) ? id : QString();
    }
    bool handleStanza(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("result"))
            return false;
        if (!m_sent.contains(stanza.attribute(QStringLiteral("id"))))
            return false;
        answered.append(stanza.attribute(QStringLiteral("id")));
        return true;
    }
    QString sendPing()
    {
        const QString id = ping();
        if (!id.isEmpty())
            m_sent.append(id);
        return id;
    }

private:
    QStringList m_sent;
};

class PingingModule : public ClientModule {
public:
    const char *name() const override { return "pinging"; }
    void install(ClientContext &context) override { context.addStreamExtension(new PingingExtension); }
};

// Presses the button titled title of the first message box shown (modal boxes run their own event loop, so this
// polls from a timer of that loop).
class MessageBoxPresser : public QObject {
public:
    explicit MessageBoxPresser(const QString &title) : m_title(title)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                // The program's alerts (it shows no other kind).
                QList<QAbstractButton *> buttons;
                QString text;
                if (auto *alert = qobject_cast<TVXAlertWindow *>(window); alert && alert->isVisible()) {
                    buttons = alert->buttons();
                    text = alert->text();
                }
                for (QAbstractButton *button : buttons)
                    if (button->text() == m_title) {
                        pressedIn = text;
                        m_timer.stop();
                        button->click();
                        return;
                    }
            }
        });
        m_timer.start();
    }
    QString pressedIn;

private:
    QString m_title;
    QTimer m_timer;
};

// Resident memory of a process, in KiB (VmRSS of /proc/PID/status); -1 when unreadable.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A second account on the program's server that sends raw stanzas and pings (XEP-0199).
class SecondAccount {
public:
    static constexpr const char *User = "mallory";
    static constexpr const char *Jid = "mallory@localhost/evil";

    SecondAccount()
    {
        QObject::connect(&client, &QXmppClient::iqReceived, &client, [this](const QXmppIq &iq) {
            if (iq.type() == QXmppIq::Result)
                answered.append(iq.id());
        });
    }
    // Logs in (again, when the server closed the stream).
    bool logIn()
    {
        if (client.isConnected())
            return true;
        ProsodyServer &server = ProsodyEnvironment::server();
        if (!server.addAccount({QString::fromLatin1(User), QStringLiteral("secret-mallory")}))
            return false;
        QXmppConfiguration config;
        config.setHost(QString::fromLatin1(ProsodyServer::Host));
        config.setPort(server.ports().c2s);
        config.setDomain(QString::fromLatin1(ProsodyServer::Domain));
        config.setUser(QString::fromLatin1(User));
        config.setPassword(QStringLiteral("secret-mallory"));
        config.setResource(QStringLiteral("evil"));
        config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
        config.setAutoReconnectionEnabled(false);
        config.setCaCertificates(server.certificates());
        client.connectToServer(config);
        return TestSupport::waitUntil([&] { return client.isConnected(); }, 20000);
    }
    void send(const QByteArray &xml) { client.findChild<QXmppOutgoingClient *>()->sendData(xml); }
    void ping(const QString &to, const QByteArray &id)
    {
        send("<iq type='get' id='" + id + "' to='" + to.toUtf8() + "'><ping xmlns='urn:xmpp:ping'/></iq>");
    }
    bool wasAnswered(const QByteArray &id) const { return answered.contains(QString::fromLatin1(id)); }

    QXmppClient client;
    QStringList answered;
};

} // namespace

// Another account on the server sends the program a message nested 6,000 and 100,000 levels deep, with and without a
// body. The server forwards what it can (100,000 levels are beyond its stanza size limit, and its archive cannot
// store a deep message with a body); what reaches the program is skipped and its sender logged. The program stays
// connected, answers a ping within a second of the stanza's delivery, does not grow by 10 MB, and the message and
// server event after it arrive.
TEST_F(ProgramTest, DeeplyNestedStanzaFromAnotherAccountIsSkipped)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    Program program(home, {}, {{QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("verbose")}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    QString address;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const QString &session : sim->sessions())
            if (session.startsWith(QString::fromLatin1(User) + QLatin1Char('@')))
                address = session;
        return !address.isEmpty();
    }));
    SecondAccount second;
    ASSERT_TRUE(second.logIn());

    const QByteArray passedLine = QByteArray("Stream: <message> from ") + SecondAccount::Jid;
    const QByteArray skippedLine = QByteArray("Skipped an incoming <message> from ") + SecondAccount::Jid;
    const auto roundTrip = [&](const QByteArray &id) {
        second.ping(address, id);
        return TestSupport::waitUntil([&] { return second.wasAnswered(id); });
    };
    // Settled: what the first stanzas of the kind allocate is there before the baseline.
    second.send("<message to='" + address.toUtf8() + "' type='chat'><body>warm-up</body></message>");
    ASSERT_TRUE(roundTrip("warm-up"));
    // The program's log comes through a pipe after its answers: the warm-up's line is in before anything is counted.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(passedLine) >= 1; })) << program.log.toStdString();
    const qint64 baseline = residentKiB(program.process.processId());
    ASSERT_GT(baseline, 0);

    struct Case {
        int levels;
        bool body;
    };
    const Case cases[] = {{6000, false}, {6000, true}, {100000, false}, {100000, true}};
    int round = 0;
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.levels) + (c.body ? " levels with a body" : " levels");
        const QByteArray id = QByteArray::number(++round);
        const int mark = program.log.size();
        const int skipped = program.log.count(skippedLine);
        const int passed = program.log.count(passedLine);

        ASSERT_TRUE(second.logIn()) << name;
        second.send("<message to='" + address.toUtf8() + "' id='deep-" + id + "'>" + (c.body ? "<body>deep</body>" : "") +
                    QByteArray("<a>").repeated(c.levels) + QByteArray("</a>").repeated(c.levels) + "</message>");
        // The server is done with the stanza (forwarded, dropped, or the sender's stream closed for it) when it answers
        // the ping sent after it; the program's ping then gets its answer within a second.
        second.ping(QString::fromLatin1(ProsodyServer::Domain), "served-" + id);
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return second.wasAnswered("served-" + id) || !second.client.isConnected(); }, 60000))
            << name;
        ASSERT_TRUE(second.logIn()) << name;
        second.ping(address, "ping-" + id);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return second.wasAnswered("ping-" + id); }, 1000))
            << name << program.log.mid(mark).toStdString();
        const qint64 rss = residentKiB(program.process.processId());
        EXPECT_LT(rss - baseline, 10 * 1024) << name << ": " << baseline << " KiB, then " << rss << " KiB";

        // The server forwards 6,000 levels without a body: it reaches the program and is skipped.
        if (c.levels == 6000 && !c.body) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.count(skippedLine) == skipped + 1; }))
                << name << program.log.mid(mark).toStdString();
        }

        second.send("<message to='" + address.toUtf8() + "' type='chat'><body>after-" + id + "</body></message>");
        ASSERT_TRUE(roundTrip("after-" + id)) << name;
        // The message after it passed, and only that one: the deep one was skipped or never came.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.count(passedLine) == passed + 1; }))
            << name << program.log.mid(mark).toStdString();
        EXPECT_LE(program.log.count(skippedLine), skipped + 1) << name;
        const QString event = QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent");
        const int answers = sim->eventAnswers().size();
        sim->sendEvent(address, event, QStringLiteral("SIP/after-") + QString::fromLatin1(id));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->eventAnswers().size() > answers; })) << name;
        EXPECT_EQ(sim->eventAnswers().last().method, event);
        EXPECT_EQ(sim->eventAnswers().last().type, QStringLiteral("result")) << name;
        EXPECT_EQ(program.log.indexOf("No longer connected", mark), -1) << name << program.log.mid(mark).toStdString();
        EXPECT_EQ(program.process.state(), QProcess::Running) << name << crashReports(home);
        std::printf("%s: %s, resident memory %+lld KiB\n", name.c_str(),
                    program.log.count(skippedLine) > skipped ? "skipped" : "not forwarded by the server", rss - baseline);
    }

    quitAndForgetPassword(program, home, account);
}

TEST_F(ProgramTest, ModuleInstalledAfterTheConnectionManagerGetsItsStreamExtensionAtTheNextLogin)
{
    ClientContext &context = ClientContext::program();
    ASSERT_EQ(ServiceRegistry::connectionManager(), manager.get());
    ASSERT_TRUE(loginAndWait().isFulfilled());

    // The module comes while logged in: its extension waits for the next login's stream.
    context.installModule(std::make_unique<PingingModule>());
    auto *extension = context.findStreamExtension<PingingExtension>();
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->stream(), nullptr);

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_EQ(extension->stream(), manager->stream());
    EXPECT_EQ(manager->stream()->findExtension<PingingExtension>(), extension);
    // It is on the stream for real: the server's answer to its own request reaches it.
    const QString id = extension->sendPing();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return extension->answered.contains(id); }));
}

TEST_F(ProgramTest, TrayToolTipFollowsTheConnection)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tolvanex BQC Client"));
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &) { return 1; });
    shell.applicationDidFinishLaunching();
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Not connected"));

    // What the tray says in each state the connection passes through (the shell updates first).
    QStringList seen;
    QObject::connect(manager.get(), &ConnectionManager::connectionStateChanged, &shell,
                     [&] { seen.append(shell.statusItemToolTip()); });
    manager->login();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateConnected; }));
    EXPECT_TRUE(seen.contains(QStringLiteral("Tolvanex BQC Client \u2014 Connecting\u2026"))) << seen.join('|').toStdString();
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Connected"));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(shell.statusItemToolTip(), QStringLiteral("Tolvanex BQC Client \u2014 Not connected"));
    QGuiApplication::setApplicationDisplayName(displayName);
}

TEST(SplashAndAbout, SayTheSameLicenceAsTheLicenceFile)
{
    QFile licence(TestSupport::sourceDir() + QStringLiteral("/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    ASSERT_TRUE(licence.readLine().contains("GNU GENERAL PUBLIC LICENSE"));
    ASSERT_TRUE(licence.readLine().contains("Version 3"));
    TVXSplashScreenWindowController splash;
    EXPECT_TRUE(splash.copyRight().contains(QStringLiteral("GNU GPL, version 3 or later"))) << splash.copyRight().toStdString();
    EXPECT_FALSE(splash.copyRight().contains(QStringLiteral("All rights reserved")));
    QFile about(QString::fromLatin1(AboutPreferences::PageResource));
    ASSERT_TRUE(about.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(about.readAll()).simplified();
    EXPECT_TRUE(page.contains(QStringLiteral("GNU General Public License, version 3 or later")));
}

TEST_F(ProgramTest, TooOldServerAlertOpensTheAccountPreferences)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    sim->serverVersion = QStringLiteral("6.5.0.0"); // older than the client's minimum
    ConnectionPrompts prompts;                      // the program's alerts
    ServiceRegistry::setConnectionPrompts(&prompts);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    shell.setQuestion([](const QString &, const QString &, const QStringList &) { return 1; });
    shell.applicationDidFinishLaunching();
    ASSERT_FALSE(shell.preferencesWindowController()->isWindowLoaded() &&
                 shell.preferencesWindowController()->window()->isVisible());

    MessageBoxPresser presser(QStringLiteral("Open Preferences"));
    manager->login();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !presser.pressedIn.isEmpty(); }));
    EXPECT_EQ(presser.pressedIn, QStringLiteral("Tolvanex BQC Client is not compatible with the configured server"));
    PreferencesWindowController *preferences = shell.preferencesWindowController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return preferences->isWindowLoaded() && preferences->window()->isVisible(); }));
    EXPECT_EQ(preferences->selectePreferencePane(), QStringLiteral("Account"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ServiceRegistry::setConnectionPrompts(nullptr);
}

// The user-data editor's avatar in the preferences window: a change is undone and redone with the window's keys.
TEST_F(ProgramTest, AvatarChangeInThePreferencesIsUndoneWithTheWindowsUndo)
{
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::AutoLogin, false);
    ClientAppDelegate shell(manager.get(), credentials.get(), settings);
    PreferencesWindowController *preferences = shell.preferencesWindowController();
    preferences->setSelectePreferencePane(QStringLiteral("Account"));
    preferences->showWindow();
    TVXThemeWindow *window = preferences->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *avatar = window->findChild<AvatarImageView *>();
    ASSERT_NE(avatar, nullptr);
    const QImage before = avatar->image();
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    avatar->changeImage(picture);
    ASSERT_NE(avatar->undoStack(), nullptr);
    EXPECT_EQ(avatar->undoStack()->parent(), window);

    avatar->setFocus();
    QTest::keySequence(avatar, QKeySequence::Undo);
    EXPECT_EQ(avatar->image().cacheKey(), before.cacheKey());
    QTest::keySequence(avatar, QKeySequence::Redo);
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::red));
    window->hide();
}

// A colleague with a function key writes: the chat the program opens is titled with the key's name.
TEST_F(ProgramTest, ChatWithAColleagueIsTitledWithTheirFunctionKey)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("kim"), QStringLiteral("secret-kim")}));
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    QXmppClient colleague;
    colleague.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("kim"), QStringLiteral("secret-kim"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.isConnected(); }, 20000));
    QXmppMessage hello(QString(), QStringLiteral("2001@localhost/Tolvanex BQC Client ") + QSysInfo::machineHostName(),
                       QStringLiteral("hello from kim"));
    hello.setType(QXmppMessage::Chat);
    colleague.sendPacket(hello);
    ASSERT_TRUE(program.waitForLog("Chat message from kim@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat kim@localhost titled Kim Novak.")) << program.log.toStdString();
}

// A colleague offers a file on the chat: the program asks, the user accepts with the keyboard, the file lands in
// the Downloads folder (a temporary one) whole, and a desktop notification says so.
TEST_F(ProgramTest, ChatFileFromAColleagueLandsInDownloads)
{
    NotificationServer notifications;
    ASSERT_TRUE(notifications.start());
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    QTemporaryDir xdg;
    const QString downloads = xdg.filePath(QStringLiteral("Downloads"));
    {
        QFile dirs(xdg.filePath(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    }
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("2002"), QStringLiteral("secret-2002")}));
    Program program(desk.home, {}, onDisplay(desk.xvfb, {{QStringLiteral("XDG_CONFIG_HOME"), xdg.path()}}));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    QXmppClient colleague;
    auto *transfers = new QXmppTransferManager;
    colleague.addExtension(transfers);
    colleague.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("2002"), QStringLiteral("secret-2002"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.isConnected(); }, 20000));
    QTemporaryDir sent;
    const QString minutes = sent.filePath(QStringLiteral("minutes.txt"));
    const QByteArray bytes = QByteArray("Minutes of the weekly meeting.\n").repeated(2000);
    {
        QFile file(minutes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QPointer<QXmppTransferJob> job =
        transfers->sendFile(QStringLiteral("2001@localhost/Tolvanex BQC Client ") + QSysInfo::machineHostName(), minutes);
    ASSERT_TRUE(job);
    ASSERT_TRUE(program.waitForLog("File transfer offer of minutes.txt from 2002@localhost/desk asked."))
        << program.log.toStdString();
    // The question has the keyboard once it is on the screen: Return accepts (its first button).
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            if (program.log.contains("File transfer offer of minutes.txt from 2002@localhost/desk accepted."))
                return true;
            desk.input->tapKey(XK_Return);
            return TestSupport::waitUntil(
                [&] { return program.log.contains("offer of minutes.txt from 2002@localhost/desk accepted."); }, 1000);
        },
        30000))
        << program.log.toStdString();
    const QString stored = downloads + QStringLiteral("/minutes.txt");
    ASSERT_TRUE(program.waitForLog(
        QStringLiteral("File minutes.txt from 2002@localhost/desk stored as %1.").arg(stored).toUtf8().constData()))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job && job->state() == QXmppTransferJob::FinishedState; }, 20000));
    EXPECT_EQ(job->error(), QXmppTransferJob::NoError);
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const auto &n : notifications.received())
                if (n.summary == QLatin1String("File Received"))
                    return n.body == QStringLiteral("Received file \u201Cminutes.txt\u201D from 2002.");
            return false;
        },
        30000))
        << program.log.toStdString();
    quitAndForgetPassword(program, desk.home, desk.account);
}

// The server's archive and a colleague's message reach the desk: after login the history window (left open) lists
// the days the server archived; a message gives one "Message from" notification, whose click opens the chat.
TEST_F(ProgramTest, ChatNotificationsFilesAndServerHistoryReachTheDesk)
{
    NotificationServer notifications;
    ASSERT_TRUE(notifications.start());
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.setValue(SettingsKeys::VXChatHistoryWindowVisible, true);
        settings.sync();
    }
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("2002"), QStringLiteral("secret-2002")}));
    // Two archived days with 2002 on the server, nothing else.
    const QByteArray archive = R"({"mam": false, "collections": [
        {"owner": "2001", "with": "2002@localhost", "start": "2026-03-01T10:00:00Z",
         "messages": [{"dir": "from", "secs": 0, "body": "first day"}, {"dir": "to", "secs": 60, "body": "reply"}]},
        {"owner": "2001", "with": "2002@localhost", "start": "2026-03-02T10:00:00Z",
         "messages": [{"dir": "from", "secs": 0, "body": "second day"}]}]})";
    ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(archive));
    struct ControlReset {
        ~ControlReset() { ProsodyEnvironment::server().setArchiveControl("{}"); }
    } reset;
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat history lists 2 entries.")) << program.log.toStdString();

    QXmppClient colleague;
    colleague.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("2002"), QStringLiteral("secret-2002"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.isConnected(); }, 20000));
    QXmppMessage hello(QString(), QStringLiteral("2001@localhost/Tolvanex BQC Client ") + QSysInfo::machineHostName(),
                       QStringLiteral("are you there?"));
    hello.setType(QXmppMessage::Chat);
    colleague.sendPacket(hello);
    const auto fromColleague = [&] {
        QList<NotificationServer::Notification> found;
        for (const auto &n : notifications.received())
            if (n.summary.startsWith(QLatin1String("Message from")))
                found.append(n);
        return found;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fromColleague().isEmpty(); }, 30000)) << program.log.toStdString();
    // The live message joins the history as today's entry; by then every notification of it has been delivered.
    ASSERT_TRUE(program.waitForLog("Chat history lists 3 entries.")) << program.log.toStdString();
    ASSERT_EQ(fromColleague().size(), 1);
    EXPECT_EQ(fromColleague()[0].summary, QStringLiteral("Message from 2002"));
    EXPECT_EQ(fromColleague()[0].body, QStringLiteral("are you there?"));
    EXPECT_TRUE(fromColleague()[0].hasImage());

    notifications.invokeAction(fromColleague()[0].id, QStringLiteral("default"));
    ASSERT_TRUE(program.waitForLog("Chat tab of 2002@localhost added.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}

#include "ProgramTest.moc"
#include "RecordingXClient.h"
#include "RemoteControlModule.h"
#include <QXmppRosterManager.h>
#include <QTcpServer>
#include <QTcpSocket>
#include "RestServerFixture.h"

// The call and voicemail lists the program reopens: the call list shows the simulator's calls and a pushed one; a
// double click on a voicemail fetches it from the server; a double click on a call calls it back; the redirect
// holder loads the redirects the bar's redirect part lists.
TEST_F(ProgramTest, CallListShowsTheServersCallsAndCallsBackAndAVoicemailIsFetched)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(QStringLiteral("VXCallListViewControllerWindowVisible"), true);
        settings.setValue(QStringLiteral("VXVoicemailListViewControllerWindowVisible"), true);
        settings.sync();
    }
    // The sample's entries made recent, so the default range (the last seven days) holds them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QVariantMap &entry : sim->model().callList)
        entry.insert(YXPCallListEntryKeyStartTime, now.addSecs(-600));
    for (QVariantMap &entry : sim->model().voicemailList)
        entry.insert(YXPVoicemailListEntryKeyStartTime, now.addSecs(-900));
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("The callList shows 2 entries.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The voicemailList shows 1 entries.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).isEmpty(); }))
        << program.log.toStdString();

    // A call arrives in the list.
    QVariantMap pushed = sim->model().callList.first();
    pushed.insert(YXPCallListEntryKeyID, QStringLiteral("cl9"));
    pushed.insert(YXPCallListEntryKeyStartTime, now);
    sim->addListEntry(QStringLiteral("callList"), pushed);
    ASSERT_TRUE(program.waitForLog("The callList shows 3 entries.")) << program.log.toStdString();

    // The voicemail window opened last, in front: its one row fetched with a double click.
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (shown = xvfb.shownWindows(QStringLiteral("Voicemail and Records"))).size() == 1; }))
        << program.log.toStdString();
    const QString fetch = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile");
    bool fetched = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        if (fetched)
            break;
        const QPoint row(shown.first().x() + 200, shown.first().y() + y);
        for (int click = 0; click < 2; ++click) {
            input.press(row, 1);
            input.release(1);
        }
        fetched = TestSupport::waitUntil([&] { return !sim->requests(fetch).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(fetched) << program.log.toStdString();
    EXPECT_EQ(sim->requests(fetch).first().parameters.value(0), "vm1");

    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Call List"))).size() == 1; }))
        << program.log.toStdString();
    const QString callback = QStringLiteral("yxp.v30.requests.callList.placeCallbackCallWithPhone");
    const QRect voicemailWindow = xvfb.shownWindows(QStringLiteral("Voicemail and Records")).value(0);
    bool called = false;
    for (const int y : {96, 104, 112, 88, 120}) {
        if (called)
            break;
        // Left of the voicemail window when it still covers the call list's rows.
        QPoint row(shown.first().x() + 20, shown.first().y() + y);
        if (voicemailWindow.contains(row))
            row.setX(std::max(shown.first().x() + 4, voicemailWindow.x() - 4));
        for (int click = 0; click < 2; ++click) {
            input.press(row, 1);
            input.release(1);
        }
        called = TestSupport::waitUntil([&] { return !sim->requests(callback).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(called) << program.log.toStdString();
    // The newest call is the first row.
    EXPECT_EQ(sim->requests(callback).first().parameters.value(0), "cl9");
    EXPECT_TRUE(program.logContains("Calling back call-list entry cl9.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The bar lists the user's redirects: its switch stores one on the server; its Calls button opens the call list
// with the server's calls. (Bar parts from the left: status 240, dial field 200, redirects 160, then the buttons,
// with 2-point separators; under the title bar when the window has one.)
TEST_F(ProgramTest, BarRedirectSwitchStoresARedirectAndTheCallsButtonOpensTheCallList)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QVariantMap &entry : sim->model().callList)
        entry.insert(YXPCallListEntryKeyStartTime, now.addSecs(-600));
    // An "always" redirect to a number, off: the bar lists it.
    QVariantMap always = sim->model().redirectSettings.first().toMap();
    always.insert(YXPRedirectSettingKeyType, YXPRedirectSettingTypeAlways);
    always.insert(YXPRedirectSettingKeyDestinationType, YXPRedirectSettingDestinationTypePhoneNumber);
    always.insert(YXPRedirectSettingKeyDestination, QStringLiteral("01705551234"));
    sim->model().redirectSettings.append(always);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("Opened the quick access bar window.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return !sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).isEmpty();
    })) << program.log.toStdString();
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        << program.log.toStdString();
    const QRect bar = shown.first();
    EXPECT_TRUE(xvfb.shownWindows(QStringLiteral("Call List")).isEmpty());

    const QString store = QStringLiteral("yxp.v30.requests.redirect.setRedirectSetting");
    int top = -1;
    for (const int candidate : {0, TVXThemeWindow::TitlebarHeight, TVXThemeWindow::TitlebarHeight + 2}) {
        input.press(QPoint(std::max(bar.x(), 0) + 457, bar.y() + candidate + 12), 1);
        input.release(1);
        if (TestSupport::waitUntil([&] { return !sim->requests(store).isEmpty(); }, 3000)) {
            top = candidate;
            break;
        }
    }
    ASSERT_GE(top, 0) << program.log.toStdString();
    const QVariantMap stored = sim->requests(store).first().parameters.value(0).toMap();
    EXPECT_EQ(stored.value(YXPRedirectSettingKeyType).toString(), YXPRedirectSettingTypeAlways);
    EXPECT_TRUE(stored.value(YXPRedirectSettingKeyEnabled).toBool()) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        for (const QVariant &setting : sim->model().redirectSettings)
            if (setting.toMap().value(YXPRedirectSettingKeyType) == YXPRedirectSettingTypeAlways)
                return setting.toMap().value(YXPRedirectSettingKeyEnabled).toBool();
        return false;
    }));

    // The buttons (9 of 44 or 66 points, after an 8-point margin) follow the redirects in the first row when it is
    // wide enough, else they start the second row (under the 68-point first row and its separator).
    const QPoint calls = bar.width() >= 1274 ? QPoint(std::max(bar.x(), 0) + 636, bar.y() + top + 33)
                                             : QPoint(std::max(bar.x(), 0) + 30, bar.y() + top + 70 + 30);
    input.press(calls, 1);
    input.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Call List")).size() == 1; }))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The callList shows 2 entries.")) << program.log.toStdString();
    // Pressed again, it closes the list.
    input.press(calls, 1);
    input.release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(QStringLiteral("Call List")).isEmpty(); }))
        << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The simulator's REST side for a logged-in desk: the user (id 7, with email when given) may log in there, the RPC
// side names the server, and the program trusts its certificate.
constexpr qint64 RestUserID = 7;

void serveRestUser(LoggedInDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, const char *email = nullptr)
{
    QString error;
    ASSERT_TRUE(rest.start(&error)) << error.toStdString();
    nlohmann::json user = rest.model()->data["users"][0];
    user["id"] = RestUserID;
    user["login"] = ConnectionTest::User;
    if (email)
        user["email"] = email;
    rest.model()->data["users"].push_back(user);
    rest.model()->passwords.insert(QString::fromLatin1(ConnectionTest::User), QString::fromLatin1(ConnectionTest::Password));
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.server()->port());
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
    makeHome(desk.dir, {rest.certificatePath()});
}

// The REST side of the conferences' program tests: serveRestUser's, the user's account (ConferenceOwnerID) and the
// conference "Team sync" the user moderates, startsIn ms from now. The conferences window opens at launch.
constexpr qint64 ConferenceOwnerID = RestUserID;

void serveConferences(LoggedInDesk &desk, LoopbackRestServer &rest, PbxSimulator &sim, const char *occurrence,
                      qint64 startsIn, const char *email = nullptr)
{
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, sim, email));
    PbxRestModel &model = *rest.model();
    model.data["accounts"].push_back({{"accountId", ConferenceOwnerID},
                                      {"displayInformation", "Doe, Sam (2001)"},
                                      {"federationname", ""},
                                      {"firstname", "Sam"},
                                      {"lastname", "Doe"},
                                      {"local", true},
                                      {"primaryInternalPhoneNumber", "2001"},
                                      {"type", "USER"}});
    model.data["managedConferences"]["7"] = {{{"conferenceId", 1},
                                              {"eMailBody", "Join us"},
                                              {"name", "Team sync"},
                                              {"occurrence", occurrence},
                                              {"participants",
                                               {{{"callOnStart", true},
                                                 {"displayName", "Sam Doe"},
                                                 {"eMailAddress", "sam@example.com"},
                                                 {"isModerator", true},
                                                 {"participantId", 9001},
                                                 {"phoneNumber", "2001"},
                                                 {"userId", ConferenceOwnerID}}}},
                                              {"startTime", QDateTime::currentMSecsSinceEpoch() + startsIn}}};
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.server()->port());
    sim.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
    Settings settings = programSettings(desk.home);
    settings.setValue(SettingsKeys::VXConferencesViewControllerWindowVisible, true);
    settings.sync();
}

// Waits until the program is connected and shows its conferences window with the one served conference.
void waitForConferencesWindow(LoggedInDesk &desk, Program &program, QRect &window)
{
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The conferences window lists 1 conferences.")) << program.log.toStdString();
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (shown = desk.xvfb.shownWindows(QStringLiteral("Conferences"))).size() == 1;
    })) << program.log.toStdString();
    window = shown.first();
}

// The conferences window, shown at the last quit, comes back at launch with the user's conferences from the
// server's REST side; New, a name and Return save a conference the server stores, with the user as its moderator.
TEST_F(ProgramTest, ConferencesWindowListsTheServersConferencesAndStoresANewOne)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "EVERYWEEK", 3600000));

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    // New… is the first button of the bottom row.
    bool opened = false;
    for (const int up : {22, 18, 26, 30}) {
        if (opened)
            break;
        const int mark = int(program.log.size());
        desk.input->press(QPoint(window.x() + 40, window.bottom() - up), 1);
        desk.input->release(1);
        opened = TestSupport::waitUntil([&] { return program.log.indexOf("The conference editor opened.", mark) > 0; }, 5000);
    }
    ASSERT_TRUE(opened) << program.log.toStdString();
    QList<QRect> editor;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (editor = desk.xvfb.shownWindows(QStringLiteral("Edit Conference"))).size() == 1;
    })) << program.log.toStdString();
    // A click into the name field at the editor's top (no window manager gives it the keyboard); once the editor
    // has it (keys typed before go to the window that had it), a name, Return saves.
    desk.input->press(QPoint(editor.first().center().x(), editor.first().y() + 22), 1);
    desk.input->release(1);
    ASSERT_TRUE(program.waitForLog("The conference editor has the keyboard.")) << program.log.toStdString();
    for (const unsigned long key : {XK_p, XK_l, XK_a, XK_n, XK_Return})
        desk.input->tapKey(key);
    nlohmann::json &stored = rest.model()->data["managedConferences"]["7"];
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stored.size() == 2; })) << program.log.toStdString();
    EXPECT_EQ(stored[1]["name"], "plan");
    ASSERT_EQ(stored[1]["participants"].size(), 1u);
    EXPECT_EQ(stored[1]["participants"][0]["userId"], ConferenceOwnerID);
    EXPECT_EQ(stored[1]["participants"][0]["isModerator"], true);
    EXPECT_EQ(stored[1]["occurrence"], "ONCE");
    // The list is read again after the save.
    ASSERT_TRUE(program.waitForLog("The conferences window lists 2 conferences.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Scripts drive the program over the session bus: a call placed (the simulator sees it), the call IDs read, a PDF
// sent as a fax answered by its final state, script errors for unusable arguments; and a script of the user's
// MonitorScripts folder records an incoming call.
TEST_F(ProgramTest, ScriptsPlaceCallsSendFaxesAndUserScriptsSeeCalls)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    const QString scripts = home + QStringLiteral("/data/MonitorScripts");
    ASSERT_TRUE(QDir().mkpath(scripts));
    const QString recorded = dir.filePath(QStringLiteral("recorded-call"));
    {
        QFile script(scripts + QStringLiteral("/record-calls"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n[ \"$1\" = YXPCommunicationCallService ] || exit 0\n"
                     "{ printf '%s %s %s\\n' \"$2\" \"$3\" \"$4\"; cat; } > \"" +
                     recorded.toUtf8() + ".tmp\" && mv \"" + recorded.toUtf8() + ".tmp\" \"" + recorded.toUtf8() + "\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n");
    }
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    QDBusInterface client(QString::fromLatin1(SingleInstance::ServiceName), QString::fromLatin1(SingleInstance::ObjectPath),
                          QString::fromLatin1(SingleInstance::ServiceName));
    // A fax answers only when it has ended: the script raises the bus's reply time-out.
    client.setTimeout(120000);
    const auto ask = [&](const QString &method, const QVariantList &arguments) {
        QDBusPendingCall pending = client.asyncCallWithArgumentList(method, arguments);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pending.isFinished(); }, 60000)) << program.log.toStdString();
        return QDBusMessage(pending.reply());
    };

    sim->clearRequests();
    const QDBusMessage placed = ask(QStringLiteral("PlaceCall"), {QStringLiteral("2002")});
    ASSERT_EQ(placed.type(), QDBusMessage::ReplyMessage) << placed.errorMessage().toStdString();
    const QString callID = placed.arguments().value(0).toString();
    EXPECT_FALSE(callID.isEmpty());
    const auto placeRequests = sim->requests(QStringLiteral("yxp.v30.requests.call.placeCallWithPhone"));
    ASSERT_EQ(placeRequests.size(), 1);
    EXPECT_EQ(placeRequests.first().parameters.value(0).toString(), QStringLiteral("2002"));

    const QDBusMessage ids = ask(QStringLiteral("GetCallIDs"), {});
    ASSERT_EQ(ids.type(), QDBusMessage::ReplyMessage) << ids.errorMessage().toStdString();
    EXPECT_TRUE(ids.arguments().value(0).toStringList().contains(callID));

    const QDBusMessage hungUp = ask(QStringLiteral("HangupCall"), {callID});
    ASSERT_EQ(hungUp.type(), QDBusMessage::ReplyMessage) << hungUp.errorMessage().toStdString();
    EXPECT_TRUE(hungUp.arguments().value(0).toBool());

    const QDBusMessage empty = ask(QStringLiteral("HangupCall"), {QString()});
    EXPECT_EQ(empty.errorName(), SingleInstance::scriptErrorName(-1703));
    const QDBusMessage number = ask(QStringLiteral("PlaceCall"), {QVariant::fromValue(QDBusVariant(2002)), QVariantMap()});
    EXPECT_EQ(number.errorName(), SingleInstance::scriptErrorName(-1700));

    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("foreign:FAILED"), QStringLiteral("SENT")};
    const QDBusMessage fax = ask(QStringLiteral("SendFax"), {QStringLiteral("0301234567"), pdf});
    ASSERT_EQ(fax.type(), QDBusMessage::ReplyMessage) << fax.errorMessage().toStdString();
    EXPECT_EQ(fax.arguments().value(0).toString(), QStringLiteral("SENT"));
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax")).size(), 1);
    const QDBusMessage notPDF = ask(QStringLiteral("SendFax"), {QStringLiteral("0301234567"), home + QStringLiteral("/ca.pem")});
    EXPECT_EQ(notPDF.errorName(), SingleInstance::scriptErrorName(-1703));

    QFile::remove(recorded);
    sim->scriptIncomingCall(QStringLiteral("0309876543"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(recorded); }, 30000)) << program.log.toStdString();
    QFile record(recorded);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray text = record.readAll();
    EXPECT_TRUE(text.startsWith("0309876543 0 true\n{")) << text.toStdString();

    quitAndForgetPassword(program, home, account);
}

// A call-response URL opens the in-app browser on a loopback page with the caller's number; the web engine is
// loaded only then.
TEST_F(ProgramTest, CallResponseURLOpensTheInAppBrowserWithTheCallersNumber)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    // The page: answers every request and keeps the request lines.
    QTcpServer pages;
    ASSERT_TRUE(pages.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&pages, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = pages.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                const QByteArray request = socket->readAll();
                if (!request.startsWith("GET"))
                    return;
                requests.append(QString::fromLatin1(request.left(request.indexOf('\r'))));
                const QByteArray body = "<html><head><title>Customer</title></head><body>Customer</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(pages.serverPort());
    const QString id = QStringLiteral("A4E2B7C1-3D5F-4A6B-9C8D-7E1F2A3B4C33");
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::BrowserCallResponseURLs,
                          QVariantList{QVariantMap{{"ID", id},
                                                   {"name", "Customer Record"},
                                                   {"URL", base + "/"},
                                                   {"callResponseURL", base + "/find?number=$(callerid)&again=$(callerid)"},
                                                   {"callState", 1},
                                                   {"callDirection", 1},
                                                   {"callerIDFilter", "030*"},
                                                   {"showInMenu", 1},
                                                   {"openInBrowser", 0}}});
        settings.sync();
    }
    Program program(desk.home, {},
                    onDisplay(desk.xvfb, {{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")},
                                          {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu")}}));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    EXPECT_FALSE(mapsLibrary(program, "libQt5WebEngineCore"));

    // A caller the filter leaves out opens nothing; one it takes opens the page with the number.
    sim->scriptIncomingCall(QStringLiteral("+49301111"), {QStringLiteral("SIP/2001")});
    sim->scriptIncomingCall(QStringLiteral("0309876543"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !requests.isEmpty(); }, 120000)) << program.log.toStdString();
    EXPECT_EQ(requests.first(), QStringLiteral("GET /find?number=0309876543&again=0309876543 HTTP/1.1"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !desk.xvfb.shownWindows(QStringLiteral("Customer Record")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_TRUE(mapsLibrary(program, "libQt5WebEngineCore"));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return programSettings(desk.home).boolForKey(QStringLiteral("VXBrowserWindow-") + id + QStringLiteral("-Visible"));
    }));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The program's helper link and fax plug-in listener in a private runtime folder: a helper there is asked its version
// and told whether the program is connected; a plug-in sends a PDF as a fax and hears its states, in order.
TEST_F(ProgramTest, HelperAndFaxPluginReachTheProgramInTheRuntimeFolder)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
    {
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n");
    }

    // The helper: answers the version; asks whether the program is connected.
    LocalMessageServer helper;
    ASSERT_TRUE(helper.listen(runtime + QStringLiteral("/com.tolvanex.Tolvanex-Client.Portreeve.BQCClient")));
    QList<QVariantMap> helperHeard;
    QPointer<LocalMessageChannel> helperChannel;
    QObject::connect(&helper, &LocalMessageServer::newChannel, [&](LocalMessageChannel *channel) {
        helperChannel = channel;
        QObject::connect(channel, &LocalMessageChannel::messageReceived, channel, [&, channel](const QVariantMap &message) {
            helperHeard.append(message);
            if (message.value(QStringLiteral("op")) == QLatin1String("getVersion"))
                channel->send(
                    {{QStringLiteral("op"), QStringLiteral("version")}, {QStringLiteral("version"), QStringLiteral("4.2")}});
        });
    });

    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    Program program(home, {}, {{QStringLiteral("XDG_RUNTIME_DIR"), runtime}});
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Connected to Portreeve version 4.2")) << program.log.toStdString();
    ASSERT_TRUE(helperChannel);
    helperChannel->send({{QStringLiteral("op"), QStringLiteral("getIsConnected")}});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::any_of(helperHeard.begin(), helperHeard.end(), [](const QVariantMap &m) {
            return m.value(QStringLiteral("op")) == QLatin1String("isConnected") && m.value(QStringLiteral("connected")).toBool();
        });
    })) << program.log.toStdString();

    // A plug-in of the user: asks, sends a fax, hears its states.
    const QString listener = runtime + QStringLiteral("/tolvanex-fax-plugins");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(listener); })) << program.log.toStdString();
    std::unique_ptr<LocalMessageChannel> plugin(LocalMessageChannel::connectTo(listener));
    QList<QVariantMap> pluginHeard;
    QObject::connect(plugin.get(), &LocalMessageChannel::messageReceived, [&](const QVariantMap &m) { pluginHeard.append(m); });
    QObject::connect(plugin.get(), &LocalMessageChannel::connected, [&] {
        plugin->send({{QStringLiteral("op"), QStringLiteral("getIsConnected")}});
        plugin->send({{QStringLiteral("op"), QStringLiteral("sendFax")},
                      {QStringLiteral("requestID"), 7},
                      {QStringLiteral("to"), QStringLiteral("0301234567")},
                      {QStringLiteral("faxID"), QStringLiteral("PLUGIN-FAX-1")},
                      {QStringLiteral("file"), QUrl::fromLocalFile(pdf).toString()}});
    });
    const auto ops = [&] {
        QStringList list;
        for (const QVariantMap &m : pluginHeard)
            list.append(m.value(QStringLiteral("op")).toString() +
                        (m.contains(QStringLiteral("fax"))
                             ? QLatin1Char(' ') + m.value(QStringLiteral("fax")).toMap().value(QStringLiteral("state")).toString()
                             : QString()));
        return list;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ops().contains(QStringLiteral("receiveFaxState SENT")); }, 60000))
        << ops().join(',').toStdString() << program.log.toStdString();
    const QStringList heard = ops();
    EXPECT_EQ(heard.first(), QStringLiteral("isConnected"));
    EXPECT_TRUE(pluginHeard.first().value(QStringLiteral("connected")).toBool());
    EXPECT_TRUE(heard.contains(QStringLiteral("sendFaxReply")));
    EXPECT_LT(heard.indexOf(QStringLiteral("receiveFaxState SENDING")), heard.indexOf(QStringLiteral("receiveFaxState SENT")));
    for (const QVariantMap &m : pluginHeard) {
        if (m.value(QStringLiteral("op")) == QLatin1String("sendFaxReply")) {
            EXPECT_EQ(m.value(QStringLiteral("requestID")).toInt(), 7);
            EXPECT_FALSE(m.contains(QStringLiteral("error"))) << m.value(QStringLiteral("error")).toString().toStdString();
        }
        if (m.value(QStringLiteral("op")) == QLatin1String("receiveFaxState")) {
            EXPECT_EQ(m.value(QStringLiteral("fax")).toMap().value(QStringLiteral("id")).toString(),
                      QStringLiteral("PLUGIN-FAX-1"));
        }
    }
    const auto sent = sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().parameters.value(1).toString(), QStringLiteral("PLUGIN-FAX-1"));

    quitAndForgetPassword(program, home, account);
}

// The keys window's Edit button opens the function-key editor: its add button opens a new key's popover, which
// Escape closes again; a key renamed in its grid with Return and saved with
// the save shortcut reaches the server's key set, and the keys window follows the stored set; an unsaved edit then
// Disconnect from the tray asks the save question first.
TEST_F(ProgramTest, EditedFunctionKeysAreSavedAndTheKeysWindowFollows)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    PbxRestModel &restModel = *rest.model();
    restModel.share(sim.get());
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::FunctionKeySearchShortcut, SettingsKeys::archiveShortcut({Qt::Key_F10, 0}));
        settings.sync();
    }
    TrayStandIn &input = *desk.input;
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();
    input.tapKey(XK_F10);
    ASSERT_TRUE(program.waitForLog("The function-keys window shows with its search field focused.")) << program.log.toStdString();
    // From the search field to the Edit button beside it.
    input.tapKey(XK_Tab);
    input.tapKey(XK_space);
    ASSERT_TRUE(program.waitForLog("Function-key editor window opened.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function-key editor loaded 3 keys.")) << program.log.toStdString();
    // The keys go to the editor once it is the active window.
    ASSERT_TRUE(program.waitForLog("Function-key editor window is active.")) << program.log.toStdString();

    // The add button (after the grid) opens a new key's popover; Escape closes it and the new key goes again (the save
    // below sends three keys). The keyboard is back in the window: Shift+Tab returns to the grid.
    input.tapKey(XK_Tab);
    input.tapKey(XK_space);
    ASSERT_TRUE(program.waitForLog("Key editor opened for slot 3.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Key editor has the keyboard.")) << program.log.toStdString();
    input.tapKey(XK_Escape);
    ASSERT_TRUE(program.waitForLog("Key editor closed without confirming.")) << program.log.toStdString();
    input.tapKey(XK_Shift_L, XK_Tab);

    // The first key, renamed in place.
    // Each step waits for the program, as a person watching the screen would.
    const auto rename = [&](const QList<unsigned long> &letters) {
        const int before = program.log.size();
        input.tapKey(XK_Home);
        input.tapKey(XK_Return);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return program.log.indexOf("Function-key editor renames the key in slot 0.", before) > 0; }, 30000))
            << program.log.toStdString();
        for (unsigned long letter : letters)
            input.tapKey(letter);
        input.tapKey(XK_Return);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return program.log.indexOf("Function-key editor renamed the key in slot 0.", before) > 0; }, 30000))
            << program.log.toStdString();
    };
    const int mark = program.log.size();
    ASSERT_NO_FATAL_FAILURE(rename({XK_r, XK_o, XK_b, XK_i, XK_n}));
    input.tapKey(XK_Control_L, XK_s);
    const auto stored = [&] {
        for (const auto &request : rest.server()->requests())
            if (request.method == QLatin1String("PUT") && request.path == QLatin1String("/rest/functionkeysets/0/"))
                return request.body;
        return QByteArray();
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !stored().isEmpty(); }, 30000)) << program.log.toStdString();
    const nlohmann::json sent = nlohmann::json::parse(stored().toStdString());
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].value("name", ""), "robin");
    EXPECT_EQ(restModel.data["functionKeys"]["0"][0].value("name", ""), "robin");
    // The keys window follows the announced set.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const int keys = program.log.indexOf("functionKeys: [", mark);
            return keys > 0 && program.log.indexOf("QVariant(QString, \"robin\")", keys) > 0;
        },
        30000))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function-key editor saved the keys.")) << program.log.toStdString();

    // An edit not saved: logging out asks first.
    ASSERT_TRUE(program.waitForLog("Function-key editor loaded 3 keys.")) << program.log.toStdString();
    const int editMark = program.log.size();
    ASSERT_NO_FATAL_FAILURE(rename({XK_k, XK_i, XK_m}));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return program.log.indexOf("Function-key editor is edited.", editMark) > 0; }, 30000))
        << program.log.toStdString();
    ASSERT_TRUE(chooseConnectItem(program, input)) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function-key editor asks whether to save.")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Function-key editor window closed at logout."));

    quitAndForgetPassword(program, desk.home, desk.account);
}

namespace {

// A call partner's client of ours on a second account (with the remote-control module), made the user's mutual
// presence subscriber through another session of the user's account.
struct RemoteControlPartner {
    explicit RemoteControlPartner(const QString &user, const QString &resource = QStringLiteral("desk"))
        : module(new RemoteControlModule(
              [](quint32 display) { return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, nullptr); }))
    {
        ProsodyEnvironment::server().addAccount({user, QStringLiteral("secret-") + user});
        stream.addExtension(module);
        stream.connectToServer(ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource));
    }
    ~RemoteControlPartner() { stream.disconnectFromServer(); }
    bool loggedIn()
    {
        return TestSupport::waitUntil([&] { return stream.isConnected(); }, 20000);
    }
    // Mutual presence subscription with the test account (its permission node is open to presence subscribers).
    bool subscribedToTheUser()
    {
        QXmppClient user;
        user.connectToServer(ProsodyEnvironment::clientConfiguration(
            QString::fromLatin1(ConnectionTest::User),
            StreamLoginRules::obscuredPassword(QString::fromLatin1(ConnectionTest::User),
                                               QString::fromLatin1(ConnectionTest::Password)),
            QStringLiteral("roster")));
        if (!TestSupport::waitUntil([&] { return user.isConnected(); }, 20000))
            return false;
        auto *mine = stream.findExtension<QXmppRosterManager>();
        auto *theirs = user.findExtension<QXmppRosterManager>();
        QObject guard;
        for (QXmppRosterManager *roster : {mine, theirs})
            QObject::connect(roster, &QXmppRosterManager::subscriptionReceived, &guard,
                             [roster](const QString &jid) { roster->acceptSubscription(jid); });
        const QString userBare = user.configuration().jidBare();
        const auto both = [&] { return mine->getRosterEntry(userBare).subscriptionType() == QXmppRosterIq::Item::Both; };
        if (!TestSupport::waitUntil([&] { return mine->isRosterReceived() && theirs->isRosterReceived(); }))
            return false;
        for (int attempt = 0; attempt < 10 && !both(); ++attempt) {
            mine->subscribe(userBare);
            theirs->subscribe(stream.configuration().jidBare());
            TestSupport::waitUntil(both, 2000);
        }
        user.disconnectFromServer();
        return both();
    }
    void sendRaw(const QString &xml) { stream.findChild<QXmppOutgoingClient *>()->sendData(xml.toUtf8()); }
    // A ping answered by to: what this client sent it before has been handled there.
    bool roundTrip(const QString &to) { return ProsodyEnvironment::pingRoundTrip(stream, to); }

    QXmppClient stream;
    RemoteControlModule *module;
};

} // namespace

// The user shares the screen in a softphone call with a colleague and turns on the video sidebar's remote-control
// switch: the colleague's client sees "enable", its click lands on the X display (seen by a recording client), a
// click from someone else who is no party of the call is dropped, and the colleague's "cancelremotecontrol" turns
// control off again.
TEST_F(ProgramTest, CallPartnerControlsTheSharedScreenOnlyAfterTheUserAllowsIt)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    SoftphoneRegistrar sip;
    ASSERT_TRUE(sip.start());
    sip.serve(sim.get());
    sip.farEnd->enableVideo();
    const QString home = makeHome(desk.dir, {sip.registrar.certificatePath()});
    ASSERT_FALSE(loginAtLaunch(home, true).isEmpty());
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::AcceptCallShortcut, SettingsKeys::archiveShortcut({Qt::Key_F9, 0}));
        settings.setValue(SettingsKeys::CloseCallManagerOnMissedCall, false);
        settings.sync();
    }
    RemoteControlPartner partner(QStringLiteral("colleague"));
    ASSERT_TRUE(partner.loggedIn());
    ASSERT_TRUE(partner.subscribedToTheUser());
    RecordingXClient recorder(xvfb.displayName());
    ASSERT_TRUE(recorder.start(0, QRect(0, 0, 320, 240)));

    QMap<QString, QString> environment = sip.programEnvironment();
    Program program(home, {}, onDisplay(xvfb, environment));
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Grabbed the shortcut")) << program.log.toStdString();
    // The program's module made its node at the login: the colleague's client follows it.
    const QString user = QString::fromLatin1(ConnectionTest::User) + QStringLiteral("@localhost");
    partner.module->subscribe(user);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return program.logContains("pubSubDidCreateNode") || program.logContains("pubSubDidNotCreateNode");
    })) << program.log.toStdString();

    // A softphone call with the colleague, answered with the shortcut.
    const QString call = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + sip.softphone});
    sim->scriptCall(call, [](PbxCall &c) { c.jabberID = QStringLiteral("colleague@localhost"); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000))
        << program.log.toStdString();
    input.tapKey(XK_F9);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("StreamsRunning"); }, 30000))
        << sip.farEnd->lastCallState().toStdString() << program.log.toStdString();
    const auto windows = [&] { return xvfb.shownWindows(QStringLiteral("Call")); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows().size() == 1; })) << program.log.toStdString();

    // Its interaction tab (the third button under the tile), then its screen-sharing button (right of the middle): the
    // only screen is shared at once.
    const QRect closed = windows().at(0);
    const int row = closed.top() + 22 + 74;
    const int width = (closed.width() - 2 * 6 - 3 * 4) / 4;
    const QPoint interaction(closed.left() + 6 + 2 * (width + 4) + width / 2, row + 20);
    input.moveTo(interaction);
    input.press(interaction, 1);
    input.release(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows().isEmpty() && windows().at(0).height() > closed.height(); }))
        << program.log.toStdString();
    bool sharing = false;
    for (const int dy : {62, 56, 68}) {
        for (const int dx : {16, 10, 22}) {
            const QPoint button(closed.left() + closed.width() / 2 + dx, row + dy);
            input.press(button, 1);
            input.release(1);
            sharing = TestSupport::waitUntil([&] { return sip.farEnd->callHasVideo(); }, 3000);
            if (sharing)
                break;
        }
        if (sharing)
            break;
    }
    ASSERT_TRUE(sharing) << program.log.toStdString();

    // The sidebar on the shared screen's right edge: its remote-control switch.
    const QRect sidebar(1024 - 234, (700 - 300) / 2, 234, 300);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return input.windowShownAt(sidebar.center()); }, 20000))
        << program.log.toStdString();
    bool enabled = false;
    for (const int dy : {247, 241, 253}) {
        input.press(QPoint(sidebar.left() + 134, sidebar.top() + dy), 1);
        input.release(1);
        enabled = TestSupport::waitUntil([&] { return !partner.module->enabledJIDs().isEmpty(); }, 5000);
        if (enabled)
            break;
    }
    ASSERT_TRUE(enabled) << program.log.toStdString();
    const QString programJID = *partner.module->enabledJIDs().begin();
    EXPECT_TRUE(programJID.startsWith(user + QLatin1Char('/'))) << programJID.toStdString();

    // Someone who is no party of the call sends a click: dropped. The colleague's click lands where the shared
    // picture shows (324, 154) of the 1920 x 1080 frame: about (100, 100) of the 1024 x 700 screen.
    RemoteControlPartner stranger(QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.loggedIn());
    stranger.sendRaw(QStringLiteral("<message to='%1' type='normal'><x-tolvanex-remotecontrol "
                                    "xmlns='urn:xmpp:x-tolvanex-remotecontrol'><event type='mouse-button'><location><x>648</x>"
                                    "<y>308</y></location><button><index>0</index><action>down</action></button></event>"
                                    "</x-tolvanex-remotecontrol></message>")
                         .arg(programJID));
    ASSERT_TRUE(stranger.roundTrip(programJID));
    partner.module->send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseDown, {324, 154}), programJID);
    partner.module->send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseUp, {324, 154}), programJID);
    ASSERT_TRUE(recorder.waitFor([](const QList<RecordingXClient::Event> &events) {
        return std::any_of(events.begin(), events.end(), [](const auto &e) { return e.type == 5 /* ButtonRelease */; });
    })) << program.log.toStdString();
    int presses = 0;
    for (const auto &e : recorder.events())
        if (e.type == 4 /* ButtonPress */) {
            ++presses;
            EXPECT_LE((e.root - QPoint(100, 100)).manhattanLength(), 2) << e.root.x() << "," << e.root.y();
        }
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(program.logContains("Remote control message received from stranger@localhost")) << program.log.toStdString();

    // The colleague ends control: the program withdraws it.
    partner.module->send(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::DisableRemoteControl), programJID);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return partner.module->enabledJIDs().isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Remote control disabled.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}

// The user's own address book is a folder of vCards and the server's address book is the simulator's over HTTPS: a
// call from a number of a vCard names the caller in the call window, and the address book window (left open) shows
// page 0 of the server's book.
TEST_F(ProgramTest, CallersAreNamedFromTheAddressBookAndTheAddressBookWindowShowsTheServersContacts)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    const QString folder = desk.home + QStringLiteral("/data/contacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile card(folder + QStringLiteral("/vera.vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vera\r\nN:Anders;Vera;;;\r\nTEL;TYPE=work:030 1234567\r\nEND:VCARD\r\n");
        Settings settings = programSettings(desk.home);
        settings.setValue(QStringLiteral("VXAddressBookViewControllerWindowVisible"), true);
        settings.sync();
    }
    Program program(desk.home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    const QString call = sim->scriptIncomingCall(QStringLiteral("00301234567"), {QStringLiteral("SIP/2001")});
    const QByteArray named = "Call " + call.toUtf8() + " is shown as Vera Anders.";
    EXPECT_TRUE(program.waitForLog(named.constData())) << program.log.toStdString();
    sim->scriptRingOut(call);

    // The address book window asked for the tags and page 0 of all contacts.
    const auto askedPageZero = [&] {
        for (const auto &request : rest.server()->requests())
            if (request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String("/contacts")))
                for (const auto &item : request.queryItems)
                    if (item.first == QLatin1String("page") && item.second == QLatin1String("0"))
                        return true;
        return false;
    };
    EXPECT_TRUE(TestSupport::waitUntil(askedPageZero, 30000)) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A pseudo-terminal stands in for a KM9 key module: the program starts the key-strip service, which finds the module;
// the module's lamps follow a key-state event of the server, and a key frame from the module presses the key there.
TEST_F(ProgramTest, KeyModuleShowsKeyStatesAndPressesKeys)
{
    QTemporaryDir dir;
    QTemporaryDir runtime; // the service's socket, this test's own (mode 0700)
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString home = makeHome(dir);
    const QString account = loginAtLaunch(home);
    ASSERT_FALSE(account.isEmpty());
    KM9Pty module;
    ASSERT_TRUE(module.isValid());
    Program program(home, {},
                    {{QStringLiteral("TOLVANEX_KEYSTRIP_PORTS"), module.path()},
                     {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()},
                     {QStringLiteral("TOLVANEX_SERVICES_DIR"), QFileInfo(QStringLiteral(KEYSTRIP_SERVICE)).path()}});
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();

    // The start frame, then lamps for the sample keys: fk3 (position 2) is active.
    const auto lamp = [](int code, int mode) { return QByteArray("\x4C", 1) + char(code) + char(mode); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return module.received().contains(lamp(0x02, 5)); }, 30000))
        << program.log.toStdString();
    EXPECT_EQ(module.received().left(1), QByteArray(1, 0x43));
    EXPECT_TRUE(module.received().contains(QByteArray::fromHex("41000000") + QByteArray::fromHex("9F017F1E00")));

    // The server tells fk1 (position 0, an idle busy lamp) is active: its lamp goes on.
    module.clear();
    QVariantMap fk1 = sim->model().functionKeys.at(0).toMap();
    ASSERT_EQ(fk1.value(YXPFunctionKeyKeyID).toString(), QStringLiteral("fk1"));
    fk1.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateActive);
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState"), fk1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return module.received().contains(lamp(0x00, 5)); }, 30000))
        << program.log.toStdString();

    // Module key 3 (column 0) is function key 3, fk4.
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    module.write(QByteArray::fromHex("5003"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(sim->requests(press).at(0).parameters.value(0), "fk4");

    quitAndForgetPassword(program, home, account);
}

// The account pane of a program without an account asks the auto-provisioning service (started on demand) and
// takes the account from the dictionary an answer names. The service's requests go to a responder on loopback and
// its interface list is given (test-only variables): the multicast itself is tested in a network of its own.
TEST_F(ProgramTest, AccountPaneTakesTheAccountFromTheProvisioningAnswer)
{
    QTcpServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>LoginID</key><string>4711</string><key>ServerName</key><string>pbx.example.test</string>"
                             "</dict></plist>\n";
    QObject::connect(&http, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = http.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, plist] {
                if (!socket->peek(4096).contains("\r\n\r\n"))
                    return;
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(plist.size()) +
                              "\r\nConnection: close\r\n\r\n" + plist);
                socket->disconnectFromHost();
            });
        }
    });
    QUdpSocket responder;
    ASSERT_TRUE(responder.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QList<QByteArray> requests;
    QObject::connect(&responder, &QUdpSocket::readyRead, [&] {
        while (responder.hasPendingDatagrams()) {
            QByteArray datagram(int(responder.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress sender;
            quint16 port = 0;
            datagram.truncate(int(responder.readDatagram(datagram.data(), datagram.size(), &sender, &port)));
            requests.append(datagram);
            responder.writeDatagram("SIP/2.0 200 OK\r\nContent-Length: 40\r\n\r\nhttp://127.0.0.1:" +
                                        QByteArray::number(http.serverPort()) + "/tolvanex.plist\r\n",
                                    sender, port);
        }
    });

    QTemporaryDir dir;
    QTemporaryDir runtime;
    const QString home = makeHome(dir);
    quietLaunch(home); // no account
    Program program(home, {},
                    {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()},
                     {QStringLiteral("TOLVANEX_PROVSCOUT_TARGET"), QStringLiteral("127.0.0.1:%1").arg(responder.localPort())},
                     {QStringLiteral("TOLVANEX_PROVSCOUT_INTERFACES"), QStringLiteral("eth0,192.0.2.10,00:1c:42:0a:0b:0c")}});
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane Account.")) << program.log.toStdString();
    const auto provisioned = [&] {
        const Settings settings = programSettings(home);
        return settings.stringForKey(SettingsKeys::UserName) == QLatin1String("4711") &&
               settings.stringForKey(SettingsKeys::ServerName) == QLatin1String("pbx.example.test");
    };
    ASSERT_TRUE(TestSupport::waitUntil(provisioned, 30000)) << program.log.toStdString();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().contains("User-Agent: Tolvanex BQC (Linux) v1.0\r\n")) << requests.first().constData();
    EXPECT_TRUE(requests.first().contains("192.0.2.10:"));
    EXPECT_TRUE(requests.first().contains("01C42ABC"));
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0);
}

// The peripherals the program drives at launch: a busylight (a folder standing in for the HID devices) shows the
// user's state from the server's events and goes off at quit; the headset hook service, started on demand, takes the
// headset named like the softphone's output device (a synthetic hidraw tree), lights its ring lamp while the
// softphone rings, and its hook button answers the call.
TEST_F(ProgramTest, BusylightShowsTheUserStateAndTheHeadsetHookButtonAnswersTheSoftphonesCall)
{
    SoftphoneRegistrar sip;
    ASSERT_TRUE(sip.start());
    sip.serve(sim.get());
    const QString home = makeHome(sip.dir, {sip.registrar.certificatePath()});
    const QString account = loginAtLaunch(home, true);
    ASSERT_FALSE(account.isEmpty());

    QMap<QString, QString> environment = sip.programEnvironment();
    HidFixtures::Tree hid;
    const QString speaker =
        QStringLiteral("File: ") +
        QDir(environment.value(QStringLiteral("TOLVANEX_SOUND_FILES"))).filePath(QStringLiteral("speaker.wav"));
    const int headset = hid.add(QStringLiteral("hidraw4"), speaker, HidFixtures::headsetDescriptor());
    ASSERT_GE(headset, 0);
    {
        // The softphone plays to the file speaker, the headset's name.
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("UseDefaultOutputDevice"), false);
        settings.setValue(QStringLiteral("OutputDevices"), QStringList{speaker});
        settings.sync();
    }
    QTemporaryDir devices;
    const QString light = devices.filePath(QStringLiteral("27bb-3bca"));
    ASSERT_TRUE(QFile(light).open(QIODevice::WriteOnly));
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("TOLVANEX_HIDRAW_SYSFS"), hid.sysfs());
    environment.insert(QStringLiteral("TOLVANEX_HIDRAW_DEV"), hid.dev());
    environment.insert(QStringLiteral("TOLVANEX_BUSYLIGHT_FOLDER"), devices.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    // The light's reports so far: report id 0, then 64 bytes each.
    const auto reports = [&] {
        QFile file(light);
        QList<QByteArray> list;
        if (file.open(QIODevice::ReadOnly))
            for (QByteArray all = file.readAll(); all.size() >= 65; all.remove(0, 65))
                list.append(all.mid(1, 64));
        return list;
    };
    const auto colour = [](const QByteArray &report) { return report.mid(2, 3).toHex(); };
    QByteArray lamps;
    const auto lampsEndWith = [&](const QByteArray &hex) {
        return TestSupport::waitUntil(
            [&] {
                lamps += hid.readWritten(headset).toHex();
                return lamps.endsWith(hex);
            },
            30000);
    };

    Program program(home, {}, environment);
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    // At launch: the light shows the user's state (off), and the service chose the headset and reset its lamps.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !reports().isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(colour(reports().last()), QByteArray("000000"));
    ASSERT_TRUE(lampsEndWith("02000200")) << lamps.constData() << program.log.toStdString();

    QVariantMap state = sim->model().userState;
    state.insert(YXPUserStateKeyTelephonyState, YXPTelephonyStateRinging);
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !reports().isEmpty() && colour(reports().last()) == "f59b00"; }))
        << program.log.toStdString();

    // A call for the softphone: ringing lights the ring lamp; the hook button answers it (off-hook lamp, ring off).
    sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + sip.softphone});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000));
    ASSERT_TRUE(lampsEndWith("0202")) << lamps.constData() << program.log.toStdString();
    ASSERT_TRUE(hid.writeInput(headset, QByteArray::fromHex("0101")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("StreamsRunning"); }, 30000))
        << sip.farEnd->lastCallState().toStdString() << program.log.toStdString();
    EXPECT_TRUE(lampsEndWith("0201")) << lamps.constData() << program.log.toStdString();

    // Quitting turns the light off.
    quitAndForgetPassword(program, home, account);
    EXPECT_EQ(colour(reports().last()), QByteArray("000000"));
}

// A conference about to begin, edited in the conferences window: a server user from the users source joins as a
// participant, Save stores it on the server, and Start asks the server to begin it (no phone named).
TEST_F(ProgramTest, ConferenceGetsAServerUserAsParticipantAndIsStarted)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    // Two minutes ahead: upcoming, and inside the five minutes in which it may be started.
    ASSERT_NO_FATAL_FAILURE(serveConferences(desk, rest, *sim, "ONCE", 120000, "sam@example.com"));
    PbxRestModel &model = *rest.model();
    constexpr qint64 AnnaID = 4711; // the sample's first user account
    nlohmann::json anna = model.data["users"][0];
    anna["id"] = AnnaID;
    anna["login"] = "aberger";
    anna["email"] = "anna@example.com";
    model.data["users"].push_back(anna);
    model.data["phoneNumbers"].push_back({{"id", 601}, {"number", "201"}, {"type", "INTERNAL"}});
    model.data["phoneNumberAssignments"][std::to_string(AnnaID)] = {
        {{"accountId", AnnaID}, {"phoneNumberId", 601}, {"serviceId", 1}}};

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    QRect window;
    ASSERT_NO_FATAL_FAILURE(waitForConferencesWindow(desk, program, window));
    const auto click = [&](QPoint at, int times = 1) {
        for (int i = 0; i < times; ++i) {
            desk.input->press(at, 1);
            desk.input->release(1);
        }
    };
    // The conference is the table's first row, below the title bar, the filter and the table's header.
    const QPoint firstRow(window.x() + 60, window.y() + 110);
    click(firstRow, 2);
    ASSERT_TRUE(program.waitForLog("The conference editor opened.")) << program.log.toStdString();
    QList<QRect> editor;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (editor = desk.xvfb.shownWindows(QStringLiteral("Edit Conference"))).size() == 1;
    })) << program.log.toStdString();

    // "+" under the participants opens the sources; the users list shows the server users not yet taking part,
    // Anna first; a double click adds her.
    click(QPoint(editor.first().x() + 37, editor.first().bottom() - 66));
    QList<QRect> sources;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (sources = desk.xvfb.shownWindows(QStringLiteral("Add Participants"))).size() == 1;
    })) << program.log.toStdString();
    bool added = false;
    for (int attempt = 0; attempt < 5 && !added; ++attempt) {
        click(QPoint(sources.first().x() + 100, sources.first().y() + 95), 2);
        added =
            TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Add Participants")).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(added) << program.log.toStdString();

    // Save sends the conference with both participants.
    const auto stored = [&](const QString &method, const QString &path) {
        for (const PbxRestServer::Request &request : rest.server()->requests())
            if (request.method == method && request.path.endsWith(path))
                return std::optional<PbxRestServer::Request>(request);
        return std::optional<PbxRestServer::Request>();
    };
    // Save, once the new participant's numbers and address have come (the sheet is still busy until then).
    const int saved = int(program.log.size());
    std::optional<PbxRestServer::Request> put;
    for (int attempt = 0; attempt < 3 && !put; ++attempt) {
        click(QPoint(editor.first().right() - 52, editor.first().bottom() - 24));
        TestSupport::waitUntil([&] { return bool(put = stored("PUT", "/users/7/managedConferences/1")); }, 5000);
    }
    ASSERT_TRUE(put) << program.log.toStdString();
    const nlohmann::json sent = nlohmann::json::parse(put->body.toStdString(), nullptr, false);
    ASSERT_TRUE(sent.contains("participants")) << put->body.toStdString();
    ASSERT_EQ(sent["participants"].size(), 2u) << put->body.toStdString();
    EXPECT_EQ(sent["participants"][1]["userId"], AnnaID);
    EXPECT_EQ(sent["participants"][1]["displayName"], "Berger, Anna (201)");
    EXPECT_EQ(sent["participants"][1]["phoneNumber"], "201");
    EXPECT_EQ(sent["participants"][1]["eMailAddress"], "anna@example.com");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Edit Conference")).isEmpty(); }))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return program.log.indexOf("The conferences window lists 1 conferences.", saved) > 0; }))
        << program.log.toStdString();

    // The row chosen, Start (the fifth button of the bottom row) asks the server to begin it without a phone.
    std::optional<PbxRestServer::Request> start;
    for (int attempt = 0; attempt < 3 && !start; ++attempt) {
        click(firstRow);
        click(QPoint(window.x() + 443, window.bottom() - 21));
        TestSupport::waitUntil([&] { return bool(start = stored("PUT", "/users/7/managedConferences/1/start")); }, 5000);
    }
    ASSERT_TRUE(start) << program.log.toStdString();
    EXPECT_FALSE(start->target.contains(QLatin1String("phoneName"))) << start->target.toStdString();
    EXPECT_TRUE(stored("DELETE", "/users/7/managedConferences/1") == std::nullopt);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The bar's dial field suggests contacts of the user's own address book (a vCard folder) and of the server's (the
// simulator's over HTTPS) while the user types a name: Down chooses one, Return puts its number into the field and
// the next Return dials it on the server.
TEST_F(ProgramTest, DialFieldSuggestsContactsOfBothAddressBooksAndDialsTheChosenNumber)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    const QString folder = desk.home + QStringLiteral("/data/contacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile card(folder + QStringLiteral("/vera.vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vera\r\nN:Anders;Vera;;;\r\nTEL;TYPE=work:030 1234567\r\nEND:VCARD\r\n");
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Opened the quick access bar window.")) << program.log.toStdString();
    const QString title = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
        << program.log.toStdString();

    // "an": no key's name, Vera Anders of the vCard folder and the server's Anna, Anton and Bernd (family name first). The list
    // is complete once both address books answered (each batch is logged with the whole list).
    const QRect window = shown.first();
    const auto suggestedList = [&](int from) -> QStringList {
        const int at = program.log.lastIndexOf("Suggested contacts: ");
        if (at < from)
            return {};
        const int end = program.log.indexOf('\n', at);
        QString line = QString::fromUtf8(program.log.mid(at + 20, end - at - 20)).trimmed();
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        return line.split(QStringLiteral(" | "));
    };
    const auto both = [&](const QStringList &rows) {
        return rows.filter(QStringLiteral("Vera Anders")).size() == 1 && rows.filter(QStringLiteral("Weber Anton")).size() == 1;
    };
    QStringList rows;
    for (const int top : {0, TVXThemeWindow::TitlebarHeight, TVXThemeWindow::TitlebarHeight + 2}) {
        const int mark = int(program.log.size());
        input.press(QPoint(std::max(window.x(), 0) + 300, window.y() + top + 33), 1);
        input.release(1);
        input.tapKey(XK_a);
        input.tapKey(XK_n);
        if (TestSupport::waitUntil([&] { return both(rows = suggestedList(mark)); }, 5000))
            break;
    }
    ASSERT_TRUE(both(rows)) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("The dial field offers")) << program.log.toStdString();
    const int vera = int(std::find_if(rows.begin(), rows.end(),
                                      [](const QString &row) { return row.startsWith(QLatin1String("Vera Anders <")); }) -
                         rows.begin());
    ASSERT_LT(vera, rows.size()) << rows.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i <= vera; ++i)
        input.tapKey(XK_Down);
    input.tapKey(XK_Return); // Vera's number into the field
    input.tapKey(XK_Return); // and called
    const QString placeCall = QStringLiteral("yxp.v30.requests.call.placeCallWithPhone");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(placeCall).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(sim->requests(placeCall).at(0).parameters.value(0).toString().endsWith(QLatin1String("301234567")))
        << sim->requests(placeCall).at(0).parameters.value(0).toString().toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The Chat pane of the preferences in the real program: a received message plays the bundled default sound; the
// sound chosen in the pane with the keyboard (a file of the user's own sound folder) is the one the next plays.
TEST_F(ProgramTest, ChatPreferencesSoundChosenInThePaneIsPlayedForTheNextMessage)
{
    LoggedInDesk desk;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    const QString dataHome = home + QStringLiteral("/share");
    {
        // A mono 8 kHz 16-bit WAV of 0.1 s in the user's sound folder: the last item of the sound menu.
        QDir().mkpath(dataHome + QStringLiteral("/sounds"));
        QFile file(dataHome + QStringLiteral("/sounds/Bell.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        QByteArray wav("RIFF\0\0\0\0WAVEfmt ", 16);
        wav += le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
        wav += QByteArray("data", 4) + le32(1600) + QByteArray(1600, '\0');
        wav.replace(4, 4, le32(quint32(wav.size() - 8)));
        file.write(wav);
        Settings settings = programSettings(home);
        settings.setValue(TVXThemeWindow::frameSettingsKey(QString::fromLatin1(PreferencesWindowController::FrameAutosaveName)),
                          QStringLiteral("100 0 700 420"));
        settings.sync();
    }
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("2003"), QStringLiteral("secret-2003")}));
    Program program(home, {}, onDisplay(desk.xvfb, {{QStringLiteral("XDG_DATA_HOME"), dataHome}}));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    QXmppClient colleague;
    colleague.connectToServer(
        ProsodyEnvironment::clientConfiguration(QStringLiteral("2003"), QStringLiteral("secret-2003"), QStringLiteral("desk")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.isConnected(); }, 20000));
    const auto say = [&](const QString &body) {
        QXmppMessage message(QString(), QStringLiteral("2001@localhost/Tolvanex BQC Client ") + QSysInfo::machineHostName(),
                             body);
        message.setType(QXmppMessage::Chat);
        colleague.sendPacket(message);
    };
    say(QStringLiteral("first"));
    ASSERT_TRUE(program.waitForLog("Chat message sound \"Glass\" played.")) << program.log.toStdString();

    // The tray menu's Preferences item, reached with the arrow keys from the menu's bottom.
    TrayStandIn &tray = *desk.input;
    int mark = program.log.size();
    for (int click = 0; click < 20 && program.log.indexOf("Status menu shown.", mark) < 0; ++click) {
        tray.press(tray.center(), 3);
        tray.release(3);
        TestSupport::waitUntil([&] { return program.log.indexOf("Status menu shown.", mark) >= 0; }, 1000);
    }
    ASSERT_GE(program.log.indexOf("Status menu shown.", mark), 0) << program.log.toStdString();
    const QByteArray highlighted("highlighted.");
    bool onPreferences = false;
    for (int step = 0; step < 16 && !onPreferences; ++step) {
        const int before = program.log.count(highlighted);
        tray.tapKey(XK_Up);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(highlighted) > before; }))
            << program.log.toStdString();
        const int last = program.log.lastIndexOf(highlighted);
        const int line = program.log.lastIndexOf('\n', last) + 1;
        onPreferences = program.log.mid(line, last - line).contains("item openPreferences");
    }
    ASSERT_TRUE(onPreferences) << program.log.toStdString();
    mark = program.log.size();
    tray.tapKey(XK_Return);
    ASSERT_TRUE(program.waitForLog("Status menu item openPreferences chosen.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane")) << program.log.toStdString();

    // The Chat tab, found along the tab row at the window's top.
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = desk.xvfb.shownWindows(QStringLiteral("General"))).size() == 1; }))
        << program.log.toStdString();
    const QRect window = shown.first();
    QStringList trail;
    for (int x = window.left() + 10; x < window.right() && !program.logContains("Chat preferences shown."); x += 15) {
        // Below the window's own title bar, in the middle of the tab row.
        const QPoint tab(x, window.top() + TVXThemeWindow::TitlebarHeight + 21);
        tray.moveTo(tab);
        tray.press(tab, 1);
        tray.release(1);
        TestSupport::waitUntil([&] { return program.logContains("Chat preferences shown."); }, 700);
        for (const char *title : {"General", "Account", "Chat", "SoftPhone", "Browser", "About"})
            if (!desk.xvfb.shownWindows(QString::fromLatin1(title)).isEmpty())
                trail.append(QStringLiteral("%1:%2").arg(x).arg(QLatin1String(title)));
    }
    ASSERT_TRUE(program.logContains("Chat preferences shown."))
        << trail.join(QLatin1Char(' ')).toStdString() << " window " << window.x() << "," << window.y() << " "
        << window.width() << "x" << window.height() << program.log.right(3000).toStdString();

    // The sound menu has the keyboard: its last item is the user's Bell.
    tray.tapKey(XK_End);
    ASSERT_TRUE(program.waitForLog("Chat message sound set to \"Bell\".")) << program.log.toStdString();
    say(QStringLiteral("second"));
    ASSERT_TRUE(program.waitForLog("Chat message sound \"Bell\" played.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}
