// pbxsim: the simulated telephone server's RPC endpoint for the local demo.
//   pbxsim --host H --port P --domain D --ca CERT
// The endpoint's password is read from the environment variable TOLVANEX_PBXSIM_PASSWORD.
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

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
    parser.addOption({QStringLiteral("rest-port"), QStringLiteral("HTTPS port of the REST interface (none when absent)"),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("rest-certificates"),
                      QStringLiteral("folder of the REST server's certificate, made there when missing"),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("rest-user"), QStringLiteral("REST login name (password in TOLVANEX_PBXSIM_REST_PASSWORD)"),
                      QStringLiteral("name")});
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

    // The REST interface over HTTPS, from the same model; the web-server configuration the RPC side hands out
    // names its port.
    PbxRestModel restModel;
    restModel.share(&simulator);
    PbxRestServer rest(&restModel);
    if (parser.isSet(QStringLiteral("rest-port"))) {
        QString certificate, key, error;
        const QString folder = parser.value(QStringLiteral("rest-certificates"));
        if (folder.isEmpty() || !PbxRestServer::makeCertificate(folder, &certificate, &key, &error)) {
            std::fprintf(stderr, "pbxsim: no REST certificate: %s\n", qPrintable(error));
            return 2;
        }
        const QString restUser = parser.value(QStringLiteral("rest-user"));
        const QString restPassword = qEnvironmentVariable("TOLVANEX_PBXSIM_REST_PASSWORD");
        if (!restUser.isEmpty() && !restPassword.isEmpty())
            restModel.passwords.insert(restUser, restPassword);
        if (!rest.start({options.host, quint16(parser.value(QStringLiteral("rest-port")).toUInt()), certificate, key}, &error)) {
            std::fprintf(stderr, "pbxsim: REST: %s\n", qPrintable(error));
            return 1;
        }
        simulator.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.port());
        simulator.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
        std::printf("pbxsim REST on %s\n", qPrintable(rest.baseURL()));
    }
    std::fflush(stdout);
    return app.exec();
}
