#include "Settings.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("tolvanex.conf"); }
};

} // namespace

TEST_F(SettingsFile, StoredValuesOverRegisteredDefaults)
{
    Settings s(file());
    s.registerDefaults({{"ServerPort", 5222}, {"AutoLogin", true}, {"ServerName", ""}});
    EXPECT_EQ(s.integerForKey("ServerPort"), 5222);
    EXPECT_FALSE(s.contains("ServerPort"));

    s.setValue("ServerPort", 5223);
    EXPECT_EQ(s.integerForKey("ServerPort"), 5223);
    EXPECT_TRUE(s.contains("ServerPort"));

    s.removeObject("ServerPort");
    EXPECT_EQ(s.integerForKey("ServerPort"), 5222) << "back to the default";
    EXPECT_FALSE(s.value("Unknown").isValid());
}

TEST_F(SettingsFile, TypedValuesSurviveAReload)
{
    {
        Settings s(file());
        s.setValue("AutoLogin", false);
        s.setValue("DebugEnabled", true);
        s.setValue("ServerPort", 5222);
        s.setValue("Ratio", 0.5);
        s.setValue("Codecs", QVariantList{"opus", "g722"});
        s.setValue("Frame", QVariantMap{{"x", 10}, {"w", 200}});
        s.setValue("Blob", QByteArray("\x00\x01\xff", 3));
        s.setValue("ServerName", "pbx.example.com");
        s.sync();
    }
    Settings s(file());
    s.registerDefaults({{"AutoLogin", true}});
    EXPECT_FALSE(s.boolForKey("AutoLogin")) << "a stored false beats a true default";
    EXPECT_TRUE(s.boolForKey("DebugEnabled"));
    EXPECT_EQ(s.integerForKey("ServerPort"), 5222);
    EXPECT_DOUBLE_EQ(s.doubleForKey("Ratio"), 0.5);
    EXPECT_EQ(s.arrayForKey("Codecs"), (QVariantList{"opus", "g722"}));
    EXPECT_EQ(s.dictionaryForKey("Frame").value("w").toInt(), 200);
    EXPECT_EQ(s.dataForKey("Blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(s.stringForKey("ServerName"), "pbx.example.com");
    EXPECT_EQ(s.keys().size(), 8);
}

// Lists of strings as the INI format writes them: one string alone, several joined, none as invalid. A file
// written by an earlier run is read from disk, not from this process's cache of it.
TEST_F(SettingsFile, ListsOfStringsReadBackFromTheFileAsLists)
{
    QFile text(file());
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("[General]\n"
               "One=File: /tmp/sound/speaker.wav\n"
               "OneWithComma=\"a, b\"\n"
               "Two=x, y\n"
               "None=@Invalid()\n"
               "EmptyOne=\n");
    text.close();
    Settings s(file());
    const std::pair<const char *, QVariantList> cases[] = {
        {"One", {"File: /tmp/sound/speaker.wav"}},
        {"OneWithComma", {"a, b"}},
        {"Two", {"x", "y"}},
        {"None", {}},
        {"EmptyOne", {""}},
        {"Missing", {}},
    };
    for (const auto &[key, list] : cases)
        EXPECT_EQ(s.arrayForKey(key), list) << key;
}

// Lists as the program writes them, read by the next run: a list of one string comes back as that string alone (a
// list of dictionaries keeps its form), and still reads as a list of it. The next run's file is a copy, so it is read
// from disk and not from this process's cache of the file.
TEST_F(SettingsFile, ListsOfOneItemSurviveAReload)
{
    const QVariantMap bookmark{{"ID", "B1"}, {"URL", "https://example.com/"}};
    {
        Settings s(file());
        s.setValue("DockedWindows", QStringList{"VXFunctionKeysWindow"});
        s.setValue("TwoWindows", QStringList{"VXCallListViewControllerWindow", "VXFunctionKeysWindow"});
        s.setValue("NoWindows", QStringList{});
        s.setValue("BrowserBookmarks", QVariantList{bookmark});
        s.sync();
    }
    const QString next = dir.filePath("next-run.conf");
    ASSERT_TRUE(QFile::copy(file(), next));
    Settings s(next);
    EXPECT_EQ(s.value("DockedWindows").userType(), QMetaType::QString); // as the file keeps it
    const std::pair<const char *, QStringList> cases[] = {
        {"DockedWindows", {"VXFunctionKeysWindow"}},
        {"TwoWindows", {"VXCallListViewControllerWindow", "VXFunctionKeysWindow"}},
        {"NoWindows", {}},
        {"BrowserBookmarks", {}}, // not a list of strings
        {"Missing", {}},
    };
    for (const auto &[key, list] : cases)
        EXPECT_EQ(s.stringArrayForKey(key), list) << key;
    EXPECT_TRUE(s.contains("NoWindows"));
    EXPECT_EQ(s.arrayForKey("BrowserBookmarks"), QVariantList{bookmark});
}

TEST_F(SettingsFile, SignalsEachRealChange)
{
    Settings s(file());
    QSignalSpy spy(&s, &Settings::valueChanged);
    s.setValue("UserName", "alice");
    s.setValue("UserName", "alice");
    s.setValue("UserName", "bob");
    s.removeObject("UserName");
    s.removeObject("UserName");
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "UserName");
}

TEST(Paths, FollowTheOverrideAndXdg)
{
    const QByteArray saved = qgetenv(Paths::HomeOverrideVariable);
    QTemporaryDir root;

    qputenv(Paths::HomeOverrideVariable, root.path().toUtf8());
    EXPECT_EQ(Paths::configDir(), QDir(root.path()).filePath("config"));
    EXPECT_EQ(Paths::logDir(), QDir(root.path()).filePath("state/log"));
    EXPECT_TRUE(QDir(Paths::cacheDir()).exists());

    qunsetenv(Paths::HomeOverrideVariable);
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath("xdg-data").toUtf8());
    EXPECT_EQ(Paths::dataDir(), root.filePath("xdg-data/tolvanex"));
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(Paths::dataDir(), QDir::home().filePath(".local/share/tolvanex"));

    if (savedXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedXdg);
    qputenv(Paths::HomeOverrideVariable, saved);
}
