/*
 * Tests the application shell with GoogleTest: settings defaults and migration, configuration
 * files, modal alerts, launch arguments, recent calls, login items, crash reports, and the
 * application delegate's launch, login, tray and quit paths. The delegate tests share the
 * AppDelegateTest fixture, which builds a ConnectionManager and a ClientAppDelegate over the
 * standard settings store and replaces dialogs with lambdas that record what was asked. The store,
 * ServiceRegistry and ClientContext::program() outlive a test, so a double registered there is
 * withdrawn before it is destroyed. Much of the work is queued: a check placed before waitUntil()
 * or drainMainQueue() pins what must not have happened yet.
 */
#include "CallServices.h"
#include "CallTestDoubles.h"
#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ConfigurationDictionary.h"
#include "ConfigurationFile.h"
#include "ConnectionManager.h"
#include "ContactLookup.h"
#include "CrashReporter.h"
#include "CredentialsProtocol.h"
#include "DesktopActions.h"
#include "DispatchQueue.h"
#include "LaunchArguments.h"
#include "Log.h"
#include "LoginItems.h"
#include "Paths.h"
#include "PlaceCall.h"
#include "RecentCalls.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXAlertWindow.h"
#include "TVXCacheManager.h"
#include "TVXCallWindowController.h"
#include "TVXDialViewController.h"
#include "TVXMainMenuButton.h"
#include "TVXNumberNormaliser.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXSplashScreenWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "URLSchemeHandlers.h"
#include "VCardFolderAddressBook.h"
#include "WindowSetups.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Empties the store key by key. Registered defaults do not show up in keys(), as
// RegisteredDefaults checks, so they outlast this call; a test that needs a store without them
// opens one of its own.
void clearSettings(Settings *settings)
{
    for (const QString &key : settings->keys())
        settings->removeObject(key);
}

// Credentials kept in memory; the keychain is not what these tests are about.
class MemoryCredentials : public CredentialsProtocol {
public:
    // The flag is stored and reported but has no effect here: password() returns the secret
    // whatever its value.
    bool save = false;
    // An empty optional means that the value was never set, which is not the same as an empty
    // string. Tests of a missing account rely on user and server starting out unset.
    std::optional<QString> user, server, secret;
    bool savePassword() const override { return save; }
    void setSavePassword(bool s) override { save = s; }
    std::optional<QString> userName() const override { return user; }
    void setUserName(const std::optional<QString> &u) override { user = u; }
    std::optional<QString> serverName() const override { return server; }
    void setServerName(const std::optional<QString> &s) override { server = s; }
    std::optional<QString> accountName() const override
    {
        // Both halves are needed. User 2001 on server localhost gives 2001@localhost, the form the
        // tests expect under PreviousUser; with either half unset there is no account name at all,
        // not a partial one.
        if (!user || !server)
            return std::nullopt;
        return *user + QLatin1Char('@') + *server;
    }
    std::optional<QString> password() const override { return secret; }
    void setPassword(const std::optional<QString> &p) override { secret = p; }
};

// A softphone that counts what the program asks of it.
class FakeSoftphone : public SIPControllerProtocol, public NoSoftphone {
public:
    // Counted, not just flagged, so that a test can tell that switching the softphone back on adds
    // no further disconnect.
    int disconnects = 0;
    // Served by SIPCalls() and activeCalls() alike, so one assignment makes a call visible to
    // whichever query the delegate uses.
    QList<SoftPhoneCallRecord> active;
    void setServer(const QString &) override {}
    void setPort(uint) override {}
    std::optional<QString> userName() const override { return QStringLiteral("2001-soft"); }
    void setUserName(const std::optional<QString> &) override {}
    void setPassword(const QString &) override {}
    void setAvailableServerAddresses(const QStringList &) override {}
    void connect() override {}
    void disconnect() override { ++disconnects; }
    QList<SoftPhoneCallRecord> SIPCalls() const override { return active; }
    QList<SoftPhoneCallRecord> activeCalls() const override { return active; }
};

} // namespace

TEST(SettingsKeys, RegisteredDefaults)
{
    // The standard store is shared with the other tests, so it is cleared first; a value left
    // behind by one of them would hide the default under test.
    Settings *settings = Settings::standard();
    clearSettings(settings);
    SettingsKeys::setupUserDefaults(settings);
    // AutoStart's absence marks the first launch; registering the defaults must not hide it.
    EXPECT_FALSE(settings->value(SettingsKeys::AutoStart).isValid());
    EXPECT_FALSE(settings->contains(SettingsKeys::AutoStart));
    // Each row is read through value() on a store that holds nothing, so a match can only come
    // from the registered defaults.
    const std::pair<const char *, QVariant> table[] = {
        {SettingsKeys::ServerPort, 5222},
        {SettingsKeys::SavePassword, true},
        {SettingsKeys::AutoLogin, true},
        {SettingsKeys::SplashScreen, true},
        {SettingsKeys::DebugEnabled, false},
        {SettingsKeys::SIPEnabled, true},
        {SettingsKeys::AllowInvalidCertificates, false},
        {SettingsKeys::RingTone, QStringLiteral("Ringing")},
        {SettingsKeys::InternalRingTone, QStringLiteral("Ringing")},
    };
    for (const auto &[key, expected] : table)
        EXPECT_EQ(settings->value(key), expected) << key;
    // Registration writes nothing.
    EXPECT_TRUE(settings->keys().isEmpty());
}

// The old CallHotKey setting is a map of a key code and modifier bits. updateSettings() must turn
// it into an archived shortcut under CallWindowShortcut, with the modifiers translated to the
// newer flags, and remove the old key.
TEST(SettingsKeys, HotKeyMigration)
{
    Settings *settings = Settings::standard();
    // Pairs of old modifier bits and expected flags. In the second row 0x600 holds 0x400, which
    // has no counterpart and vanishes, and 0x200, which becomes 0x20000. In the third, 0x800
    // becomes 0x80000 while 0x800000 passes through unchanged.
    const struct {
        quint64 modifiers;
        quint64 flags;
    } table[] = {
        {0x1100, 0x100000 | 0x40000}, // command + control
        {0x400 | 0x200, 0x20000},     // unknown bit dropped, shift kept
        {0x800 | 0x800000, 0x80000 | 0x800000},
        {0, 0},
    };
    for (const auto &row : table) {
        clearSettings(settings);
        // A shortcut is already stored, key 9 with modifier 1. The migrated hot key must replace
        // it, so reading 9 back would mean that the old setting had been ignored.
        settings->setValue(SettingsKeys::CallWindowShortcut, SettingsKeys::archiveShortcut({9, 1}));
        settings->setValue(SettingsKeys::CallHotKey,
                           QVariantMap{{QStringLiteral("keyCode"), 0}, {QStringLiteral("modifiers"), row.modifiers}});
        SettingsKeys::updateSettings(settings);
        EXPECT_FALSE(settings->contains(SettingsKeys::CallHotKey));
        const auto shortcut = SettingsKeys::unarchiveShortcut(settings->value(SettingsKeys::CallWindowShortcut));
        ASSERT_TRUE(shortcut);
        // Key code 0 is a real key and must survive the migration; it must not be taken for a
        // missing value, not even in the last row where the modifiers are 0 too.
        EXPECT_EQ(shortcut->keyCode, 0);
        EXPECT_EQ(shortcut->modifierFlags, row.flags) << std::hex << row.modifiers;
    }
}

TEST(SettingsKeys, InternalRingToneCopiedOnlyWhenAbsent)
{
    // A store without registered defaults: nothing to copy, nothing written.
    QTemporaryDir dir;
    Settings store(dir.filePath("ring-tones.conf"));
    Settings *settings = &store;
    SettingsKeys::updateSettings(settings);
    EXPECT_FALSE(settings->contains(SettingsKeys::RingTone));
    EXPECT_FALSE(settings->contains(SettingsKeys::InternalRingTone));

    // The internal tone is still absent, so this run copies Bells to it.
    settings->setValue(SettingsKeys::RingTone, QStringLiteral("Bells"));
    SettingsKeys::updateSettings(settings);
    EXPECT_EQ(settings->stringForKey(SettingsKeys::InternalRingTone), QStringLiteral("Bells"));

    // The external tone moves on to Chime, but the internal one exists by now and stays at Bells.
    // Copying on each run would overwrite a tone chosen for internal calls.
    settings->setValue(SettingsKeys::RingTone, QStringLiteral("Chime"));
    SettingsKeys::updateSettings(settings);
    EXPECT_EQ(settings->stringForKey(SettingsKeys::InternalRingTone), QStringLiteral("Bells"));

    // With the program's defaults a first launch keeps the shipped tone for internal calls too.
    Settings fresh(dir.filePath("first-launch.conf"));
    SettingsKeys::setupUserDefaults(&fresh);
    SettingsKeys::updateSettings(&fresh);
    EXPECT_EQ(fresh.stringForKey(SettingsKeys::InternalRingTone), QStringLiteral("Ringing"));
}

namespace {

// Puts a body inside the XML declaration and the plist element, without a DOCTYPE, so the parser
// has to manage without one. The body goes in unchecked, which is how the tests build unbalanced
// or misplaced elements.
QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// The account used wherever a readable file is needed. Port 5223 differs from the default 5222, so
// an applied file can be told from an untouched setting. The Other entry makes the parser cope
// with an array and a real number, and ValuesAndDefaults expects no trace of it in the settings.
const QByteArray GoodConfig = plist("<dict><key>LoginID</key><string>2001</string>"
                                    "<key>ServerName</key><string>pbx.example.com</string>"
                                    "<key>ServerPort</key><integer>5223</integer>"
                                    "<key>SoftPhoneEnabled</key><true/>"
                                    "<key>SoftPhoneNATType</key><string>YES</string>"
                                    "<key>Other</key><array><string>x</string><real>1.5</real></array></dict>");

} // namespace

TEST(ConfigurationFile, RefusesBadFiles)
{
    // The rows fail at different depths: text that is not well-formed XML, well-formed XML that
    // breaks the pairing of keys and values or holds a bad value, and property lists whose top is
    // not one dictionary. The binary row has the bplist00 header but is just 11 bytes long, too
    // short for the 32-byte trailer of that format.
    const struct {
        const char *name;
        QByteArray data;
    } table[] = {
        {"empty", ""},
        {"not XML", "LoginID=2001\n"},
        {"truncated", GoodConfig.left(GoodConfig.size() / 2)},
        {"unclosed dict", plist("<dict><key>LoginID</key><string>2001</string>")},
        {"key without value", plist("<dict><key>LoginID</key></dict>")},
        {"value without key", plist("<dict><string>2001</string></dict>")},
        {"unknown element", plist("<dict><key>LoginID</key><thing>2001</thing></dict>")},
        {"bad integer", plist("<dict><key>ServerPort</key><integer>12ab</integer></dict>")},
        {"array at top", plist("<array><string>2001</string></array>")},
        {"string at top", plist("<string>2001</string>")},
        {"two values", plist("<dict/><dict/>")},
        {"binary", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"other XML", "<html><body>hi</body></html>"},
    };
    // A refusal has two halves: no dictionary, and a reason that is not empty, since the delegate
    // shows that reason to the user in its alert.
    for (const auto &row : table) {
        const auto result = ConfigurationFile::parse(row.data);
        EXPECT_FALSE(result.dictionary) << row.name;
        EXPECT_FALSE(result.error.isEmpty()) << row.name;
    }
}

namespace {

// Presses the button titled button (none: Escape) of the next program alert that runs modally, from a timer of the
// alert's own event loop, and remembers what it showed.
struct ModalAlertAnswer : QObject {
    // Construct it before the call that opens the alert. That call blocks the test in a nested
    // event loop, so only a timer that is already running can press a button.
    explicit ModalAlertAnswer(const char *button) : button(button)
    {
        // Tries again at each tick until the active modal widget is a program alert and is
        // visible; another modal widget or an alert not yet shown is left alone.
        QObject::connect(&poll, &QTimer::timeout, this, [this] {
            auto *alert = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible())
                return;
            // Stopped before the press, because the press ends the alert. A later tick could
            // otherwise answer the next alert as well and overwrite what was recorded.
            poll.stop();
            text = alert->text();
            informativeText = alert->informativeText();
            title = alert->windowTitle();
            style = alert->style();
            for (QAbstractButton *b : alert->buttons())
                buttons << b->text();
            // Written with this-> because the plain name would mean the constructor's parameter,
            // which the lambda does not capture.
            if (!this->button) {
                QTest::keyClick(alert, Qt::Key_Escape);
                return;
            }
            // The title has to match a button exactly. Polling has already stopped, so a title
            // that matches none leaves the alert open and the test waiting.
            for (QAbstractButton *b : alert->buttons())
                if (b->text() == QLatin1String(this->button))
                    b->click();
        });
        poll.start(5);
    }
    // Keeps the pointer, not a copy of the text, so pass a string literal or text that outlives
    // the struct. A null pointer means Escape.
    const char *button;
    QTimer poll;
    QString text, informativeText, title;
    QStringList buttons;
    // Unset until an alert has been seen, so comparing it with a style also proves that an alert
    // appeared.
    std::optional<TVXAlertStyle> style;
};

} // namespace

TEST(DesktopActions, ModalQuestionIsTheProgramsAlertAndAnswersTheButtonsPlace)
{
    // The answer is the pressed button's place in the list that was passed in. Escape on three
    // buttons gives -1: the last button's title, Cancel, does not make it the answer to Escape.
    const struct {
        const char *button;
        int expected;
    } table[] = {{"Call", 0}, {"Show", 1}, {"Cancel", 2}, {nullptr, -1}};
    for (const auto &row : table) {
        ModalAlertAnswer user(row.button);
        const int answer =
            DesktopActions::modalQuestion(QStringLiteral("Call 2002 now?"), QStringLiteral("A link asks to call."),
                                          {QStringLiteral("Call"), QStringLiteral("Show"), QStringLiteral("Cancel")});
        EXPECT_EQ(answer, row.expected) << (row.button ? row.button : "Escape");
        EXPECT_EQ(user.text, QStringLiteral("Call 2002 now?"));
        EXPECT_EQ(user.informativeText, QStringLiteral("A link asks to call."));
        EXPECT_EQ(user.buttons, (QStringList{"Call", "Show", "Cancel"}));
        EXPECT_FALSE(user.title.isEmpty());
        EXPECT_LE(user.title.size(), 30) << "a short title: " << user.title.toStdString();
    }
    // Return presses the default button: the first, or the one given.
    for (const int defaultButton : {0, 1}) {
        // A zero timer fires once the modal question spins its event loop. It then waits for the
        // alert to become the active modal widget, since Return sent earlier would reach nothing.
        // With default button 1 the same key must answer 1 instead of 0.
        QTimer::singleShot(0, [] {
            TestSupport::waitUntil([] { return qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget()); });
            if (auto *alert = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget()))
                QTest::keyClick(alert, Qt::Key_Return);
        });
        EXPECT_EQ(DesktopActions::modalQuestion(QStringLiteral("Uninstall?"), {},
                                                {QStringLiteral("Uninstall"), QStringLiteral("Cancel")}, defaultButton),
                  defaultButton);
    }
    // The two helpers below differ in style alone: modalAlert() gives a warning and
    // modalInformation() an informational alert, each with the single button OK.
    ModalAlertAnswer ok("OK");
    DesktopActions::modalAlert(QStringLiteral("Configuration not applied"), QStringLiteral("The file is empty."));
    EXPECT_EQ(ok.text, QStringLiteral("Configuration not applied"));
    EXPECT_EQ(ok.buttons, QStringList{"OK"});
    EXPECT_EQ(ok.style, TVXAlertStyle::warning);
    {
        ModalAlertAnswer notice("OK");
        DesktopActions::modalInformation(QStringLiteral("The cache is empty"), {});
        EXPECT_EQ(notice.buttons, QStringList{"OK"});
        EXPECT_EQ(notice.style, TVXAlertStyle::informational);
    }
    // Escape with fewer buttons: the one button, or the second (cancelling) one of two.
    const struct {
        QStringList buttons;
        int expected;
    } escapes[] = {{{"OK"}, 0}, {{"Quit", "Don't Quit"}, 1}};
    // With one button Escape answers 0 and with two it answers 1, so a caller with up to two
    // buttons gets a usable place even when the user presses Escape.
    for (const auto &row : escapes) {
        ModalAlertAnswer user(nullptr);
        EXPECT_EQ(DesktopActions::modalQuestion(QStringLiteral("Quit?"), {}, row.buttons), row.expected)
            << row.buttons.join(',').toStdString();
    }
    // Ended by the program (a termination while it is open): no answer, whatever its buttons.
    QTimer::singleShot(0, [] {
        TestSupport::waitUntil([] { return qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget()); });
        if (auto *alert = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget()))
            alert->reject();
    });
    // The same two buttons answered 1 to Escape above. reject() presses neither and must give -1,
    // so that a caller can tell a program that is ending from a user who declined.
    EXPECT_EQ(DesktopActions::modalQuestion(QStringLiteral("Quit?"), {}, {QStringLiteral("Quit"), QStringLiteral("Don't Quit")}),
              -1);
}

TEST(DesktopActions, AlreadyRunningAlertNamesTheProgramAndQuits)
{
    // The alert is handed back without being run, so its texts can be checked before exec()
    // blocks.
    const auto alert = DesktopActions::alreadyRunningAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Tolvanex BQC Client for Linux is already running"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Only one instance of Tolvanex BQC Client for Linux may be run at a time. "
                                                       "This instance will quit now."));
    ModalAlertAnswer user("Quit");
    // 0 is the place of the only button. A plain dialog that is rejected would give 0 as well, so
    // clickedButton() is checked below to prove a real press.
    EXPECT_EQ(alert->exec(), 0);
    EXPECT_EQ(user.style, TVXAlertStyle::critical);
    EXPECT_EQ(user.buttons, QStringList{"Quit"});
    EXPECT_EQ(alert->clickedButton(), alert->buttons().value(0));
}

TEST(ConfigurationFile, ValuesAndDefaults)
{
    // The file's names differ from those of the settings: LoginID arrives as UserName,
    // SoftPhoneEnabled as SIPEnabled and SoftPhoneNATType as SIPNATType, where YES becomes 1.
    // ServerName and ServerPort keep their names.
    const auto good = ConfigurationFile::parse(GoodConfig);
    ASSERT_TRUE(good.dictionary) << good.error.toStdString();
    EXPECT_EQ(
        ConfigurationDictionary::settingsFromDictionary(*good.dictionary, ConfigurationDictionary::Source::ConfigurationFile),
        (QVariantMap{{"UserName", "2001"},
                     {"ServerName", "pbx.example.com"},
                     {"ServerPort", 5223},
                     {"SIPEnabled", true},
                     {"SIPNATType", 1}}));

    // A readable dictionary yields all five settings, with fallbacks for what is missing or
    // unusable. Ports 0 and 70000 and a port given as a string become 5222. NAT type NO gives 2,
    // while lower-case yes matches nothing and gives 0. An integer LoginID is not converted to
    // text: the user name stays empty.
    const struct {
        const char *name;
        QByteArray body;
        QVariantMap expected;
    } table[] = {
        {"only server",
         "<dict><key>ServerName</key><string>s</string></dict>",
         {{"UserName", ""}, {"ServerName", "s"}, {"ServerPort", 5222}, {"SIPEnabled", false}, {"SIPNATType", 0}}},
        {"port 0, lower-case yes",
         "<dict><key>ServerPort</key><integer>0</integer><key>SoftPhoneNATType</key><string>yes</string></dict>",
         {{"UserName", ""}, {"ServerName", ""}, {"ServerPort", 5222}, {"SIPEnabled", false}, {"SIPNATType", 0}}},
        {"port out of range, NO",
         "<dict><key>ServerPort</key><integer>70000</integer><key>SoftPhoneNATType</key><string>NO</string></dict>",
         {{"UserName", ""}, {"ServerName", ""}, {"ServerPort", 5222}, {"SIPEnabled", false}, {"SIPNATType", 2}}},
        {"wrong types",
         "<dict><key>LoginID</key><integer>7</integer><key>ServerPort</key><string>5223</string>"
         "<key>SoftPhoneEnabled</key><string>true</string></dict>",
         {{"UserName", ""}, {"ServerName", ""}, {"ServerPort", 5222}, {"SIPEnabled", false}, {"SIPNATType", 0}}},
    };
    for (const auto &row : table) {
        const auto result = ConfigurationFile::parse(plist(row.body));
        ASSERT_TRUE(result.dictionary) << row.name << ": " << result.error.toStdString();
        QVariantMap got = ConfigurationDictionary::settingsFromDictionary(*result.dictionary,
                                                                          ConfigurationDictionary::Source::ConfigurationFile);
        // Brought to int first, so that the comparison is about the port's value and not about the
        // numeric type in which the mapping delivers it.
        got[QStringLiteral("ServerPort")] = got.value(QStringLiteral("ServerPort")).toInt();
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

// Gives each test a manager and a delegate of its own over the shared standard store. A test may
// call TearDown() and SetUp() itself to play a relaunch. That clears the settings and rebuilds
// both objects, but the credentials, the answer and the recorded questions, alerts and states
// carry over.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = Settings::standard();
        clearSettings(settings);
        SettingsKeys::setupUserDefaults(settings);
        // Without a splash screen the login at launch is not held back, and with AutoStart present
        // the launch does not count as the first one, so neither disturbs tests about something
        // else.
        settings->setValue(SettingsKeys::SplashScreen, false);
        settings->setValue(SettingsKeys::AutoStart, false);
        // Registered before the manager is created, so a lookup through the registry finds the
        // in-memory credentials from the start.
        ServiceRegistry::setCredentials(&credentials);
        manager = std::make_unique<ConnectionManager>();
        delegate = std::make_unique<ClientAppDelegate>(manager.get(), &credentials, settings);
        // Returns the place of the button to press. The member is read when the question comes, so
        // a test may change answer at any time before that: 0 takes the first button and 1 the one
        // that declines.
        delegate->setQuestion([this](const QString &title, const QString &, const QStringList &, int defaultButton) {
            questions.append(title);
            defaultButtons.append(defaultButton);
            return answer;
        });
        delegate->setAlert([this](const QString &title, const QString &text) { alerts.append(title + '\n' + text); });
        delegate->setInformation([this](const QString &title, const QString &) { notices.append(title); });
        // An empty optional means that the user cancelled. A login that lacks a password therefore
        // ends at the prompt, and the tests see that it was attempted by counting prompts.
        delegate->setPasswordPrompt([this](const QString &, const QString &, bool) {
            ++prompts;
            return std::optional<ClientAppDelegate::PasswordAnswer>();
        });
        // Appends the state the manager has when it signals a change. A test interested in later
        // changes alone has to clear the list first.
        QObject::connect(manager.get(), &ConnectionManager::connectionStateChanged, manager.get(),
                         [this] { states.append(manager->connectionState()); });
    }
    void TearDown() override
    {
        // The delegate goes first because it was given plain pointers to the manager and the
        // credentials, which must still exist while it shuts down.
        delegate.reset();
        // Null when a test has already torn the fixture down itself, as QuitInEachConnectionState
        // does at the end of each round; the framework then calls this once more.
        if (manager) {
            manager->logout();
            // Gives a logout under way up to five seconds to reach the state None before the
            // manager is destroyed. The result is ignored, so a slow logout does not fail the test
            // here.
            TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 5000);
        }
        manager.reset();
        ServiceRegistry::setCredentials(nullptr);
    }
    // An account on a server that takes the connection and never answers: each login stays in state 1.
    bool useSilentServer(QTcpServer &silent)
    {
        // No port is given, so the system picks a free one, and serverPort() is valid only after
        // this call has succeeded. The caller owns the server and must keep it alive as long as
        // logins are to hang on it.
        if (!silent.listen(QHostAddress::LocalHost))
            return false;
        credentials.user = QStringLiteral("2001");
        // A numeric address, because QHostAddress::LocalHost is the IPv4 loopback; the name
        // localhost could resolve to the IPv6 one, where nothing listens.
        credentials.server = QStringLiteral("127.0.0.1");
        credentials.secret = QStringLiteral("pw");
        settings->setValue(SettingsKeys::UserName, *credentials.user);
        settings->setValue(SettingsKeys::ServerName, *credentials.server);
        settings->setValue(SettingsKeys::ServerPort, silent.serverPort());
        return true;
    }
    // Replaces an existing file and succeeds only if each byte was accepted. It creates no
    // folders, so the caller makes them first.
    bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    Settings *settings = nullptr;
    MemoryCredentials credentials;
    std::unique_ptr<ConnectionManager> manager;
    std::unique_ptr<ClientAppDelegate> delegate;
    QStringList questions;
    QList<int> defaultButtons; // of the questions, in turn
    QStringList alerts;
    QStringList notices; // the titles of the notices with the information icon
    int answer = 0;
    int prompts = 0;
    // Connection states in the order in which they were signalled. An empty list is how tests
    // prove that no login was attempted.
    QList<int> states;
    QTemporaryDir dir;
};

// The tray's Empty Cache and Help answer what they did: a notice when the cache is empty, a warning when no browser
// opened the help.
TEST_F(AppDelegateTest, EmptyCacheAndAFailedHelpAreAnswered)
{
    TVXCacheManager cache(dir.filePath(QStringLiteral("cache")));
    ServiceRegistry::setCacheManager(&cache);
    // Declared after the cache, so on leaving the test the registration is withdrawn before the
    // cache object is destroyed, also when an ASSERT returns early.
    const auto unregister = qScopeGuard([] { ServiceRegistry::setCacheManager(nullptr); });
    const QString faxes = dir.filePath(QStringLiteral("cache/") + QLatin1String(TVXCacheManager::FaxFolder));
    ASSERT_TRUE(QDir().mkpath(faxes));
    ASSERT_TRUE(writeFile(faxes + QStringLiteral("/1.pdf"), "pdf"));
    // A real file lies in the fax folder, so the notice alone is not enough: the folder must be
    // gone afterwards as well.
    delegate->emptyCache();
    EXPECT_EQ(notices, QStringList{"The cache is empty"});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(faxes));

    alerts.clear();
    QList<QUrl> opened;
    // Calling failed() plays a desktop on which no browser took the page. The delegate must then
    // warn and name the address, so that the user can open it by hand.
    delegate->setURLOpener([&](const QUrl &url, std::function<void()> failed) {
        opened.append(url);
        failed();
    });
    delegate->showHelp();
    ASSERT_EQ(opened.size(), 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("The help could not be opened\n"))) << alerts.first().toStdString();
    EXPECT_TRUE(alerts.first().contains(opened.first().toString())) << "names the page";
    alerts.clear();
    // An opener that does not call its failure callback counts as having worked, and nothing is
    // said.
    delegate->setURLOpener([](const QUrl &, std::function<void()>) {});
    delegate->showHelp();
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AppDelegateTest, QuitInEachConnectionState)
{
    // Without an established session there is nothing to log out from, so quitting goes ahead at
    // once. In the states Connected and Initializing the reply is put off until the logout has
    // brought the connection to None, and then comes through terminateReplied.
    const struct {
        TVXConnectionState state;
        ClientAppDelegate::TerminateReply reply;
    } table[] = {
        {TVXConnectionStateNone, ClientAppDelegate::TerminateNow},
        {TVXConnectionStateConnecting, ClientAppDelegate::TerminateNow},
        {TVXConnectionStateDisconnecting, ClientAppDelegate::TerminateNow},
        {TVXConnectionStateConnected, ClientAppDelegate::TerminateLater},
        {TVXConnectionStateInitializing, ClientAppDelegate::TerminateLater},
    };
    for (const auto &row : table) {
        // Starts each row with a new manager and delegate. The framework has already run SetUp()
        // before the first row, hence TearDown() first; in later rows it finds nothing left and
        // does no harm.
        TearDown();
        SetUp();
        delegate->applicationDidFinishLaunching();
        manager->setConnectionState(row.state);
        QSignalSpy replied(delegate.get(), &ClientAppDelegate::terminateReplied);
        EXPECT_EQ(delegate->applicationShouldTerminate(), row.reply) << row.state;
        if (row.reply == ClientAppDelegate::TerminateLater) {
            ASSERT_TRUE(TestSupport::drainMainQueue());
            // Draining the queue may already have completed the logout. If it has not, no reply
            // may have been sent yet, and the test supplies the change to None that releases it.
            if (manager->connectionState() != TVXConnectionStateNone) {
                EXPECT_TRUE(replied.isEmpty());
                manager->setConnectionState(TVXConnectionStateNone);
            }
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !replied.isEmpty(); }));
            EXPECT_TRUE(replied.first().first().toBool());
        }
        manager->setConnectionState(TVXConnectionStateNone);
        TearDown();
    }
}

// A termination request while the first launch's question is open: the question ends unanswered (it is asked
// again next time), the launch stops there and the application quits; nothing more is asked.
TEST_F(AppDelegateTest, TerminationRequestDuringTheLaunchQuestionQuits)
{
    // A missing AutoStart is what makes the launch ask its first-launch question.
    settings->removeObject(SettingsKeys::AutoStart);
    int quits = 0;
    delegate->setApplicationQuit([&] { ++quits; });
    // Takes the place of the fixture's question in order to call terminationRequested() from
    // inside it, as happens when a request arrives in the nested event loop of an open dialog. The
    // launch code is then still on the call stack and must notice the request once the question
    // returns.
    delegate->setQuestion([&](const QString &title, const QString &, const QStringList &, int) {
        questions.append(title);
        delegate->terminationRequested(); // arrives while the question is open
        return -1;                        // the question's dialog was closed without an answer
    });
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(delegate->quitCalled());
    EXPECT_FALSE(settings->contains(SettingsKeys::AutoStart));
    EXPECT_FALSE(delegate->accountPreferences()); // the launch went no further

    delegate->terminationRequested(); // a second request quits at once again
    EXPECT_EQ(quits, 2);
}

// While connected the termination waits for the logout, asks nothing about active calls, and a second request
// does not wait.
TEST_F(AppDelegateTest, TerminationRequestLogsOutWithoutAsking)
{
    delegate->applicationDidFinishLaunching();
    int quits = 0;
    delegate->setApplicationQuit([&] { ++quits; });
    manager->setConnectionState(TVXConnectionStateConnected);
    questions.clear();
    delegate->terminationRequested();
    EXPECT_TRUE(questions.isEmpty());
    // The request is on record while the logout runs, but the application has not been told to
    // quit yet.
    EXPECT_TRUE(delegate->shouldTerminate());
    EXPECT_EQ(quits, 0);
    // The connection has not been brought to None in between. The second request quits all the
    // same, so a logout that does not finish cannot keep the program running.
    delegate->terminationRequested();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, SleepLogsOutWakeLogsInOnlyWithAutoLogin)
{
    QTcpServer silent;
    ASSERT_TRUE(useSilentServer(silent));
    for (const bool autoLogin : {false, true}) {
        settings->setValue(SettingsKeys::AutoLogin, autoLogin);
        // The silent server holds the login in the state Connecting, which gives the sleep handler
        // something to log out from.
        manager->login();
        ASSERT_EQ(manager->connectionState(), TVXConnectionStateConnecting);
        // true announces sleep and false waking up.
        delegate->powerHandler(true);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
        // Drops the states from the login and the logout above, so an entry found later can only
        // come from waking.
        states.clear();
        delegate->powerHandler(false);
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_TRUE(states.isEmpty()) << "logged in before the delay";
        QTimer *wait = delegate->wakeLoginTimer();
        if (autoLogin) {
            ASSERT_TRUE(wait && wait->isActive());
            // The delay is ten seconds, given in milliseconds. Restarting the same timer with 0
            // below runs its real action without the wait.
            EXPECT_EQ(wait->interval(), 10000);
            wait->start(0); // the delay is over
            EXPECT_TRUE(TestSupport::waitUntil([&] { return states.contains(TVXConnectionStateConnecting); }));
        } else {
            // The timer may not exist at all or may exist without running; either way no login is
            // pending.
            EXPECT_FALSE(wait && wait->isActive()) << "no login after wake without AutoLogin";
        }
        manager->logout();
        TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; });
    }
}

TEST_F(AppDelegateTest, UserSwitchingFollowsItsSetting)
{
    QTcpServer silent;
    ASSERT_TRUE(useSilentServer(silent));
    settings->setValue(SettingsKeys::AutoLogin, true);

    settings->setValue(SettingsKeys::DisconnectOnFastUserSwitching, false);
    // With the setting off, a user switch starts no login, although AutoLogin is on and the
    // account is complete.
    delegate->userSwitchHandler(true);
    EXPECT_TRUE(states.isEmpty());

    settings->setValue(SettingsKeys::DisconnectOnFastUserSwitching, true);
    // With the setting on, true logs in and false logs out again.
    delegate->userSwitchHandler(true);
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnecting);
    delegate->userSwitchHandler(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
}

TEST_F(AppDelegateTest, ConnectWithoutAccountOpensPaneAndCancelledPromptDoesNotLogIn)
{
    // User and server are both unset, so there is no account to ask a password for: the account
    // pane opens and the prompt stays away.
    delegate->connect();
    ASSERT_TRUE(delegate->accountPreferences());
    EXPECT_TRUE(delegate->accountPreferences()->isVisible());
    EXPECT_EQ(prompts, 0);

    credentials.user = QStringLiteral("2001");
    credentials.server = QStringLiteral("localhost");
    // The account is complete now but has no password, so the prompt appears once; the fixture
    // cancels it and no connection state may change.
    delegate->connect();
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(states.isEmpty());
    // The account is noted as the previous one even though its login was cancelled.
    EXPECT_EQ(settings->stringForKey(SettingsKeys::PreviousUser), QStringLiteral("2001@localhost"));
}

TEST_F(AppDelegateTest, AnotherAccountClearsArchiveSyncDate)
{
    credentials.user = QStringLiteral("2001");
    credentials.server = QStringLiteral("localhost");
    // The stored name equals the current account, so the first update keeps the archive's sync
    // date. Changing 2001 to 2002 on the same server makes it another account, and a date that
    // belongs to the old account's archive must go.
    settings->setValue(SettingsKeys::PreviousUser, QStringLiteral("2001@localhost"));
    settings->setValue(SettingsKeys::MessageArchivingLastSyncDate, QDateTime::currentDateTimeUtc());
    delegate->updatePreviousUser();
    EXPECT_TRUE(settings->contains(SettingsKeys::MessageArchivingLastSyncDate));
    credentials.user = QStringLiteral("2002");
    delegate->updatePreviousUser();
    EXPECT_FALSE(settings->contains(SettingsKeys::MessageArchivingLastSyncDate));
    EXPECT_EQ(settings->stringForKey(SettingsKeys::PreviousUser), QStringLiteral("2002@localhost"));
}

TEST_F(AppDelegateTest, ConfigurationAtLaunchSuppressesAutoLogin)
{
    const QString path = dir.filePath(QStringLiteral("account.plist"));
    ASSERT_TRUE(writeFile(path, GoodConfig));
    // With a password at hand a login would be possible, so the empty list of states at the end
    // shows that the opened file held it back, and not a missing password.
    credentials.secret = QStringLiteral("pw");
    // The launch has not run yet. The file is accepted and kept, and its values reach the settings
    // only when applicationDidFinishLaunching() gets to it.
    EXPECT_TRUE(delegate->openFile(path));
    EXPECT_TRUE(delegate->configOpenedAtApplicationLaunch());
    EXPECT_EQ(settings->stringForKey(SettingsKeys::UserName), QString()); // held until the launch has finished
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(questions.isEmpty()); // fresh installation: no question
    EXPECT_EQ(settings->stringForKey(SettingsKeys::UserName), QStringLiteral("2001"));
    EXPECT_EQ(settings->integerForKey(SettingsKeys::ServerPort), 5223);
    EXPECT_EQ(settings->integerForKey(SettingsKeys::SIPNATType), 1);
    ASSERT_TRUE(delegate->accountPreferences());
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(states.isEmpty()); // no automatic login
}

TEST_F(AppDelegateTest, ConfigurationReplacementAsksAndBadFilesChangeNothing)
{
    // Launched first, so files opened from here on are handled at once instead of being held.
    delegate->applicationDidFinishLaunching();
    // An account is already set up, and that is what makes the program ask before it replaces it;
    // on a fresh installation it applies the file without a question.
    settings->setValue(SettingsKeys::UserName, QStringLiteral("old"));
    settings->setValue(SettingsKeys::ServerName, QStringLiteral("old.example.com"));
    const QString good = dir.filePath(QStringLiteral("good.plist"));
    const QString bad = dir.filePath(QStringLiteral("bad.plist"));
    ASSERT_TRUE(writeFile(good, GoodConfig));
    // The first 40 bytes hold the XML declaration of 38, the line break and the opening bracket of
    // the plist element, so the document ends before it has any content.
    ASSERT_TRUE(writeFile(bad, GoodConfig.left(40)));

    EXPECT_FALSE(delegate->openFile(bad));
    EXPECT_FALSE(delegate->openFile(dir.filePath(QStringLiteral("missing.plist"))));
    EXPECT_TRUE(questions.isEmpty());

    answer = 1; // "Don't Replace"
    // Declining still answers true: the file was readable and dealt with, and false is kept for
    // files that could not be read.
    EXPECT_TRUE(delegate->openFile(good));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(settings->stringForKey(SettingsKeys::UserName), QStringLiteral("old"));

    answer = 0;
    EXPECT_TRUE(delegate->openFile(good));
    EXPECT_EQ(settings->stringForKey(SettingsKeys::UserName), QStringLiteral("2001"));
    EXPECT_EQ(settings->stringForKey(SettingsKeys::ServerName), QStringLiteral("pbx.example.com"));
}

// A configuration file in the binary property-list form is applied, with a logged warning that it is not XML.
TEST_F(AppDelegateTest, BinaryConfigurationIsAppliedWithAWarning)
{
    delegate->applicationDidFinishLaunching();
    // The handler runs on the logging thread.
    QMutex lock;
    QStringList logged;
    const int handler =
        Log::addHandler(Log::Level::Error, [&](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker locked(&lock);
            logged.append(message);
        });
    // Declared after the mutex and the list, so the handler is gone before the two objects it
    // refers to.
    const auto removeHandler = qScopeGuard([handler] { Log::removeHandler(handler); });
    // Flushes first, so that messages still queued on the logging thread reach the handler. Then
    // it takes the list and leaves an empty one behind, so each call returns just what was logged
    // since the one before.
    const auto errors = [&] {
        Log::flush();
        QMutexLocker locked(&lock);
        return std::exchange(logged, QStringList());
    };
    const QString path = dir.filePath(QStringLiteral("account.plist"));
    ASSERT_TRUE(
        QFile::copy(TestSupport::sourceDir() + QStringLiteral("/fuzz/fixtures/propertylist/account-binary.bplist"), path));
    EXPECT_TRUE(delegate->openFile(path));
    EXPECT_EQ(settings->stringForKey(SettingsKeys::UserName), QStringLiteral("1234"));
    EXPECT_EQ(errors(),
              QStringList{QStringLiteral(
                  "Confif file is not in XML format. This file is not compatible with Tolvanex BQC Client for Windows!")});
    // The same route with an XML file must log nothing, which ties the message above to the binary
    // form.
    const QString xml = dir.filePath(QStringLiteral("account-xml.plist"));
    ASSERT_TRUE(writeFile(xml, GoodConfig));
    EXPECT_TRUE(delegate->openFile(xml));
    EXPECT_EQ(errors(), QStringList());
}

// A file that cannot be read, opened while running or at launch, is named to the user with the reason (while
// running once the event loop runs; at launch after the launch); nothing is asked and no setting changes.
TEST_F(AppDelegateTest, UnreadableConfigurationIsNamedToTheUserAndChangesNothing)
{
    // Values that a file applied by mistake would change: port 5269, for one, is neither the
    // default 5222 nor the 5223 of GoodConfig.
    settings->setValue(SettingsKeys::UserName, QStringLiteral("old"));
    settings->setValue(SettingsKeys::ServerName, QStringLiteral("old.example.com"));
    settings->setValue(SettingsKeys::ServerPort, 5269);
    settings->setValue(SettingsKeys::SIPEnabled, true);
    settings->setValue(SettingsKeys::AutoLogin, false);
    const QDir folder(dir.path());
    // A folder whose name looks like a configuration file: it exists, yet it cannot be read as
    // one.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("a folder.plist")));
    // A null array means that nothing is written, while the empty but non-null one of empty.plist
    // writes a file of zero bytes; isNull() tells them apart below. The garbage row gives its
    // length, 13, because it starts with a zero byte at which a plain string would end.
    const struct {
        const char *name;
        QByteArray data; // none: nothing written
    } table[] = {
        {"garbage.plist", QByteArray("\x00\xff\xfe garbage \x01", 13)},
        {"truncated.plist", GoodConfig.left(GoodConfig.size() - 20)},
        {"array.plist", plist("<array><string>2001</string></array>")},
        {"binary.plist", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"empty.plist", QByteArray("")},
        {"missing.plist", QByteArray()},
        {"a folder.plist", QByteArray()},
    };
    // Reads the file again for its reason, so the expected text follows what ConfigurationFile
    // reports. The fixture joins an alert's title and text with a line break, which is why the
    // first line here is the title and the rest the text.
    const auto expectedAlert = [&](const QString &path) {
        return QStringLiteral("The configuration file %1 cannot be read.\n%2\n\n%3\n\nNo settings have been changed.")
            .arg(QFileInfo(path).fileName(), path, ConfigurationFile::read(path).error);
    };
    const auto unchanged = [&] {
        return settings->stringForKey(SettingsKeys::UserName) == QLatin1String("old") &&
               settings->stringForKey(SettingsKeys::ServerName) == QLatin1String("old.example.com") &&
               settings->integerForKey(SettingsKeys::ServerPort) == 5269 && settings->boolForKey(SettingsKeys::SIPEnabled);
    };
    QStringList paths;
    for (const auto &row : table) {
        paths.append(folder.filePath(QString::fromLatin1(row.name)));
        if (!row.data.isNull()) {
            ASSERT_TRUE(writeFile(paths.last(), row.data)) << row.name;
        }
        EXPECT_FALSE(ConfigurationFile::read(paths.last()).error.isEmpty()) << row.name;
    }

    // At launch: held until the launch has finished.
    EXPECT_FALSE(delegate->openFile(paths.at(0)));
    // Two files opened before the launch are both remembered and must be reported in the order in
    // which they were opened.
    EXPECT_FALSE(delegate->openFile(paths.at(1)));
    EXPECT_TRUE(alerts.isEmpty());
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(alerts, (QStringList{expectedAlert(paths.at(0)), expectedAlert(paths.at(1))}));
    EXPECT_TRUE(unchanged());

    // While running.
    for (const QString &path : paths) {
        alerts.clear();
        // The caller gets its answer before the user is told, so that a modal alert cannot hold up
        // whoever asked to open the file.
        EXPECT_FALSE(delegate->openFile(path)) << path.toStdString();
        EXPECT_TRUE(alerts.isEmpty()) << "told after the caller has been answered";
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_EQ(alerts, QStringList{expectedAlert(path)});
        EXPECT_TRUE(unchanged()) << path.toStdString();
    }
    EXPECT_TRUE(questions.isEmpty());

    // The program's own alert: a modal warning titled with the file's name.
    delegate->setAlert(DesktopActions::modalAlert);
    QString shown;
    QTimer poll;
    poll.setInterval(10);
    // The alert blocks in an event loop of its own, in which this timer keeps running. It notes
    // title and text in the form that expectedAlert() uses, then presses the only button so that
    // the wait below can go on.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget())) {
            shown = box->text() + '\n' + box->informativeText();
            box->buttons().value(0)->click();
        }
    });
    poll.start();
    EXPECT_FALSE(delegate->openFile(paths.at(0)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, expectedAlert(paths.at(0)));
    EXPECT_TRUE(unchanged());
}

TEST_F(AppDelegateTest, ImmediateDialURLIsConfirmedFirst)
{
    // What the dial window's field places.
    struct Placing : PlaceCallProtocol {
        QStringList numbers;
        void PlaceCall(const QString &number, TVXPhoneNumberSource, const std::optional<QString> &) override
        {
            numbers.append(number);
        }
        void PlaceCallbackCall(const QString &, const std::optional<QString> &) override {}
        void PlaceCallWithFunctionKey(const QString &) override {}
    } placing;
    // Registered for the whole program so that the dial field finds it. The object is local to
    // this test, so the registration has to be withdrawn before it ends.
    ClientContext::program().setService<PlaceCallProtocol>(&placing);
    QSignalSpy dials(delegate.get(), &ClientAppDelegate::dialRequested);
    delegate->handleArguments({QStringLiteral("tel:+4930123")});
    // The signal carries the number first and then whether it is to be dialled at once. A plain
    // tel: link is put up for dialling without any question.
    ASSERT_EQ(dials.size(), 1);
    EXPECT_EQ(dials.at(0).at(0).toString(), QStringLiteral("+4930123"));
    EXPECT_FALSE(dials.at(0).at(1).toBool());
    EXPECT_TRUE(questions.isEmpty());

    answer = 1; // declined: shown for dialling, not dialled
    delegate->handleArguments({QStringLiteral("tel:2002;x-immediate")});
    ASSERT_EQ(dials.size(), 2);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(dials.at(1).at(0).toString(), QStringLiteral("2002"));
    EXPECT_FALSE(dials.at(1).at(1).toBool());

    ASSERT_NE(delegate->callWindowController(), nullptr);
    EXPECT_EQ(delegate->callWindowController()->dialField()->text(), QStringLiteral("2002"));
    EXPECT_TRUE(delegate->callWindowController()->window()->isVisible());

    // The window holds the application's dial field, which places the call once the link is confirmed.
    EXPECT_NE(delegate->callWindowController()->window()->findChild<TVXDialViewController *>(), nullptr);
    EXPECT_TRUE(placing.numbers.isEmpty());
    // The same link, now confirmed: the second value turns true and the number is placed exactly
    // once.
    answer = 0;
    delegate->handleArguments({QStringLiteral("tel:2002;x-immediate")});
    ASSERT_EQ(dials.size(), 3);
    EXPECT_TRUE(dials.at(2).at(1).toBool());
    EXPECT_EQ(placing.numbers, QStringList{QStringLiteral("2002")});
    // A callto: link never asks to dial at once.
    delegate->handleArguments({QStringLiteral("callto:2003+type=phone")});
    ASSERT_EQ(dials.size(), 4);
    EXPECT_FALSE(dials.at(3).at(1).toBool());
    EXPECT_EQ(questions.size(), 2);
    // A link too long to dial, at once or not: refused before any question, the dial field untouched.
    for (const QString &link : {QStringLiteral("tel:") + QString(120000, QLatin1Char('7')),
                                QStringLiteral("tel:") + QString(65, QLatin1Char('7')) + QStringLiteral(";x-immediate")}) {
        // The first link has 120000 digits and no request to dial at once, the second has 65
        // digits and asks for it. Both are dropped before dialRequested, so the counts stay and
        // the field still shows 2003 from the link before. At most 64 digits can therefore be
        // accepted.
        delegate->handleArguments({link});
        EXPECT_EQ(dials.size(), 4);
        EXPECT_EQ(questions.size(), 2);
        EXPECT_EQ(delegate->callWindowController()->dialField()->text(), QStringLiteral("2003"));
    }
    EXPECT_EQ(placing.numbers, QStringList{QStringLiteral("2002")});
    ClientContext::program().setService<PlaceCallProtocol>(nullptr);
}

TEST(LaunchArguments, ActionsAndHandOver)
{
    using Action = LaunchArguments::Action;
    // Each argument is judged twice: what this instance does with it, and what it passes to an
    // instance already running. Schemes are matched by case, so TEL: gives no action, and a
    // callto: link must be of type phone. An argument that means nothing gives an empty list
    // instead of an error.
    const struct {
        QString argument;
        std::optional<Action> action;
        QString handedOver; // as a second instance in /home/u hands it on
    } table[] = {
        {"tel:+49%2030%20123", Action{Action::Dial, "+49 30 123"}, "tel:+49%2030%20123"},
        {"TEL:2002;x-immediate", std::nullopt, "TEL:2002;x-immediate"},
        {"tel:2002;x-immediate", Action{Action::Dial, "2002", true}, "tel:2002;x-immediate"},
        {"callto://2002+type=phone", Action{Action::Dial, "2002"}, "callto://2002+type=phone"},
        {"callto:2002+type=fax", std::nullopt, "callto:2002+type=fax"},
        {"callto:", std::nullopt, "callto:"},
        {"tel:;x-immediate", std::nullopt, "tel:;x-immediate"},
        {"--verbose", std::nullopt, "--verbose"},
        {"", std::nullopt, ""},
        {"account.plist", Action{Action::OpenFile, "account.plist"}, "/home/u/account.plist"},
        {"../x/./a.plist", Action{Action::OpenFile, "../x/./a.plist"}, "/home/x/a.plist"},
        {"/etc/a.plist", Action{Action::OpenFile, "/etc/a.plist"}, "/etc/a.plist"},
        {"file:///tmp/a%20b.plist", Action{Action::OpenFile, "/tmp/a b.plist"}, "/tmp/a b.plist"},
        {"file://remote/a.plist", std::nullopt, "file://remote/a.plist"},
    };
    for (const auto &row : table) {
        const QList<Action> actions = LaunchArguments::actions({row.argument});
        ASSERT_EQ(actions.size(), row.action ? 1 : 0) << row.argument.toStdString();
        if (row.action) {
            EXPECT_EQ(actions.first().kind, row.action->kind) << row.argument.toStdString();
            EXPECT_EQ(actions.first().value, row.action->value) << row.argument.toStdString();
            EXPECT_EQ(actions.first().immediate, row.action->immediate) << row.argument.toStdString();
        }
        // The receiving instance may run in another folder, so a relative path is made absolute
        // first: ../x/./a.plist from /home/u becomes /home/x/a.plist. A local file: link is turned
        // into its decoded path. Telephone links and arguments that gave no action travel
        // unchanged.
        EXPECT_EQ(LaunchArguments::forHandOver({row.argument}, QStringLiteral("/home/u")), QStringList{row.handedOver})
            << row.argument.toStdString();
    }
}

TEST_F(AppDelegateTest, RecentCallsRules)
{
    QMenu menu;
    QDateTime now = QDateTime::currentDateTime();
    // Each reading moves the clock on by one second, so entries added within the same instant
    // still get different times and a definite order.
    delegate->setClock([&] { return now = now.addSecs(1); });
    delegate->applicationDidFinishLaunching();
    // Refills the same menu and writes each item as text, with a dash for a separator and a mark
    // for a disabled item, so that one comparison covers texts, order and state. A refill has to
    // replace the old items, or they would pile up.
    const auto titles = [&] {
        delegate->fillRecentCallsMenu(&menu);
        QStringList list;
        for (QAction *action : menu.actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " [off]"));
        return list;
    };
    EXPECT_EQ(titles(), QStringList{"No Recent Calls [off]"});

    // An empty number adds no entry.
    delegate->addRecentCallEntryWithNumber(QString());
    delegate->addRecentCallEntryWithNumber(QStringLiteral("2002"));
    // This number and the next differ by a space alone and give two entries, so numbers are
    // compared as written. A name given with a number is shown with the number in brackets.
    delegate->addRecentCallEntryWithNumber(QStringLiteral("0301 234"), QStringLiteral("Office"));
    delegate->addRecentCallEntryWithNumber(QStringLiteral("0301234"));
    EXPECT_EQ(titles(), (QStringList{"0301234", "Office (0301 234)", "2002", "-", "Clear Menu"}));

    delegate->addRecentCallEntryWithNumber(QStringLiteral("2002")); // again: one entry, now on top
    delegate->addNameToRecentCallListEntryWithNumber(QStringLiteral("Bob"), QStringLiteral("2002"));
    // There is no entry for 999, so the name is dropped and the list stays at three.
    delegate->addNameToRecentCallListEntryWithNumber(QStringLiteral("Nobody"), QStringLiteral("999"));
    EXPECT_EQ(delegate->recentCalls().size(), 3);
    EXPECT_EQ(titles().first(), QStringLiteral("Bob (2002)"));

    // Another account empties the list; the same account keeps it.
    credentials.user = QStringLiteral("2001");
    credentials.server = QStringLiteral("localhost");
    // The first call notes 2001@localhost and the second finds it unchanged; the three entries
    // survive both. Changing the user to 2002 below then clears them.
    delegate->updatePreviousUser();
    delegate->updatePreviousUser();
    EXPECT_EQ(delegate->recentCalls().size(), 3);
    credentials.user = QStringLiteral("2002");
    delegate->updatePreviousUser();
    EXPECT_TRUE(delegate->recentCalls().isEmpty());
    EXPECT_EQ(titles(), QStringList{"No Recent Calls [off]"});
}

// A number dialled is named by the contact the address book has for it (over a name given with it); choosing a
// recent call calls its number as a dial field does, on the primary phone, without a window.
TEST(RecentCallsTest, TheContactNamesAnEntryAndAChosenEntryIsCalled)
{
    QTemporaryDir folder;
    QFile card(folder.filePath(QStringLiteral("anna.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    // The card gives 2001 as a work number of Anna Berger. There is none for 2099, so that entry
    // stays a bare number.
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nN:Berger;Anna\r\nTEL;TYPE=work:2001\r\nEND:VCARD\r\n");
    card.close();
    VCardFolderAddressBook book(folder.path());
    DispatchQueue queue(QStringLiteral("com.tolvanex.ContactLookup"));
    // The number range 2000 to 2999 marks both test numbers as internal extensions, so 2001 can
    // match the card as it stands, without an area or country code.
    std::shared_ptr<ContactLookupProtocol> lookup = ContactLookup::make(
        TVXNumberNormaliser::converterWithPublicAccessPrefix(QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("DE"),
                                                             {TVXNumberRange(QString(), 2000, 2999)}, std::nullopt),
        &book, &queue);
    ASSERT_TRUE(lookup);
    ConnectionManager manager;
    RecentCalls recent(&manager);
    RecordingPlaceCall placeCall;
    QDateTime now = QDateTime::currentDateTime();
    recent.setClock([&] { return now = now.addSecs(1); });
    // Passed as a function that returns the lookup, so RecentCalls asks for it when it needs it.
    recent.setContactLookup([&lookup] { return lookup; });
    ClientContext::program().setService<PlaceCallProtocol>(&placeCall);
    const auto placing = qScopeGuard([] { ClientContext::program().setService<PlaceCallProtocol>(nullptr); });
    QMenu menu;
    const auto titles = [&] {
        recent.fillRecentCallsMenu(&menu);
        QStringList list;
        for (QAction *action : menu.actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };

    recent.addRecentCallEntryWithNumber(QStringLiteral("2001"), QStringLiteral("Office"));
    recent.addRecentCallEntryWithNumber(QStringLiteral("2099"));
    // The contact's name arrives later than the entry, so the test waits for it to replace Office.
    // first() is the entry for 2001 here, although the menu below lists that number second, under
    // the newer 2099.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recent.recentCalls().first().name == QLatin1String("Anna Berger"); }));
    EXPECT_EQ(titles(), (QStringList{"2099", "Anna Berger (2001)", "-", "Clear Menu"}));

    // Item 0 is 2099, so item 1 is Anna's entry. The call must use the number and not the title
    // that is shown.
    menu.actions().at(1)->trigger();
    ASSERT_EQ(placeCall.placed.size(), 1);
    EXPECT_EQ(placeCall.placed[0].number, QStringLiteral("2001"));
    EXPECT_EQ(placeCall.placed[0].source, TVXPhoneNumberSourceDialField);
    EXPECT_EQ(placeCall.placed[0].phoneID, std::nullopt);
}

// Dial Selected Text calls the selection at once on the primary phone as outside text; no dial window opens.
TEST_F(AppDelegateTest, DialSelectedTextCallsTheSelectionAsOutsideText)
{
    RecordingPlaceCall placeCall;
    ClientContext::program().setService<PlaceCallProtocol>(&placeCall);
    const auto placing = qScopeGuard([] { ClientContext::program().setService<PlaceCallProtocol>(nullptr); });
    delegate->applicationDidFinishLaunching();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has a separate selection, as X11 does, the text is put there, and
    // elsewhere on the ordinary clipboard. The outer spaces must be trimmed, while those inside
    // and the hyphen stay as written.
    clipboard->setText(QStringLiteral("  +49 30 1234-5 "),
                       clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
    QAction *item = delegate->statusMenu()->findChild<QAction *>(QStringLiteral("dialWithClient"));
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_EQ(placeCall.placed.size(), 1);
    EXPECT_EQ(placeCall.placed[0].number, QStringLiteral("+49 30 1234-5"));
    EXPECT_EQ(placeCall.placed[0].source, TVXPhoneNumberSourceExternalText);
    EXPECT_EQ(placeCall.placed[0].phoneID, std::nullopt);
    TVXCallWindowController *dial = delegate->callWindowController();
    EXPECT_TRUE(!dial || !dial->window()->isVisible()) << "the dial window stays closed";
}

TEST_F(AppDelegateTest, SplashScreenThenAutomaticLogin)
{
    // No password is set, so the automatic login shows itself as one password prompt, which the
    // fixture counts and cancels.
    credentials.user = QStringLiteral("2001");
    credentials.server = QStringLiteral("localhost");
    settings->setValue(SettingsKeys::UserName, *credentials.user);
    settings->setValue(SettingsKeys::SplashScreen, true);
    settings->setValue(SettingsKeys::AutoLogin, true);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(prompts, 0); // the login waits for the splash screen
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->splashScreenController() != nullptr; }));
    auto *window = delegate->splashScreenController()->window();
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Cuts the screen's times short so that the test need not sit them out. That works only once
    // the controller exists, hence the wait before it.
    delegate->splashScreenController()->setTimes(10, 10);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return prompts == 1; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delegate->splashScreenController() == nullptr; }));
}

TEST_F(AppDelegateTest, FirstLaunchAsksAboutStartingAtLogin)
{
    settings->removeObject(SettingsKeys::AutoStart);
    // An autostart entry left by an earlier test would make the check for its existence pass
    // without the program having written it.
    QFile::remove(LoginItems::autostartEntryPath());
    answer = 0; // "Open Automatically"
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(settings->boolForKey(SettingsKeys::AutoStart));
    EXPECT_TRUE(QFile::exists(LoginItems::autostartEntryPath()));
    // The desktop entry registers the link handlers.
    QFile entry(LoginItems::desktopEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("MimeType=x-scheme-handler/tel;x-scheme-handler/callto;"));

    // Later launches ask nothing and follow the setting.
    settings->setValue(SettingsKeys::AutoStart, false);
    // Plays a second launch. SetUp() clears the store and puts AutoStart back as false, so the
    // setting exists, no question comes and the autostart entry is removed. The recorded questions
    // outlast the relaunch, which is why the count must still be 1.
    TearDown();
    SetUp();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(QFile::exists(LoginItems::autostartEntryPath()));
}

TEST(LoginItems, ExecutablePathIsQuoted)
{
    // The path holds a space, quotation marks and a dollar sign. The whole path is quoted, and the
    // inner quotes and the dollar get a backslash, or the desktop would split or expand it. The
    // code %u, which the desktop replaces with a link, has to stay outside the quotes.
    const QString entry = LoginItems::desktopEntry(QStringLiteral("/opt/my \"app\"/$bin"), false);
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/my \\\"app\\\"/\\$bin\" %u\n"))) << entry.toStdString();
}

// The desktop entry goes where desktops read applications ($XDG_DATA_HOME/applications), or below TOLVANEX_HOME when
// that is set (never into the user's desktop then); the choice of the tel: handler offers the program either way.
TEST(LoginItems, DesktopEntryIsWhereTheDesktopLooksForApplicationsOrBelowTheProgramsHome)
{
    // The test run is expected to have set the variable already. One case below unsets it, so the
    // old value is kept and put back on any way out, or later tests would write into the desktop's
    // own folder.
    const QByteArray saved = qgetenv(Paths::HomeOverrideVariable);
    ASSERT_FALSE(saved.isEmpty());
    const auto restore = qScopeGuard([&] { qputenv(Paths::HomeOverrideVariable, saved); });
    const QString desktop = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/tolvanex.desktop");
    QTemporaryDir programHome;
    const struct {
        QString home; // TOLVANEX_HOME, none when empty
        QString entry;
    } cases[] = {{programHome.path(), programHome.filePath(QStringLiteral("applications/tolvanex.desktop"))},
                 {QString(), desktop}};
    for (const auto &c : cases) {
        if (c.home.isEmpty())
            qunsetenv(Paths::HomeOverrideVariable);
        else
            qputenv(Paths::HomeOverrideVariable, c.home.toUtf8());
        ASSERT_TRUE(LoginItems::setupDesktopEntry(QStringLiteral("/opt/tolvanex/Tolvanex")));
        // Runs at the end of each round while the variable still has that round's value, so the
        // entry is removed from where it was written and the next case starts without one.
        const auto removeEntry = qScopeGuard(LoginItems::removeDesktopEntry);
        EXPECT_EQ(LoginItems::desktopEntryPath(), c.entry);
        EXPECT_TRUE(QFile::exists(c.entry)) << c.entry.toStdString();
        // In the first case the folder that the desktop reads must have no entry; in the second
        // both paths are the same and the entry has to be there.
        EXPECT_EQ(QFile::exists(desktop), c.entry == desktop) << c.home.toStdString();
        QStringList offered;
        for (const URLSchemeHandlers::Handler &handler : URLSchemeHandlers::handlers(QStringLiteral("tel")))
            offered.append(handler.desktopID + QLatin1Char(' ') + handler.name);
        EXPECT_EQ(offered, QStringList{"tolvanex.desktop Tolvanex BQC Client"}) << c.home.toStdString();
    }
}

TEST(CrashReports, MailtoURL)
{
    const QString line(77, QLatin1Char('='));
    // The one recipient is a null string, so the link carries no address and starts directly with
    // its fields.
    const TVXCrashReportSinkEmail noMessage({QString()}, QStringLiteral("Crash & Report"), QString());
    const QUrl url = noMessage.mailtoURL({QStringLiteral("first"), QVariant(42), QByteArray("second")});
    // The ampersand in the subject has to appear as %26, since a bare one would end the subject
    // and start another field.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(QStringLiteral("mailto:?subject=Crash%20%26%20Report&body=")))
        << url.toString().toStdString();
    const QString body =
        QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).section(QStringLiteral("body="), 1).toLatin1());
    // Only the text and the byte array make it into the body; the number 42 is left out, separator
    // and all. The two parts are divided by a line of 77 equals signs with a blank line on either
    // side.
    EXPECT_EQ(body, QStringLiteral("first\n\n") + line + QStringLiteral("\n\nsecond"));

    const TVXCrashReportSinkEmail withMessage({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")},
                                              QStringLiteral("S"), QStringLiteral("Steps:\n\n\n"));
    const QString full = withMessage.mailtoURL({QStringLiteral("r")}).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(full.startsWith(QStringLiteral("mailto:a@example.com,b@example.com?subject=S&body="))) << full.toStdString();
    // The message acts as a first part. Its own three line breaks are kept and the separator adds
    // two more, which makes the five in front of the line.
    EXPECT_EQ(QUrl::fromPercentEncoding(full.section(QStringLiteral("body="), 1).toLatin1()),
              QStringLiteral("Steps:\n\n\n\n\n") + line + QStringLiteral("\n\nr"));
}

// A stack overflow leaves no stack for the handler; it runs on an alternate one and still writes the report.
TEST(CrashReports, StackOverflowLeavesAReport)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("overflow.crash"));
    QProcess child;
    // Run as a separate program, because the overflow ends the process it happens in. The path
    // passed to it is where the report is to be written.
    child.start(QStringLiteral(TOLVANEX_STACK_OVERFLOW), {report});
    ASSERT_TRUE(child.waitForFinished(60000));
    // After writing the report the handler must still let the process die of the signal, so that
    // its parent sees a crash and not an ordinary exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("Tolvanex crashed with signal SIGSEGV")) << text.toStdString();
    EXPECT_TRUE(text.contains("Backtrace of the crashing thread:\n")) << text.toStdString();
    EXPECT_GT(text.count('\n'), 10) << text.toStdString(); // the frames themselves
}

TEST(CrashReports, PendingReportsAreOfferedOnceAndRemoved)
{
    Settings *settings = Settings::standard();
    // Three ways the offer can go: sent, declined, and sent without a mail application to take it.
    const struct {
        bool send;
        bool mailOpens;
    } table[] = {{true, true}, {false, true}, {true, false}};
    for (const auto &row : table) {
        const bool send = row.send;
        // Plays a report left over from an earlier run; install() looks for such files and offers
        // them.
        QFile report(CrashReporter::reportsFolder() + QStringLiteral("/old.crash"));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("Backtrace of the crashing thread:\nframe 1\n");
        report.close();
        QStringList titles;
        QList<QUrl> opened;
        CrashReporter::install(
            settings,
            [&](const QString &title, const QString &, const QStringList &) {
                titles.append(title);
                // 0 is the first button, which sends the report, and 1 declines.
                return send ? 0 : 1;
            },
            [&](const QUrl &url, std::function<void()> failed) {
                opened.append(url);
                if (!row.mailOpens)
                    failed();
            });
        // A report no mail application took is said, with what to do.
        QStringList expected{"Tolvanex BQC Client for Linux quit unexpectedly."};
        // Both messages come through the same callback, so a failed attempt to send gives two
        // titles in order. After declining, no link is opened and nothing can fail.
        if (send && !row.mailOpens)
            expected.append(QStringLiteral("Could not send the crash report (no mail application opened it)."));
        EXPECT_EQ(titles, expected);
        ASSERT_EQ(opened.size(), send ? 1 : 0);
        if (send) {
            EXPECT_TRUE(opened.first().toString().contains(QStringLiteral("frame 1")));
        }
        // The report is gone in all three cases, even when no mail application opened, so the next
        // start does not offer it again.
        EXPECT_TRUE(CrashReporter::pendingReports().isEmpty());
    }
}

TEST_F(AppDelegateTest, StatusItemImageFollowsStateAndUseBlackIcon)
{
    // Keeps the launch from logging in, so the connection state changes only when the test sets
    // it.
    settings->setValue(SettingsKeys::AutoLogin, false);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->statusItemImageName(), QStringLiteral("menu-icon-offline"));
    manager->setConnectionState(TVXConnectionStateConnected);
    EXPECT_EQ(delegate->statusItemImageName(), QStringLiteral("menu-icon-orange"));
    // Takes effect without a relaunch and replaces the orange image of the connected state. The
    // offline image further down is the same whether or not the setting is on.
    settings->setValue(SettingsKeys::UseBlackIcon, true);
    EXPECT_EQ(delegate->statusItemImageName(), QStringLiteral("menu-icon"));
    manager->setConnectionState(TVXConnectionStateDisconnecting);
    EXPECT_EQ(delegate->statusItemImageName(), QStringLiteral("menu-icon-offline"));
    // While a disconnect is under way there is nothing sensible to start or cancel, so the item is
    // off until the state is None again.
    EXPECT_FALSE(delegate->statusMenuAction(QStringLiteral("onConnect"))->isEnabled());
    manager->setConnectionState(TVXConnectionStateNone);
    EXPECT_TRUE(delegate->statusMenuAction(QStringLiteral("onConnect"))->isEnabled());
    EXPECT_TRUE(delegate->badgeLabel().isEmpty()); // no voicemail: no badge

    // Every image is drawn; the badge changes the picture; an unknown name gives none.
    for (const char *name : {"menu-icon", "menu-icon-orange", "menu-icon-offline", "menu-icon-white"})
        EXPECT_FALSE(ClientAppDelegate::statusItemImage(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_NE(ClientAppDelegate::statusItemImage(QStringLiteral("menu-icon"), QStringLiteral("12")).toImage(),
              ClientAppDelegate::statusItemImage(QStringLiteral("menu-icon")).toImage());
    EXPECT_TRUE(ClientAppDelegate::statusItemImage(QStringLiteral("no-such-image")).isNull());
}

// The main menu on the quick access bar window: there with a tray and without one, off while UIElement is on and a
// tray shows the status item, and back (with the bar window) when the tray goes away. F10 opens it as its button
// does; its items follow the connection as the status menu's do.
TEST_F(AppDelegateTest, MainMenuFollowsTheTrayAndUIElement)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    bool tray = true;
    // Takes the place of the desktop's own answer. The variable is read anew each time, so
    // changing it and calling checkTray() plays a tray that goes away or comes back.
    delegate->setTrayProbe([&] { return tray; });
    delegate->applicationDidFinishLaunching();
    WindowSetups *setups = delegate->windowSetups();
    // A controller that is missing, a window that was not loaded and one that is hidden all count
    // as not shown.
    const auto barShown = [&] {
        TVXQuickAccessBarWindowController *bar = setups->quickAccessBarWindowController();
        return bar && bar->isWindowLoaded() && bar->window()->isVisible();
    };
    EXPECT_TRUE(delegate->isMainMenuPresent());
    EXPECT_FALSE(barShown()) << "a tray, and no window left open: nothing shows";

    setups->openQuickAccessBarWindow();
    TVXQuickAccessBarWindowController *bar = setups->quickAccessBarWindowController();
    ASSERT_TRUE(bar && bar->mainMenuButton());
    EXPECT_EQ(bar->mainMenu(), delegate->mainMenu());
    EXPECT_TRUE(bar->mainMenuButton()->isVisible());
    // A key press opens the menu only from the active window, so the bar window is made active
    // before F10 is sent.
    QApplication::setActiveWindow(bar->window());
    QTest::keyClick(bar->window(), Qt::Key_F10);
    EXPECT_TRUE(delegate->mainMenu()->isVisible());
    delegate->mainMenu()->hide();

    // Acts at once: a tray is present, so the status item can lead to the program and the menu's
    // button leaves the bar.
    settings->setValue(SettingsKeys::UIElement, true);
    EXPECT_FALSE(delegate->isMainMenuPresent());
    EXPECT_FALSE(bar->mainMenuButton());
    // Closed here, so that seeing the window again further down can only be the work of
    // checkTray().
    bar->window()->performClose();
    ASSERT_FALSE(barShown());

    tray = false; // the tray goes away: the menu is all that leads to the program, in the bar window
    delegate->checkTray();
    EXPECT_TRUE(delegate->isMainMenuPresent());
    EXPECT_TRUE(bar->mainMenuButton());
    EXPECT_TRUE(barShown());
    // The tray is back while UIElement is still on, so the button goes away again; switching the
    // setting off returns it without another tray check.
    tray = true;
    delegate->checkTray();
    EXPECT_FALSE(bar->mainMenuButton());
    settings->setValue(SettingsKeys::UIElement, false);
    EXPECT_TRUE(bar->mainMenuButton());

    manager->setConnectionState(TVXConnectionStateConnecting);
    // The item names what a click would do: it offers to cancel while connecting, is disabled
    // while disconnecting and reads Connect once the state is None.
    EXPECT_EQ(delegate->mainMenuAction(QStringLiteral("onConnect"))->text(), QStringLiteral("Cancel Connecting"));
    manager->setConnectionState(TVXConnectionStateDisconnecting);
    EXPECT_FALSE(delegate->mainMenuAction(QStringLiteral("onConnect"))->isEnabled());
    manager->setConnectionState(TVXConnectionStateNone);
    EXPECT_EQ(delegate->mainMenuAction(QStringLiteral("onConnect"))->text(), QStringLiteral("Connect"));
    delegate->mainMenuAction(QStringLiteral("openPreferences"))->trigger();
    EXPECT_TRUE(delegate->preferencesWindowController()->window()->isVisible());
    delegate->preferencesWindowController()->window()->hide();
}

// Without a tray the launch ends with the quick access bar window shown, carrying the main menu even with UIElement
// on; a start of a second instance without arguments brings it back when it was closed.
TEST_F(AppDelegateTest, LaunchWithoutATrayShowsTheMainMenusWindow)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    // The window is not remembered as open, so the missing tray is the only reason for it to
    // appear.
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    settings->setValue(SettingsKeys::UIElement, true);
    delegate->setTrayProbe([] { return false; });
    delegate->applicationDidFinishLaunching();
    TVXQuickAccessBarWindowController *bar = delegate->windowSetups()->quickAccessBarWindowController();
    ASSERT_TRUE(bar && bar->isWindowLoaded());
    EXPECT_TRUE(bar->window()->isVisible());
    EXPECT_TRUE(bar->mainMenuButton());
    EXPECT_TRUE(delegate->isMainMenuPresent());

    bar->window()->performClose();
    ASSERT_FALSE(bar->window()->isVisible());
    // An empty list is what a second start without arguments hands over, and it counts as a wish
    // to see the program.
    delegate->argumentsHandedOver({});
    EXPECT_TRUE(bar->window()->isVisible());
    bar->window()->hide();
}

// The first window comes on screen before what it does not need: the modules, the login at launch, the softphone,
// the dial window and the call windows start once it has been exposed, the login after the modules.
TEST_F(AppDelegateTest, TheFirstWindowShowsBeforeTheModulesAndTheLogin)
{
    QTcpServer silent;
    ASSERT_TRUE(useSilentServer(silent));
    settings->setValue(SettingsKeys::AutoLogin, true);
    // Remembered as open, so the launch has a first window whose appearance the rest of the start
    // can wait for.
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    delegate->applicationDidFinishLaunching();
    TVXQuickAccessBarWindowController *bar = delegate->windowSetups()->quickAccessBarWindowController();
    ASSERT_TRUE(bar && bar->isWindowLoaded());
    EXPECT_TRUE(bar->window()->isVisible());
    // The launch call has returned but the event loop has not run since. The window is visible,
    // yet not exposed, and whatever depends on that must still be missing.
    EXPECT_FALSE(delegate->launchFinished());
    EXPECT_FALSE(delegate->callManagerWindowsController());
    EXPECT_FALSE(delegate->callWindowController());
    EXPECT_TRUE(states.isEmpty()) << "the login waits for the modules";

    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->launchFinished(); }));
    EXPECT_TRUE(bar->window()->windowHandle()->isExposed());
    EXPECT_TRUE(delegate->callManagerWindowsController());
    EXPECT_TRUE(delegate->callWindowController());
    // The silent server keeps the login from failing at once, so Connecting must be the first
    // state recorded.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), TVXConnectionStateConnecting);
    bar->window()->hide();
}

TEST_F(AppDelegateTest, NewCallItemShowsTheDialWindowShortcut)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    // The stored flags are translated for Qt: command becomes META and shift becomes SHIFT.
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_D, SettingsKeys::CommandKeyFlag | SettingsKeys::ShiftKeyFlag}));
    delegate->applicationDidFinishLaunching();
    QAction *item = delegate->statusMenuAction(QStringLiteral("openNewCallWindow"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_D));
    // The item follows the setting while the program runs, without a relaunch.
    settings->setValue(SettingsKeys::CallWindowShortcut, SettingsKeys::archiveShortcut({Qt::Key_F2, 0}));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F2));
    settings->removeObject(SettingsKeys::CallWindowShortcut); // removed: the item keeps its shortcut
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F2));
    // A value that cannot be read clears the item's shortcut, unlike a removed one, which leaves
    // it as it was.
    settings->setValue(SettingsKeys::CallWindowShortcut, QStringLiteral("not a shortcut"));
    EXPECT_TRUE(item->shortcut().isEmpty());
}

namespace {

// Records the browser windows opened.
class RecordingBrowser : public BrowserControllerProtocol {
public:
    QList<QVariantMap> opened;
    void openBrowserForConfig(const QVariantMap &, const QString &) override {}
    void openBrowserWindow(const QVariantMap &configuration) override { opened.append(configuration); }
};

// Emits aboutToShow by hand, because a submenu that is filled on demand would otherwise still be
// empty or out of date; the tests do not pop it up. Disabled items are marked so that a
// placeholder line can be told from a bookmark.
QStringList menuTitles(QMenu *menu)
{
    emit menu->aboutToShow();
    QStringList list;
    for (QAction *action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " [off]"));
    return list;
}

} // namespace

// The bookmarks submenu lists the stored bookmarks in their order and opens a bookmark's browser window; without
// bookmarks it says so. The chat items follow the instant-messaging permission; the softphone request is there only
// while connected and not yet granted.
TEST_F(AppDelegateTest, BookmarksSubmenuAndPermissionItems)
{
    RecordingBrowser browser;
    ServiceRegistry::setBrowserController(&browser);
    const auto restore = qScopeGuard([] { ServiceRegistry::setBrowserController(nullptr); });
    delegate->applicationDidFinishLaunching();
    // Registers a chat window with a bare widget as its content, so that the chat items have a
    // window to refer to.
    delegate->windowSetups()->registerWindow(
        {QStringLiteral("ChatWindow"), QStringLiteral("ChatWindow"), QStringLiteral("Chat"), [] { return new QWidget; }});
    // The status menu and the main menu each hold a bookmarks submenu under the same object name,
    // and both must react to the stored list.
    for (QMenu *owner : {delegate->statusMenu(), delegate->mainMenu()}) {
        ASSERT_TRUE(owner);
        auto *bookmarks = owner->findChild<QMenu *>(QStringLiteral("TVXBrowserMenu"));
        ASSERT_TRUE(bookmarks) << owner->title().toStdString();
        settings->setValue(SettingsKeys::BrowserBookmarks, QVariantList());
        EXPECT_EQ(menuTitles(bookmarks), QStringList{"No Bookmarks [off]"});
        const QVariantMap wiki{{"ID", "b1"}, {"name", "Wiki"}, {"URL", "https://wiki.example.com"}};
        const QVariantMap crm{{"ID", "b2"}, {"name", "CRM"}, {"URL", "https://crm.example.com"}};
        settings->setValue(SettingsKeys::BrowserBookmarks, QVariantList{wiki, crm});
        EXPECT_EQ(menuTitles(bookmarks), (QStringList{"Wiki", "CRM"}));
        browser.opened.clear();
        // Item 1 is the second bookmark. The browser must receive the complete stored map, not
        // just the address.
        bookmarks->actions().at(1)->trigger();
        EXPECT_EQ(browser.opened, QList<QVariantMap>{crm});
    }

    QMenu *menu = delegate->statusMenu();
    const auto enabled = [&](const char *name) {
        QAction *item = menu->findChild<QAction *>(QString::fromLatin1(name));
        // An item that is not in the menu counts as not enabled, so a misspelt name would fail the
        // positive checks but pass the negative ones.
        return item && item->isEnabled();
    };
    // The connection state stays untouched here, so the change in the chat items comes from the
    // permission alone.
    manager->setPermissions({});
    EXPECT_FALSE(enabled("openChatWindow"));
    EXPECT_FALSE(enabled("toggleChatWindow"));
    manager->setPermissions({YXPPermissionInstantMessaging});
    EXPECT_TRUE(enabled("openChatWindow"));
    EXPECT_TRUE(enabled("toggleChatWindow"));
    EXPECT_FALSE(enabled("requestYXIProvScoutisioningPerimission")) << "not connected";
}

TEST_F(AppDelegateTest, UninstallAsksThenRemovesTheProgramsFilesAndQuits)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->setValue(SettingsKeys::AutoStart, true);
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    delegate->applicationDidFinishLaunching();
    questions.clear();
    // One file for each kind of place the program writes to: login items, desktop entry, cache,
    // data and logs. Some may already have been written by the launch; those are left as they are
    // and the others are made up below.
    const QStringList files = {LoginItems::autostartEntryPath(),
                               LoginItems::desktopEntryPath(),
                               LoginItems::launchAgentPath(),
                               Paths::cacheDir() + QStringLiteral("/voicemail/1.wav"),
                               Paths::dataDir() + QStringLiteral("/chat.sqlite"),
                               Paths::logDir() + QStringLiteral("/a.log")};
    for (const QString &file : files) {
        QDir().mkpath(QFileInfo(file).path());
        if (!QFile::exists(file)) {
            ASSERT_TRUE(writeFile(file, "x")) << file.toStdString();
        }
    }

    answer = 1; // Cancel
    defaultButtons.clear();
    delegate->onDeinstall();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(defaultButtons, QList<int>{1}) << "Return cancels";
    // The uninstaller is created only after the question has been confirmed, so it must still be
    // missing after Cancel.
    EXPECT_FALSE(delegate->uninstall());
    ASSERT_TRUE(TestSupport::drainMainQueue());
    for (const QString &file : files)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();

    answer = 0;
    int quits = 0;
    delegate->setApplicationQuit([&] { ++quits; });
    delegate->onDeinstall();
    ASSERT_TRUE(delegate->uninstall());
    // From now on only Quit (and the Connect item by its own rule) is enabled.
    for (QAction *item : delegate->statusMenu()->actions()) {
        // These two items are enabled by rules of their own, by connection state and by
        // permission, so they are left out of the check.
        if (item->isSeparator() || item->objectName() == QLatin1String("onConnect") ||
            item->objectName() == QLatin1String("openChatWindow"))
            continue;
        EXPECT_EQ(item->isEnabled(), item->objectName() == QLatin1String("terminate")) << item->text().toStdString();
    }
    // The removal ends later than the call that starts it, and the files may be checked only after
    // the program has asked to quit.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return quits == 1; }, 10000));
    for (const QString &file : files)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    // The account and the other settings are gone; the one key left is the visibility of the quick
    // access bar window.
    EXPECT_EQ(settings->keys(), QStringList{QString::fromLatin1(SettingsKeys::QuickAccessBarWindowVisible)});
    delegate->onDeinstall(); // once per process
    // Still two, the cancelled question and the confirmed one: the second confirmed call must not
    // ask again or start another removal.
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(AppDelegateTest, UnreadChatMessagesAnimateTheStatusItem)
{
    settings->setValue(SettingsKeys::AutoLogin, false);
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(delegate->isDockIconAnimating());
    delegate->chatNewMessagesCountChanged(0); // never started: nothing to stop
    EXPECT_EQ(delegate->dockIconAnimationFrame(), 0);

    delegate->chatNewMessagesCountChanged(1);
    ASSERT_TRUE(delegate->isDockIconAnimating());
    QList<int> frames;
    // Moves the animation by calling its timer function, so no real time passes. One cycle is 32
    // ticks: frames 1 to 7, then 25 ticks at frame 0. The second message at tick 3 must leave the
    // sequence as it is, with frame 4 next.
    for (int tick = 1; tick <= 32; ++tick) {
        delegate->dockIconAnimationTimerFired();
        frames.append(delegate->dockIconAnimationFrame());
        if (tick == 3)
            delegate->chatNewMessagesCountChanged(2); // a further message does not restart it
    }
    QList<int> expected = {1, 2, 3, 4, 5, 6, 7};
    for (int tick = 8; tick <= 32; ++tick)
        expected.append(0);
    EXPECT_EQ(frames, expected);
    delegate->dockIconAnimationTimerFired();
    EXPECT_EQ(delegate->dockIconAnimationFrame(), 1); // the next cycle

    // Reading every message restores the normal image at once.
    delegate->dockIconAnimationTimerFired();
    // Reaches 0 in the middle of a cycle, at frame 2, so the normal image must return at once and
    // not at the end of the cycle.
    delegate->chatNewMessagesCountChanged(0);
    EXPECT_FALSE(delegate->isDockIconAnimating());
    EXPECT_EQ(delegate->dockIconAnimationFrame(), 0);
    delegate->chatNewMessagesCountChanged(5);
    delegate->dockIconAnimationTimerFired();
    EXPECT_EQ(delegate->dockIconAnimationFrame(), 1); // the count started again from 0
    // Frame 3 has to differ from the still image, or the animation would count without anything to
    // see.
    EXPECT_NE(ClientAppDelegate::statusItemImage(QStringLiteral("menu-icon"), {}, 3).toImage(),
              ClientAppDelegate::statusItemImage(QStringLiteral("menu-icon")).toImage());
}

TEST_F(AppDelegateTest, SoftphoneSwitchDisconnectsTheSoftphone)
{
    FakeSoftphone softphone;
    ServiceRegistry::setSIPController(&softphone);
    delegate->applicationDidFinishLaunching();
    // The softphone is started late in the launch, after the first window, so a stray disconnect
    // would be missed if the count were read sooner.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->launchFinished(); }));
    EXPECT_EQ(softphone.disconnects, 0) << "switched on at launch";
    settings->setValue(SettingsKeys::SIPEnabled, false);
    // The change acts within setValue() itself, without the event loop. Switching back on below
    // must not add a disconnect.
    EXPECT_EQ(softphone.disconnects, 1);
    settings->setValue(SettingsKeys::SIPEnabled, true);
    EXPECT_EQ(softphone.disconnects, 1);
    // The softphone is local to this test, while TearDown() would destroy the delegate only after
    // it is gone. Ending the delegate here keeps it from reaching a dead object; TearDown()
    // accepts that it is missing.
    delegate.reset();
    ServiceRegistry::setSIPController(nullptr);
}

TEST_F(AppDelegateTest, ActiveSoftphoneCallsAreConfirmedBeforeDisconnectAndQuit)
{
    FakeSoftphone softphone;
    ServiceRegistry::setSIPController(&softphone);
    // The same object is registered in a second role, because the question about active calls goes
    // through the call control service and not through the SIP controller.
    ClientContext::program().setService<SIPCallControlProtocol>(&softphone); // its call view
    delegate->applicationDidFinishLaunching();
    manager->setConnectionState(TVXConnectionStateConnected);

    // No active call: nothing is asked.
    delegate->disconnect();
    EXPECT_TRUE(questions.isEmpty());
    // The disconnect above went through without a question, so the connected state is put back for
    // the next part.
    manager->setConnectionState(TVXConnectionStateConnected);

    // With one active call, disconnecting and quitting each ask a question of their own.
    softphone.active = {SoftPhoneCallRecord{QStringLiteral("1"), QStringLiteral("7"), std::nullopt}};
    answer = 1; // "Don't Disconnect" / "Don't Quit"
    delegate->disconnect();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected) << "kept the connection";
    // Declining cancels the termination altogether, and the connection must stay as it was.
    EXPECT_EQ(delegate->applicationShouldTerminate(), ClientAppDelegate::TerminateCancel);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);

    answer = 0; // "Quit"
    // Confirming does not quit at once: a session is open, so the logout comes first, and the
    // state None set below lets it finish.
    EXPECT_EQ(delegate->applicationShouldTerminate(), ClientAppDelegate::TerminateLater);
    manager->setConnectionState(TVXConnectionStateNone);
    delegate.reset();
    ServiceRegistry::setSIPController(nullptr);
    ClientContext::program().setService<SIPCallControlProtocol>(nullptr);
}
