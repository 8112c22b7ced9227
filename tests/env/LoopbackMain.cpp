// tolvanex-loopback FOLDER [USER:PASSWORD ...]: runs the loopback XMPP server on its fixed demo ports
// (15222 STARTTLS, 15223 direct TLS, 15000 bytestreams) until SIGINT or SIGTERM.
#include "ProsodyServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [USER:PASSWORD ...]\n", argv[0]);
        return 2;
    }
    QList<ProsodyServer::Account> accounts;
    for (const QString &arg : args.mid(2)) {
        const int colon = arg.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "not USER:PASSWORD: %s\n", qPrintable(arg));
            return 2;
        }
        accounts.append({arg.left(colon), arg.mid(colon + 1)});
    }

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ProsodyServer server(args.at(1));
    QString error;
    if (!server.start(accounts, &error, {15222, 15223, 15000})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("XMPP server on 127.0.0.1:%d (domain localhost), certificate %s\n", server.ports().c2s,
                qPrintable(server.certificatePath()));
    std::fflush(stdout);
    const int rc = app.exec();
    server.stop();
    return rc;
}
