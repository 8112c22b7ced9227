// The local demo (scripts/demo) as a new user starts it on a desktop without a session bus: it never waits for a
// keyring's password dialog, keeps every password off the command lines, and says which server ended.
#include "TestSupport.h"
#include "XvfbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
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

// A base N whose demo ports (N, N+60, N+61, N+222, N+223, N+443) are free now.
quint16 freePortBase()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 base = quint16(20000 + QRandomGenerator::global()->bounded(40000));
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

} // namespace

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
    EXPECT_GE(passwords.size(), 4) << passwords.join(QLatin1Char(' ')).toStdString(); // two XMPP, two SIP accounts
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
