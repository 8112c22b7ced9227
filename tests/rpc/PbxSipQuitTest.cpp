// The simulator's SIP side against a real registrar: the stack's errors reach the log while it runs, and stopping it
// together with the registrar, as the demo's quit does, leaves no error behind.
#include "KamailioServer.h"
#include "Log.h"
#include "PbxSip.h"
#include "TestSupport.h"

#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The error lines logged while it lives.
class ErrorLines {
public:
    ErrorLines()
    {
        m_id = Log::addHandler(Log::Level::Error, [this](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker lock(&m_mutex);
            m_lines.append(message);
        });
    }
    ~ErrorLines() { Log::removeHandler(m_id); }
    QStringList lines()
    {
        Log::flush();
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    int m_id;
    QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST(PbxSipTest, ARegistrarLostWhileRunningIsAnErrorAndAQuitTogetherIsQuiet)
{
    PbxSip::logToProgramLog();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool quitting : {false, true}) {
        KamailioServer registrar;
        QString error;
        ASSERT_TRUE(registrar.start({{QStringLiteral("pbx"), QStringLiteral("pw-pbx")}}, &error)) << error.toStdString();
        const QString folder = dir.filePath(quitting ? QStringLiteral("quit") : QStringLiteral("run"));
        auto sip = std::make_unique<PbxSip>(folder, QStringLiteral("pbx"), QStringLiteral("pw-pbx"), registrar.sipPort(),
                                            dir.filePath(QStringLiteral("mic.wav")), dir.filePath(QStringLiteral("speaker.wav")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sip->isRegistered(); }, 20000)) << quitting;
        ErrorLines errors;
        registrar.stop();
        if (quitting) {
            // Both stop at once: the SIP side meets the registrar's closed connection while it stops.
            sip.reset();
            EXPECT_TRUE(errors.lines().isEmpty()) << errors.lines().join(QLatin1Char('\n')).toStdString();
        } else {
            // Running on, the side finds its registrar gone: that is said.
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !errors.lines().filter(QStringLiteral("SIP stack: ")).isEmpty(); }));
            sip.reset();
        }
    }
}
