// Runs the real program: single instance over the session bus, and a login at launch against the loopback
// server and the simulator.
#include "ConnectionTestFixture.h"
#include "DesktopSession.h"
#include "Keychain.h"
#include "ProsodyEnvironment.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "StreamLoginRules.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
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
