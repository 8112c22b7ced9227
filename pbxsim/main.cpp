// pbxsim: the simulated telephone server's RPC endpoint for the local demo.
//   pbxsim --host H --port P --domain D --ca CERT [--sip-port P --sip-folder DIR ...]
// The endpoint's password is read from the environment variable TOLVANEX_PBXSIM_PASSWORD, the SIP side's from
// TOLVANEX_PBXSIM_SIP_PASSWORD and the one handed to softphones from TOLVANEX_PBXSIM_SOFTPHONE_PASSWORD.
// --demo (the local demo only) makes it behave as a telephone server (PbxDemo), lets the REST user be the RPC
// side's user, and keeps the SIP stack's noise off standard output; --demo-calls adds a colleague's call now and then.
// --data FILE keeps the server's data (users, keys, conferences, Mobrix phones, the call, fax, voicemail and recordings
// lists ...) in FILE across runs; without the file it starts from the sample. pbxsim [--data FILE] --softphone-user
// prints the SIP user of the user's softphone; pbxsim [--data FILE] --chat-name ADDRESS prints the name of the user
// with that chat address (exit 1 when none has it).
#include "PbxDataFile.h"
#include "PbxDemo.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "PbxSimulator.h"
#include "PbxSip.h"
#include "YXPConstants.h"

#include "Log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

// What the simulator's SIP side says in a call: a quiet 440 Hz tone, one second of it (16-bit mono WAV).
QByteArray toneWav()
{
    constexpr int rate = 8000;
    QByteArray samples(rate * 2, Qt::Uninitialized);
    for (int i = 0; i < rate; ++i)
        qToLittleEndian<qint16>(qint16(3000 * std::sin(2 * M_PI * 440 * i / rate)), samples.data() + 2 * i);
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    u32(36 + samples.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(samples.size());
    return wav + samples;
}

} // namespace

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
    parser.addOption({QStringLiteral("sip-realm"), QStringLiteral("registrar name handed to softphones"), QStringLiteral("name"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("sip-tls-port"),
                      QStringLiteral("registrar TLS port handed to softphones (one that refuses connections when absent)"),
                      QStringLiteral("port")});
    parser.addOption(
        {QStringLiteral("sip-port"),
         QStringLiteral("registrar TCP port of the simulator's own SIP side, which calls softphones (none when absent)"),
         QStringLiteral("port")});
    parser.addOption({QStringLiteral("sip-user"),
                      QStringLiteral("the SIP side's user at the registrar (password in TOLVANEX_PBXSIM_SIP_PASSWORD)"),
                      QStringLiteral("name"), QStringLiteral("pbx")});
    parser.addOption(
        {QStringLiteral("sip-folder"), QStringLiteral("the SIP side's databases and sound files"), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("the local demo: called numbers answer, function keys dial, lamps follow the calls")});
    parser.addOption({QStringLiteral("demo-calls"), QStringLiteral("the local demo: a colleague calls now and then")});
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("the server's data, kept there across runs"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("softphone-user"), QStringLiteral("prints the SIP user of the user's softphone and ends")});
    parser.addOption({QStringLiteral("chat-name"), QStringLiteral("prints the name of the user with this chat address and ends"),
                      QStringLiteral("address")});
    parser.process(app);
    const bool demo = parser.isSet(QStringLiteral("demo"));
    const QString dataPath = parser.value(QStringLiteral("data"));

    const bool chatName = parser.isSet(QStringLiteral("chat-name"));
    if (parser.isSet(QStringLiteral("softphone-user")) || chatName) {
        PbxSimulator simulator;
        PbxRestModel model;
        model.share(&simulator);
        PbxDataFile data(dataPath, &simulator, &model);
        QString error;
        if (!dataPath.isEmpty() && !data.load(&error)) {
            std::fprintf(stderr, "pbxsim: %s\n", qPrintable(error));
            return 1;
        }
        if (!chatName) {
            std::printf("%s\n", qPrintable(simulator.model().softphoneUser()));
            return 0;
        }
        const QString address = parser.value(QStringLiteral("chat-name"));
        for (const PbxUser &user : simulator.model().users.all()) {
            if (user.chatID.compare(address, Qt::CaseInsensitive) == 0) {
                std::printf("%s\n", user.name().toUtf8().constData());
                return 0;
            }
        }
        std::fprintf(stderr, "pbxsim: no user has the chat address %s\n", qPrintable(address));
        return 1;
    }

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
    simulator.model().sipRealm = parser.value(QStringLiteral("sip-realm"));
    if (parser.isSet(QStringLiteral("sip-tls-port")))
        simulator.model().sipPort = parser.value(QStringLiteral("sip-tls-port")).toInt();
    simulator.model().softPhonePassword = qEnvironmentVariable("TOLVANEX_PBXSIM_SOFTPHONE_PASSWORD");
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
        if (demo && !restUser.isEmpty())
            restModel.adoptSharedUser(restUser, simulator.model());
        if (!rest.start({options.host, quint16(parser.value(QStringLiteral("rest-port")).toUInt()), certificate, key}, &error)) {
            std::fprintf(stderr, "pbxsim: REST: %s\n", qPrintable(error));
            return 1;
        }
        simulator.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSPort, rest.port());
        simulator.model().webServerConfiguration.insert(YXPWebServerConfigurationKeyHTTPSActive, true);
        std::printf("pbxsim REST on %s\n", qPrintable(rest.baseURL()));
    }

    // What the server keeps across runs.
    PbxDataFile data(dataPath, &simulator, &restModel);
    if (!dataPath.isEmpty()) {
        QString error;
        if (!data.load(&error)) {
            std::fprintf(stderr, "pbxsim: %s\n", qPrintable(error));
            return 1;
        }
        data.saveAfterRequests(&rest);
        std::printf("pbxsim keeps its data in %s\n", qPrintable(dataPath));
    }

    // The SIP side: calls on a softphone ring there through the registrar.
    std::unique_ptr<PbxSip> sip;
    if (parser.isSet(QStringLiteral("sip-port"))) {
        const QString folder = parser.value(QStringLiteral("sip-folder"));
        const QString sipPassword = qEnvironmentVariable("TOLVANEX_PBXSIM_SIP_PASSWORD");
        QFile tone(QDir(folder).filePath(QStringLiteral("tone.wav")));
        if (folder.isEmpty() || sipPassword.isEmpty() || !QDir().mkpath(folder) || !tone.open(QIODevice::WriteOnly) ||
            tone.write(toneWav()) < 0) {
            std::fprintf(stderr, "pbxsim: the SIP side needs --sip-folder and TOLVANEX_PBXSIM_SIP_PASSWORD\n");
            return 2;
        }
        tone.close();
        const auto port = quint16(parser.value(QStringLiteral("sip-port")).toUInt());
        if (demo)
            PbxSip::logToProgramLog();
        sip = std::make_unique<PbxSip>(folder, parser.value(QStringLiteral("sip-user")), sipPassword, port, tone.fileName(),
                                       QDir(folder).filePath(QStringLiteral("received.wav")));
        sip->serve(&simulator);
        std::printf("pbxsim SIP side registering at 127.0.0.1:%d\n", port);
        auto *registered = new QTimer(&app);
        QObject::connect(registered, &QTimer::timeout, registered, [registered, sip = sip.get()] {
            if (!sip->isRegistered())
                return;
            std::printf("pbxsim SIP side registered\n");
            std::fflush(stdout);
            registered->deleteLater();
        });
        registered->start(100);
    }
    std::unique_ptr<PbxDemo> telephoneServer;
    if (demo) {
        PbxDemo::Options demoOptions;
        demoOptions.colleagueCalls = parser.isSet(QStringLiteral("demo-calls"));
        telephoneServer = std::make_unique<PbxDemo>(&simulator, demoOptions);
        std::printf("pbxsim answers calls as a telephone server%s\n",
                    demoOptions.colleagueCalls ? ", and a colleague calls now and then" : "");
    }
    std::fflush(stdout);
    const int status = app.exec();
    // What changed in the last turn before the quit (a call's end the moment before).
    QString error;
    if (!dataPath.isEmpty() && !data.save(&error))
        std::fprintf(stderr, "pbxsim: %s\n", qPrintable(error));
    return status;
}
