/*
 * Asks a replaceable requester for a configuration and reports the outcome through finished(), at
 * most once per object. A reply, the timer, a missing requester or a cancel before the start can
 * each end the operation; finish() lets the first through and drops the rest.
 */
#include "ProvScoutOperation.h"

#include "HelperService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

ProvScoutOperation::Requester &requester()
{
    static ProvScoutOperation::Requester r;
    return r;
}

} // namespace

ProvScoutOperation::ProvScoutOperation(QObject *parent)
    : QObject(parent), m_userAgent(QStringLiteral("Tolvanex BQC (Linux) v") + QCoreApplication::applicationVersion())
{
}

void ProvScoutOperation::setRequester(Requester r)
{
    requester() = std::move(r);
}

ProvScoutOperation::Requester ProvScoutOperation::serviceRequester()
{
    return [](const QString &userAgent, double timeout, std::function<void(std::optional<QVariantMap>)> reply) {
        // Parented to the application, not to the operation, so the link outlives an operation
        // deleted while waiting.
        auto *connection = new HelperServiceConnection(QString::fromLatin1(ServiceName), QString::fromLatin1(Executable),
                                                       QCoreApplication::instance());
        // An empty answer is a failed or interrupted link: none, like an answer without a configuration.
        connection->call(QStringLiteral("getConfiguration"),
                         {{QStringLiteral("userAgent"), userAgent}, {QStringLiteral("timeout"), timeout}},
                         [connection, reply](const QVariantMap &answer) {
                             const QVariant config = answer.value(QStringLiteral("config"));
                             if (config.userType() == QMetaType::QVariantMap)
                                 reply(config.toMap());
                             else
                                 reply(std::nullopt);
                             connection->invalidate();
                             // Deferred because this code runs inside the connection's own
                             // callback.
                             connection->deleteLater();
                         });
    };
}

void ProvScoutOperation::start()
{
    if (m_started || m_finished)
        return;
    m_started = true;
    const Requester ask = requester();
    if (!ask) {
        // Queued so that finished() is not emitted from within start().
        QMetaObject::invokeMethod(
            this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QPointer<ProvScoutOperation> self(this);
    // Allows one second more than the requester was given: a timeout of 5 fires after 6000 ms.
    QTimer::singleShot(int((m_timeout + 1.0) * 1000), this, [this] { finish(std::nullopt); });
    ask(m_userAgent, m_timeout, [self](std::optional<QVariantMap> config) {
        // The reply may come on any thread.
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, config] {
                    if (self)
                        self->finish(config);
                },
                Qt::QueuedConnection);
    });
}

void ProvScoutOperation::cancel()
{
    // Finishing here also makes a later start() do nothing. Once started, the operation ends by
    // reply or timer.
    if (!m_started)
        finish(std::nullopt);
}

void ProvScoutOperation::finish(std::optional<QVariantMap> config)
{
    if (m_finished)
        return;
    // Flag and result are set before the signal, so slots see the final state and a nested call
    // returns early.
    m_finished = true;
    m_config = std::move(config);
    emit finished();
}
