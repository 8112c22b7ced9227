// The SIP stack's own log in ours: each message at its level, secrets masked.
#include "SIPLogBridge.h"
#include "Log.h"
#include "TestSupport.h"

#include <QMutex>
#include <gtest/gtest.h>
#include <linphone/logging.h>

// Each row goes in through the stack's own logging service and is caught at the far end by a
// handler on our log, so the whole path is checked, not just the bridge's helpers.
TEST(SIPLogBridge, StackMessagesKeepTheirLevelAndLoseTheirSecrets)
{
    SIPLogBridge::install();
    // Guards `seen`, which the handler fills and the checks below read.
    QMutex lock;
    QMap<QString, Log::Level> seen;
    const int handler =
        Log::addHandler(Log::Level::Verbose, [&](Log::Level level, const QString &message, const char *, const char *, int) {
            QMutexLocker locker(&lock);
            // The stack may log lines of its own while the handler is attached. The prefix keeps
            // them out of the map.
            if (message.startsWith(QLatin1String("probe ")))
                seen.insert(message, level);
        });
    // Has to come before the rows are written, or the password row would go through unmasked.
    SIPLogBridge::addSecret(QStringLiteral("s3cret"));

    LinphoneLoggingService *service = linphone_logging_service_get();
    const struct {
        void (*write)(LinphoneLoggingService *, const char *);
        const char *message;
        std::optional<Log::Level> level; // none: not passed on
    } table[] = {
        {linphone_logging_service_error, "probe error", Log::Level::Error},
        {linphone_logging_service_warning, "probe warning: nothing to migrate, skipping...", Log::Level::Warning},
        {linphone_logging_service_debug, "probe debug", std::nullopt}, // the stack's debug output is not asked for
        {linphone_logging_service_warning, "probe password s3cret", Log::Level::Warning},
    };
    for (const auto &row : table)
        row.write(service, row.message);
    // Without the flush, a message still on its way would count as missing, and the debug row
    // could pass merely because it was looked for too early.
    Log::flush();
    QMutexLocker locker(&lock);
    for (const auto &row : table) {
        QString expected = QString::fromUtf8(row.message);
        // The mask has eight asterisks for a six-letter secret, so its length does not show the
        // secret's. Rows without the secret stay as they are.
        expected.replace(QStringLiteral("s3cret"), QStringLiteral("********"));
        EXPECT_EQ(seen.contains(expected), bool(row.level)) << row.message;
        if (row.level) {
            EXPECT_EQ(seen.value(expected), *row.level) << row.message;
        }
    }
    // The loop only proves that the masked text arrived. This proves that the plain text did not
    // arrive beside it.
    EXPECT_FALSE(seen.contains(QStringLiteral("probe password s3cret")));
    // The handler takes this same lock, so a removal that waited for a running handler could never
    // finish while we held it.
    locker.unlock();
    // The handler refers to `lock` and `seen` on this stack frame, so it must be gone before the
    // test returns.
    Log::removeHandler(handler);
    SIPLogBridge::removeSecret(QStringLiteral("s3cret"));
}

// Six stack levels fold into four of ours: fatal joins error, trace joins debug at Verbose, and
// the stack's ordinary messages come out as Debug.
TEST(SIPLogBridge, LevelMapping)
{
    const struct {
        LinphoneLogLevel stack;
        Log::Level ours;
    } table[] = {
        {LinphoneLogLevelFatal, Log::Level::Error},     {LinphoneLogLevelError, Log::Level::Error},
        {LinphoneLogLevelWarning, Log::Level::Warning}, {LinphoneLogLevelMessage, Log::Level::Debug},
        {LinphoneLogLevelDebug, Log::Level::Verbose},   {LinphoneLogLevelTrace, Log::Level::Verbose},
    };
    for (const auto &row : table)
        EXPECT_EQ(SIPLogBridge::levelOf(row.stack), row.ours) << row.stack;
}

// One digest takes all rows in order and remembers what it has said, so a row's expected result
// depends on the rows above it. Reordering them changes the outcome.
TEST(SIPLogBridge, KnownNoiseIsSaidOnce)
{
    SIPLogBridge::Digest digest;
    // Two certificate blocks, hence the "2 certificates" expected below. The same prefix with
    // nothing after it gives 0.
    const QString bundle = QStringLiteral("Root ca data set to -----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
                                          "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----\n");
    // The sound card line with capabilities 1 is dropped after the one with 2, so a repeat there
    // is not judged by the full text. The certificate line is dropped when the same bundle comes
    // again, yet reported when the set changes from 2 to 0. Other errors, such as the port one,
    // pass every time.
    const struct {
        Log::Level level;
        QString message;
        std::optional<Log::Level> outLevel; // none: dropped
        QString out;
    } table[] = {
        {Log::Level::Error, QStringLiteral("Could not find a suitable soundcard with capabilities : 2"), Log::Level::Debug,
         QStringLiteral("The SIP stack finds no sound card of its own (Could not find a suitable soundcard with "
                        "capabilities : 2)")},
        {Log::Level::Error, QStringLiteral("Could not find a suitable soundcard with capabilities : 1"), std::nullopt, {}},
        {Log::Level::Error, QStringLiteral("Could not find a suitable soundcard with capabilities : 2"), std::nullopt, {}},
        {Log::Level::Debug, bundle, Log::Level::Debug, QStringLiteral("Root CA data set: 2 certificates")},
        {Log::Level::Debug, bundle, std::nullopt, {}},
        {Log::Level::Debug, QStringLiteral("Root ca data set to "), Log::Level::Debug,
         QStringLiteral("Root CA data set: 0 certificates")},
        {Log::Level::Error, QStringLiteral("Could not open port"), Log::Level::Error, QStringLiteral("Could not open port")},
        {Log::Level::Error, QStringLiteral("Could not open port"), Log::Level::Error, QStringLiteral("Could not open port")},
        // Every incoming call without video: the stack's look for a stream the offer does not have, no error.
        {Log::Level::Error, QStringLiteral("No stream at index 1"), Log::Level::Debug, QStringLiteral("No stream at index 1")},
        {Log::Level::Error, QStringLiteral("No stream at index 1"), Log::Level::Debug, QStringLiteral("No stream at index 1")},
    };
    for (const auto &row : table) {
        const auto line = digest.digest(row.level, row.message);
        // Stops at the first mismatch, and guarantees that `row.outLevel` holds a value wherever
        // `line` does, which the dereference below relies on.
        ASSERT_EQ(bool(line), bool(row.outLevel)) << qPrintable(row.message);
        if (line) {
            EXPECT_EQ(line->level, *row.outLevel) << qPrintable(row.message);
            EXPECT_EQ(line->message, row.out);
        }
    }
}
