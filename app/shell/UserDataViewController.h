#pragma once

#include "Editable.h"
#include "Promise.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>

class AvatarImageView;
class User;
class ConnectionManager;
class CredentialsProtocol;
class QLabel;
class QLineEdit;
class QPushButton;
class TVXProgressViewController;

// The SHA-1 digest of data as 40 lowercase hexadecimal characters (the name of an uploaded avatar in the cache).
QString sha1HexDigest(const QByteArray &data);

// The logged-in user's own profile on the server: first and last name, e-mail address, avatar and password, shown
// in the Account pane while connected. Every save is confirmed by the user's current password, proved by a REST
// login with it; the changes go through the REST facade. While it holds unsaved edits the window that shows it is
// edited, and the preferences window, a logout and a quit ask to save or discard them first.
//
// The form is enabled (QWidget::isEnabled) only with the server permission "settings". Main thread only.
class UserDataViewController : public QWidget, public Editable {
    Q_OBJECT
    Q_PROPERTY(bool changePasswordEnabled READ isChangePasswordEnabled WRITE setChangePasswordEnabled NOTIFY
                   changePasswordEnabledChanged)
    Q_PROPERTY(bool edited READ isEdited WRITE setEdited NOTIFY editedChanged)
public:
    // What the disabled password fields show: eight dots. Never saved.
    static constexpr const char *PasswordFiller = "********";
    // The permission that allows editing.
    static constexpr const char *SettingsPermission = "settings";

    UserDataViewController(ConnectionManager *connectionManager, CredentialsProtocol *credentials, QWidget *parent = nullptr);
    ~UserDataViewController() override;

    AvatarImageView *avatarImageView() const { return m_avatarImageView; }
    QLineEdit *firstNameTextField() const { return m_firstNameTextField; }
    QLineEdit *lastNameTextField() const { return m_lastNameTextField; }
    QLineEdit *emailAddressTextField() const { return m_emailAddressTextField; }
    QLineEdit *newPasswordTextField() const { return m_newPasswordTextField; }
    QLineEdit *confirmNewPasswordTextField() const { return m_confirmNewPasswordTextField; }
    QLabel *noFirstNameImageView() const { return m_noFirstNameImageView; }
    QLabel *noLastNameImageView() const { return m_noLastNameImageView; }
    QLabel *noEmailAddressImageView() const { return m_noEmailAddressImageView; }
    QLabel *invalidPasswordImageView() const { return m_invalidPasswordImageView; }
    QPushButton *applyButton() const { return m_applyButton; }
    // Says in the pane why the form could not be filled; hidden once it is.
    QLabel *loadErrorLabel() const { return m_loadErrorLabel; }
    // Says in the pane that the server grants no "settings" permission while connected without it; hidden otherwise.
    QLabel *permissionLabel() const { return m_permissionLabel; }

    bool isChangePasswordEnabled() const { return m_changePasswordEnabled; }
    // Resets the password fields when the value changes.
    void setChangePasswordEnabled(bool enabled);
    bool isEdited() const override { return m_edited; }
    // Also marks the window that shows the editor as edited (or not).
    void setEdited(bool edited);

    // The form's enabled state from the permissions, then the login type for the password fields.
    void updateIsEnabled();
    // Fills the form from the server while connected.
    void reloadUserData();
    void resetPasswordFields();
    // Validates, asks for the current password, logs in over REST with it and sends what changed.
    Promise<void> saveUserData();
    // The apply button: saves; failures present themselves.
    void apply();

    // Editable: the save question when edited.
    void shouldClose(std::function<void(bool)> completion) override;

    // A cancelled password prompt ends a save with this error, which is never presented.
    static const Error Cancelled;

signals:
    void changePasswordEnabledChanged();
    void editedChanged();

private:
    void textChanged();
    void fetchLoginType();
    Promise<std::shared_ptr<User>> currentUser();
    Promise<QString> askForPassword();
    void presentSaveError(const Error &error);
    void presentError(const Error &error);

    ConnectionManager *m_connectionManager;
    CredentialsProtocol *m_credentials;
    AvatarImageView *m_avatarImageView;
    QLineEdit *m_firstNameTextField;
    QLineEdit *m_lastNameTextField;
    QLineEdit *m_emailAddressTextField;
    QLineEdit *m_newPasswordTextField;
    QLineEdit *m_confirmNewPasswordTextField;
    QLabel *m_noFirstNameImageView;
    QLabel *m_noLastNameImageView;
    QLabel *m_noEmailAddressImageView;
    QLabel *m_loadErrorLabel = nullptr;
    QLabel *m_permissionLabel = nullptr;
    QLabel *m_invalidPasswordImageView;
    QPushButton *m_applyButton;
    bool m_changePasswordEnabled = true;
    bool m_edited = false;
    bool m_filling = false; // the form is being filled by the program, not typed into
    QPointer<TVXProgressViewController> m_progress;
};
