// The dial field's contact suggestions under the real keyboard focus: the probe runs as an X client of a virtual X
// server and types through the server's own keyboard (XTest).
#include "XvfbServer.h"

#include <QProcess>
#include <gtest/gtest.h>

TEST(DialSuggestionsX11Test, KeysMoveThroughThePopUpWhileTheFieldKeepsTheFocus)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1024, 768)}, &error)) << error.toStdString();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(TOLVANEX_DIAL_SUGGESTIONS_PROBE), QStringList());
    ASSERT_TRUE(probe.waitForStarted());
    const bool finished = probe.waitForFinished(120000);
    const QByteArray output = probe.readAll();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("FAILED")) << output.toStdString();
}
