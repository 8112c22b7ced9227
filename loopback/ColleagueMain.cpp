// tolvanex-demo-colleague --port P --ca CERTIFICATE --user USER --name NAME --folder FOLDER [--host H] [--domain D]:
// a colleague of the local demo's user on its chat server (DemoColleague), until SIGINT or SIGTERM. The account's
// password is read from standard input, never from the command line. Ends with exit 1 when it cannot log in or its
// stream ends, so that whoever started it sees it.
#include "DemoColleague.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QXmppClient.h>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const auto option = [&parser](const char *name, const char *description, const char *fallback = nullptr) {
        parser.addOption({QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("value"),
                          fallback ? QString::fromLatin1(fallback) : QString()});
    };
    option("host", "chat server address", "127.0.0.1");
    option("port", "chat server port (STARTTLS)");
    option("domain", "chat domain", "localhost");
    option("ca", "certificate of the chat server to trust");
    option("user", "the colleague's account");
    option("name", "the colleague's name");
    option("folder", "where files the colleague is sent go");
    parser.process(app);

    DemoColleague::Options options;
    options.host = parser.value(QStringLiteral("host"));
    options.port = quint16(parser.value(QStringLiteral("port")).toUInt());
    options.domain = parser.value(QStringLiteral("domain"));
    options.user = parser.value(QStringLiteral("user"));
    options.name = parser.value(QStringLiteral("name"));
    options.folder = parser.value(QStringLiteral("folder"));
    options.caCertificates = QSslCertificate::fromPath(parser.value(QStringLiteral("ca")));
    options.password = QTextStream(stdin).readLine();
    if (options.port == 0 || options.user.isEmpty() || options.name.isEmpty() || options.folder.isEmpty() ||
        options.password.isEmpty()) {
        std::fprintf(stderr, "usage: %s --port P --ca CERTIFICATE --user USER --name NAME --folder FOLDER < password\n", argv[0]);
        return 2;
    }

    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    DemoColleague colleague(options);
    bool online = false;
    QObject::connect(&colleague, &DemoColleague::connected, &app, [&online, &options] {
        online = true;
        std::printf("%s is online in the chat as %s@%s\n", qPrintable(options.name), qPrintable(options.user),
                    qPrintable(options.domain));
        std::fflush(stdout);
    });
    QObject::connect(&colleague, &DemoColleague::disconnected, &app, [&online] {
        std::fprintf(stderr, online ? "the colleague's chat stream ended\n" : "the colleague could not log in\n");
        QCoreApplication::exit(1);
    });
    QObject::connect(colleague.client(), &QXmppClient::error, &app, [&online](QXmppClient::Error) {
        if (!online) {
            std::fprintf(stderr, "the colleague could not log in\n");
            QCoreApplication::exit(1);
        }
    });
    colleague.start();
    return app.exec();
}
