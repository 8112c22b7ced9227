// tolvanex-loopback [--base N] [--contacts USER:CONTACT[:NAME]]... FOLDER: runs the loopback XMPP server on the
// demo's ports (N+222 STARTTLS, N+223 direct TLS, N bytestreams; N is 15000 unless given) until SIGINT or SIGTERM;
// each --contacts pair of accounts are each other's contacts, and NAME names CONTACT in USER's roster.
// tolvanex-loopback --registrar [--base N] FOLDER: runs the loopback SIP registrar on the demo's ports (N+60 UDP
// and TCP, N+61 TLS) until SIGINT or SIGTERM.
// Both end with exit 1 when their server ends by itself, so that whoever started them sees it.
// Both read their accounts as USER:PASSWORD lines from standard input: secrets stay off the command line, where
// every local user could read them.
#include "KamailioServer.h"
#include "ProsodyServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

struct Account {
    QString user;
    QString password;
};

bool parseAccounts(const QStringList &lines, QList<Account> *accounts)
{
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "an account is not USER:PASSWORD\n"); // the line may hold a password
            return false;
        }
        accounts->append({line.left(colon), line.mid(colon + 1)});
    }
    return true;
}

// Runs until a signal asks to stop (0) or the server's process ends by itself (1, said on standard error).
int serveUntilStopped(QCoreApplication &app, const QProcess *process, const char *name, const QString &output)
{
    const auto ended = QObject::connect(
        process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &app,
        [&app, name, output](int code, QProcess::ExitStatus status) {
            if (status == QProcess::CrashExit)
                std::fprintf(stderr, "%s ended (killed); its output is in %s\n", name, qPrintable(output));
            else
                std::fprintf(stderr, "%s ended (exit %d); its output is in %s\n", name, code, qPrintable(output));
            app.exit(1);
        });
    const int rc = process->state() == QProcess::NotRunning ? 1 : app.exec();
    // Stopping it from here is no news.
    QObject::disconnect(ended);
    return rc;
}

template <typename Server>
QList<typename Server::Account> accountsFor(const QList<Account> &accounts)
{
    QList<typename Server::Account> converted;
    for (const Account &account : accounts)
        converted.append({account.user, account.password});
    return converted;
}

int runXmpp(QCoreApplication &app, const QString &folder, const QList<Account> &accounts, quint16 base,
            const QStringList &contacts)
{
    ProsodyServer server(folder);
    QString error;
    if (!server.start(accountsFor<ProsodyServer>(accounts), &error, {quint16(base + 222), quint16(base + 223), base})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const QString &pair : contacts) {
        if (!server.addContacts(pair.section(QLatin1Char(':'), 0, 0), pair.section(QLatin1Char(':'), 1, 1),
                                pair.section(QLatin1Char(':'), 2))) {
            std::fprintf(stderr, "cannot make %s contacts\n", qPrintable(pair));
            return 1;
        }
    }
    std::printf("XMPP server on 127.0.0.1:%d (domain localhost), certificate %s\n", server.ports().c2s,
                qPrintable(server.certificatePath()));
    std::fflush(stdout);
    const int rc =
        serveUntilStopped(app, server.process(), "prosody", QDir(server.folder()).filePath(QStringLiteral("prosody.out")));
    server.stop();
    return rc;
}

int runRegistrar(QCoreApplication &app, const QString &folder, const QList<Account> &accounts, quint16 base)
{
    KamailioServer server(folder);
    QString error;
    if (!server.start(accountsFor<KamailioServer>(accounts), &error, {quint16(base + 60), quint16(base + 61)})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("SIP registrar on 127.0.0.1:%d (UDP, TCP) and %s:%d (TLS), certificate %s\n", server.sipPort(),
                KamailioServer::TlsHost, server.tlsPort(), qPrintable(server.certificatePath()));
    std::fflush(stdout);
    const int rc = serveUntilStopped(app, server.process(), "kamailio", server.outputPath());
    server.stop();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool registrar = !args.isEmpty() && args.first() == QLatin1String("--registrar");
    if (registrar)
        args.removeFirst();
    quint16 base = 15000;
    if (args.size() >= 2 && args.first() == QLatin1String("--base")) {
        bool ok = false;
        const uint value = args.at(1).toUInt(&ok);
        base = ok && value >= 1024 && value <= 65000 ? quint16(value) : 0;
        args = args.mid(2);
    }
    QStringList contacts;
    while (!registrar && args.size() >= 2 && args.first() == QLatin1String("--contacts")) {
        contacts.append(args.at(1));
        args = args.mid(2);
    }
    if (args.size() != 1 || base == 0 || std::any_of(contacts.begin(), contacts.end(), [](const QString &pair) {
            return pair.section(QLatin1Char(':'), 0, 0).isEmpty() || pair.section(QLatin1Char(':'), 1, 1).isEmpty();
        })) {
        std::fprintf(stderr,
                     "usage: %s [--registrar] [--base N] [--contacts USER:CONTACT[:NAME]]... FOLDER < USER:PASSWORD lines\n",
                     argv[0]);
        return 2;
    }
    QStringList lines;
    QTextStream in(stdin);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine())
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    QList<Account> accounts;
    if (!parseAccounts(lines, &accounts))
        return 2;

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    return registrar ? runRegistrar(app, args.first(), accounts, base) : runXmpp(app, args.first(), accounts, base, contacts);
}
