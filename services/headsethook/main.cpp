// tolvanex-headsethook: the headset hook service, started by the program on demand. One HeadsetHookService per
// client connection; logs to the system log; quits when its last client has gone.
#include "HeadsetHookService.h"
#include "HelperService.h"
#include "LocalMessageChannel.h"

#include <QCoreApplication>
#include <QPointer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installSystemLogMessageHandler();
    HelperServiceHost host(QString::fromLatin1(HeadsetHookService::ServiceName));
    QObject::connect(&host, &HelperServiceHost::clientConnected, &app, [](LocalMessageChannel *channel) {
        const QPointer<LocalMessageChannel> link(channel);
        auto *service = new HeadsetHookService(
            [link] {
                if (link)
                    link->send({{QStringLiteral("op"), QString::fromLatin1(HeadsetHookService::HookButtonPressedOp)}});
            },
            channel);
        QObject::connect(channel, &LocalMessageChannel::messageReceived, service, &HeadsetHookService::handleMessage);
    });
    if (!host.listen())
        return 0; // another instance serves
    return app.exec();
}
