// A helper service for the link's tests: "echo" answers with its arguments, "pid" with its process id, "notify" sends
// a "ping" back, "hold" is never answered, "exit" ends the process at once.
#include "HelperService.h"
#include "LocalMessageChannel.h"

#include <QCoreApplication>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = qEnvironmentVariable("TOLVANEX_TEST_ECHO_SERVICE", QStringLiteral("com.tolvanex.TestEcho"));
    HelperServiceHost host(name);
    if (const QByteArray idle = qgetenv("TOLVANEX_TEST_ECHO_IDLE_MS"); !idle.isEmpty())
        host.setIdleQuitDelay(idle.toInt());
    if (!host.listen())
        return 0;
    QObject::connect(&host, &HelperServiceHost::clientConnected, [](LocalMessageChannel *channel) {
        QObject::connect(channel, &LocalMessageChannel::messageReceived, channel, [channel](const QVariantMap &message) {
            const QString op = message.value(QStringLiteral("op")).toString();
            if (op == QLatin1String("echo"))
                HelperServiceHost::reply(channel, message, message);
            else if (op == QLatin1String("pid"))
                HelperServiceHost::reply(channel, message, {{QStringLiteral("pid"), qint64(::getpid())}});
            else if (op == QLatin1String("notify"))
                channel->send({{QStringLiteral("op"), QStringLiteral("ping")}});
            else if (op == QLatin1String("exit"))
                std::_Exit(3);
        });
    });
    return app.exec();
}
