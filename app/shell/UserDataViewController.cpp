/*
 * Shows and saves the user's own profile as a form over the REST service. Connection state changes
 * drive the loading side: they refresh the permission, then the login type, and refill the fields
 * when nothing is edited. Saving runs as one promise chain: local checks, password prompt, login,
 * a fresh fetch of the user, the changed fields, then the avatar. The edited flag ties the two
 * sides together, since it holds back reloads and decides whether closing has to ask. Callbacks
 * that touch the form after a wait hold a QPointer to it, because it may be destroyed in the
 * meantime.
 */
#include "UserDataViewController.h"

#include "ClientContext.h"

#include "AskForPasswordAlert.h"
#include "AskShouldSaveAlert.h"
#include "AvatarImageView.h"
#include "CacheManagerProtocol.h"
#include "ConnectionManager.h"
#include "CredentialsProtocol.h"
#include "DefaultAPI.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "TVXAlertViewController.h"
#include "TVXProgressViewController.h"
#include "TVXRESTAPI.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "UserDataError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

// Counted in user-perceived characters, not UTF-16 units. The recovery suggestion for
// passwordTooShort names the same number in its text, so the two have to change together.
constexpr int MinimumPasswordLength = 8;

QString text(const char *key)
{
    return QCoreApplication::translate("UserData", key);
}

// User-perceived characters.
int characterCount(const QString &string)
{
    // The finder starts at 0 and returns the next boundary, or -1 past the end. For "e", a
    // combining acute accent and "a" it returns 2, 3 and -1, so the count is 2 although the string
    // has 3 units. An empty string counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Exactly one at sign with text on both sides.
bool isEmailAddress(const QString &address)
{
    // "a@b" splits into two filled parts and passes; "a@@b" gives three parts and "@b" an empty
    // first one, so both fail. Nothing else about the address is checked.
    const QStringList parts = address.split(QLatin1Char('@'));
    return parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty();
}

// Asks the client context anew on each call, so the later steps of a save need not carry a pointer
// across their waits.
TVXRESTAPI *restAPI()
{
    return ClientContext::program().service<TVXRESTAPI>();
}

} // namespace

QString sha1HexDigest(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

// Besides a cancelled prompt, this error also ends a save whose form or REST service is gone by
// the time a step runs, so those endings are silent too. fetchLoginType() uses it for a missing
// service, where it is logged.
const Error UserDataViewController::Cancelled(QStringLiteral("com.tolvanex.UserData"), 0, QStringLiteral("Cancelled"));

UserDataViewController::UserDataViewController(ConnectionManager *connectionManager, CredentialsProtocol *credentials,
                                               QWidget *parent)
    : QWidget(parent), m_connectionManager(connectionManager), m_credentials(credentials),
      m_avatarImageView(new AvatarImageView(this)), m_firstNameTextField(new QLineEdit(this)),
      m_lastNameTextField(new QLineEdit(this)), m_emailAddressTextField(new QLineEdit(this)),
      m_newPasswordTextField(new QLineEdit(this)), m_confirmNewPasswordTextField(new QLineEdit(this)),
      m_noFirstNameImageView(tvx_warningMark(this)), m_noLastNameImageView(tvx_warningMark(this)),
      m_noEmailAddressImageView(tvx_warningMark(this)), m_invalidPasswordImageView(tvx_warningMark(this)),
      m_applyButton(new QPushButton(text("Apply"), this))
{
    // toError() registers them as well; the repetition costs nothing, since the registration runs
    // once per process.
    UserDataErrors::registerTexts();
    m_avatarImageView->setFixedSize(72, 72);
    m_avatarImageView->setPlaceholderImage(TVXThemeImage(QStringLiteral("blf_dummy_portrait_32x32")));
    m_newPasswordTextField->setEchoMode(QLineEdit::Password);
    m_confirmNewPasswordTextField->setEchoMode(QLineEdit::Password);
    m_emailAddressTextField->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(text("First Name:"), tvx_fieldWithMark(m_firstNameTextField, m_noFirstNameImageView));
    form->addRow(text("Last Name:"), tvx_fieldWithMark(m_lastNameTextField, m_noLastNameImageView));
    form->addRow(text("Email Address:"), tvx_fieldWithMark(m_emailAddressTextField, m_noEmailAddressImageView));
    form->addRow(text("New Password:"), tvx_fieldWithMark(m_newPasswordTextField, m_invalidPasswordImageView));
    form->addRow(text("Confirm Password:"), m_confirmNewPasswordTextField);
    auto *avatarColumn = new QVBoxLayout;
    avatarColumn->addWidget(m_avatarImageView);
    avatarColumn->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(avatarColumn);
    columns->addSpacing(12);
    columns->addLayout(form, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_applyButton);
    m_loadErrorLabel = new QLabel(this);
    m_loadErrorLabel->setWordWrap(true);
    m_loadErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_loadErrorLabel->hide();
    m_permissionLabel = new QLabel(text("The server grants you no \"settings\" permission: your name, e-mail address, "
                                        "picture and password cannot be changed here. Your administrator can grant it."),
                                   this);
    m_permissionLabel->setWordWrap(true);
    m_permissionLabel->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_permissionLabel);
    layout->addWidget(m_loadErrorLabel);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    // Only the user's own changes mark the form edited.
    for (QLineEdit *field : {m_firstNameTextField, m_lastNameTextField, m_emailAddressTextField, m_newPasswordTextField,
                             m_confirmNewPasswordTextField})
        QObject::connect(field, &QLineEdit::textEdited, this, &UserDataViewController::textChanged);
    // A signal from the avatar view counts as an edit just as typing does.
    QObject::connect(m_avatarImageView, &AvatarImageView::triggered, this, &UserDataViewController::textChanged);
    QObject::connect(m_applyButton, &QPushButton::clicked, this, &UserDataViewController::apply);

    // A new avatar from the server shows unless the user is editing.
    QObject::connect(m_connectionManager, &ConnectionManager::avatarImageChanged, this, [this] {
        if (!m_edited)
            m_avatarImageView->setImage(m_connectionManager->avatarImage());
    });
    registerForUnsavedChangesReview();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("CMConnectionStateChanged"), m_connectionManager,
                                                     [guard = QPointer<UserDataViewController>(this)](const Notification &) {
                                                         // On the main queue: the manager may post from inside its own state
                                                         // change.
                                                         QMetaObject::invokeMethod(
                                                             guard,
                                                             [guard] {
                                                                 if (!guard)
                                                                     return;
                                                                 // Permission and login type are refreshed on every
                                                                 // state change, but the fields are refilled only
                                                                 // without unsaved edits, because a reload overwrites
                                                                 // them.
                                                                 guard->updateIsEnabled();
                                                                 if (!guard->isEdited())
                                                                     guard->reloadUserData();
                                                             },
                                                             Qt::QueuedConnection);
                                                     });
    // The first fill uses the same pair of calls as the observer above. Without a connection
    // neither sends a request, and the observer repeats them once the state changes.
    updateIsEnabled();
    reloadUserData();
}

UserDataViewController::~UserDataViewController() = default;

void UserDataViewController::textChanged()
{
    // Only the step from unedited to edited goes through, so further keystrokes do not emit
    // editedChanged() again.
    if (!m_edited)
        setEdited(true);
}

void UserDataViewController::setEdited(bool edited)
{
    m_edited = edited;
    // window() returns the widget itself when it has no parent window; there is then no
    // surrounding window to mark.
    if (QWidget *shown = window(); shown && shown != this)
        shown->setWindowModified(edited);
    // Emitted on every call, even when the value stays the same: a reload of an unedited form
    // emits it too, so receivers should read isEdited() and not toggle.
    emit editedChanged();
}

void UserDataViewController::setChangePasswordEnabled(bool enabled)
{
    // Compared before the member is overwritten. The member starts as true, so the constructor's
    // first updateIsEnabled(), which passes false, already counts as a change: it puts the filler
    // into the fields and emits the signal.
    const bool changed = enabled != m_changePasswordEnabled;
    m_changePasswordEnabled = enabled;
    m_newPasswordTextField->setEnabled(enabled);
    m_confirmNewPasswordTextField->setEnabled(enabled);
    if (changed) {
        // Has to come after the member is set, because resetPasswordFields() reads it to choose
        // between empty fields and the filler.
        resetPasswordFields();
        emit changePasswordEnabledChanged();
    }
}

void UserDataViewController::updateIsEnabled()
{
    const bool permitted = m_connectionManager->permissions().contains(QLatin1String(SettingsPermission));
    setEnabled(permitted);
    m_permissionLabel->setVisible(!permitted && m_connectionManager->connectionState() == TVXConnectionStateConnected);
    // Off until the server has told the login type, so that no new password is accepted before it
    // is known whether one may be set here. fetchLoginType() turns it on again when the answer
    // allows it.
    setChangePasswordEnabled(false);
    fetchLoginType();
}

void UserDataViewController::fetchLoginType()
{
    // Without a connection there is no REST server to ask; the password fields stay disabled (and hidden).
    if (m_connectionManager->connectionState() != TVXConnectionStateConnected)
        return;
    TVXRESTAPI *api = restAPI();
    // A missing service is mapped to an error as well, so that one branch handles both reasons for
    // not asking.
    const std::optional<Error> failure = api ? api->updateAPIClientIfNeeded() : std::optional<Error>(Cancelled);
    if (failure) {
        TVX_LOG_ERROR("Error getting login type: {}", failure->description());
        return;
    }
    const QPointer<UserDataViewController> guard(this);
    DefaultAPI::shared()
        .getLogin()
        .then([guard](const Login::Ptr &login) {
            // A missing login object leaves the password fields off, as does an Active Directory
            // login; other login types turn them on.
            if (guard)
                guard->setChangePasswordEnabled(login && login->loginType() != Login::LoginType::activeDirectory);
        })
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting login type: {}", error.description()); });
}

Promise<User::Ptr> UserDataViewController::currentUser()
{
    // A missing service or connection becomes a rejected promise, so callers meet it in the same
    // error handler as a failed request.
    TVXRESTAPI *api = restAPI();
    if (!api || m_connectionManager->connectionState() != TVXConnectionStateConnected)
        return Promise<User::Ptr>::rejected(RESTErrors::toError(RESTError::notConnected));
    // The request is passed as a function, which leaves it to request() to issue the call.
    return api->request<User::Ptr>([] { return DefaultAPI::shared().usersMeGet(); });
}

void UserDataViewController::reloadUserData()
{
    // Without a connection the form keeps what it shows, and the edited flag stays as it is.
    if (m_connectionManager->connectionState() != TVXConnectionStateConnected)
        return;
    // Avatar and password fields are reset at once from local state; the name and address fields
    // follow when the server answers.
    m_avatarImageView->setImage(m_connectionManager->avatarImage());
    resetPasswordFields();
    const QPointer<UserDataViewController> guard(this);
    currentUser()
        .then([guard](const User::Ptr &user) {
            if (!guard || !user)
                return;
            // setText() does not emit textEdited, so filling the fields does not mark the form
            // edited. A success also takes back the message of an earlier failed load.
            guard->m_firstNameTextField->setText(user->firstName());
            guard->m_lastNameTextField->setText(user->familyName());
            guard->m_emailAddressTextField->setText(user->email());
            guard->m_loadErrorLabel->hide();
            guard->setEdited(false);
        })
        .catchError([guard, site = TVX_LOG_SITE](const Error &error) {
            // A fetch in the background: said in the pane, never as an alert that holds up the program.
            site.logError("Error loading the user data: {}", error.toString());
            // The failure is logged even when the form is gone; only the label needs it.
            if (!guard)
                return;
            guard->m_loadErrorLabel->setText(
                TVXOperationFailureText(text("load your user data from the telephone server"), error) + QLatin1Char(' ') +
                text("Reopen the preferences to try again."));
            guard->m_loadErrorLabel->show();
        });
}

void UserDataViewController::resetPasswordFields()
{
    // The filler is there to be looked at: saveUserData() reads these fields only while changing
    // the password is enabled, and then they start out empty.
    const QString filling = m_changePasswordEnabled ? QString() : QString::fromLatin1(PasswordFiller);
    m_newPasswordTextField->setText(filling);
    m_confirmNewPasswordTextField->setText(filling);
}

void UserDataViewController::presentError(const Error &error)
{
    // No window to hang it from: application-modal.
    presentErrorAsSheet(this, error);
}

void UserDataViewController::presentSaveError(const Error &error)
{
    // The form's own checks name their field already; whatever else failed names the save.
    if (UserDataErrors::from(error)) {
        presentError(error);
    } else {
        Error failed = TVXErrorForOperation(text("save your user data on the telephone server"), error);
        // A suggestion that the error already brings is kept. Otherwise the error is rebuilt with
        // the same domain, code and description and one more entry in its user info.
        if (failed.localizedRecoverySuggestion().isEmpty()) {
            QVariantMap info = failed.userInfo();
            info.insert(Error::LocalizedRecoverySuggestionKey, text("Your changes are still in the form: save them again."));
            failed = Error(failed.domain(), failed.code(), failed.description(), info);
        }
        presentError(failed);
    }
    // Taken from the error passed in, not from the wrapped one. Errors outside the form's own
    // domain have no field to mark, so they end here.
    const auto kind = UserDataErrors::from(error);
    if (!kind)
        return;
    // The cases are listed without a default, so that a compiler can warn when a new enum value is
    // not handled here.
    switch (*kind) {
    case UserDataError::passwordConfirmationDoesNotMatch:
    case UserDataError::passwordTooShort:
        // Both fields are emptied because their text is masked, which leaves nothing to correct by
        // sight. clear() does not emit textEdited, so the edited flag is not touched.
        m_invalidPasswordImageView->show();
        m_newPasswordTextField->clear();
        m_confirmNewPasswordTextField->clear();
        m_newPasswordTextField->setFocus();
        break;
    case UserDataError::missingFirstName:
        m_noFirstNameImageView->show();
        m_firstNameTextField->setFocus();
        break;
    case UserDataError::missingLastName:
        m_noLastNameImageView->show();
        m_lastNameTextField->setFocus();
        break;
    case UserDataError::missingEmailAddress:
    case UserDataError::invalidEmailAddress:
        m_noEmailAddressImageView->show();
        m_emailAddressTextField->setFocus();
        break;
    // Neither case belongs to a text field of the form: the current password is typed into the
    // prompt, and the avatar has no warning mark. The message alone has to do.
    case UserDataError::wrongPassword:
    case UserDataError::inavlidAvatarImage:
        break;
    }
}

Promise<QString> UserDataViewController::askForPassword()
{
    // The callback holds a copy of the promise that is returned, and settles it when the sheet
    // ends. No password means that the prompt was cancelled.
    Promise<QString> answer;
    AskForPasswordAlert().beginSheetModal(window(), [answer](std::optional<QString> password) {
        if (password)
            answer.fulfill(*password);
        else
            answer.reject(Cancelled);
    });
    return answer;
}

void UserDataViewController::apply()
{
    saveUserData(); // failures present themselves
}

// The checks run from top to bottom and the first failure ends the save, so at most one field is
// marked. Failures are presented in here, so callers must not present them again. shouldClose()
// counts on the returned promise being rejected after a failed save.
Promise<void> UserDataViewController::saveUserData()
{
    // A field being edited commits its text.
    if (QWidget *focused = window()->focusWidget())
        focused->clearFocus();
    // Clears the marks of the previous attempt; the checks below show one again if its field is
    // still wrong.
    for (QLabel *mark : {m_noFirstNameImageView, m_noLastNameImageView, m_noEmailAddressImageView, m_invalidPasswordImageView})
        mark->hide();

    // These checks return before the promise chain exists, so its error handler does not see them.
    // That is why the error is presented here as well as returned.
    const auto invalid = [this](UserDataError kind) {
        const Error error = UserDataErrors::toError(kind);
        presentSaveError(error);
        return Promise<void>::rejected(error);
    };
    // The trimmed text is what gets checked and sent: " Ann " is saved as "Ann", and a field with
    // only spaces counts as empty. Passwords are not trimmed.
    const QString firstName = m_firstNameTextField->text().trimmed();
    if (firstName.isEmpty())
        return invalid(UserDataError::missingFirstName);
    const QString lastName = m_lastNameTextField->text().trimmed();
    if (lastName.isEmpty())
        return invalid(UserDataError::missingLastName);
    const QString email = m_emailAddressTextField->text().trimmed();
    if (email.isEmpty())
        return invalid(UserDataError::missingEmailAddress);
    // Comes after the test for an empty field, which would fail here too but has its own message.
    if (!isEmailAddress(email))
        return invalid(UserDataError::invalidEmailAddress);
    // Stays without a value when both fields are empty, which means that the password is kept.
    // "abcdefgh" against an empty confirmation is a mismatch; "abc" typed twice matches but has 3
    // characters and is too short.
    std::optional<QString> newPassword;
    if (m_changePasswordEnabled) {
        const QString typed = m_newPasswordTextField->text();
        const QString confirmed = m_confirmNewPasswordTextField->text();
        if (!typed.isEmpty() || !confirmed.isEmpty()) {
            if (typed != confirmed)
                return invalid(UserDataError::passwordConfirmationDoesNotMatch);
            if (characterCount(typed) < MinimumPasswordLength)
                return invalid(UserDataError::passwordTooShort);
            newPassword = typed;
        }
    }
    // The avatar: unchanged while the picker shows the manager's very image (or neither has one).
    const QImage picked = m_avatarImageView->image();
    const QImage current = m_connectionManager->avatarImage();
    // Copies of a QImage share their cache key until one of them is changed, so equal keys mean
    // the same image without comparing pixels. A picked image where the manager has none, or the
    // reverse, counts as changed.
    const bool avatarUnchanged =
        (picked.isNull() && current.isNull()) || (!picked.isNull() && picked.cacheKey() == current.cacheKey());
    // Three outcomes travel in this one value: no value leaves the avatar alone, a null image
    // deletes it, and any other image is uploaded.
    const std::optional<QImage> avatar = avatarUnchanged ? std::nullopt : std::optional<QImage>(picked);

    const QPointer<UserDataViewController> guard(this);
    // Shared between two callbacks of the chain: the first sets it, the closing one reads it.
    // After a cancelled prompt it is still false, so the cleanup leaves the progress window alone.
    const auto progressShown = std::make_shared<bool>(false);
    const auto gone = [] { return Promise<void>::rejected(Cancelled); };
    // The later steps work on copies of the values read above, so text typed while the save runs
    // does not get into the request.
    return askForPassword()
        .then([guard, progressShown](const QString &password) -> Promise<void> {
            TVXRESTAPI *api = restAPI();
            if (!guard || !api)
                return Promise<void>::rejected(Cancelled);
            guard->m_progress = new TVXProgressViewController(guard->window());
            guard->m_progress->open();
            *progressShown = true;
            // The server's status 400 on this login is taken as a wrong password; any other
            // failure, say a 500, is passed on unchanged.
            return api->login(password).recover([](const Error &error) {
                const auto response = ErrorResponse::from(error);
                return Promise<void>::rejected(
                    response && response->status == 400 ? UserDataErrors::toError(UserDataError::wrongPassword) : error);
            });
        })
        .then([guard]() -> Promise<User::Ptr> { return guard ? guard->currentUser() : Promise<User::Ptr>::rejected(Cancelled); })
        .then([firstName, lastName, email, newPassword](const User::Ptr &user) -> Promise<void> {
            if (!user)
                return Promise<void>::rejected(RESTErrors::toError(RESTError::unspecified));
            // Compared with the user just fetched, not with what the form was once filled with. If
            // only "Lee" became "Roe", just the family name is set before the user is sent. If
            // nothing differs, no request is made and the chain goes on to the avatar.
            bool changed = false;
            const auto update = [&changed](const QString &stored, const QString &value, auto set) {
                if (stored != value) {
                    set(value);
                    changed = true;
                }
            };
            update(user->firstName(), firstName, [&](const QString &v) { user->setFirstName(v); });
            update(user->familyName(), lastName, [&](const QString &v) { user->setFamilyName(v); });
            update(user->email(), email, [&](const QString &v) { user->setEmail(v); });
            if (newPassword) {
                // There is no stored password to compare with, so a new one counts as a change in
                // any case.
                user->setPassword(*newPassword);
                changed = true;
            }
            if (!changed)
                return Promise<void>::fulfilled();
            return restAPI()->putUser(user);
        })
        .then([avatar, gone]() -> Promise<void> {
            TVXRESTAPI *api = restAPI();
            if (!avatar)
                return Promise<void>::fulfilled();
            if (!api)
                return gone();
            // The picker was emptied while the manager still had an image: the avatar is removed
            // on the server, which needs the user's numeric ID first.
            if (avatar->isNull()) {
                return api->currentUserID().then([](qint64 userID) { return DefaultAPI::shared().deleteAvatar(userID); });
            }
            const QByteArray data = PNGRepresentation(*avatar);
            // No bytes means that the image could not be converted to PNG.
            if (data.isEmpty())
                return Promise<void>::rejected(UserDataErrors::toError(UserDataError::inavlidAvatarImage));
            // Stored under the digest of the very bytes that are uploaded, so the key and the
            // content stay in step. The cache is optional, and the upload goes ahead without it.
            if (CacheManagerProtocol *cache = ServiceRegistry::cacheManager())
                cache->setImageData(data, sha1HexDigest(data));
            return api->currentUserID().then([data](qint64 userID) { return restAPI()->uploadAvatar(userID, data); });
        })
        .finally([guard, progressShown] {
            // Runs after success and failure alike, and stands before the error handler so that
            // the progress window is closed before an error sheet opens. The QPointer covers a
            // progress window that was already destroyed.
            if (*progressShown && guard && guard->m_progress) {
                guard->m_progress->accept();
                guard->m_progress->deleteLater();
            }
        })
        .then([guard, newPassword] {
            if (!guard)
                return;
            guard->setEdited(false);
            // The stored credentials follow only after all steps on the server have succeeded, so
            // a rejected change does not replace the password kept here.
            if (newPassword)
                guard->m_credentials->setPassword(*newPassword);
            guard->m_newPasswordTextField->clear();
            guard->m_confirmNewPasswordTextField->clear();
        })
        .catchError([guard](const Error &error) {
            // A cancelled save ends without a message; everything else is shown.
            if (guard && !(error == Cancelled))
                guard->presentSaveError(error);
        });
}

void UserDataViewController::shouldClose(std::function<void(bool)> completion)
{
    // Nothing to save: the answer is given at once, before this method returns.
    if (!m_edited) {
        completion(true);
        return;
    }
    const QPointer<UserDataViewController> guard(this);
    AskShouldSaveAlert(QCoreApplication::translate("UserData", "your user data"))
        .beginSheetModal(window(), [guard, completion](AskShouldSaveAlert::Response response) {
            // A form destroyed while the question was open is treated like a cancel.
            if (!guard || response == AskShouldSaveAlert::Response::cancel) {
                completion(false);
                return;
            }
            if (response == AskShouldSaveAlert::Response::dontSave) {
                // Cleared here and not left to the reload, which returns early without a
                // connection; the edits would otherwise still count as unsaved.
                guard->setEdited(false);
                guard->reloadUserData();
                completion(true);
                return;
            }
            // Closing waits for the whole save. A failed check or a cancelled password prompt
            // answers false, so the user stays with the form.
            guard->saveUserData().then([completion] { completion(true); }).catchError([completion](const Error &) {
                completion(false);
            });
        });
}
