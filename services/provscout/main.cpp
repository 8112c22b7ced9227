// tolvanex-provscout: the auto-provisioning probe, started on demand by the program (HelperServiceConnection).
// One ProvScout per client connection; "getConfiguration" {"userAgent", "timeout"} is answered with {"config": dict}
// or without "config" when none was found.
//
// For tests only: TOLVANEX_PROVSCOUT_TARGET ("address:port") sends the requests there instead of the SIP multicast
// group, and TOLVANEX_PROVSCOUT_INTERFACES ("name,address,MAC;...") stands in for the system's interfaces.
#include "HelperService.h"
#include "LocalMessageChannel.h"
#include "ProvScout.h"

#include <QCoreApplication>

namespace {

ProvScout::Options optionsFromEnvironment()
{
    ProvScout::Options options;
    const QString target = qEnvironmentVariable("TOLVANEX_PROVSCOUT_TARGET");
    // Splits at the last colon, and colon > 0 asks for some address text before it.
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = target.mid(colon + 1).toUInt(&ok);
        const QHostAddress address(target.left(colon));
        // Address and port change together or not at all: port 0 or 70000 leaves both at their
        // defaults.
        if (ok && port > 0 && port < 65536 && !address.isNull()) {
            options.target = address;
            options.port = quint16(port);
        }
    }
    // Being set is what counts: a variable that is set but empty gives a list without interfaces,
    // and each request is then answered none at once.
    if (qEnvironmentVariableIsSet("TOLVANEX_PROVSCOUT_INTERFACES")) {
        QList<ProvScout::AddressEntry> entries;
        const QStringList items =
            qEnvironmentVariable("TOLVANEX_PROVSCOUT_INTERFACES").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &item : items) {
            const QStringList fields = item.split(QLatin1Char(','));
            if (fields.size() != 3)
                continue;
            // Each item becomes a pair of entries like those of the system's list, so
            // interfacesFrom applies the same MAC rules to it.
            entries.append({fields[0], ProvScout::AddressEntry::IPv4, fields[1], {}});
            entries.append({fields[0],
                            ProvScout::AddressEntry::Link,
                            {},
                            QByteArray::fromHex(fields[2].toLatin1().replace(':', QByteArray()))});
        }
        const QList<ProvScoutInterface> interfaces = ProvScout::interfacesFrom(entries);
        // Captured by value because the list is local, while the function is called later, once
        // for each accepted request that gets as far as its sends.
        options.interfaces = [interfaces] { return interfaces; };
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QString::fromLatin1(ProvScout::Executable));
    installSystemLogMessageHandler();
    const ProvScout::Options options = optionsFromEnvironment();
    HelperServiceHost host(QString::fromLatin1(ProvScout::ServiceName));
    if (!host.listen())
        return 0;
    // options can be captured by reference because it lives in main's frame, which stays until
    // exec returns.
    QObject::connect(&host, &HelperServiceHost::clientConnected, [&options](LocalMessageChannel *channel) {
        // The channel owns the scout, so a client that goes takes its running request along.
        auto *scout = new ProvScout(options, channel);
        QObject::connect(channel, &LocalMessageChannel::messageReceived, scout, [scout, channel](const QVariantMap &message) {
            // Other operations get no answer at all.
            if (message.value(QStringLiteral("op")).toString() != QLatin1String(ProvScout::GetConfigurationOp))
                return;
            scout->getConfiguration(
                message.value(QString::fromLatin1(ProvScout::UserAgentKey)).toString(),
                ProvScout::requestTimeout(message.value(QString::fromLatin1(ProvScout::TimeoutKey))),
                [channel = QPointer<LocalMessageChannel>(channel), message](const std::optional<QVariantMap> &config) {
                    // The answer may come long after the message, so the lambda holds its own copy
                    // of the message and a QPointer, which turns null when the channel is deleted.
                    QVariantMap answer;
                    if (config)
                        answer.insert(QString::fromLatin1(ProvScout::ConfigKey), *config);
                    HelperServiceHost::reply(channel, message, answer);
                });
        });
    });
    return app.exec();
}
