#pragma once

#include <QWidget>
#include <functional>

class CredentialsProtocol;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TVXProgressViewController;

// The server part of the "Account" preferences: server address, login ID and password, and a button that
// connects, cancels or disconnects by the connection state. Asks the provisioning service for the account
// once per process when it first appears with neither server nor login ID.
//
// Lives on the main thread.
class ServerPreferences : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName)
    Q_PROPERTY(QString userName READ userName WRITE setUserName)
    Q_PROPERTY(QString connectButtonTitle READ connectButtonTitle)
    Q_PROPERTY(bool connectButtonEnabled READ connectButtonEnabled)
    Q_PROPERTY(bool textFieldsEnabled READ textFieldsEnabled)
public:
    // The connection manager's state (0..4) and the object that posts "CMConnectionStateChanged" (any when null).
    struct ConnectionState {
        std::function<int()> state;
        QObject *sender = nullptr;
    };

    ServerPreferences(CredentialsProtocol *credentials, ConnectionState connection, QWidget *parent = nullptr);
    ~ServerPreferences() override;

    QString serverName() const;
    void setServerName(const QString &serverName);
    QString userName() const;
    void setUserName(const QString &userName);
    QString connectButtonTitle() const;
    bool connectButtonEnabled() const;
    bool textFieldsEnabled() const;
    // The password field's text, or none when empty.
    std::optional<QString> password() const;

    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *serverField() const { return m_serverField; }
    QLineEdit *userNameField() const { return m_userNameField; }
    QPushButton *connectButton() const { return m_connectButton; }
    QLabel *noServerAddressImageView() const { return m_noServerAddress; }
    QLabel *noLoginIDImageView() const { return m_noLoginID; }
    QLabel *noPasswordImageView() const { return m_noPassword; }
    bool isProgressSpinning() const;
    // Shown while the REST login sends the password over a connection that is not encrypted.
    QLabel *notEncryptedLabel() const { return m_notEncrypted; }
    TVXProgressViewController *progressViewController() const { return m_progress; }

    void connectionStateChanged();
    void serverOrLoginIDChanged();
    void connect();
    void provscout();

    // Lets a new process provision again (tests).
    static void resetProvisioningOnce();

signals:
    // The user asked to connect, cancel or disconnect: the application decides by the connection state.
    void onConnect(ServerPreferences *sender);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSpinning(bool spinning);

    CredentialsProtocol *m_credentials;
    ConnectionState m_connection;
    QLineEdit *m_serverField;
    QLineEdit *m_userNameField;
    QLineEdit *m_passwordField;
    QPushButton *m_connectButton;
    QLabel *m_noServerAddress;
    QLabel *m_noLoginID;
    QLabel *m_noPassword;
    QProgressBar *m_progressIndicator;
    QLabel *m_notEncrypted;
    TVXProgressViewController *m_progress = nullptr;
    bool m_textFieldsEnabled = true;
    bool m_appearedOnce = false;
};
