// The local demo (scripts/demo) as a new user starts it on a desktop without a session bus, or with one whose keyring
// does not exist yet: it never waits for a keyring's password dialog, keeps the client on the session's bus, keeps
// every password off the command lines, says which server ended, trusts its own servers, has a colleague in the chat,
// its simulated server answers a dialled number and hears the softphone, and a voicemail plays with or without a sound
// server in the session.
#include "HeldPorts.h"
#include "PulseAudioServer.h"
#include "SecretServiceStandIn.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TrayStandIn.h"
#include "XvfbServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <X11/keysym.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppRosterManager.h>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool portFree(quint16 port, bool udpToo)
{
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress::LocalHost, port))
        return false;
    QUdpSocket udp;
    return !udpToo || udp.bind(QHostAddress(QHostAddress::LocalHost), port);
}

// The lowest port the system hands out by itself (to a connection's own end or a listener on port 0).
int firstAutomaticPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    const int low = range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toInt() : 0;
    return low > 0 ? low : 32768;
}

// A base N whose demo ports (N, N+60, N+61, N+222, N+223, N+443) are free now. They lie below the ports the system
// hands out by itself, which the other servers and every connection of a parallel test take from.
quint16 freePortBase()
{
    const int span = std::max(1, firstAutomaticPort() - 444 - 20000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 base = quint16(20000 + QRandomGenerator::global()->bounded(span));
        if (portFree(base, false) && portFree(base + 60, true) && portFree(base + 61, false) && portFree(base + 222, false) &&
            portFree(base + 223, false) && portFree(base + 443, false))
            return base;
    }
    return 0;
}

// The processes of a session (by session id), as pid and command line.
QMap<qint64, QByteArray> sessionProcesses(qint64 session)
{
    QMap<qint64, QByteArray> processes;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp session ...: comm may hold blanks, so count from its closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 4 || fields.at(3).toLongLong() != session)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            processes.insert(pid, cmdline.readAll().replace('\0', ' '));
    }
    return processes;
}

// Every password the demo made, from the files of its servers.
QStringList demoPasswords(const QString &folder)
{
    QStringList secrets;
    const QRegularExpression patterns[] = {QRegularExpression(QStringLiteral(R"re(\["password"\] = "([^"]+)")re")),
                                           QRegularExpression(QStringLiteral(R"re(\$var\(password\) = "([^"]+)")re"))};
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20)
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression &pattern : patterns) {
            for (auto match = pattern.globalMatch(text); match.hasNext();)
                secrets.append(match.next().captured(1));
        }
    }
    secrets.removeDuplicates();
    return secrets;
}

// The demo's script in a session of its own (its processes are found by it, and stopped with it), with its output
// collected.
struct DemoRun {
    QTemporaryDir dir;
    quint16 base = freePortBase();
    QProcess process;
    QByteArray output;

    QString folder() const { return dir.filePath(QStringLiteral("demo")); }

    void start(QProcessEnvironment env)
    {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("TOLVANEX_HOME"));
        env.insert(QStringLiteral("TOLVANEX_DEMO_DIR"), folder());
        env.insert(QStringLiteral("TOLVANEX_DEMO_PORTS"), QString::number(base));
        env.insert(QStringLiteral("TOLVANEX_SOUND_FILES"), dir.filePath(QStringLiteral("sound")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(QStringLiteral("setsid"),
                      {QStringLiteral("bash"), TestSupport::sourceDir() + QStringLiteral("/scripts/demo"),
                       qEnvironmentVariable("TOLVANEX_BUILD_DIR")});
        ASSERT_TRUE(process.waitForStarted());
    }

    bool waitForOutput(const char *text, int timeoutMs = 120000)
    {
        return TestSupport::waitUntil([&] { return output.contains(text); }, timeoutMs);
    }

    // Whether a line of the output holds every one of parts.
    bool hasLineWith(const QList<QByteArray> &parts) const
    {
        for (int at = output.indexOf(parts.first()); at >= 0; at = output.indexOf(parts.first(), at + 1)) {
            const int begin = output.lastIndexOf('\n', at) + 1;
            const int end = output.indexOf('\n', at);
            const QByteArray line = output.mid(begin, end < 0 ? -1 : end - begin);
            if (std::all_of(parts.begin(), parts.end(), [&](const QByteArray &part) { return line.contains(part); }))
                return true;
        }
        return false;
    }

    // The running process of the session whose command line contains what; 0 when none.
    qint64 find(const char *what) const
    {
        const QMap<qint64, QByteArray> processes = sessionProcesses(process.processId());
        for (auto it = processes.begin(); it != processes.end(); ++it)
            if (it.value().contains(what))
                return it.key();
        return 0;
    }

    void stop()
    {
        const qint64 session = process.processId();
        if (session <= 0)
            return;
        ::kill(pid_t(-session), SIGTERM);
        TestSupport::waitUntil([&] { return sessionProcesses(session).isEmpty(); }, 30000);
        for (const qint64 pid : sessionProcesses(session).keys())
            ::kill(pid_t(pid), SIGKILL);
        process.waitForFinished(10000);
    }

    ~DemoRun() { stop(); }
};

// A variable of a running process's environment.
QByteArray environmentOf(qint64 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    return {};
}

// Whether a TLS handshake with 127.0.0.1:port as "localhost" succeeds trusting only the certificates in caFile.
bool trustedBy(const QString &caFile, quint16 port)
{
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(caFile));
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"));
    return socket.waitForEncrypted(20000) && socket.sslHandshakeErrors().isEmpty();
}

// The loudest sample of a 16-bit WAV file that may still be being written (what follows its header); 0 without one.
int loudestSample(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.readAll();
    int loudest = 0;
    for (qsizetype at = 44; at + 1 < data.size(); at += 2)
        loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(data.constData() + at))));
    return loudest;
}

} // namespace

// The demo's keyring check on a session bus: only an unlocked default keyring is usable, and finding that out asks
// the user nothing (no prompt of the keyring, nor a call that would make one).
TEST(Demo, KeyringCheckAsksNothing)
{
    SecretServiceStandIn keyring;
    QString error;
    ASSERT_TRUE(keyring.start(&error)) << error.toStdString();
    using Default = SecretServiceStandIn::DefaultCollection;
    const struct {
        bool running;
        Default collection;
        int exitCode;
    } table[] = {
        {false, Default::None, 3},
        {true, Default::None, 3},
        {true, Default::Locked, 3},
        {true, Default::Unlocked, 0},
    };
    for (const auto &row : table) {
        ASSERT_TRUE(keyring.setRunning(row.running));
        keyring.defaultCollection = row.collection;
        keyring.clear();
        QProcess check;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
        check.setProcessEnvironment(env);
        check.start(qEnvironmentVariable("TOLVANEX_BUILD_DIR") + QStringLiteral("/loopback/tolvanex-demo-account"),
                    {QStringLiteral("--check-keyring")});
        // The stand-in answers in this event loop.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return check.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(check.exitCode(), row.exitCode) << int(row.collection) << " " << check.readAllStandardError().toStdString();
        EXPECT_EQ(keyring.prompts(), 0) << keyring.calls().join(QLatin1Char(' ')).toStdString();
    }
}

// On a session bus whose keyring does not exist yet (a keyring that would put up its password dialog), the demo asks
// nothing: the client runs on that bus with its password in memory, so a second launch with a tel: link hands the link
// to it; the client trusts the demo's three servers, the colleague is online in the chat, and the dialled number rings
// and is answered by the simulated server.
TEST(Demo, SessionBusWithoutKeyringAsksNothingAndAnswersADialledNumber)
{
    SecretServiceStandIn keyring;
    QString error;
    ASSERT_TRUE(keyring.start(&error)) << error.toStdString();
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start({QSize(800, 600)}, &error)) << error.toStdString();
    TrayStandIn keyboard(xvfb.displayName());
    ASSERT_TRUE(keyboard.start(QRect(0, 576, 24, 24)));

    DemoRun demo;
    ASSERT_NE(demo.base, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
    env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
    ASSERT_NO_FATAL_FAILURE(demo.start(env));

    ASSERT_TRUE(demo.waitForOutput("Connected to localhost as demo@localhost.")) << demo.output.toStdString();
    EXPECT_TRUE(demo.output.contains("No usable keyring in this session: the client holds its password in memory until "
                                     "Disconnect; Connect after that asks for it"))
        << demo.output.toStdString();
    EXPECT_TRUE(demo.output.contains("pbxsim keeps its data in " + demo.folder().toUtf8() + "/pbxsim.json"))
        << demo.output.toStdString();
    EXPECT_FALSE(demo.output.contains("private session bus")) << demo.output.toStdString();
    EXPECT_TRUE(demo.waitForOutput("Robin Miller is online in the chat as robin@localhost", 30000)) << demo.output.toStdString();
    EXPECT_EQ(keyring.prompts(), 0) << keyring.calls().join(QLatin1Char(' ')).toStdString();
    // The password kept for a later login is the user's own to read.
    QFile passwordFile(demo.folder() + QStringLiteral("/demo.password"));
    EXPECT_EQ(passwordFile.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The demo user's roster names the colleague as the simulated server's users do, as a real server's roster does.
    {
        ASSERT_TRUE(passwordFile.open(QIODevice::ReadOnly));
        QXmppConfiguration config;
        config.setHost(QStringLiteral("127.0.0.1"));
        config.setPort(quint16(demo.base + 222));
        config.setDomain(QStringLiteral("localhost"));
        config.setUser(QStringLiteral("demo"));
        config.setPassword(QString::fromUtf8(passwordFile.readAll().trimmed()));
        config.setResource(QStringLiteral("roster-check"));
        config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
        config.setAutoReconnectionEnabled(false);
        config.setCaCertificates(QSslCertificate::fromPath(demo.folder() + QStringLiteral("/ca.pem")));
        passwordFile.close();
        QXmppClient client;
        auto *roster = client.findExtension<QXmppRosterManager>();
        ASSERT_TRUE(roster);
        client.connectToServer(config);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return roster->isRosterReceived(); }, 30000));
        EXPECT_EQ(roster->getRosterEntry(QStringLiteral("robin@localhost")).name(), QStringLiteral("Robin Miller"));
        client.disconnectFromServer();
        TestSupport::waitUntil([&] { return client.state() == QXmppClient::DisconnectedState; }, 10000);
    }

    // As the demo says: Disconnect (the tray menu's first item) forgets the password, Connect asks for it, and the
    // one in demo.password logs in.
    int mark = demo.output.size();
    const auto since = [&](const char *text) { return demo.output.indexOf(text, mark) > 0; };
    ASSERT_TRUE(keyboard.chooseFirstMenuItem([&] { return since("Status menu shown."); })) << demo.output.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return since("TVXConnectionStateNone"); }, 60000))
        << demo.output.mid(mark).toStdString();
    mark = demo.output.size();
    ASSERT_TRUE(keyboard.chooseFirstMenuItem([&] { return since("Status menu shown."); })) << demo.output.toStdString();
    // The prompt takes the keyboard once it is shown; nothing has answered it meanwhile (the Return that chose Connect
    // is the menu's).
    QList<QRect> prompt;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return (prompt = xvfb.shownWindows(QStringLiteral("Log In"))).size() == 1 &&
                   xvfb.focusedWindowTitle() == QLatin1String("Log In");
        },
        30000))
        << demo.output.mid(mark).toStdString();
    EXPECT_FALSE(since("TVXConnectionStateConnecting")) << "logged in without the password";
    ASSERT_TRUE(passwordFile.open(QIODevice::ReadOnly));
    const QByteArray password = passwordFile.readAll().trimmed();
    ASSERT_FALSE(password.isEmpty());
    keyboard.moveTo(prompt.first().center());
    for (const char c : password) {
        if (c >= 'A' && c <= 'Z')
            keyboard.tapKey(XK_Shift_L, static_cast<unsigned long>(c));
        else
            keyboard.tapKey(static_cast<unsigned long>(c));
    }
    keyboard.tapKey(XK_Return);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return since("TVXConnectionStateConnected"); }, 60000))
        << demo.output.mid(mark).toStdString();

    // The three servers' certificates are the ones the client trusts.
    const QString ca = demo.folder() + QStringLiteral("/ca.pem");
    EXPECT_TRUE(trustedBy(ca, quint16(demo.base + 223))) << "XMPP (direct TLS)";
    EXPECT_TRUE(trustedBy(ca, quint16(demo.base + 61))) << "SIP registrar";
    EXPECT_TRUE(trustedBy(ca, quint16(demo.base + 443))) << "REST";

    // The client is on the session's own bus: a second launch with a tel: link (as the desktop starts it, with the
    // user's own home) hands the link over and ends; the client asks whether to call; Return says yes.
    const qint64 client = demo.find("app/shell/Tolvanex");
    ASSERT_NE(client, 0);
    EXPECT_EQ(QString::fromUtf8(environmentOf(client, "DBUS_SESSION_BUS_ADDRESS")), keyring.address());
    QTemporaryDir desktopHome;
    QProcess second;
    QProcessEnvironment secondEnv = env;
    secondEnv.insert(QStringLiteral("TOLVANEX_HOME"), desktopHome.path());
    secondEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(secondEnv);
    second.start(qEnvironmentVariable("TOLVANEX_BUILD_DIR") + QStringLiteral("/app/shell/Tolvanex"),
                 {QStringLiteral("tel:2002;x-immediate")});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(demo.waitForOutput("Asking: Call 2002?", 30000)) << demo.output.toStdString();
    // The question's window takes the keyboard once it is shown: then one Return says yes (the dial window then shows
    // the number and dials it).
    const QString questionTitle = QStringLiteral("Tolvanex BQC Client");
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return xvfb.shownWindows(questionTitle).size() == 1 && xvfb.focusedWindowTitle() == questionTitle; }, 30000))
        << demo.output.toStdString();
    keyboard.tapKey(XK_Return);
    ASSERT_TRUE(demo.waitForOutput("Dial window shows 2002", 30000)) << demo.output.toStdString();
    ASSERT_TRUE(demo.waitForOutput("PlaceCall phoneNumber: 2002", 30000)) << demo.output.toStdString();
    // The client hears from the server that the call on its softphone rings at the far end, then that it is answered.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            return demo.hasLineWith({"receiveCallState", "\"RINGBACK\"", "\"2002\"", "SIP/2001-soft"});
        },
        60000))
        << demo.output.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            return demo.hasLineWith({"receiveCallState", "\"CONNECTED\"", "\"2002\"", "SIP/2001-soft"});
        },
        60000))
        << demo.output.toStdString();
    EXPECT_EQ(demo.output.count("PlaceCall phoneNumber"), 1);
    // The far end hears the softphone: the demo's sound file of its microphone plays a tone.
    const QString received = demo.folder() + QStringLiteral("/pbxsip/received.wav");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return loudestSample(received) > 1000; }, 60000)) << loudestSample(received);

    EXPECT_FALSE(demo.output.contains("Asking whether to trust")) << demo.output.toStdString();
    EXPECT_EQ(keyring.prompts(), 0) << keyring.calls().join(QLatin1Char(' ')).toStdString();

    // The XMPP server dies under its wrapper: the demo says which server ended and stops.
    const qint64 prosody = demo.find("prosody --config");
    ASSERT_NE(prosody, 0);
    ::kill(pid_t(prosody), SIGKILL);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return demo.process.state() == QProcess::NotRunning; }, 60000))
        << demo.output.toStdString();
    EXPECT_EQ(demo.process.exitCode(), 1);
    EXPECT_TRUE(demo.output.contains("The demo stopped: the XMPP server (tolvanex-loopback) ended (exit 1)"))
        << demo.output.toStdString();
}

TEST(Demo, RunsWithoutSessionBusKeepsPasswordsOffCommandLinesAndSaysWhichServerEnded)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(800, 600)}, &error)) << error.toStdString();
    QTemporaryDir dir;
    const quint16 base = freePortBase();
    ASSERT_NE(base, 0);

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("TOLVANEX_HOME"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    env.insert(QStringLiteral("TOLVANEX_DEMO_DIR"), dir.filePath(QStringLiteral("demo")));
    env.insert(QStringLiteral("TOLVANEX_DEMO_PORTS"), QString::number(base));
    env.insert(QStringLiteral("TOLVANEX_SOUND_FILES"), dir.filePath(QStringLiteral("sound")));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&demo, &QProcess::readyRead, [&] { output += demo.readAll(); });
    // A session of its own: its processes are found by it, and stopped with it.
    demo.start(QStringLiteral("setsid"), {QStringLiteral("bash"), TestSupport::sourceDir() + QStringLiteral("/scripts/demo"),
                                          qEnvironmentVariable("TOLVANEX_BUILD_DIR")});
    ASSERT_TRUE(demo.waitForStarted());
    const qint64 session = demo.processId();
    const auto stopDemo = [&] {
        ::kill(pid_t(-session), SIGTERM);
        TestSupport::waitUntil([&] { return sessionProcesses(session).isEmpty(); }, 30000);
        for (const qint64 pid : sessionProcesses(session).keys())
            ::kill(pid_t(pid), SIGKILL);
    };

    // No keyring dialog holds the account's set-up: the client logs in.
    const bool connected =
        TestSupport::waitUntil([&] { return output.contains("Connected to localhost as demo@localhost."); }, 120000);
    if (!connected)
        stopDemo();
    ASSERT_TRUE(connected) << output.toStdString();
    EXPECT_TRUE(output.contains("No session bus: running the demo in a private session bus")) << output.toStdString();

    const QStringList passwords = demoPasswords(dir.filePath(QStringLiteral("demo")));
    EXPECT_GE(passwords.size(), 5) << passwords.join(QLatin1Char(' ')).toStdString(); // three XMPP, two SIP accounts
    const QMap<qint64, QByteArray> processes = sessionProcesses(session);
    qint64 simulator = 0;
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        for (const QString &password : passwords)
            EXPECT_FALSE(it.value().contains(password.toUtf8())) << it.value().toStdString();
        EXPECT_FALSE(it.value().contains("prompter")) << it.value().toStdString();
        if (it.value().contains("pbxsim/pbxsim"))
            simulator = it.key();
    }

    // The simulated server ends: the demo says so and stops the rest.
    ASSERT_NE(simulator, 0);
    ::kill(pid_t(simulator), SIGKILL);
    const bool ended = demo.waitForFinished(60000);
    if (!ended)
        stopDemo();
    ASSERT_TRUE(ended) << output.toStdString();
    output += demo.readAll();
    EXPECT_EQ(demo.exitCode(), 1);
    EXPECT_TRUE(output.contains("The demo stopped: the simulated telephone server (pbxsim) ended")) << output.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sessionProcesses(session).isEmpty(); }, 30000));
    stopDemo();
}

// A Ctrl-C at the terminal (SIGINT to the script's process group) stops the client before the servers it uses: the
// demo ends with the signal's status, every process of it goes, and none of them reports an error on the way, also
// where another program holds SIP's well-known ports.
TEST(Demo, ACtrlCStopsTheClientBeforeItsServersAndNothingReportsAnError)
{
    const TestSupport::HeldPorts held(TestSupport::HeldPorts::sip());
    ASSERT_TRUE(held.allTaken());
    SecretServiceStandIn bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start({QSize(800, 600)}, &error)) << error.toStdString();

    DemoRun demo;
    ASSERT_NE(demo.base, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    ASSERT_NO_FATAL_FAILURE(demo.start(env));
    ASSERT_TRUE(demo.waitForOutput("Chat stream authenticated")) << demo.output.toStdString();
    ASSERT_TRUE(demo.waitForOutput("Robin Miller is online in the chat", 30000)) << demo.output.toStdString();

    const qint64 client = demo.find("app/shell/Tolvanex");
    const QList<qint64> servers{demo.find("tolvanex-loopback --base"), demo.find("tolvanex-loopback --registrar"),
                                demo.find("pbxsim/pbxsim")};
    ASSERT_NE(client, 0) << demo.output.toStdString();
    // A server that is not there has ended: the demo's output says which, and why.
    ASSERT_FALSE(servers.contains(0)) << demo.output.toStdString();
    // Running: there, and not a zombie waiting to be reaped.
    const auto running = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
    };

    const qint64 session = demo.process.processId();
    ::kill(pid_t(-session), SIGINT);
    // While the client logs out its servers are there.
    QList<qint64> goneFirst;
    while (running(client)) {
        for (const qint64 server : servers)
            if (!running(server) && !goneFirst.contains(server))
                goneFirst.append(server);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(goneFirst.isEmpty()) << goneFirst.size() << " servers ended before the client";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return demo.process.state() == QProcess::NotRunning; }, 60000))
        << demo.output.toStdString();
    demo.output += demo.process.readAll();
    EXPECT_EQ(demo.process.exitCode(), 130) << demo.output.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sessionProcesses(session).isEmpty(); }, 30000));
    static const QRegularExpression errorLine(QStringLiteral("^\\S+ \\S+ error "), QRegularExpression::MultilineOption);
    EXPECT_FALSE(errorLine.match(QString::fromUtf8(demo.output)).hasMatch()) << demo.output.toStdString();
    EXPECT_FALSE(demo.output.contains("The demo stopped")) << demo.output.toStdString();
}

// A new user plays a voicemail in the demo. In a session with a sound server the client plays on it, where the user
// hears it; in one without (a machine without sound) on a sound server of the demo's own. Either way a double click
// on the voicemail plays it to its end and the server files it under "Old"; the user is never told "There is no
// sound output".
TEST(Demo, AVoicemailPlaysWithOrWithoutASoundServerInTheSession)
{
    const struct {
        const char *name;
        bool sessionSound;
    } cases[] = {{"no sound server in the session", false}, {"the session's sound server", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        std::unique_ptr<PulseAudioServer> sessionSound;
        if (c.sessionSound) {
            sessionSound = std::make_unique<PulseAudioServer>();
            ASSERT_TRUE(sessionSound->start(&error)) << error.toStdString();
        }
        SecretServiceStandIn bus;
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        XvfbServer xvfb;
        ASSERT_TRUE(xvfb.start({QSize(1024, 768)}, &error)) << error.toStdString();
        TrayStandIn input(xvfb.displayName());
        ASSERT_TRUE(input.start(QRect(0, 744, 24, 24)));

        DemoRun demo;
        ASSERT_NE(demo.base, 0);
        {
            // The user left the voicemail window open.
            Settings settings(demo.folder() + QStringLiteral("/client/config/tolvanex.conf"));
            settings.setValue(QStringLiteral("VXVoicemailListViewControllerWindowVisible"), true);
            settings.sync();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
        env.insert(QStringLiteral("TOLVANEX_LOG_LEVEL"), QStringLiteral("debug"));
        ASSERT_NO_FATAL_FAILURE(demo.start(env));
        ASSERT_TRUE(demo.waitForOutput("The voicemailList shows 1 entries.")) << demo.output.toStdString();

        const qint64 client = demo.find("app/shell/Tolvanex");
        ASSERT_NE(client, 0);
        const QByteArray sound = environmentOf(client, "PULSE_SERVER");
        if (c.sessionSound) {
            EXPECT_EQ(sound.toStdString(), sessionSound->serverAddress().toStdString());
        } else {
            EXPECT_TRUE(demo.output.contains("the client plays on the demo's own, into an output of nothing"))
                << demo.output.toStdString();
            EXPECT_NE(sound, qgetenv("PULSE_SERVER"));
        }

        // A double click on the voicemail's row (below the window's title, tool bar and column titles).
        QList<QRect> shown;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return (shown = xvfb.shownWindows(QStringLiteral("Voicemail and Records"))).size() == 1;
        })) << demo.output.toStdString();
        const auto answered = [&] {
            return demo.output.contains("was not played") || demo.output.contains("movedVoicemailListEntries");
        };
        for (const int y : {96, 104, 112, 88, 120}) {
            if (answered())
                break;
            input.doubleClick(QPoint(shown.first().x() + 200, shown.first().y() + y), 1);
            TestSupport::waitUntil(answered, 10000);
        }
        EXPECT_TRUE(demo.output.contains("movedVoicemailListEntries")) << demo.output.toStdString();
        EXPECT_FALSE(demo.output.contains("was not played")) << demo.output.toStdString();
        demo.stop();
    }
}
