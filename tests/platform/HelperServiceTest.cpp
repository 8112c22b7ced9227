// The helper-service link against a real service executable (tolvanex-test-echo) started on demand: calls and
// replies, callbacks, one instance for two clients, interruption when the service is killed and the reconnect on the
// next send, the service quitting when its last client goes or none comes, failed() without an executable.
#include "HelperService.h"
#include "LocalMessageChannel.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

const QString Executable = QStringLiteral("tolvanex-test-echo");

// Whether process pid is still running (a zombie left for init to reap counts as gone).
bool running(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

class HelperServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        static int serial = 0;
        serviceName = QStringLiteral("com.tolvanex.TestEcho.%1.%2").arg(::getpid()).arg(++serial);
        qputenv("TOLVANEX_TEST_ECHO_SERVICE", serviceName.toUtf8());
    }
    void TearDown() override
    {
        for (qint64 pid : std::as_const(pids))
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qunsetenv("TOLVANEX_TEST_ECHO_SERVICE");
        qunsetenv("TOLVANEX_TEST_ECHO_IDLE_MS");
    }

    // The service's process id through a call; 0 when the call got an empty answer.
    qint64 servicePid(HelperServiceConnection &connection)
    {
        std::optional<QVariantMap> reply;
        connection.call(QStringLiteral("pid"), {}, [&](const QVariantMap &r) { reply = r; });
        if (!TestSupport::waitUntil([&] { return reply.has_value(); }))
            return -1;
        const qint64 pid = reply->value(QStringLiteral("pid")).toLongLong();
        if (pid > 0)
            pids.append(pid);
        return pid;
    }

    QTemporaryDir runtime;
    QString serviceName;
    QList<qint64> pids;

private:
    QByteArray m_oldRuntime;
};

} // namespace

TEST_F(HelperServiceTest, StartsTheServiceOnDemandAndAnswersCalls)
{
    ASSERT_FALSE(HelperServiceConnection::executablePath(Executable).isEmpty());
    HelperServiceConnection connection(serviceName, Executable);
    int connects = 0;
    QStringList callbacks;
    QObject::connect(&connection, &HelperServiceConnection::connected, [&] { ++connects; });
    QObject::connect(&connection, &HelperServiceConnection::messageReceived,
                     [&](const QString &op, const QVariantMap &) { callbacks.append(op); });

    // Sent before any service runs: queued, the service started, then delivered in order.
    connection.send(QStringLiteral("notify"));
    std::optional<QVariantMap> reply;
    connection.call(QStringLiteral("echo"), {{QStringLiteral("text"), QStringLiteral("hello")}, {QStringLiteral("n"), 7}},
                    [&](const QVariantMap &r) { reply = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reply.has_value() && callbacks.size() == 1; }));
    EXPECT_EQ(reply->value(QStringLiteral("op")).toString(), QStringLiteral("reply"));
    EXPECT_EQ(reply->value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(reply->value(QStringLiteral("n")).toInt(), 7);
    EXPECT_EQ(callbacks, QStringList{QStringLiteral("ping")});
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_GT(servicePid(connection), 0);

    // Many calls in flight come back each to its own handler.
    QMap<int, int> answers;
    for (int i = 0; i < 50; ++i)
        connection.call(QStringLiteral("echo"), {{QStringLiteral("i"), i}},
                        [&answers, i](const QVariantMap &r) { answers.insert(i, r.value(QStringLiteral("i")).toInt()); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answers.size() == 50; }));
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        EXPECT_EQ(it.key(), it.value());
}

TEST_F(HelperServiceTest, TwoClientsStartingTogetherShareOneInstance)
{
    HelperServiceConnection first(serviceName, Executable);
    HelperServiceConnection second(serviceName, Executable);
    std::optional<QVariantMap> a, b;
    first.call(QStringLiteral("pid"), {}, [&](const QVariantMap &r) { a = r; });
    second.call(QStringLiteral("pid"), {}, [&](const QVariantMap &r) { b = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a && b; }));
    const qint64 pid = a->value(QStringLiteral("pid")).toLongLong();
    pids.append(pid);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(b->value(QStringLiteral("pid")).toLongLong(), pid);

    // The service stays while one client is left, and quits when the last one goes.
    first.invalidate();
    std::optional<QVariantMap> echo;
    second.call(QStringLiteral("echo"), {}, [&](const QVariantMap &r) { echo = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return echo.has_value(); }));
    EXPECT_EQ(echo->value(QStringLiteral("op")).toString(), QStringLiteral("reply"));
    EXPECT_TRUE(running(pid));
    second.invalidate();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !running(pid); }));
}

TEST_F(HelperServiceTest, AKilledServiceInterruptsAndTheNextSendStartsItAgain)
{
    HelperServiceConnection connection(serviceName, Executable);
    int interruptions = 0, connects = 0;
    QObject::connect(&connection, &HelperServiceConnection::interrupted, [&] { ++interruptions; });
    QObject::connect(&connection, &HelperServiceConnection::connected, [&] { ++connects; });
    const qint64 pid = servicePid(connection);
    ASSERT_GT(pid, 0);

    // A call the service never answers gets an empty answer when the service dies.
    std::optional<QVariantMap> held;
    connection.call(QStringLiteral("hold"), {}, [&](const QVariantMap &r) { held = r; });
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return interruptions == 1 && held.has_value(); }));
    // Until the process is gone its socket may still take a connection into its backlog.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !running(pid); }));
    EXPECT_TRUE(held->isEmpty());
    EXPECT_FALSE(connection.isConnected());
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(interruptions, 1); // once per link

    // The next send starts a new instance.
    const qint64 again = servicePid(connection);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, pid);
    EXPECT_EQ(connects, 2);

    // The service ending by itself interrupts too; resume() reconnects without a message.
    connection.send(QStringLiteral("exit"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return interruptions == 2 && !running(again); }));
    connection.resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return connects == 3; }));
    EXPECT_GT(servicePid(connection), 0);
}

TEST_F(HelperServiceTest, ServiceWithoutClientsQuits)
{
    // Started but never reached within its idle time: it quits by itself.
    qputenv("TOLVANEX_TEST_ECHO_IDLE_MS", "200");
    const QString program = HelperServiceConnection::executablePath(Executable);
    ASSERT_FALSE(program.isEmpty());
    QProcess process;
    process.start(program, QStringList());
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0);

    // A second instance while one runs exits at once and leaves the first one serving.
    qunsetenv("TOLVANEX_TEST_ECHO_IDLE_MS");
    HelperServiceConnection connection(serviceName, Executable);
    const qint64 pid = servicePid(connection);
    ASSERT_GT(pid, 0);
    QProcess second;
    second.start(program, QStringList());
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(servicePid(connection), pid);
}

TEST_F(HelperServiceTest, FailsWhenTheServiceCannotBeStartedOrReached)
{
    QTemporaryDir empty;
    const QByteArray old = qgetenv(HelperServiceConnection::ServicesDirVariable);
    qputenv(HelperServiceConnection::ServicesDirVariable, empty.path().toUtf8());
    {
        EXPECT_TRUE(HelperServiceConnection::executablePath(Executable).isEmpty());
        HelperServiceConnection connection(serviceName, Executable);
        int failures = 0;
        QObject::connect(&connection, &HelperServiceConnection::failed, [&] { ++failures; });
        std::optional<QVariantMap> reply;
        connection.call(QStringLiteral("echo"), {}, [&](const QVariantMap &r) { reply = r; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return failures == 1 && reply.has_value(); }));
        EXPECT_TRUE(reply->isEmpty());
        EXPECT_FALSE(connection.isConnected());
    }
    qputenv(HelperServiceConnection::ServicesDirVariable, old);
    if (old.isEmpty())
        qunsetenv(HelperServiceConnection::ServicesDirVariable);

    // No private runtime folder: nowhere to meet a service.
    qputenv("XDG_RUNTIME_DIR", "");
    HelperServiceConnection connection(serviceName, Executable);
    int failures = 0;
    QObject::connect(&connection, &HelperServiceConnection::failed, [&] { ++failures; });
    connection.resume();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return failures == 1; }));

    // Invalidated: calls are answered empty and nothing starts.
    connection.invalidate();
    std::optional<QVariantMap> reply;
    connection.call(QStringLiteral("echo"), {}, [&](const QVariantMap &r) { reply = r; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isEmpty());
    EXPECT_EQ(failures, 1);
}

namespace {

QStringList *capturedWarnings = nullptr;

void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && capturedWarnings)
        capturedWarnings->append(message);
}

} // namespace

// Why a service cannot be reached is said when it is new: once for every send that meets it again (by this link or a
// new one), again when the reason changes or after the service was reached.
TEST_F(HelperServiceTest, AFailureIsSaidOnceUntilItChanges)
{
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const auto said = [&](const char *why) {
        return int(std::count_if(warnings.begin(), warnings.end(), [&](const QString &line) {
            return line.startsWith(QStringLiteral("Helper service %1 cannot be reached: %2").arg(serviceName, why));
        }));
    };
    const auto failOnce = [&](HelperServiceConnection &connection, int &failures) {
        const int before = failures;
        connection.send(QStringLiteral("echo"));
        return TestSupport::waitUntil([&] { return failures == before + 1; });
    };
    const QByteArray runtimePath = qgetenv("XDG_RUNTIME_DIR");

    qputenv("XDG_RUNTIME_DIR", "");
    int failures = 0;
    {
        HelperServiceConnection connection(serviceName, Executable);
        QObject::connect(&connection, &HelperServiceConnection::failed, [&] { ++failures; });
        for (int use = 0; use < 3; ++use)
            ASSERT_TRUE(failOnce(connection, failures));
    }
    HelperServiceConnection another(serviceName, Executable); // as a use that makes its own link
    QObject::connect(&another, &HelperServiceConnection::failed, [&] { ++failures; });
    ASSERT_TRUE(failOnce(another, failures));
    EXPECT_EQ(said("no private runtime folder"), 1) << warnings.join('\n').toStdString();

    // Another reason is said.
    qputenv("XDG_RUNTIME_DIR", runtimePath);
    QTemporaryDir empty;
    qputenv(HelperServiceConnection::ServicesDirVariable, empty.path().toUtf8());
    ASSERT_TRUE(failOnce(another, failures));
    ASSERT_TRUE(failOnce(another, failures));
    EXPECT_EQ(said("no executable"), 1) << warnings.join('\n').toStdString();
    qunsetenv(HelperServiceConnection::ServicesDirVariable);

    // Reached in between: the old reason is new again.
    HelperServiceConnection reached(serviceName, Executable);
    EXPECT_GT(servicePid(reached), 0);
    qputenv("XDG_RUNTIME_DIR", "");
    ASSERT_TRUE(failOnce(another, failures));
    EXPECT_EQ(said("no private runtime folder"), 2) << warnings.join('\n').toStdString();
    EXPECT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();

    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
}
