/*
 * Feeds the SIP stack's log lines into the application's log. install() hooks a callback into the
 * stack's logging service; for each line it maps the level, lets the shared digest drop or shorten
 * known noise, masks the registered secrets and writes what is left. The list of secrets and the
 * digest's memory each have a mutex, because lines can arrive on several threads. A secret must be
 * registered before the stack first logs it: lines already written are not masked afterwards.
 */
#include "SIPLogBridge.h"

#include "Log.h"

#include <QMutex>
#include <QStringList>
#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/logging.h>
#include <mutex>

namespace SIPLogBridge {
namespace {

QMutex secretsMutex;
QStringList secrets;
Digest digest;

// The C interface: the C++ wrapper's listener dispatch is not safe when several threads log at once.
void logMessageWritten(LinphoneLoggingService *, const char *domain, LinphoneLogLevel level, const char *message)
{
    const Log::Level ours = levelOf(level);
    if (!Log::isEnabled(ours))
        return;
    const std::optional<Digest::Line> line = digest.digest(ours, QString::fromUtf8(message ? message : ""));
    // Checked again because the digest can lower the level: a missing sound card reported as an
    // error comes back as Debug, which may be switched off.
    if (line && Log::isEnabled(line->level))
        Log::write(line->level, "sip-stack", domain && *domain ? domain : "sip", 0, masked(line->message));
}

} // namespace

Log::Level levelOf(int stackLevel)
{
    switch (stackLevel) {
    case LinphoneLogLevelFatal:
    case LinphoneLogLevelError:
        return Log::Level::Error;
    case LinphoneLogLevelWarning:
        return Log::Level::Warning;
    case LinphoneLogLevelMessage:
        return Log::Level::Debug;
    default: // debug and trace
        return Log::Level::Verbose;
    }
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LinphoneLoggingService *service = linphone_logging_service_get();
        // With this mask the stack hands over no debug or trace lines; seeing them takes a wider
        // mask as well as a Verbose log.
        linphone_logging_service_set_log_level_mask(service, LinphoneLogLevelMessage | LinphoneLogLevelWarning |
                                                                 LinphoneLogLevelError | LinphoneLogLevelFatal);
        LinphoneLoggingServiceCbs *callbacks = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(callbacks, logMessageWritten);
        linphone_logging_service_add_callbacks(service, callbacks);
        linphone_logging_service_cbs_unref(callbacks);
    });
}

void addSecret(const QString &secret)
{
    // An empty search text matches at every position, so masked() would fill each line with
    // asterisks.
    if (secret.isEmpty())
        return;
    QMutexLocker lock(&secretsMutex);
    secrets.append(secret);
}

void removeSecret(const QString &secret)
{
    QMutexLocker lock(&secretsMutex);
    // Takes out one entry only: a secret added twice stays masked until it is removed twice.
    secrets.removeOne(secret);
}

QString masked(const QString &message)
{
    QMutexLocker lock(&secretsMutex);
    QString out = message;
    for (const QString &secret : std::as_const(secrets))
        out.replace(secret, QStringLiteral("********"));
    return out;
}

std::optional<Digest::Line> Digest::digest(Log::Level level, const QString &message)
{
    static const QLatin1String NoSoundCard("Could not find a suitable soundcard");
    static const QLatin1String CAData("Root ca data set to ");
    static const QLatin1String NoStream("No stream at index ");
    QString key, line;
    if (message.startsWith(NoStream)) {
        // The stack's own look for the video stream an audio call lacks, as the call comes in, is answered and ends.
        return Line{Log::Level::Debug, message};
    }
    if (message.startsWith(NoSoundCard)) {
        // The device refresh says whether calls have sound (the sound files may stand in); this is the stack's look.
        key = NoSoundCard;
        level = Log::Level::Debug;
        line = QStringLiteral("The SIP stack finds no sound card of its own (%1)").arg(message);
    } else if (message.startsWith(CAData)) {
        const int count = message.count(QLatin1String("-----BEGIN CERTIFICATE-----"));
        // The count is part of the key: bundles of 140 and then 150 certificates give two lines,
        // and another of 140 gives none.
        key = CAData + QString::number(count);
        line = QStringLiteral("Root CA data set: %1 certificates").arg(count);
    } else {
        // Returned before the lock, so ordinary messages neither wait for it nor make m_said grow.
        return Line{level, message};
    }
    QMutexLocker lock(&m_mutex);
    if (m_said.contains(key))
        return std::nullopt;
    m_said.insert(key);
    return Line{level, line};
}

} // namespace SIPLogBridge
