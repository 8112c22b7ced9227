// Runs the real program: single instance over the session bus, and a login at launch against the loopback
// server and the simulator.
#include "ClientAppDelegate.h"
#include "ConnectionManager.h"
#include "ConnectionTestFixture.h"
#include "DesktopSession.h"
#include "Keychain.h"
#include "ProsodyEnvironment.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftwareUpdater.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

namespace {

// One Tolvanex process with its own home; its log (debug level, standard error) is collected.
class Program {
public:
    explicit Program(const QString &home, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANEX_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
        env.insert(QStringLiteral("TOLVANEX_CA_CERTIFICATES"), home + QStringLiteral("/ca.pem"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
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

QString makeHome(const QTemporaryDir &dir)
{
    QFile pem(dir.filePath(QStringLiteral("ca.pem")));
    if (pem.open(QIODevice::WriteOnly))
        for (const QSslCertificate &certificate : ProsodyEnvironment::server().certificates())
            pem.write(certificate.toPem());
    return dir.path();
}

Settings programSettings(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/config"));
    return Settings(home + QStringLiteral("/config/tolvanex.conf"));
}

// No splash screen and no first-launch question.
void quietLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::SplashScreen, false);
    settings.setValue(SettingsKeys::AutoStart, false);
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

TEST_F(ProgramTest, LogsInAtLaunchAndLogsOutBeforeQuitting)
{
    QTemporaryDir dir;
    const QString home = makeHome(dir);
    const QString server = QString::fromLatin1(ProsodyServer::Domain);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QString::fromLatin1(User));
        settings.setValue(SettingsKeys::ServerName, server);
        settings.setValue(SettingsKeys::ServerPort, ProsodyEnvironment::server().ports().c2s);
        settings.setValue(SettingsKeys::SavePassword, true);
        settings.setValue(SettingsKeys::AutoLogin, true);
        settings.sync();
    }
    quietLaunch(home);
    const QString account = QString::fromLatin1(User) + QLatin1Char('@') + server;
    ASSERT_EQ(Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), account, QString::fromLatin1(Password)),
              Keychain::Status::Ok);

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
    Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), account);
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
