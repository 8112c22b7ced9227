// pbxsim: the simulated telephone server's RPC endpoint for the local demo.
//   pbxsim --host H --port P --domain D --ca CERT
// The endpoint's password is read from the environment variable TOLVANEX_PBXSIM_PASSWORD.
#include "PbxSimulator.h"

#include "Log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSslCertificate>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("host"), QStringLiteral("XMPP server address"), QStringLiteral("host"), QStringLiteral("127.0.0.1")});
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("XMPP server port"), QStringLiteral("port"), QStringLiteral("15222")});
    parser.addOption(
        {QStringLiteral("domain"), QStringLiteral("XMPP domain"), QStringLiteral("domain"), QStringLiteral("localhost")});
    parser.addOption({QStringLiteral("ca"), QStringLiteral("certificate to trust"), QStringLiteral("file")});
    parser.process(app);

    PbxSimulator::Options options;
    options.host = parser.value(QStringLiteral("host"));
    options.port = quint16(parser.value(QStringLiteral("port")).toUInt());
    options.domain = parser.value(QStringLiteral("domain"));
    options.password = qEnvironmentVariable("TOLVANEX_PBXSIM_PASSWORD");
    options.foreignSender = false;
    if (parser.isSet(QStringLiteral("ca")))
        options.caCertificates = QSslCertificate::fromPath(parser.value(QStringLiteral("ca")));
    if (options.password.isEmpty()) {
        std::fprintf(stderr, "TOLVANEX_PBXSIM_PASSWORD is not set\n");
        return 2;
    }
    Log::attachConsole(Log::Level::Info);

    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });

    PbxSimulator simulator;
    if (!simulator.start(options)) {
        std::fprintf(stderr, "pbxsim: could not log in to %s:%d\n", qPrintable(options.host), options.port);
        return 1;
    }
    std::printf("pbxsim online as %s\n", qPrintable(simulator.jid()));
    std::fflush(stdout);
    return app.exec();
}
