// The main() of every test executable: a QApplication (offscreen under CTest) and a private home folder,
// so no test reads or writes the user's real configuration, data or logs.
#include "Paths.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty(Paths::HomeOverrideVariable))
        qputenv(Paths::HomeOverrideVariable, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
