// Saves pictures of the tray menu, the main menu on the quick access bar window and its Save Window Setup sheet, and the
// preferences window on each pane as PNG files in the folder given as the argument. Run it on an X server (scripts/screenshots
// starts a virtual one).
#include "AskForPasswordAlert.h"
#include "AskShouldSaveAlert.h"
#include "AudioPreferences.h"
#include "BrowserPreferences.h"
#include "CertificateTrustDialog.h"
#include "ChatPreferences.h"
#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "DesktopActions.h"
#include "PreferencesTabViewController.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftPhonePreferences.h"
#include "TVXAlertWindow.h"
#include "TVXAskForPasswordAlert.h"
#include "TVXEditBrowserConfigWindowControllers.h"
#include "TVXMainMenuButton.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "UserDataViewController.h"
#include "WindowSetups.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSslError>
#include <QTemporaryDir>
#include <cstdio>

// Launches the program's real delegate in this process over settings written beforehand, then
// brings up one window after another, waits until it has painted, grabs its rectangle from the
// primary screen and saves it. The settings and the pane registrations come before the delegate is
// built, and the later sheets hang on the preferences window that an earlier step opened, so the
// order of the blocks matters. The screen steps share `ok`: a failed one turns it false, the rest
// still run, and the exit code is 1 instead of 0. A missing folder argument gives 2.
int main(int argc, char **argv)
{
    // Has to exist before any widget or screen is used. It also takes Qt's own options, such as
    // -platform, out of argc and argv, so the check below counts only what is left for this
    // program.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Makes missing parent folders too and accepts a folder that is already there, so a second run
    // can use the same one.
    QDir().mkpath(out.path());

    // This one object is also handed to the registered panes and to the delegate, so values set
    // here are what they work with.
    Settings *settings = Settings::standard();
    settings->setValue(SettingsKeys::AutoLogin, false);
    settings->setValue(SettingsKeys::SplashScreen, false);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    settings->setValue(SettingsKeys::ServerName, QStringLiteral("pbx.example.com"));
    settings->setValue(SettingsKeys::CallWindowShortcut,
                       SettingsKeys::archiveShortcut({Qt::Key_D, SettingsKeys::ControlKeyFlag | SettingsKeys::OptionKeyFlag}));
    // The Browser pane's lists.
    settings->setValue(SettingsKeys::BrowserBookmarks, QVariantList{QVariantMap{{"ID", "6F1C2A52-0C55-4E0B-9F57-3A7D1B9E0A11"},
                                                                                {"name", "Company Wiki"},
                                                                                {"URL", "https://wiki.example.com/"}},
                                                                    QVariantMap{{"ID", "0B3D6E8A-7F21-4C1E-8B1A-5E2C9D4F7A22"},
                                                                                {"name", "Front Door"},
                                                                                {"URL", "http://door.example.com/cam.jpg"},
                                                                                {"isRurerure", 1}}});
    // The list holds a single entry, the one that editCallResponseURL(0) opens further down.
    settings->setValue(SettingsKeys::BrowserCallResponseURLs,
                       QVariantList{QVariantMap{{"ID", "A4E2B7C1-3D5F-4A6B-9C8D-7E1F2A3B4C33"},
                                                {"name", "Customer Record"},
                                                {"URL", "https://crm.example.com/"},
                                                {"callResponseURL", "https://crm.example.com/find?number=$(callerid)"},
                                                {"callState", 1},
                                                {"callDirection", 1},
                                                {"callerIDFilter", "0*"},
                                                {"showInMenu", 1},
                                                {"openInBrowser", 0}}});
    // The SoftPhone pane as the softphone's module registers it, without an engine.
    ClientContext::program().registerPreferencesPane(QStringLiteral("SoftPhone"), [settings] {
        // Runs when the pane is asked for, not here. The pointer is therefore captured by value:
        // it is copied into the function and does not depend on the local variable.
        return new SoftPhonePreferences(settings, nullptr, ServiceRegistry::connectionManager());
    });
    // The Chat pane as the chat's module registers it, over no archive and no sound folders.
    settings->setValue(QStringLiteral("MessageArchiving"), true);
    settings->setValue(QStringLiteral("MessageReceivedSound"), QStringLiteral("Glass"));
    settings->setValue(QStringLiteral("ReplaceEmoticons"), true);
    settings->setValue(QStringLiteral("AutomaticAwayOnInactivity"), true);
    settings->setValue(QStringLiteral("AutomaticAwayInactivityDuration"), 10);
    settings->setValue(QStringLiteral("AutomaticAwayOnScreenLock"), true);
    ClientContext::program().registerPreferencesPane(QStringLiteral("Chat"),
                                                     [settings] { return new ChatPreferences(settings, nullptr, nullptr); });
    // Gets the same connection manager that is later told it is connected, which is how the faked
    // state reaches the windows.
    ClientAppDelegate delegate(ServiceRegistry::connectionManager(), ServiceRegistry::credentials(), settings);
    // main never enters app.exec(), so the two launch steps are called by hand in their order, and
    // painting has to happen while the TestSupport calls wait.
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // One call with a name and one with only a number, so the menu has both kinds to show. They
    // are added before the menu pops up.
    delegate.addRecentCallEntryWithNumber(QStringLiteral("+49 30 1234567"), QStringLiteral("Erika Mustermann"));
    delegate.addRecentCallEntryWithNumber(QStringLiteral("2002"));

    QScreen *screen = QGuiApplication::primaryScreen();
    QMenu *menu = delegate.statusMenu();
    // popup() returns at once; exec() would block until the menu closed and leave nothing to grab.
    menu->popup(QPoint(40, 40));
    // Window 0 means the whole screen, so the coordinates are the screen's and the picture holds
    // whatever is visible there, including anything lying on top. The && keeps the grab from
    // running when the menu has not painted in time.
    bool ok = TestSupport::waitUntilPainted(menu) &&
              TestSupport::savePicture(screen->grabWindow(0, menu->x(), menu->y(), menu->width(), menu->height()),
                                       out.filePath(QStringLiteral("tray-menu.png")));
    // Saved straight from the image that the function draws, not grabbed from the screen, so there
    // is no paint to wait for.
    TestSupport::savePicture(
        QPixmap::fromImage(ClientAppDelegate::statusItemImage(QStringLiteral("menu-icon-orange"), QStringLiteral("3")).toImage()),
        out.filePath(QStringLiteral("tray-icon-badge.png")));
    menu->hide();

    // Without a tray the quick access bar window shows at launch; its title bar's button opens the main menu.
    if (TVXQuickAccessBarWindowController *bar = delegate.windowSetups()->quickAccessBarWindowController();
        bar && bar->mainMenuButton()) {
        QWidget *barWindow = bar->window();
        // The rightmost 420 pixels of the title bar, turned into global coordinates because the
        // grab needs them. In a window 1000 pixels wide the strip starts at 1000 - 420 = 580.
        const QRect title(barWindow->mapToGlobal(QPoint(barWindow->width() - 420, 0)),
                          QSize(420, TVXThemeWindow::TitlebarHeight));
        // `ok` stands last in the chain on purpose: with `ok &&` in front, one earlier failure
        // would skip this picture and the ones after it.
        ok = TestSupport::waitUntilPainted(barWindow) &&
             TestSupport::savePicture(screen->grabWindow(0, title.x(), title.y(), title.width(), title.height()),
                                      out.filePath(QStringLiteral("main-menu-button.png"))) &&
             ok;
        bar->mainMenuButton()->showMenu();
        QMenu *mainMenu = bar->mainMenu();
        // The smallest rectangle around the title strip and the open menu. A strip from x 580 to
        // 1000 and a menu from 700 to 1100 give a picture from 580 to 1100, 520 pixels wide. A
        // menu is a top-level window, so its geometry is already global.
        const QRect shot = title.united(mainMenu->geometry());
        ok = TestSupport::waitUntilPainted(mainMenu) &&
             TestSupport::savePicture(screen->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height()),
                                      out.filePath(QStringLiteral("main-menu.png"))) &&
             ok;
        mainMenu->hide();
        barWindow->hide();
    } else {
        std::fprintf(stderr, "no main menu on the quick access bar window: no main-menu.png\n");
        ok = false;
    }

    // The Save Window Setup sheet of the bar window, opened in the user's documents: a folder of the picture's own
    // (named by the desktop's user folders), with one setup saved before.
    {
        // Removes the folder and its contents at the end of the block. The two QFile objects are
        // declared after it and so are destroyed, and closed, before that happens.
        QTemporaryDir desktop;
        const QString documents = desktop.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        QDir().mkpath(desktop.filePath(QStringLiteral("config")));
        QFile userDirs(desktop.filePath(QStringLiteral("config/user-dirs.dirs")));
        // Opened and closed without writing: the file stays empty, as only its name has to appear
        // in the panel.
        QFile saved(documents + QStringLiteral("/Front desk.plist"));
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty value both for an unset variable and for one set to nothing. This
        // flag tells them apart, so that the restore below can put back the exact state.
        const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        bool shown = false;
        if (userDirs.open(QIODevice::WriteOnly) && saved.open(QIODevice::WriteOnly)) {
            // Writes a line such as XDG_DOCUMENTS_DIR="/tmp/abc/Documents". Closing the file
            // flushes it, so the line is on disk before the variable points to the folder and the
            // panel opens.
            userDirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
            userDirs.close();
            saved.close();
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop.filePath(QStringLiteral("config"))));
            delegate.windowSetups()->saveWindowSetupWithPanel();
            QWidget *barWindow = delegate.windowSetups()->quickAccessBarWindowController()->window();
            QFileDialog *panel = nullptr;
            // The lambda stores what it finds in `panel`. If the wait ends with a panel that
            // exists but is still hidden, `panel` is not null, and waitUntilPainted below decides
            // whether there is a picture.
            TestSupport::waitUntil([&] { return (panel = barWindow->findChild<QFileDialog *>()) && panel->isVisible(); });
            if (panel) {
                const QRect frame = barWindow->frameGeometry() | panel->frameGeometry();
                shown = TestSupport::waitUntilPainted(panel) &&
                        TestSupport::savePicture(screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                                                 out.filePath(QStringLiteral("save-window-setup.png")));
                // Closes the panel as cancelled, so no setup is saved.
                panel->reject();
            }
            barWindow->hide();
        }
        // Runs whether or not the panel came up, so that the later windows and the openssl process
        // get the environment the program was started with.
        if (hadConfigHome)
            qputenv("XDG_CONFIG_HOME", configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
        if (!shown)
            std::fprintf(stderr, "no Save Window Setup sheet on the quick access bar window: no save-window-setup.png\n");
        ok = shown && ok;
    }

    // The preferences window on each of its panes, as if connected: the Account pane then shows the user's data
    // (filled in here; no server answers).
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    // Set before the preferences window is opened, so that it comes up in the connected state.
    manager->setPermissions({QStringLiteral("settings")});
    manager->setConnectionState(TVXConnectionStateConnected);
    delegate.openAccountPreferences();
    PreferencesWindowController *preferences = delegate.preferencesWindowController();
    QWidget *window = preferences->window();
    // The user's data cannot load without a server: the pane says so above the form.
    if (auto *userData = window->findChild<UserDataViewController *>()) {
        userData->firstNameTextField()->setText(QStringLiteral("Erika"));
        userData->lastNameTextField()->setText(QStringLiteral("Mustermann"));
        userData->emailAddressTextField()->setText(QStringLiteral("erika.mustermann@example.com"));
    }
    for (PreferencesWindowController::Pane pane : preferences->panesArray()) {
        // A pane without a view controller is passed over: it gives no picture and does not count
        // as a failure.
        if (!preferences->paneViewController(pane))
            continue;
        const QString name = PreferencesWindowController::rawValue(pane);
        // The pane's raw value both selects it and names the file: "Browser" is saved as
        // preferences-browser.png.
        preferences->setSelectePreferencePane(name);
        // The window's size is read only after this wait, so the grab uses the size the pane has
        // settled on. The result is not looked at: when the limit runs out, the picture is taken
        // at the size reached by then.
        TestSupport::waitUntil([&] { return !preferences->contentViewController()->isResizing(); }, 5000);
        ok = TestSupport::waitUntilPainted(window) &&
             TestSupport::savePicture(screen->grabWindow(0, window->x(), window->y(), window->width(), window->height()),
                                      out.filePath(QStringLiteral("preferences-%1.png").arg(name.toLower()))) &&
             ok;
    }
    // The Browser pane's two editors as sheets, one with a field that failed its check.
    if (auto *browser =
            qobject_cast<BrowserPreferences *>(preferences->paneViewController(PreferencesWindowController::Pane::browser))) {
        preferences->setSelectePreferencePane(QStringLiteral("Browser"));
        TestSupport::waitUntil([&] { return !preferences->contentViewController()->isResizing(); }, 5000);
        // Each over the preferences window it is a sheet of: the window and the sheet together.
        const auto grabSheet = [&](QWidget *sheet, const QString &name) {
            // A sheet may reach past its window, so the area is the union of both frames. A 600 by
            // 400 window at 0,0 with a 400 by 300 sheet at 100,200 gives 600 by 500.
            const QRect frame = window->frameGeometry() | sheet->frameGeometry();
            return TestSupport::waitUntilPainted(sheet) && TestSupport::waitUntilPainted(window) &&
                   TestSupport::savePicture(screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                                            out.filePath(name));
        };
        browser->editBookmark(1);
        ok = grabSheet(browser->editBookmarkWindowController(), QStringLiteral("bookmark-editor.png")) && ok;
        // Closed before the next editor opens, so that the two sheets do not lie over each other
        // in its picture.
        browser->editBookmarkWindowController()->reject();
        browser->editCallResponseURL(0);
        auto *callResponse = browser->editCallResponseURLWindowController();
        // The entry's stored filter is "0*"; this one is refused. Calling save() runs the check,
        // and the sheet stays open with the field marked, ready for the grab.
        callResponse->model()->setCallerIDFilter(QStringLiteral("030-12"));
        callResponse->save();
        ok = grabSheet(callResponse, QStringLiteral("call-response-editor.png")) && ok;
        callResponse->reject();
    }
    // The SoftPhone pane's sheet of audio devices, with a device that is not connected.
    Settings::standard()->setValue(QString::fromLatin1(SettingsKeys::OutputDevices),
                                   QStringList{QStringLiteral("PulseAudio: Headset"), QStringLiteral("PulseAudio: Speakers")});
    if (auto *softPhone =
            qobject_cast<SoftPhonePreferences *>(preferences->paneViewController(PreferencesWindowController::Pane::softPhone))) {
        preferences->setSelectePreferencePane(QStringLiteral("SoftPhone"));
        softPhone->openAudioPreferences();
        QWidget *sheet = softPhone->audioPreferences()->window();
        ok = TestSupport::waitUntilPainted(sheet) &&
             TestSupport::savePicture(screen->grabWindow(0, sheet->x(), sheet->y(), sheet->width(), sheet->height()),
                                      out.filePath(QStringLiteral("preferences-audio-devices.png"))) &&
             ok;
    }
    // The program's own alert, and the certificate question with a self-signed certificate made for it.
    {
        // Lives on the stack and is shown with show(), which returns at once. The end of the block
        // destroys it and takes it off the screen.
        TVXAlertWindow alert({QStringLiteral("Tolvanex BQC Client is not compatible with the configured server"),
                              QStringLiteral("The server runs version 6.5; this client needs 7.0 or later. Ask your "
                                             "administrator to update the server, or connect to another one."),
                              {QStringLiteral("Open Preferences"), QStringLiteral("Cancel")},
                              TVXAlertStyle::warning});
        alert.show();
        ok = TestSupport::waitUntilPainted(&alert) &&
             TestSupport::savePicture(screen->grabWindow(0, alert.x(), alert.y(), alert.width(), alert.height()),
                                      out.filePath(QStringLiteral("alert.png"))) &&
             ok;
    }
    // The save-changes question as a sheet of the preferences window, and the second instance's alert.
    {
        window->show();
        // The alert object is a temporary that is gone after this statement, so the sheet itself
        // is looked up through the window it is attached to.
        AskShouldSaveAlert(QStringLiteral("your user data")).beginSheetModal(window, {});
        TVXAlertWindow *sheet = TestSupport::waitForSheet(window);
        // The null test comes first: a sheet that never appeared makes `ok` false instead of being
        // dereferenced.
        ok = sheet && TestSupport::waitUntilPainted(sheet) &&
             TestSupport::savePicture(screen->grabWindow(0, sheet->x(), sheet->y(), sheet->width(), sheet->height()),
                                      out.filePath(QStringLiteral("save-changes-question.png"))) &&
             ok;
        // The password prompt below is looked up on the same window, so a sheet left open here
        // could be taken for it.
        if (sheet)
            sheet->reject();
        const auto running = DesktopActions::alreadyRunningAlert();
        // Has to come before show(), because Qt does not apply a change of modality to a window
        // that is already visible.
        running->setWindowModality(Qt::NonModal);
        running->show();
        ok = TestSupport::waitUntilPainted(running.get()) &&
             TestSupport::savePicture(screen->grabWindow(0, running->x(), running->y(), running->width(), running->height()),
                                      out.filePath(QStringLiteral("already-running.png"))) &&
             ok;
    }
    // The password prompts: before a change of the user data (a sheet), and before a login.
    {
        AskForPasswordAlert().beginSheetModal(window, {});
        TVXAlertWindow *sheet = TestSupport::waitForSheet(window);
        ok = sheet && TestSupport::waitUntilPainted(sheet) &&
             TestSupport::savePicture(screen->grabWindow(0, sheet->x(), sheet->y(), sheet->width(), sheet->height()),
                                      out.filePath(QStringLiteral("password-prompt.png"))) &&
             ok;
        if (sheet)
            sheet->reject();
        const auto login = TVXAskForPasswordAlert::create(QStringLiteral("alex"), QStringLiteral("pbx.example.com"));
        TVXAlertWindow *alert = login->alert();
        alert->show();
        ok = TestSupport::waitUntilPainted(alert) &&
             TestSupport::savePicture(screen->grabWindow(0, alert->x(), alert->y(), alert->width(), alert->height()),
                                      out.filePath(QStringLiteral("login-password-prompt.png"))) &&
             ok;
        alert->hide();
    }
    QTemporaryDir certificates;
    QProcess openssl;
    // -x509 makes the certificate self-signed, and -nodes and -subj keep openssl from asking for a
    // passphrase or a name, which nobody could answer here. The name matches the host given to the
    // dialog.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj", "/CN=pbx.example.com", "-keyout",
                   certificates.filePath("key.pem"), "-out", certificates.filePath("cert.pem")});
    // waitForFinished is false when openssl is not installed or takes longer than a minute. If
    // openssl ends with an error and writes no file, fromPath finds nothing. Each case ends in an
    // empty list, so the one test below covers them.
    const QList<QSslCertificate> chain = openssl.waitForFinished(60000)
                                             ? QSslCertificate::fromPath(certificates.filePath(QStringLiteral("cert.pem")))
                                             : QList<QSslCertificate>();
    if (!chain.isEmpty()) {
        // The error is tied to the first certificate of the chain, which exists because the list
        // was just found not to be empty.
        CertificateTrustDialog trust(chain, QStringLiteral("pbx.example.com"),
                                     {QSslError(QSslError::SelfSignedCertificate, chain.first())});
        trust.show();
        ok = TestSupport::waitUntilPainted(&trust) &&
             TestSupport::savePicture(screen->grabWindow(0, trust.x(), trust.y(), trust.width(), trust.height()),
                                      out.filePath(QStringLiteral("certificate-trust.png"))) &&
             ok;
    } else {
        std::fprintf(stderr, "openssl made no certificate: no certificate-trust.png\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
