// tolvanex-keystrip: the key-strip service. Started on demand by the program through its helper-service link;
// serves every client of the user over one socket and quits when the last one has gone.
#include "HelperService.h"
#include "KeyStripProtocol.h"
#include "KeyStripService.h"
#include "LocalMessageChannel.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

// Ties the socket host to the one service: requests arrive per channel and are answered on that
// channel, while the service's signals go out to every client still connected.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installSystemLogMessageHandler();
    HelperServiceHost host(QString::fromLatin1(KeyStripProtocol::ServiceName));
    // Listening comes before the service is built, so a process that cannot listen ends without
    // opening a serial port.
    if (!host.listen())
        return 0;

    // Modules are found from a timer, which needs app.exec(), so the handlers connected below miss
    // no signal.
    KeyStripService service;
    QList<QPointer<LocalMessageChannel>> clients;
    QObject::connect(&host, &HelperServiceHost::clientConnected, &service, [&](LocalMessageChannel *channel) {
        // The QPointer turns null when its channel is destroyed, which lets tellClients drop the
        // entry.
        clients.append(channel);
        QObject::connect(channel, &LocalMessageChannel::messageReceived, channel,
                         [&service, channel](const QVariantMap &message) {
                             if (const auto answer = service.handleMessage(message))
                                 HelperServiceHost::reply(channel, message, *answer);
                         });
    });
    const auto tellClients = [&clients](const char *op, const char *field, const QVariant &value) {
        // The message is framed once, and the same bytes go to every client.
        const QByteArray frame =
            LocalMessageFraming::frame({{QStringLiteral("op"), QString::fromLatin1(op)}, {QString::fromLatin1(field), value}});
        // Null entries must go first, as the loop uses each pointer unchecked.
        clients.removeAll(nullptr);
        for (const QPointer<LocalMessageChannel> &client : clients)
            client->sendFrame(frame);
    };
    QObject::connect(&service, &KeyStripService::countDidChange,
                     [&](qint64 count) { tellClients(KeyStripProtocol::CountDidChange, KeyStripProtocol::CountField, count); });
    QObject::connect(&service, &KeyStripService::keyPressed, [&](quint64 keyNumber) {
        tellClients(KeyStripProtocol::KeyPressed, KeyStripProtocol::KeyNumberField, keyNumber);
    });
    return app.exec();
}
