// tolvanex-loopback FOLDER [USER:PASSWORD ...]: runs the loopback XMPP server on its fixed demo ports
// (15222 STARTTLS, 15223 direct TLS, 15000 bytestreams) until SIGINT or SIGTERM.
// tolvanex-loopback --registrar FOLDER: runs the loopback SIP registrar on its fixed demo ports (15060 UDP and TCP,
// 15061 TLS) until SIGINT or SIGTERM, with the accounts read as USER:PASSWORD lines from standard input.
#include "KamailioServer.h"
#include "ProsodyServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// onSignal writes to end 1 and the notifier in main watches end 0.
int signalPipe[2];

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so it
// sends one byte and leaves the quitting to the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

struct Account {
    QString user;
    QString password;
};

// Splits each line at its first colon, so a password may hold colons itself: "bob:a:b" gives user
// "bob" and password "a:b". The first bad line ends the parsing, with the accounts before it
// already appended.
bool parseAccounts(const QStringList &lines, QList<Account> *accounts)
{
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // -1 means no colon and 0 an empty user; both are refused, while an empty password passes.
        if (colon <= 0) {
            std::fprintf(stderr, "an account is not USER:PASSWORD\n"); // the line may hold a password
            return false;
        }
        accounts->append({line.left(colon), line.mid(colon + 1)});
    }
    return true;
}

// Each server class has its own Account type, filled here by position: user first, then password.
template <typename Server>
QList<typename Server::Account> accountsFor(const QList<Account> &accounts)
{
    QList<typename Server::Account> converted;
    for (const Account &account : accounts)
        converted.append({account.user, account.password});
    return converted;
}

int runXmpp(QCoreApplication &app, const QString &folder, const QList<Account> &accounts)
{
    ProsodyServer server(folder);
    QString error;
    if (!server.start(accountsFor<ProsodyServer>(accounts), &error, {15222, 15223, 15000})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("XMPP server on 127.0.0.1:%d (domain localhost), certificate %s\n", server.ports().c2s,
                qPrintable(server.certificatePath()));
    // A stdout that is a pipe is fully buffered, so without the flush a parent process waiting for
    // this line would not see it while exec runs.
    std::fflush(stdout);
    const int rc = app.exec();
    server.stop();
    return rc;
}

int runRegistrar(QCoreApplication &app, const QString &folder, const QList<Account> &accounts)
{
    KamailioServer server(folder);
    QString error;
    if (!server.start(accountsFor<KamailioServer>(accounts), &error, {15060, 15061})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("SIP registrar on 127.0.0.1:%d (UDP, TCP) and %s:%d (TLS), certificate %s\n", server.sipPort(),
                KamailioServer::TlsHost, server.tlsPort(), qPrintable(server.certificatePath()));
    std::fflush(stdout);
    const int rc = app.exec();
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
    // With --registrar just the folder may follow, so accounts on the command line end in the
    // usage text.
    if (args.isEmpty() || (registrar && args.size() != 1)) {
        std::fprintf(stderr, "usage: %s FOLDER [USER:PASSWORD ...]\n       %s --registrar FOLDER < USER:PASSWORD lines\n",
                     argv[0], argv[0]);
        return 2;
    }
    QStringList lines = args.mid(1);
    if (registrar) {
        // Secrets stay off the command line, where every local user could read them.
        QTextStream in(stdin);
        // readLine returns a null string at the end of input but an empty, non-null one for a
        // blank line, so blank lines are skipped and do not end the list.
        for (QString line = in.readLine(); !line.isNull(); line = in.readLine())
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
    }
    QList<Account> accounts;
    if (!parseAccounts(lines, &accounts))
        return 2;

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe);
    // The notifier is connected before the handlers are installed, because onSignal needs the
    // descriptors as soon as a signal can reach it.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    return registrar ? runRegistrar(app, args.first(), accounts) : runXmpp(app, args.first(), accounts);
}
