#pragma once

#include "XvfbServer.h"

#include <QProcess>
#include <QSize>
#include <gtest/gtest.h>

// Runs a probe program as an X client of a virtual X server of its own (screen of the given size), where the probe
// drives the server's own pointer and keyboard (XTest); passes when the probe exits 0 and printed no "FAILED".
inline void runX11Probe(const QString &program, QSize screen)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({screen}, &error)) << error.toStdString();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, QStringList());
    ASSERT_TRUE(probe.waitForStarted());
    const bool finished = probe.waitForFinished(120000);
    const QByteArray output = probe.readAll();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("FAILED")) << output.toStdString();
}
