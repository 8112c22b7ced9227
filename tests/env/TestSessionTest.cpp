// Every test runs in a session of its own: no X display, session bus or runtime folder of whoever runs the suite, a bus
// of its own where it asks for one (with-keyring, with its own keyring, on which nothing installed is started), and a
// display of its own on a number no other run holds. Two runs of the suite side by side, beside a desktop session,
// never meet on any of them.
#include "TestSupport.h"
#include "XvfbServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
// Last: its macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

const QString BusService = QStringLiteral("org.freedesktop.DBus");

QString busId(const QDBusConnection &bus)
{
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(BusService, QStringLiteral("/org/freedesktop/DBus"), BusService, QStringLiteral("GetId")),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first().toString()
                                                                                      : QString();
}

// A desktop session's pieces, as a runner of the suite has them: a session bus, an X display, and a runtime folder
// with the control socket of a keyring daemon.
struct RunnersSession {
    QProcess bus;
    QString busAddress;
    QString busId;
    XvfbServer display;
    QTemporaryDir runtime;
    QLocalServer keyringControl;

    QString controlPath() const { return runtime.filePath(QStringLiteral("keyring/control")); }

    void start()
    {
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + TestSupport::sourceDir() + QStringLiteral("/tests/env/session-bus.conf"),
                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }, 20000));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(busAddress.isEmpty());
        {
            QDBusConnection connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("runner"));
            busId = ::busId(connection);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("runner"));
        ASSERT_FALSE(busId.isEmpty());
        QString error;
        ASSERT_TRUE(display.start({QSize(64, 64)}, &error)) << error.toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(controlPath()).absolutePath()));
        ASSERT_TRUE(keyringControl.listen(controlPath())) << keyringControl.errorString().toStdString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DISPLAY"), display.displayName());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return env;
    }

    // The keyring daemon's control socket is still the one it made, and nothing else came into the runtime folder.
    void expectRuntimeFolderUntouched(ino_t control) const
    {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(controlPath()).constData(), &info), 0) << "the control socket is gone";
        EXPECT_EQ(info.st_ino, control) << "the control socket was replaced";
        QLocalSocket client;
        client.connectToServer(controlPath());
        EXPECT_TRUE(client.waitForConnected(5000));
        const auto entries = [](const QString &folder) {
            return QDir(folder)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .join(' ')
                .toStdString();
        };
        EXPECT_EQ(entries(runtime.path()), "keyring");
        EXPECT_EQ(entries(QFileInfo(controlPath()).absolutePath()), "control");
    }

    ino_t controlInode() const
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(controlPath()).constData(), &info) == 0 ? info.st_ino : 0;
    }
};

// Lines "probe NAME: VALUE" of a run's output, as NAME -> values.
QMultiMap<QString, QString> probeLines(const QByteArray &output)
{
    QMultiMap<QString, QString> values;
    for (const QByteArray &line : output.split('\n')) {
        const int start = line.indexOf("probe ");
        const int colon = start >= 0 ? line.indexOf(": ", start) : -1;
        if (colon > start)
            values.insert(QString::fromUtf8(line.mid(start + 6, colon - start - 6)),
                          QString::fromUtf8(line.mid(colon + 2)).trimmed());
    }
    return values;
}

} // namespace

// Registered as every test is (test_session_probe, and test_session_probe_keyring inside with-keyring), it runs in
// every suite run; TestSession below runs it beside a runner's session, twice at once. A barrier folder (when given)
// holds each probe's display and bus until all of them have theirs, so that they are in use at the same time.
TEST(SessionProbe, ReachesNothingOfTheRunnersSessionAndHasItsOwn)
{
    const bool keyring = qEnvironmentVariableIsSet("TOLVANEX_PROBE_KEYRING");
    Display *display = XOpenDisplay(nullptr);
    EXPECT_EQ(display, nullptr) << "reached the display " << (display ? DisplayString(display) : "");
    if (display)
        XCloseDisplay(display);
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) << qPrintable(qEnvironmentVariable("XDG_RUNTIME_DIR"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    EXPECT_EQ(bus.isConnected(), keyring);
    QString id;
    if (bus.isConnected()) {
        id = busId(bus);
        EXPECT_FALSE(id.isEmpty());
        EXPECT_NE(id.toStdString(), qEnvironmentVariable("TOLVANEX_OUTER_BUS_ID").toStdString()) << "on the runner's bus";
        EXPECT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
        EXPECT_EQ(bus.interface()->activatableServiceNames().value().join(' ').toStdString(), BusService.toStdString());
    }

    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(64, 64)}, &error)) << error.toStdString();
    EXPECT_NE(xvfb.displayName().toStdString(), qEnvironmentVariable("TOLVANEX_OUTER_DISPLAY").toStdString());
    std::printf("probe display: %s\n", qPrintable(xvfb.displayName()));
    if (!id.isEmpty())
        std::printf("probe bus: %s\n", qPrintable(id));
    std::fflush(stdout);

    const QString barrier = qEnvironmentVariable("TOLVANEX_PROBE_BARRIER");
    if (barrier.isEmpty())
        return;
    QFile mine(QDir(barrier).filePath(QString::number(QCoreApplication::applicationPid())));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    const int probes = qEnvironmentVariableIntValue("TOLVANEX_PROBE_COUNT");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QDir(barrier).entryList(QDir::Files).size() >= probes; }, 120000));
}

// Two copies of the suite at once, each run beside a runner's desktop session (its bus, display and a keyring
// daemon's control socket in its runtime folder): every probe reaches none of them, and each has a display and a bus
// no other probe has, all in use at the same time.
TEST(TestSession, TwoRunsAtOnceBesideARunnersSessionNeverMeet)
{
    RunnersSession runner;
    ASSERT_NO_FATAL_FAILURE(runner.start());
    const ino_t control = runner.controlInode();

    QTemporaryDir barrier;
    const QString build = qEnvironmentVariable("TOLVANEX_BUILD_DIR");
    ASSERT_FALSE(build.isEmpty());
    struct Run {
        QTemporaryDir dir; // its own CTest folder, whose tests are this folder's probes
        QProcess ctest;
    };
    Run runs[2];
    for (Run &run : runs) {
        QFile tests(run.dir.filePath(QStringLiteral("CTestTestfile.cmake")));
        ASSERT_TRUE(tests.open(QIODevice::WriteOnly));
        tests.write("subdirs(\"" + QFile::encodeName(build) + "/tests/env\")\n");
        tests.close();
        QProcessEnvironment env = runner.environment();
        env.insert(QStringLiteral("TOLVANEX_OUTER_BUS_ID"), runner.busId);
        env.insert(QStringLiteral("TOLVANEX_OUTER_DISPLAY"), runner.display.displayName());
        env.insert(QStringLiteral("TOLVANEX_PROBE_BARRIER"), barrier.path());
        env.insert(QStringLiteral("TOLVANEX_PROBE_COUNT"), QStringLiteral("4"));
        run.ctest.setProcessEnvironment(env);
        run.ctest.setProcessChannelMode(QProcess::MergedChannels);
        run.ctest.start(QStringLiteral("ctest"),
                        {QStringLiteral("--test-dir"), run.dir.path(), QStringLiteral("-R"),
                         QStringLiteral("^test_session_probe"), QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-V")});
    }
    QMultiMap<QString, QString> seen;
    for (Run &run : runs) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return run.ctest.state() == QProcess::NotRunning; }, 240000));
        const QByteArray output = run.ctest.readAll();
        EXPECT_EQ(run.ctest.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("0 tests failed out of 2")) << output.toStdString();
        seen += probeLines(output);
    }
    const QStringList displays = seen.values(QStringLiteral("display"));
    const QStringList buses = seen.values(QStringLiteral("bus"));
    EXPECT_EQ(displays.size(), 4);
    EXPECT_EQ(QSet<QString>(displays.begin(), displays.end()).size(), displays.size()) << displays.join(' ').toStdString();
    EXPECT_EQ(buses.size(), 2);
    EXPECT_EQ(QSet<QString>(buses.begin(), buses.end()).size(), buses.size()) << buses.join(' ').toStdString();
    EXPECT_FALSE(displays.contains(runner.display.displayName()));
    runner.expectRuntimeFolderUntouched(control);
}

// with-keyring (the demo's private session, the screenshots, the benchmarks) keeps its keyring daemon's control socket
// in a folder of its own: the session's keyring daemon keeps its own, and the runtime folder gets nothing.
TEST(TestSession, WithKeyringLeavesTheSessionsKeyringDaemonAlone)
{
    RunnersSession runner;
    ASSERT_NO_FATAL_FAILURE(runner.start());
    const ino_t control = runner.controlInode();
    QProcess run;
    run.setProcessEnvironment(runner.environment());
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(TestSupport::sourceDir() + QStringLiteral("/tests/env/with-keyring"),
              {QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("boolean true")) << output.toStdString();
    runner.expectRuntimeFolderUntouched(control);
}
