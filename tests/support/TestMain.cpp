// The main() of every test executable: a QApplication (offscreen under CTest) and a private home folder,
// so no test reads or writes the user's real configuration, data or logs; the desktop's XDG data and configuration
// folders are private ones too (of the system's data only the MIME database is seen), so no test depends on what
// happens to be installed (sounds, desktop entries); no sound server but a test's own is reached. A run that passes
// its deadline stops with every thread's stack (TestWatchdog.h). Error lines are copied to standard error.
#include "Log.h"
#include "Paths.h"
#include "TestSupport.h"
#include "TestWatchdog.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    TestWatchdog::start(TestWatchdog::deadlineSeconds());
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty(Paths::HomeOverrideVariable))
        qputenv(Paths::HomeOverrideVariable, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_DATA_DIRS", TestSupport::makeSystemDataFolder(home.filePath(QStringLiteral("xdg-system"))).toUtf8());
    // Error lines reach the test's output, where the test runner looks for refusals of the machine's resources.
    if (qEnvironmentVariableIsEmpty("TOLVANEX_LOG_LEVEL"))
        Log::attachConsole(Log::Level::Error);
    // No sound server of the machine's, nor one a sound client would start on its own and share with other tests: a
    // test that plays starts its own (PulseAudioServer), which points this variable at it.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + home.filePath(QStringLiteral("no-sound-server"))).toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
