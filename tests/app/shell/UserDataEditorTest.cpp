// The user-data editor against the loopback chat server and the simulator's RPC and HTTPS REST sides, with the real
// connection manager and REST facade, as real widgets (offscreen), on a private keyring.
#include "../../app/rest/RESTFacadeFixture.h"
#include "AvatarImageView.h"
#include "CacheManagerProtocol.h"
#include "ClientAppDelegate.h"
#include "Keychain.h"
#include "NotificationCenter.h"
#include "PreferencesTabViewController.h"
#include "PreferencesWindowController.h"
#include "RESTError.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXProgressViewController.h"
#include "UserDataError.h"
#include "UserDataViewController.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Makes a 64 by 64 image in one solid colour. Any pixel then stands for the whole picture, so the
// tests can read (10, 10) after a PNG round trip and know which image they got.
QImage picture(const QColor &colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Puts an editor in a plain window, logged in through the base fixture. Three places can be
// compared: the fields of the editor, the request log of the REST server and the stored record in
// restModel. A test types into the fields, runs save() and then checks the places that matter to
// it.
class UserDataEditorTest : public RESTFacadeTest {
protected:
    // Gives the account the permission the form needs to be enabled. loginType is read here,
    // during the base set-up, so a derived fixture has to set it earlier, in its constructor.
    void beforeLogin() override
    {
        sim->model().permissions.append(QString::fromLatin1(UserDataViewController::SettingsPermission));
        restModel.loginType = loginType;
    }
    void SetUp() override
    {
        // The base goes first because the editor is built from its manager and credentials.
        RESTFacadeTest::SetUp();
        // A failed ASSERT inside the base SetUp only leaves that function. Without this check the
        // code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        window.setLayout(new QVBoxLayout);
        // Adding the editor to the layout makes window its parent, so sheets and progress views
        // can be looked up from window.
        window.layout()->addWidget(editor = new UserDataViewController(manager.get(), credentials.get()));
        window.show();
        // The user data arrive asynchronously. A test that typed before this point could have its
        // text replaced by the loaded record.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->firstNameTextField()->text() == QStringLiteral("Alex"); }));
        // Waits for the state that fits the login type. For "Internal" the right side is false, so
        // the password fields must become enabled; for "ActiveDirectory" it is true, so they must
        // be disabled.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return editor->isChangePasswordEnabled() != (loginType == QLatin1String("ActiveDirectory")); }));
        // Drops the requests made while loading, so that each test's log starts with its own first
        // request.
        rest->clearRequests();
    }
    void TearDown() override
    {
        // Sheets still up end as cancelled.
        for (TVXAlertWindow *box : window.findChildren<TVXAlertWindow *>())
            box->reject();
        // The editor was built on the manager and credentials of the base, so it goes before the
        // base tears down. Left to window, it would live until the fixture itself is destroyed.
        // Deleting a child takes it out of its parent, so window does not delete it again.
        delete editor;
        RESTFacadeTest::TearDown();
    }

    // The program's shell, quiet (no splash screen, no launch question), its preferences open on the Account pane.
    std::unique_ptr<ClientAppDelegate> shellOnTheAccountPane()
    {
        // The settings are written before the delegate is built, so it already finds them when it
        // starts.
        Settings *settings = Settings::standard();
        settings->setValue(QStringLiteral("SplashScreen"), false);
        settings->setValue(QStringLiteral("AutoStart"), false);
        auto delegate = std::make_unique<ClientAppDelegate>(manager.get(), credentials.get(), settings);
        // An empty quit action, so that a test about quitting does not take the test program down
        // with it.
        delegate->setApplicationQuit([] {});
        delegate->openAccountPreferences();
        return delegate;
    }
    // Stands in for a user's typing. QLineEdit::setText emits textChanged but not textEdited,
    // which Qt keeps for edits by the user, so that signal is sent by hand.
    void type(QLineEdit *field, const QString &value)
    {
        field->setText(value);
        emit field->textEdited(value);
    }
    // Answers the password prompt with password (or cancels it when none).
    bool answerPasswordPrompt(const std::optional<QString> &password)
    {
        TVXAlertWindow *prompt = TestSupport::waitForSheet(&window);
        // Another sheet, such as an error or the save question, is reported as false instead of
        // being answered by mistake.
        if (!prompt || prompt->text() != QStringLiteral("Enter password to apply changes."))
            return false;
        auto *field = prompt->findChild<QLineEdit *>();
        const auto buttons = prompt->buttons();
        QAbstractButton *ok = nullptr;
        // The button is found by its label, since the order of buttons in a dialog can differ
        // between platforms.
        for (QAbstractButton *button : buttons)
            if (button->text() == QStringLiteral("OK"))
                ok = button;
        if (!field || !ok || ok->isEnabled())
            return false; // OK starts disabled
        // Comes after the checks above, so a cancelled prompt is also checked for its password
        // field and its disabled OK button.
        if (!password)
            return TestSupport::answerSheet(&window, QStringLiteral("Cancel"));
        // Only textChanged is emitted here, and that alone must enable OK. A false return means
        // the button did not follow the text.
        field->setText(*password);
        if (!ok->isEnabled())
            return false;
        ok->click();
        return true;
    }
    // Runs a save; the prompt is answered with password (none: cancelled). Answers the save's error, or none.
    std::optional<Error> save(const std::optional<QString> &password = QString::fromLatin1(Password))
    {
        // The promise may already be settled when it comes back: failed validation rejects it
        // before any prompt is shown.
        const Promise<void> saved = editor->saveUserData();
        // With a password a prompt is required, and its absence fails the test. Without one, the
        // prompt is cancelled only while the save is still pending, because a save that has
        // already settled has no prompt to answer.
        if (password || saved.isPending()) {
            EXPECT_TRUE(answerPasswordPrompt(password));
        }
        EXPECT_TRUE(TestSupport::waitFor(saved, 30000));
        // A successful save has no error, so EXPECT_FALSE(save()) in the tests reads as "the save
        // succeeded".
        return saved.error();
    }
    // The error sheet's text, dismissed; empty when none is up (a failed save has presented it when it settles).
    QString takeErrorSheet()
    {
        // The time limit of 0 looks for a sheet without waiting for one, so a test that expects
        // none loses no time.
        TVXAlertWindow *sheet = TestSupport::waitForSheet(&window, 0);
        if (!sheet)
            return {};
        // The text is copied before the sheet is accepted, as the sheet may be gone afterwards.
        const QString text = sheet->text();
        sheet->accept();
        // Waits until the sheet has really gone; otherwise the next look could find the old one
        // and take it for a new error.
        TestSupport::waitUntil([&] { return !TestSupport::waitForSheet(&window, 0); });
        return text;
    }
    // Reads the record from the server's model, not from the editor, so it shows what a save
    // really changed.
    nlohmann::json storedUser() const { return restModel.userRecord(UserID); }

    QString loginType = QStringLiteral("Internal");
    QWidget window;
    // Owned by window through the layout, but deleted early in TearDown.
    UserDataViewController *editor = nullptr;
};

// The same fixture for an account whose password is managed elsewhere. The constructor runs before
// SetUp, so beforeLogin() and the wait in SetUp both see the changed login type.
class ActiveDirectoryUserDataTest : public UserDataEditorTest {
protected:
    ActiveDirectoryUserDataTest() { loginType = QStringLiteral("ActiveDirectory"); }
};

} // namespace

TEST_F(UserDataEditorTest, ValidationNamesTheFieldAndNeverReachesTheServer)
{
    // One invalid form: the values typed, the error expected, the mark that must appear and the
    // field that must get the focus. name only labels the failure messages.
    struct Row {
        const char *name;
        QString first, last, email, password, confirmation;
        UserDataError expected;
        QLabel *mark;
        QLineEdit *focus;
    };
    const QString seven = QStringLiteral("1234567"), eight = QStringLiteral("12345678");
    const QString mail = QStringLiteral("a@b.example");
    // Each row breaks one rule and keeps the other fields valid, so the expected error can have
    // only one cause. In the last row "e" and U+0301 are two code units shown as one character:
    // the password has seven units and six visible characters, too short by either count.
    const std::vector<Row> rows = {
        {"first name of spaces", "   ", "Sample", mail, "", "", UserDataError::missingFirstName, editor->noFirstNameImageView(),
         editor->firstNameTextField()},
        {"last name empty", "Alex", " \n", mail, "", "", UserDataError::missingLastName, editor->noLastNameImageView(),
         editor->lastNameTextField()},
        {"no e-mail", "Alex", "Sample", "  ", "", "", UserDataError::missingEmailAddress, editor->noEmailAddressImageView(),
         editor->emailAddressTextField()},
        {"two at signs", "Alex", "Sample", "a@b@c", "", "", UserDataError::invalidEmailAddress, editor->noEmailAddressImageView(),
         editor->emailAddressTextField()},
        {"nothing before", "Alex", "Sample", "@b.example", "", "", UserDataError::invalidEmailAddress,
         editor->noEmailAddressImageView(), editor->emailAddressTextField()},
        {"nothing after", "Alex", "Sample", "a@", "", "", UserDataError::invalidEmailAddress, editor->noEmailAddressImageView(),
         editor->emailAddressTextField()},
        {"no at sign", "Alex", "Sample", "a.example", "", "", UserDataError::invalidEmailAddress,
         editor->noEmailAddressImageView(), editor->emailAddressTextField()},
        {"different passwords", "Alex", "Sample", mail, eight, eight + "9", UserDataError::passwordConfirmationDoesNotMatch,
         editor->invalidPasswordImageView(), editor->newPasswordTextField()},
        {"7 characters", "Alex", "Sample", mail, seven, seven, UserDataError::passwordTooShort,
         editor->invalidPasswordImageView(), editor->newPasswordTextField()},
        {"7 characters, one of them composed", "Alex", "Sample", mail, "12345e\u0301", "12345e\u0301",
         UserDataError::passwordTooShort, editor->invalidPasswordImageView(), editor->newPasswordTextField()},
    };
    for (const Row &row : rows) {
        type(editor->firstNameTextField(), row.first);
        type(editor->lastNameTextField(), row.last);
        type(editor->emailAddressTextField(), row.email);
        type(editor->newPasswordTextField(), row.password);
        type(editor->confirmNewPasswordTextField(), row.confirmation);
        // Called directly instead of through save(), because the state of the promise matters
        // before the event loop runs again.
        const Promise<void> saved = editor->saveUserData();
        ASSERT_TRUE(saved.isRejected()) << row.name << ": validation fails at once, before any prompt";
        EXPECT_EQ(UserDataErrors::from(*saved.error()), row.expected) << row.name;
        EXPECT_TRUE(row.mark->isVisible()) << row.name;
        // Passwords are not readable in the form, so after a password error both fields are
        // emptied for a fresh start. The other errors leave the typed text alone.
        if (row.mark == editor->invalidPasswordImageView()) {
            EXPECT_TRUE(editor->newPasswordTextField()->text().isEmpty()) << row.name;
            EXPECT_TRUE(editor->confirmNewPasswordTextField()->text().isEmpty()) << row.name;
        }
        EXPECT_EQ(takeErrorSheet(), saved.error()->description()) << row.name;
        // A widget has the focus only while its window is active, which an offscreen window need
        // not be. The check therefore counts only when the window is active.
        EXPECT_TRUE(row.focus->hasFocus() || !window.isActiveWindow()) << row.name;
        // The log is not cleared between rows, so this also covers the rows before.
        EXPECT_TRUE(rest->requests().isEmpty()) << row.name;
    }
    // Eight characters and a valid address pass validation: the prompt comes.
    type(editor->newPasswordTextField(), eight);
    // The last row left a short password in both fields, so all five fields are set again to get a
    // valid form.
    type(editor->confirmNewPasswordTextField(), eight);
    type(editor->emailAddressTextField(), mail);
    type(editor->firstNameTextField(), QStringLiteral("Alex"));
    type(editor->lastNameTextField(), QStringLiteral("Sample"));
    // The Cancelled error can only come from the prompt, which proves that validation let the form
    // through.
    EXPECT_EQ(save(std::nullopt), UserDataViewController::Cancelled);
    // Marks set by the rows above must be hidden again once the values are valid.
    for (QLabel *mark : {editor->noFirstNameImageView(), editor->noLastNameImageView(), editor->noEmailAddressImageView(),
                         editor->invalidPasswordImageView()})
        EXPECT_FALSE(mark->isVisible());
}

TEST_F(UserDataEditorTest, NothingChangedLogsInAndReadsOnly)
{
    EXPECT_FALSE(editor->isEdited());
    EXPECT_FALSE(save());
    // The password is still checked by a login and the record is read, but no PUT follows when
    // nothing differs.
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /users/me"}));
    EXPECT_EQ(takeErrorSheet(), QString());
}

TEST_F(UserDataEditorTest, AWrongPasswordChangesNothingOnTheServer)
{
    type(editor->firstNameTextField(), QStringLiteral("Alexandra"));
    // The login is answered with status 400 and this message, which the editor must turn into
    // wrongPassword.
    rest->injectFault(
        PbxRestServer::Fault::answer(QStringLiteral("POST"), QStringLiteral("/login"), 400, R"({"message":"wrong password"})"));
    const auto error = save(QStringLiteral("not-the-password"));
    ASSERT_TRUE(error);
    EXPECT_EQ(UserDataErrors::from(*error), UserDataError::wrongPassword);
    EXPECT_EQ(takeErrorSheet(), QStringLiteral("The password is incorrect."));
    // The sequence stops at the refused login: the record is neither read nor written.
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login"}));
    EXPECT_EQ(storedUser()["firstName"], "Alex");
    EXPECT_TRUE(editor->isEdited()) << "the edits stay";
    // The progress view may be missing or merely hidden; only a visible one fails.
    EXPECT_FALSE(window.findChild<TVXProgressViewController *>() && window.findChild<TVXProgressViewController *>()->isVisible());
}

TEST_F(UserDataEditorTest, AFailedSaveNamesItsOperationAndKeepsTheEdits)
{
    type(editor->firstNameTextField(), QStringLiteral("Alexandra"));
    // Only the PUT fails. Login and reading succeed, so the error comes from the last step of the
    // save.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("PUT"), QStringLiteral("/users/%1").arg(UserID), 502, {}));
    const auto error = save();
    ASSERT_TRUE(error);
    // The sheet is held here instead of using takeErrorSheet(), because its informative text is
    // checked too.
    TVXAlertWindow *sheet = TestSupport::waitForSheet(&window);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("Could not save your user data on the telephone server (server error 502)."));
    EXPECT_FALSE(sheet->informativeText().isEmpty()) << "what the user can do";
    // An error's own suggestion takes precedence. The general hint is expected only when the error
    // brings none.
    if (error->localizedRecoverySuggestion().isEmpty()) {
        EXPECT_EQ(sheet->informativeText(), QStringLiteral("Your changes are still in the form: save them again."));
    }
    ASSERT_TRUE(TestSupport::answerSheet(&window, QStringLiteral("OK")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !TestSupport::waitForSheet(&window, 0); }));
    EXPECT_TRUE(editor->isEdited()) << "the edits stay";
    EXPECT_EQ(editor->firstNameTextField()->text(), QStringLiteral("Alexandra"));
}

TEST_F(UserDataEditorTest, ChangedNamesAndPasswordAreSentOnceAndThePasswordIsKept)
{
    credentials->setSavePassword(true); // the keychain keeps the new one
    // The spaces around the name must be trimmed before sending: "  Alexandra " arrives as
    // "Alexandra" below.
    type(editor->firstNameTextField(), QStringLiteral("  Alexandra "));
    type(editor->emailAddressTextField(), QStringLiteral("alexandra@example.com"));
    type(editor->newPasswordTextField(), QStringLiteral("n3w-pässwörd"));
    type(editor->confirmNewPasswordTextField(), QStringLiteral("n3w-pässwörd"));
    // window has no parent, so isWindow() is true and the modified flag must be set for this to
    // pass.
    EXPECT_TRUE(window.isWindowModified() || !window.isWindow());
    EXPECT_TRUE(editor->isEdited());
    const auto error = save();
    ASSERT_FALSE(error) << error->toString().toStdString();
    // Comparing the full list shows that names, address and password travel in a single PUT.
    EXPECT_EQ(requestLog(),
              (QStringList{"GET /login", "POST /login", "GET /users/me", QStringLiteral("PUT /users/%1").arg(UserID)}));
    const nlohmann::json sent = nlohmann::json::parse(rest->requests().last().body.toStdString());
    EXPECT_EQ(sent["firstName"], "Alexandra");
    // The family name was not edited and is sent all the same, with its old value.
    EXPECT_EQ(sent["familyName"], "Sample");
    EXPECT_EQ(sent["email"], "alexandra@example.com");
    EXPECT_EQ(sent["password"], "n3w-pässwörd");
    EXPECT_FALSE(editor->isEdited());
    // Both fields are emptied after the save, so the next one does not send the password again.
    EXPECT_TRUE(editor->newPasswordTextField()->text().isEmpty());
    EXPECT_TRUE(editor->confirmNewPasswordTextField()->text().isEmpty());
    // The new password went to the keychain.
    EXPECT_EQ(credentials->password(), QStringLiteral("n3w-pässwörd"));
    EXPECT_FALSE(window.findChild<TVXProgressViewController *>() && window.findChild<TVXProgressViewController *>()->isVisible());
}

TEST_F(UserDataEditorTest, ANewAvatarIsCachedUnderItsDigestAndUploadedARemovedOneDeleted)
{
    editor->avatarImageView()->changeImage(picture(Qt::red));
    EXPECT_TRUE(editor->isEdited());
    ASSERT_FALSE(save());
    // An avatar has its own request. No PUT to the user record appears, because none of the text
    // fields changed.
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /users/me", "GET /users/me",
                                         QStringLiteral("PUT /users/%1/avatar").arg(UserID)}));
    const QByteArray uploaded = rest->requests().last().body;
    EXPECT_EQ(QImage::fromData(uploaded, "PNG").pixelColor(10, 10), QColor(Qt::red));
    // The digest is taken from the uploaded bytes themselves. Encoding the picture again could
    // give other bytes and so another key.
    const QString hash = sha1HexDigest(uploaded);
    // SHA-1 gives 20 bytes, written as 40 hexadecimal digits.
    EXPECT_EQ(hash.size(), 40);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !ServiceRegistry::cacheManager()->imageForHash(hash).isNull(); }));

    // The server announces the new avatar: the editor shows it, and a removal deletes it.
    manager->userStateChanged(QVariantMap{{YXPUserStateKeyAvatarHash, hash}});
    // The manager finds the picture under the hash because the save above has cached it.
    ASSERT_FALSE(manager->avatarImage().isNull());
    // Equal cache keys mean that both images share the same pixel data, which is stricter than
    // looking alike.
    EXPECT_EQ(editor->avatarImageView()->image().cacheKey(), manager->avatarImage().cacheKey());
    rest->clearRequests();
    // A null image stands for "no avatar", and saving it must lead to a DELETE instead of an
    // upload.
    editor->avatarImageView()->changeImage(QImage());
    ASSERT_FALSE(save());
    EXPECT_EQ(requestLog().last(), QStringLiteral("DELETE /users/%1/avatar").arg(UserID));
}

TEST_F(UserDataEditorTest, TheAvatarChangeIsUndoneWithTheWindowsUndo)
{
    AvatarImageView *avatar = editor->avatarImageView();
    // Copying a QImage shares its data and keeps its cache key, so the key can later prove that
    // undo brought back this very image.
    const QImage original = avatar->image();
    avatar->changeImage(picture(Qt::red));
    EXPECT_TRUE(editor->isEdited());
    ASSERT_NE(avatar->undoStack(), nullptr);
    EXPECT_EQ(avatar->undoStack()->undoText(), QStringLiteral("Set Image"));

    // The undo keys are sent as a user would press them, which needs an active window and the
    // focus on the avatar.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    avatar->setFocus();
    QTest::keySequence(avatar, QKeySequence::Undo);
    EXPECT_EQ(avatar->image().cacheKey(), original.cacheKey());
    QTest::keySequence(avatar, QKeySequence::Redo);
    EXPECT_EQ(avatar->image().pixelColor(10, 10), QColor(Qt::red));

    // Saved: the picture on the server is the one shown after the redo.
    ASSERT_FALSE(save());
    // The avatar upload is the last request of the save, so its body is the picture.
    EXPECT_EQ(QImage::fromData(rest->requests().last().body, "PNG").pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(UserDataEditorTest, ACancelledPromptKeepsTheEditsAndShowsNothing)
{
    type(editor->lastNameTextField(), QStringLiteral("Other"));
    // Cancelling rejects the promise like a failure does, but with an error of its own, so that it
    // can be kept apart and shown to no one.
    EXPECT_EQ(save(std::nullopt), UserDataViewController::Cancelled);
    EXPECT_TRUE(rest->requests().isEmpty());
    EXPECT_EQ(takeErrorSheet(), QString());
    // Stricter than in the tests above: the view must not even have been created, since the work
    // starts only after the prompt.
    EXPECT_FALSE(window.findChild<TVXProgressViewController *>());
    EXPECT_TRUE(editor->isEdited());
    EXPECT_EQ(editor->lastNameTextField()->text(), QStringLiteral("Other"));
}

TEST_F(UserDataEditorTest, AConnectionChangeWhileEditingKeepsTheTypedText)
{
    type(editor->firstNameTextField(), QStringLiteral("Typed"));
    // The half-typed password serves as a signal. The refresh empties this field, which tells the
    // wait below that it has run.
    type(editor->newPasswordTextField(), QStringLiteral("half-typed"));
    NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"), manager.get());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return editor->newPasswordTextField()->text().isEmpty() && editor->isChangePasswordEnabled(); }));
    // Checked only after the wait; before the refresh the text would be there in any case.
    EXPECT_EQ(editor->firstNameTextField()->text(), QStringLiteral("Typed"));
    EXPECT_TRUE(editor->isEdited());
}

TEST_F(UserDataEditorTest, WithoutTheSettingsPermissionTheFormIsDisabled)
{
    EXPECT_TRUE(editor->isEnabled());
    // isHidden() tells whether the label itself was hidden, whatever the state of its parents.
    // isVisible() would also be false under a hidden parent.
    EXPECT_TRUE(editor->permissionLabel()->isHidden());
    manager->setPermissions({});
    // Called directly after the permissions change, so the test does not depend on a notification
    // arriving.
    editor->updateIsEnabled();
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_FALSE(editor->avatarImageView()->isEnabled());
    EXPECT_FALSE(editor->firstNameTextField()->isEnabled());
    // The pane says why.
    EXPECT_FALSE(editor->permissionLabel()->isHidden());
    EXPECT_TRUE(editor->permissionLabel()->text().contains(QStringLiteral("\"settings\" permission")))
        << editor->permissionLabel()->text().toStdString();
    // Giving the permission back must take the label away again, so the state is worked out anew
    // each time.
    manager->setPermissions({QString::fromLatin1(UserDataViewController::SettingsPermission)});
    editor->updateIsEnabled();
    EXPECT_TRUE(editor->permissionLabel()->isHidden());
}

TEST_F(ActiveDirectoryUserDataTest, PasswordFieldsAreDisabledAndNoPasswordIsSent)
{
    EXPECT_FALSE(editor->isChangePasswordEnabled());
    EXPECT_FALSE(editor->newPasswordTextField()->isEnabled());
    // The disabled fields hold eight characters although nobody typed a password. This filling
    // must not be taken for a new password, which the check on the sent JSON makes sure of.
    EXPECT_EQ(editor->newPasswordTextField()->text().size(), 8);
    EXPECT_EQ(editor->confirmNewPasswordTextField()->text().size(), 8);
    type(editor->firstNameTextField(), QStringLiteral("Alexandra"));
    ASSERT_FALSE(save());
    const nlohmann::json sent = nlohmann::json::parse(rest->requests().last().body.toStdString());
    EXPECT_EQ(sent["firstName"], "Alexandra");
    EXPECT_FALSE(sent.contains("password"));
}

TEST_F(UserDataEditorTest, TheSaveQuestionSavesDiscardsOrCancels)
{
    // One answer to the save question with its outcome: whether closing is allowed, and which name
    // the field and the server hold afterwards.
    struct Row {
        const char *answer;
        std::optional<QString> password; // the prompt's answer after "Save"
        bool mayClose;
        const char *firstName; // in the field afterwards
        const char *stored;    // on the server afterwards
    };
    // The order matters, since the rows share one editor and one server. The first three leave
    // "Alex" stored; only the last one stores "Typed", so a row after it could no longer expect
    // the old name.
    const Row rows[] = {
        {"Cancel", std::nullopt, false, "Typed", "Alex"},
        {"Save", std::nullopt, false, "Typed", "Alex"}, // a cancelled prompt keeps the application running
        {"Don't Save", std::nullopt, true, "Alex", "Alex"},
        {"Save", QString::fromLatin1(Password), true, "Typed", "Typed"},
    };
    for (const Row &row : rows) {
        type(editor->firstNameTextField(), QStringLiteral("Typed"));
        // Empty until the callback runs, which keeps "not answered yet" apart from "answered no".
        std::optional<bool> answer;
        editor->shouldClose([&](bool mayClose) { answer = mayClose; });
        ASSERT_TRUE(TestSupport::answerSheet(&window, QString::fromLatin1(row.answer))) << row.answer;
        // Only "Save" leads on to the password prompt; the other two answers settle the question
        // at once.
        if (QLatin1String(row.answer) == QLatin1String("Save")) {
            ASSERT_TRUE(answerPasswordPrompt(row.password)) << row.answer;
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }, 30000)) << row.answer;
        EXPECT_EQ(*answer, row.mayClose) << row.answer;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return editor->firstNameTextField()->text() == QLatin1String(row.firstName); }))
            << row.answer;
        EXPECT_EQ(storedUser()["firstName"], row.stored) << row.answer;
        // Closing is allowed exactly when nothing unsaved is left. "Don't Save" gets there by
        // restoring "Alex", the confirmed "Save" by storing "Typed"; both cancelled rows keep the
        // edits.
        EXPECT_EQ(editor->isEdited(), !row.mayClose) << row.answer;
    }
}

// The editor in the program's own preferences window: a quit with unsaved user data asks first, and "Save" followed by
// a cancelled password prompt keeps the program running.
TEST_F(UserDataEditorTest, QuittingWithUnsavedUserDataAsksInThePreferencesWindow)
{
    auto shell = shellOnTheAccountPane();
    ClientAppDelegate &delegate = *shell;
    TVXThemeWindow *preferences = delegate.preferencesWindowController()->window();
    // A second editor, separate from the one in the fixture's window.
    auto *inWindow = preferences->findChild<UserDataViewController *>();
    ASSERT_TRUE(inWindow);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return inWindow->firstNameTextField()->text() == QStringLiteral("Alex"); }));
    ASSERT_TRUE(inWindow->isVisible());
    type(inWindow->firstNameTextField(), QStringLiteral("Typed"));
    EXPECT_TRUE(preferences->isWindowModified());

    QSignalSpy replies(&delegate, &ClientAppDelegate::terminateReplied);
    // Loading the second editor made requests of its own. They are dropped so that the final check
    // sees only what the quit caused.
    rest->clearRequests();
    // The decision depends on the user, so it is put off; the real answer comes later through
    // terminateReplied.
    EXPECT_EQ(delegate.applicationShouldTerminate(), ClientAppDelegate::TerminateLater);
    ASSERT_TRUE(TestSupport::answerSheet(preferences, QStringLiteral("Save")));
    // The prompt replaces the save question on the same window, so its text is checked before it
    // is cancelled.
    TVXAlertWindow *prompt = TestSupport::waitForSheet(preferences);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), QStringLiteral("Enter password to apply changes."));
    ASSERT_TRUE(TestSupport::answerSheet(preferences, QStringLiteral("Cancel")));
    // Exactly one reply is expected for one request to quit.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return replies.size() == 1; }));
    EXPECT_FALSE(replies[0][0].toBool());
    EXPECT_FALSE(delegate.shouldTerminate());
    EXPECT_EQ(manager->connectionState(), TVXConnectionStateConnected);
    EXPECT_TRUE(preferences->isWindowModified()) << "the edits stay";
    EXPECT_TRUE(rest->requests().isEmpty()) << requestLog().join(", ").toStdString();
}

// The preferences opened on the Account pane before the connection (as at a first start): the user data come with the
// connection the pane's Connect starts, and the window grows to the pane with them, so no field lies over another.
TEST_F(UserDataEditorTest, TheAccountPaneGrowsWithTheUserDataOfTheConnection)
{
    // The fixture is already connected. Logging out first lets the pane open in its small form,
    // without user data.
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    auto shell = shellOnTheAccountPane();
    ClientAppDelegate &delegate = *shell;
    PreferencesWindowController *controller = delegate.preferencesWindowController();
    TVXThemeWindow *preferences = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
    AccountPreferences *account = delegate.accountPreferences();
    ASSERT_TRUE(account && account->isVisible());
    ASSERT_TRUE(account->isUserDataHidden());
    PreferencesTabViewController *tabs = controller->contentViewController();
    // The window may still be changing its size. A geometry taken halfway would be a wrong base
    // for the comparisons below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tabs->isResizing(); }));
    const QRect before = preferences->geometry();

    QTest::mouseClick(account->serverPreferencesViewController()->connectButton(), Qt::LeftButton);
    auto *userData = qobject_cast<UserDataViewController *>(account->userDataView());
    ASSERT_TRUE(userData);
    // The connection, the visible part and the loaded name arrive one after another, so all three
    // are awaited together.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return manager->connectionState() == TVXConnectionStateConnected && !account->isUserDataHidden() &&
               userData->firstNameTextField()->text() == QStringLiteral("Alex");
    }));
    // The pane at the size it asks for, the window around it, its top edge where it was.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // The size hint is asked for again on each try, because it grows with the user data.
        return !tabs->isResizing() && account->height() >= account->sizeHint().height() &&
               account->width() >= account->sizeHint().width();
    })) << account->width()
        << "x" << account->height() << ", wants " << account->sizeHint().width() << "x" << account->sizeHint().height();
    EXPECT_GT(preferences->height(), before.height());
    EXPECT_EQ(preferences->geometry().topLeft(), before.topLeft());
    EXPECT_TRUE(tabs->tabView()->isVisible());
    // Both parts are mapped into the coordinates of the pane, as rectangles with different origins
    // could not be compared.
    const QRect user(userData->mapTo(account, QPoint()), userData->size());
    ServerPreferences *server = account->serverPreferencesViewController();
    const QRect serverPart(server->mapTo(account, QPoint()), server->size());
    EXPECT_FALSE(user.intersects(serverPart));
    EXPECT_TRUE(account->rect().contains(user) && account->rect().contains(serverPart));
    // Without this, parts squeezed below their minimum could pass the overlap check.
    EXPECT_GE(userData->height(), userData->minimumSizeHint().height());
    EXPECT_GE(server->height(), server->minimumSizeHint().height());

    // Gone with the connection: the window fits the smaller pane again.
    QTest::mouseClick(server->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    // The height must return to exactly the value taken before connecting, not merely shrink.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !tabs->isResizing() && preferences->height() == before.height(); }))
        << preferences->height() << " for " << before.height();
}

// Avatars are looked up by this digest, so it must be plain SHA-1 in lower-case hexadecimal. An
// empty input has a digest too and is not an error.
TEST(UserDataDigest, Sha1HexDigest)
{
    EXPECT_EQ(sha1HexDigest(QByteArray()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(sha1HexDigest("abc"), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST_F(UserDataEditorTest, AFailedFetchIsSaidInThePaneAndNamesWhatFailed)
{
    // The server no longer knows the user: GET /users/me answers 404.
    restModel.users().remove(UserID);
    // Repeats the load that SetUp saw succeed, now with the user removed from the server.
    editor->reloadUserData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor->loadErrorLabel()->isVisible(); }));
    EXPECT_EQ(editor->loadErrorLabel()->text(),
              QStringLiteral("Could not load your user data from the telephone server (not found). Reopen the preferences to try "
                             "again."));
    // Nothing modal holds up the program (the tray menu, the other windows).
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // activeModalWidget() alone could miss a sheet, so the alert windows and the modal top-level
    // windows are checked as well.
    EXPECT_TRUE(window.findChildren<TVXAlertWindow *>().isEmpty());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->isModal()) << top->metaObject()->className();
}

TEST_F(UserDataEditorTest, FailureTextsNameTheOperationAndTheReason)
{
    // A server answer and the sentence it must become. An empty body stands for an answer without
    // data.
    struct Row {
        int status;
        QByteArray body;
        QString expected;
    };
    // The reason follows the status and not the message in the body: 403 with "Forbidden" becomes
    // "you are not allowed to do this".
    const std::vector<Row> rows = {
        {404, R"({"message":"Not found"})", "Could not save your data (not found)."},
        {403, R"({"message":"Forbidden"})", "Could not save your data (you are not allowed to do this)."},
        {502, {}, "Could not save your data (server error 502)."},
        {ErrorResponse::NoHTTPResponse, {}, "Could not save your data (the server could not be reached)."},
    };
    // The texts for the status codes have to be installed before toError() is used below.
    RESTErrors::installErrorResponseTexts();
    for (const Row &row : rows) {
        ErrorResponse response;
        response.status = row.status;
        // With an empty body data stays unset, so the 502 row tests an answer that has only a
        // status.
        if (!row.body.isEmpty())
            response.data = row.body;
        const Error error = TVXErrorForOperation(QStringLiteral("save your data"), response.toError());
        EXPECT_EQ(error.description(), row.expected) << row.status;
        EXPECT_NE(error.description(), QStringLiteral("An error occurred"));
        // Naming the operation changes the description only; the advice to the user must pass
        // through unchanged.
        EXPECT_EQ(error.localizedRecoverySuggestion(), response.toError().localizedRecoverySuggestion()) << row.status;
    }
    // The same sentence is built for errors that never were a server answer, here a missing
    // connection.
    EXPECT_EQ(TVXOperationFailureText(QStringLiteral("load your data"), RESTErrors::toError(RESTError::notConnected)),
              QStringLiteral("Could not load your data (not connected to the telephone server)."));
    // An error with a text of its own keeps it as the reason.
    EXPECT_EQ(TVXOperationFailureText(QStringLiteral("save your data"), UserDataErrors::toError(UserDataError::wrongPassword)),
              QStringLiteral("Could not save your data (the password is incorrect)."));
}
