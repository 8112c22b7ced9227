// The General, Event, CallManager and About panes as real widgets (offscreen): the tel: handlers from desktop entries
// and the real xdg-mime in a private XDG tree, the shortcut recorders, start at login, the About pane's version
// line and links.
#include "AboutPreferences.h"
#include "BrowserPreferences.h"
#include "ConnectionManager.h"
#include "EventPreferences.h"
#include "GeneralPreferences.h"
#include "LoginItems.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXAlertWindow.h"
#include "TVXDesktopOpener.h"
#include "TVXEditBrowserConfigWindowControllers.h"
#include "TestSupport.h"
#include "URLSchemeHandlers.h"
#include "YXPConstants.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// A private XDG tree: the data folders with the applications, the config folder with mimeapps.list.
class XdgTree {
public:
    // The old values are saved before the first one is replaced, so the destructor can put back
    // what the process had. Of the folders only config is made here; the data folders appear with
    // their first application.
    XdgTree()
    {
        // qgetenv gives a null array for a variable that is not set, which differs from one set to
        // nothing. The names are string literals, so the stored pointers stay valid.
        for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "DE"})
            saved.append({name, qgetenv(name)});
        qputenv("XDG_DATA_HOME", path("home").toUtf8());
        qputenv("XDG_DATA_DIRS", path("system").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        // xdg-mime can pick a desktop's own tool by these two variables. Without them the machine
        // the tests run on does not steer it through them.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DE");
        QDir().mkpath(path("config"));
    }
    // This body runs before the members are destroyed, so the environment is back before the
    // temporary folder is removed.
    ~XdgTree()
    {
        // Null means the variable was not set, so it is unset again instead of being left behind
        // as an empty one.
        for (const auto &[name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    QString path(const QString &below) const { return dir.filePath(below); }
    // The relative path may hold a subfolder, which becomes part of the desktop ID with a dash for
    // the slash: "vendor/dialer.desktop" is listed as "vendor-dialer.desktop". An existing file at
    // the same path is overwritten.
    void addApplication(const QString &folder, const QString &relativePath, const QString &body)
    {
        const QString file = path(folder + QStringLiteral("/applications/") + relativePath);
        // Opening a QFile for writing makes the file but not its folders.
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        // A failed ASSERT returns from this helper alone, and the test that called it runs on. It
        // also requires the helper to return void.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The text reaches the disk at the latest when the local QFile is destroyed, so the entry
        // is complete when the helper returns.
        out.write(body.toUtf8());
    }

    QTemporaryDir dir;
    QList<std::pair<const char *, QByteArray>> saved;
};

// An empty name leaves out the Name line altogether. The extra text lands in the main group and
// must bring its own line end, or the next group header would be joined to it. The action group at
// the end carries a second Name, which a reader that ignores group headers would take by mistake.
QString entry(const QString &name, const QString &mimeTypes, const QString &extra = {})
{
    return QStringLiteral("[Desktop Entry]\nType=Application\n") + (name.isEmpty() ? QString() : "Name=" + name + "\n") +
           "Exec=true %u\nMimeType=" + mimeTypes + "\n" + extra + "[Desktop Action Other]\nName=Not this one\n";
}

} // namespace

TEST(GeneralPreferences, TelephoneMenuListsTheHandlersAndChoosingSetsTelAndCallto)
{
    // Declared first, so the environment is set before the pane looks for applications and is
    // restored after the pane is gone.
    XdgTree xdg;
    const QString tel = QStringLiteral("x-scheme-handler/tel;");
    xdg.addApplication("home", "tolvanex.desktop", entry("Tolvanex BQC Client", tel + "x-scheme-handler/callto;"));
    // NoDisplay keeps an entry out of application menus but not out of this list, while Hidden
    // counts as deleted. The entry with no name and the one without the tel type are left out as
    // well, which leaves three of the seven files.
    xdg.addApplication("home", "vendor/dialer.desktop", entry("Desk Dialer", "text/plain;" + tel, "NoDisplay=true\n"));
    xdg.addApplication("home", "hidden.desktop", entry("Hidden Phone", tel, "Hidden=true\n"));
    xdg.addApplication("home", "nameless.desktop", entry(QString(), tel));
    xdg.addApplication("home", "browser.desktop", entry("Browser", "x-scheme-handler/https;"));
    // The same ID lower down is hidden by the user's own entry.
    xdg.addApplication("system", "tolvanex.desktop", entry("Old Tolvanex", tel));
    xdg.addApplication("system", "softphone.desktop", entry("Another Softphone", tel));

    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    GeneralPreferences pane(&settings);
    // The real xdg-mime, counted.
    int started = 0, ended = 0;
    // The wrapper counts a command when it is asked for and again when its output arrives. The
    // inner lambda copies the answer, because the command ends after this call has returned. A
    // wait on the second counter sees the answer already handled, since both happen in one
    // callback.
    pane.setRunner([&](const QString &program, const QStringList &arguments, const URLSchemeHandlers::Answer &answer) {
        ++started;
        URLSchemeHandlers::run(program, arguments, [&ended, answer](const std::optional<QString> &output) {
            ++ended;
            answer(output);
        });
    });
    // Fills the menu at once and starts the first command, the question for the current handler.
    pane.menuNeedsUpdate();
    QComboBox *menu = pane.defaultForCallsPopUpButton();
    QStringList names, ids;
    for (int i = 0; i < menu->count(); ++i) {
        names.append(menu->itemText(i));
        ids.append(menu->itemData(i).toString());
    }
    // The order is by name, not by ID or folder: the system-wide softphone comes before the two
    // entries of the user's folder.
    EXPECT_EQ(names, (QStringList{"Another Softphone", "Desk Dialer", "Tolvanex BQC Client"}));
    EXPECT_EQ(ids, (QStringList{"softphone.desktop", "vendor-dialer.desktop", "tolvanex.desktop"}));
    EXPECT_EQ(menu->iconSize(), QSize(16, 16));
    // The first answer selects a handler, so it has to be in before the test makes its own choice.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ended == 1; }));

    // Choosing makes it the handler of both schemes.
    menu->setCurrentIndex(1);
    // Called by hand for the user's choice. One command sets both schemes, so the count of ended
    // commands goes from 1 to 2.
    pane.setDefaultForCalls();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ended == 2; }));
    for (const char *scheme : {"tel", "callto"}) {
        std::optional<QString> handler;
        // This query is given no runner and so passes by the counting one; the numbers below stay
        // those of the pane.
        URLSchemeHandlers::queryDefaultHandler(QString::fromLatin1(scheme), [&](const QString &id) { handler = id; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return handler.has_value(); })) << scheme;
        EXPECT_EQ(*handler, QStringLiteral("vendor-dialer.desktop")) << scheme;
    }

    // The pane asks again when it comes on screen, without waiting for the answer: until it comes, the selection
    // stays, and showing it again meanwhile asks nothing more. The answer selects the current handler.
    menu->setCurrentIndex(0);
    // The menu was just moved to index 0 without storing that choice, so the stored handler and
    // the selection differ. That makes it visible when the answer arrives.
    pane.show();
    EXPECT_EQ(menu->currentData().toString(), QStringLiteral("softphone.desktop"));
    EXPECT_EQ(menu->count(), 3);
    pane.hide();
    pane.show();
    // The three are the first fill, the choice and the first show. The second show finds a
    // question still open and adds none.
    EXPECT_EQ(started, 3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ended == 3; }));
    EXPECT_EQ(menu->currentData().toString(), QStringLiteral("vendor-dialer.desktop"));
    // Handling the answer starts no further command, so the count stays at 3.
    EXPECT_EQ(started, 3);
}

TEST(GeneralPreferences, ADesktopIDThatIsNotAFileNameNeverReachesTheCommand)
{
    QStringList ran;
    // Stands in for the process: it writes the command down as one line and answers with empty
    // output before it returns. Nothing here needs a wait.
    const URLSchemeHandlers::Runner record = [&](const QString &program, const QStringList &arguments,
                                                 const URLSchemeHandlers::Answer &answer) {
        ran.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        answer(QString());
    };
    // In turn an option, a path out of the folder, a name with a space, a name without the
    // .desktop ending, and a proper ending behind a leading dash. The refusal is the return value,
    // and the runner is not reached.
    for (const char *id : {"--help", "../evil.desktop", "a b.desktop", "tool", "-x.desktop"})
        EXPECT_FALSE(URLSchemeHandlers::setDefaultHandler(QString::fromLatin1(id), {"tel"}, {}, record)) << id;
    EXPECT_TRUE(ran.isEmpty());
    bool made = false;
    EXPECT_TRUE(URLSchemeHandlers::setDefaultHandler(
        QStringLiteral("tolvanex.desktop"), {"tel", "callto"}, [&](bool done) { made = done; }, record));
    // Both schemes go into a single command, each turned into its x-scheme-handler type.
    EXPECT_EQ(ran, QStringList{"xdg-mime default tolvanex.desktop x-scheme-handler/tel x-scheme-handler/callto"});
    EXPECT_TRUE(made);
}

TEST(GeneralPreferences, ShortcutRecordersStoreTheirKeysAndStartAtLoginFollowsTheSetting)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    GeneralPreferences pane(&settings);
    // One recorder with the settings key it must write, the keys pressed and the modifier flags
    // expected in the stored record.
    struct Row {
        ShortcutRecorder *recorder;
        const char *key;
        QKeySequence sequence;
        quint64 flags;
    };
    // The rows pin down how Qt's modifiers map to the stored flags: CTRL to control, SHIFT to
    // shift, ALT to option and META to command.
    const Row rows[] = {
        {pane.callWindowShortcutView(), SettingsKeys::CallWindowShortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
         SettingsKeys::ControlKeyFlag | SettingsKeys::ShiftKeyFlag},
        {pane.acceptCallShortcutView(), SettingsKeys::AcceptCallShortcut, QKeySequence(int(Qt::META) | int(Qt::Key_F5)),
         SettingsKeys::CommandKeyFlag},
        {pane.hangupCallShortcutView(), SettingsKeys::HangupCallShortcut, QKeySequence(int(Qt::ALT) | int(Qt::Key_H)),
         SettingsKeys::OptionKeyFlag},
        {pane.functionKeySearchShortcutView(), SettingsKeys::FunctionKeySearchShortcut,
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.recorder->key(), QString::fromLatin1(row.key));
        row.recorder->setKeySequence(row.sequence);
        // Setting the sequence stands for the recording, and this signal for its end, after which
        // the pane must have stored the shortcut.
        emit row.recorder->editingFinished();
        const auto stored = SettingsKeys::unarchiveShortcut(settings.value(QString::fromLatin1(row.key)));
        ASSERT_TRUE(stored) << row.key;
        // The record keeps key and modifiers apart, so the modifier bits are masked off before
        // comparing: Ctrl+Shift+D must leave Key_D as the key code.
        EXPECT_EQ(stored->keyCode, row.sequence[0] & ~int(Qt::KeyboardModifierMask)) << row.key;
        EXPECT_EQ(stored->modifierFlags, row.flags) << row.key;
    }
    // A plain key would be taken from every program on the desktop: refused, the stored shortcut stays and shows.
    const QKeySequence stored = pane.callWindowShortcutView()->keySequence();
    // Shift does not count as a modifier that makes a letter acceptable, so Shift+A is refused
    // like A alone.
    for (const QKeySequence &plain : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_A),
                                      QKeySequence(int(Qt::SHIFT) | int(Qt::Key_A)), QKeySequence(Qt::Key_Return)}) {
        pane.callWindowShortcutView()->setKeySequence(plain);
        emit pane.callWindowShortcutView()->editingFinished();
        const auto kept = SettingsKeys::unarchiveShortcut(settings.value(QString::fromLatin1(SettingsKeys::CallWindowShortcut)));
        ASSERT_TRUE(kept) << plain.toString().toStdString();
        EXPECT_EQ(kept->keyCode, int(Qt::Key_D)) << plain.toString().toStdString();
        // The recorder must fall back to the stored sequence too; otherwise it would show a
        // shortcut that is not in force.
        EXPECT_EQ(pane.callWindowShortcutView()->keySequence(), stored) << plain.toString().toStdString();
    }
    // A function key may stand alone.
    pane.functionKeySearchShortcutView()->setKeySequence(QKeySequence(Qt::Key_F10));
    emit pane.functionKeySearchShortcutView()->editingFinished();
    const auto function =
        SettingsKeys::unarchiveShortcut(settings.value(QString::fromLatin1(SettingsKeys::FunctionKeySearchShortcut)));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->keyCode, int(Qt::Key_F10));
    EXPECT_EQ(function->modifierFlags, 0u);

    // A change elsewhere shows; clearing removes the shortcut.
    settings.setValue(QString::fromLatin1(SettingsKeys::HangupCallShortcut),
                      SettingsKeys::archiveShortcut({Qt::Key_F9, SettingsKeys::ControlKeyFlag}));
    // Read straight after the write, so the recorder has to follow the settings change within the
    // call.
    EXPECT_EQ(pane.hangupCallShortcutView()->keySequence(), QKeySequence(int(Qt::CTRL) | int(Qt::Key_F9)));
    pane.hangupCallShortcutView()->clear();
    emit pane.hangupCallShortcutView()->editingFinished();
    // The key is removed, not stored as an empty record.
    EXPECT_FALSE(settings.contains(QString::fromLatin1(SettingsKeys::HangupCallShortcut)));

    // Start at login: the autostart entry comes and goes at once.
    qputenv("TOLVANEX_HOME", dir.path().toUtf8());
    auto *autoStart = pane.findChild<QCheckBox *>();
    ASSERT_TRUE(autoStart);
    // Ticking the box writes the setting and makes the autostart entry, both before the next line
    // runs.
    autoStart->setChecked(true);
    EXPECT_TRUE(settings.boolForKey(QString::fromLatin1(SettingsKeys::AutoStart)));
    EXPECT_TRUE(QFileInfo::exists(LoginItems::autostartEntryPath()));
    // The other direction: the setting changes without the box being touched, and both the box and
    // the entry follow.
    settings.setValue(QString::fromLatin1(SettingsKeys::AutoStart), false);
    EXPECT_FALSE(autoStart->isChecked());
    EXPECT_FALSE(QFileInfo::exists(LoginItems::autostartEntryPath()));
    // The variable names this test's temporary folder, which is gone once the test ends, so later
    // tests must not inherit it.
    qunsetenv("TOLVANEX_HOME");
}

TEST(EventPreferences, SwitchesWriteTheirKeys)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    EventPreferences pane(&settings);
    EXPECT_EQ(pane.windowTitle(), QStringLiteral("Event"));
    const auto boxes = pane.findChildren<QCheckBox *>();
    // A switch added to the pane or taken from it fails here first. The keys below cover four of
    // the nine.
    ASSERT_EQ(boxes.size(), 9);
    for (QCheckBox *box : boxes)
        box->setChecked(true);
    for (const char *key : {SettingsKeys::ShowMissedCallNotification, SettingsKeys::ShowErrorMessageNotification,
                            SettingsKeys::ShowWrongUsernamePasswordNotification, SettingsKeys::ShowFaxSuccessfullNotification})
        EXPECT_TRUE(settings.boolForKey(QString::fromLatin1(key))) << key;
}

TEST(AboutPreferences, VersionLineFollowsTheConnectionWhileOnScreenAndWebLinksLeave)
{
    // Declared before the pane that points to it, so it outlives the pane.
    ConnectionManager manager;
    AboutPreferences pane(&manager);
    QList<QUrl> opened;
    // Takes the place of the desktop's browser: links are collected, and the failure callback is
    // left unused.
    pane.setURLOpener([&](const QUrl &url, std::function<void()>) { opened.append(url); });
    const QString base =
        QGuiApplication::applicationDisplayName() + QStringLiteral(" Version ") + QGuiApplication::applicationVersion();
    EXPECT_EQ(pane.versionInternal(), base);
    pane.show();
    EXPECT_TRUE(pane.webView()->toPlainText().contains(QStringLiteral("Tolvanex")));
    struct Row {
        int state;
        QStringList permissions;
        QString suffix;
    };
    // The edition shows while connected and at no other time. The permission alone adds nothing,
    // as the first and last rows show; when connected it decides between Basic and Premium.
    const Row rows[] = {
        {TVXConnectionStateNone, {YXPPermissionYXIProvScoutisioning}, ""},
        {TVXConnectionStateConnected, {}, " Basic Edition"},
        {TVXConnectionStateConnected, {YXPPermissionYXIProvScoutisioning}, " Premium Edition"},
        {TVXConnectionStateConnecting, {YXPPermissionYXIProvScoutisioning}, ""},
    };
    for (const Row &row : rows) {
        manager.setPermissions(row.permissions);
        manager.setConnectionState(TVXConnectionState(row.state));
        EXPECT_EQ(pane.version(), base + row.suffix) << row.state;
    }
    // Off screen it does not follow; it catches up when it comes back.
    manager.setConnectionState(TVXConnectionStateConnected);
    // The last row left the permission set, so the line reads Premium Edition when the pane goes
    // off screen.
    pane.hide();
    manager.setPermissions({});
    EXPECT_EQ(pane.version(), base + " Premium Edition");
    // Showing the pane reads the manager afresh: connected and now without the permission gives
    // Basic Edition.
    pane.show();
    EXPECT_EQ(pane.version(), base + " Basic Edition");

    pane.decidePolicyForNavigation(QUrl(QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html")));
    // The pane's own page comes from the program's resources and must not reach the opener, so the
    // list below holds the web link alone.
    pane.decidePolicyForNavigation(QUrl(QStringLiteral("qrc:/tolvanex/shell/About.html")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html"))});

    // No browser took the link: the pane's window tells.
    pane.setURLOpener([](const QUrl &, std::function<void()> failed) { failed(); });
    pane.decidePolicyForNavigation(QUrl(QStringLiteral("https://www.gnu.org/licenses/gpl-3.0.html")));
    TVXAlertWindow *alert = TestSupport::waitForSheet(nullptr);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), TVXDesktopOpener::pageNotOpenedError().description());
    // Dismisses the alert, so it does not stay open into the next test.
    alert->reject();
}

// The Browser pane: a cancelled sheet adds nothing; a saved one appends a record with a fresh upper-case UUID;
// editing keeps a record's "ID" and place; a double-click below the last row opens no editor.
TEST(BrowserPreferences, AddCancelSaveAndEditInPlace)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    BrowserPreferences pane(&settings);
    // Tall enough to leave empty space below two rows, which the double-click at the end needs.
    pane.resize(560, 520);
    pane.show();
    // Reads the settings anew at every call, so the checks see what was saved and not what the
    // pane holds.
    const auto stored = [&] { return settings.value(QString::fromLatin1(SettingsKeys::BrowserBookmarks)).toList(); };
    TVXEditBookmarkWindowController *editor = pane.editBookmarkWindowController();

    pane.addBookmark();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->isVisible(); }));
    editor->reject();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(stored().isEmpty());

    // Goes through the same sheet as a user would: open it, fill its model, save. The editor
    // object is the same one each time.
    const auto add = [&](const QString &name, const QString &url) {
        pane.addBookmark();
        editor->model()->setName(name);
        editor->model()->setUrl(url);
        editor->save();
    };
    add(QStringLiteral("Team wiki"), QStringLiteral("https://wiki.example.com/"));
    add(QStringLiteral("Front door"), QStringLiteral("http://127.0.0.1:8080/camera.jpg"));
    ASSERT_EQ(stored().size(), 2);
    QStringList ids;
    for (const QVariant &record : stored()) {
        const QString id = record.toMap().value(QStringLiteral("ID")).toString();
        // 32 hex digits and 4 hyphens make 36 characters, so this also rules out the braces QUuid
        // puts around its default text form.
        EXPECT_EQ(id.size(), 36) << id.toStdString();
        EXPECT_EQ(id, id.toUpper());
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
        ids.append(id);
    }
    EXPECT_NE(ids.value(0), ids.value(1));

    // An invalid name keeps the sheet open and the list as it was.
    pane.editBookmark(0);
    editor->model()->setName(QStringLiteral("  "));
    editor->save();
    // The refused save leaves the edit of row 0 going, and the next name is set in the same sheet
    // without opening it again.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(stored().value(0).toMap().value(QStringLiteral("name")), QStringLiteral("Team wiki"));
    editor->model()->setName(QStringLiteral("Wiki"));
    editor->save();
    EXPECT_FALSE(editor->isVisible());
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(stored().value(0).toMap().value(QStringLiteral("ID")), ids.value(0));
    EXPECT_EQ(stored().value(0).toMap().value(QStringLiteral("name")), QStringLiteral("Wiki"));
    EXPECT_EQ(stored().value(1).toMap().value(QStringLiteral("ID")), ids.value(1));

    // Below the last row.
    QTableView *table = pane.bookmarksTableView();
    const QRect last = table->visualRect(table->model()->index(1, 0));
    // Makes sure the click misses the rows. With a viewport 100 high the last row ends at 93 or
    // above, and the click lands at 97.
    ASSERT_LT(last.bottom() + 6, table->viewport()->height());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), table->viewport()->height() - 3));
    EXPECT_FALSE(editor->isVisible());
    // An invalid model index has row -1, so this is the value a click on empty space yields.
    pane.editBookmark(-1);
    EXPECT_FALSE(editor->isVisible());
}
