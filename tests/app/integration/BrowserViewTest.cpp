// The browser view with the real web engine on a virtual X server (the probe runs it): a page loads; a self-signed
// certificate is put to the user as a sheet of the browser window, refused ("Cancel") gives the error page and
// accepted the page, each answered once; a page still loading when the next one comes is left without an error page;
// an address nobody answers gives the error page, whose reload loads the configured address again; the window shown
// again loads the configured address afresh.
#include "TestSupport.h"
#include "XvfbServer.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

QStringList runProbe(const QString &answer, const QString &display, QByteArray *errors)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The engine's sandbox cannot run as root.
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(BROWSER_PROBE), {answer});
    EXPECT_TRUE(probe.waitForStarted());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 180000));
    *errors = probe.readAllStandardError();
    EXPECT_EQ(probe.exitCode(), 0) << errors->toStdString();
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(BrowserView, PagesCertificatesAndTheErrorPage)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1280, 800)}, &error)) << error.toStdString();
    QByteArray errors;
    EXPECT_EQ(runProbe(QStringLiteral("reject"), xvfb.displayName(), &errors),
              (QStringList{"loaded", "prompt", "sheet", "error", "superseded", "unreachable-error", "reloaded", "closed",
                           "reshown-loaded"}))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("Error loading page in web view: ")) << errors.toStdString();
    EXPECT_EQ(runProbe(QStringLiteral("accept"), xvfb.displayName(), &errors),
              (QStringList{"loaded", "prompt", "sheet", "loaded-secure", "superseded", "unreachable-error", "reloaded", "closed",
                           "reshown-loaded"}))
        << errors.toStdString();
}
