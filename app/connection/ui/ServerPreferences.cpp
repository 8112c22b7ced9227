/*
 * Edits the account held in the credentials object and turns the connection state into button
 * title, spinner and enabled fields. Showing the form loads the credentials into the fields,
 * leaving the server or login field writes them back, and the button validates and stores them
 * before it emits onConnect. The form does not open a connection itself: the receiver of the
 * signal acts, and the resulting state notification updates the widgets. An empty account on first
 * showing starts provisioning, whose answer goes through the same fields and credentials.
 */
#include "ServerPreferences.h"

#include "ConfigurationDictionary.h"
#include "ConnectionSettingsKeys.h"
#include "CredentialsProtocol.h"
#include "NotificationCenter.h"
#include "ProvScoutOperation.h"
#include "ServiceProtocols.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "TVXProgressViewController.h"
#include "TVXViewExtensions.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace {

const QString ConnectionStateChanged = QStringLiteral("CMConnectionStateChanged");

// Shared by all instances in the process, so a second form does not start provisioning again.
bool provisioningDone = false;

} // namespace

ServerPreferences::ServerPreferences(CredentialsProtocol *credentials, ConnectionState connection, QWidget *parent)
    : QWidget(parent), m_credentials(credentials), m_connection(std::move(connection)), m_serverField(new QLineEdit(this)),
      m_userNameField(new QLineEdit(this)), m_passwordField(new QLineEdit(this)), m_connectButton(new QPushButton(this)),
      m_noServerAddress(tvx_warningMark(this, tr("Enter the server address."))),
      m_noLoginID(tvx_warningMark(this, tr("Enter your login ID."))),
      m_noPassword(tvx_warningMark(this, tr("Enter your password."))), m_progressIndicator(new QProgressBar(this)),
      m_notEncrypted(new QLabel(tr("The connection to the server is not encrypted."), this))
{
    setWindowTitle(tr("Account"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    // Equal minimum and maximum make QProgressBar a busy indicator without a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(60);
    m_progressIndicator->hide();

    auto *form = new QFormLayout(this);
    form->addRow(tr("Server address:"), tvx_fieldWithMark(m_serverField, m_noServerAddress));
    form->addRow(tr("Login ID:"), tvx_fieldWithMark(m_userNameField, m_noLoginID));
    form->addRow(tr("Password:"), tvx_fieldWithMark(m_passwordField, m_noPassword));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_progressIndicator);
    buttons->addWidget(m_connectButton);
    form->addRow(buttons);
    m_notEncrypted->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_notEncrypted->hide();
    form->addRow(m_notEncrypted);

    QObject::connect(m_serverField, &QLineEdit::editingFinished, this, &ServerPreferences::serverOrLoginIDChanged);
    QObject::connect(m_userNameField, &QLineEdit::editingFinished, this, &ServerPreferences::serverOrLoginIDChanged);
    QObject::connect(m_connectButton, &QPushButton::clicked, this, &ServerPreferences::connect);

    NotificationCenter::defaultCenter()->addObserver(this, ConnectionStateChanged, m_connection.sender,
                                                     [this](const Notification &) { connectionStateChanged(); });
    // No sender is given here, unlike above, so the warning appears whichever object posts the
    // notification.
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(RESTConnectionNotEncryptedNotification),
                                                     [this](const Notification &) { m_notEncrypted->show(); });
    // Gives the button its first title and brings the widgets in line with a state reached before
    // the observers were added.
    connectionStateChanged();
}

ServerPreferences::~ServerPreferences() = default;

QString ServerPreferences::serverName() const
{
    return m_serverField->text();
}

void ServerPreferences::setServerName(const QString &serverName)
{
    m_serverField->setText(serverName);
}

QString ServerPreferences::userName() const
{
    return m_userNameField->text();
}

void ServerPreferences::setUserName(const QString &userName)
{
    m_userNameField->setText(userName);
}

QString ServerPreferences::connectButtonTitle() const
{
    return m_connectButton->text();
}

bool ServerPreferences::connectButtonEnabled() const
{
    return m_connectButton->isEnabled();
}

bool ServerPreferences::textFieldsEnabled() const
{
    return m_textFieldsEnabled;
}

std::optional<QString> ServerPreferences::password() const
{
    const QString text = m_passwordField->text();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool ServerPreferences::isProgressSpinning() const
{
    // Uses isHidden() rather than isVisible(), which would also be false while the form's own
    // window is not shown.
    return !m_progressIndicator->isHidden();
}

void ServerPreferences::setSpinning(bool spinning)
{
    m_progressIndicator->setVisible(spinning);
}

// Redraws the form from the state alone, so it can be called repeatedly. It also clears the
// warning marks and replaces the password field's text with the stored password, or empties it
// when there is none.
void ServerPreferences::connectionStateChanged()
{
    m_noServerAddress->hide();
    m_noLoginID->hide();
    m_noPassword->hide();
    m_passwordField->setText(m_credentials->password().value_or(QString()));

    // Without a state function the form behaves as disconnected, state 0.
    const int state = m_connection.state ? m_connection.state() : 0;
    // The warning stays up through the other states and goes away only once the connection is back
    // at 0.
    if (state == 0)
        m_notEncrypted->hide();
    bool buttonEnabled = true;
    // The account can be edited only while disconnected. In the other states the fields are
    // locked, so they cannot drift from the account in use.
    m_textFieldsEnabled = state == 0;
    switch (state) {
    case 0:
        m_connectButton->setText(tr("Connect"));
        setSpinning(false);
        break;
    case 1:
        m_connectButton->setText(tr("Cancel"));
        setSpinning(true);
        break;
    case 2:
        m_connectButton->setText(tr("Disconnect"));
        setSpinning(false);
        break;
    case 3:
        m_connectButton->setText(tr("Disconnect"));
        // The one state that disables the button: the title stays "Disconnect", but a second click
        // is not possible.
        buttonEnabled = false;
        setSpinning(true);
        break;
    // The spinner is left as the previous state set it: coming from 1 it keeps running, coming
    // from 2 it stays hidden.
    case 4:
        m_connectButton->setText(tr("Cancel"));
        break;
    default:
        break;
    }
    m_connectButton->setEnabled(buttonEnabled);
    for (QLineEdit *field : {m_serverField, m_userNameField, m_passwordField})
        field->setEnabled(m_textFieldsEnabled);
}

void ServerPreferences::serverOrLoginIDChanged()
{
    // Both names are stored before the password is read, so that the credentials object already
    // has the new account when asked for it.
    m_credentials->setUserName(userName());
    m_credentials->setServerName(serverName());
    const auto stored = m_credentials->password();
    // With no stored password the typed one stays in the field.
    if (!stored || stored->isEmpty())
        return;
    // The stored password differs from the field, so it is about to replace the text, and saving
    // is switched on along with it. When they already match, the save setting is left alone.
    if (*stored != m_passwordField->text())
        m_credentials->setSavePassword(true);
    m_passwordField->setText(*stored);
}

void ServerPreferences::connect()
{
    const int state = m_connection.state ? m_connection.state() : 0;
    // Only a new connection needs valid fields. In states 1 to 4 the click means cancel or
    // disconnect and goes straight to the signal.
    if (state == 0) {
        const bool loginValid = !StreamLoginRules::filteredUserNameForUserName(userName()).isEmpty();
        // The login and server marks are updated before the password check can return, so an empty
        // form shows all three marks after one click. With only the server missing, the password
        // mark is hidden and the next check returns.
        m_noLoginID->setVisible(!loginValid);
        const bool serverValid = !serverName().isEmpty();
        m_noServerAddress->setVisible(!serverValid);
        const auto typedPassword = password();
        if (!typedPassword) {
            m_noPassword->show();
            return;
        }
        m_noPassword->hide();
        if (!loginValid || !serverValid)
            return;
        // Stored before the signal, so a receiver that reads the credentials finds what the user
        // typed.
        m_credentials->setUserName(userName());
        m_credentials->setServerName(serverName());
        m_credentials->setPassword(typedPassword);
    }
    emit onConnect(this);
}

void ServerPreferences::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at every show event, not just the first, so the fields follow changes made to the
    // credentials elsewhere.
    setUserName(m_credentials->userName().value_or(QString()));
    setServerName(m_credentials->serverName().value_or(QString()));
    serverOrLoginIDChanged();
    if (!m_appearedOnce) {
        m_appearedOnce = true;
        // Both fields must be empty. A lone server name or login ID counts as an account the user
        // has begun, and no provisioning starts.
        if (userName().isEmpty() && serverName().isEmpty() && !provisioningDone) {
            provisioningDone = true;
            // Queued so that the show event finishes before the progress window opens over this
            // one.
            QMetaObject::invokeMethod(this, &ServerPreferences::provscout, Qt::QueuedConnection);
        }
    }
}

void ServerPreferences::resetProvisioningOnce()
{
    provisioningDone = false;
}

void ServerPreferences::provscout()
{
    if (!m_progress)
        m_progress = new TVXProgressViewController(this);
    window()->raise();
    m_progress->open();

    auto *operation = new ProvScoutOperation(this);
    // Connected before start(), so that even an immediate finish is noticed. With this as context,
    // the handler is not called once the form is destroyed.
    QObject::connect(operation, &ProvScoutOperation::finished, this, [this, operation] {
        // The operation is still emitting its signal here, so it is deleted later from the event
        // loop.
        operation->deleteLater();
        m_progress->hide();
        const auto config = operation->config();
        if (!config)
            return;
        // The reader of a configuration file the user opens, with the defaults of a provisioning answer.
        const QVariantMap written =
            ConfigurationDictionary::apply(*config, ConfigurationDictionary::Source::Provisioning, Settings::standard());
        const QString loginID = written.value(QString::fromLatin1(ConnectionSettingsKeys::UserName)).toString();
        const QString server = written.value(QString::fromLatin1(ConnectionSettingsKeys::ServerName)).toString();
        setUserName(loginID);
        setServerName(server);
        // setText() does not emit editingFinished, so the credentials are updated by an explicit
        // call.
        serverOrLoginIDChanged();
    });
    operation->start();
}
