// The simulator's SIP side against a real registrar: the stack's errors reach the log while it runs, and stopping it
// together with the registrar, as the demo's quit does, leaves no error behind.
#include "KamailioServer.h"
#include "LoggedLines.h"
#include "PbxSip.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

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
        TestSupport::LoggedLines errors;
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
