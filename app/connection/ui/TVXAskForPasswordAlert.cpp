/*
 * Builds a password prompt from the general alert window plus an accessory view with the field and
 * the check box. Callers get it from create(), may preset the check box, call runModal(), and then
 * read password() and savePassword() from the widgets, which keep their values after the window
 * closes.
 */
#include "TVXAskForPasswordAlert.h"

#include "TVXAlertWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QVBoxLayout>

TVXPasswordAlertAccessoryViewController::TVXPasswordAlertAccessoryViewController(QWidget *parent)
    : QWidget(parent), m_passwordField(new QLineEdit(this)), m_savePasswordCheckBox(new QCheckBox(tr("Save password"), this))
{
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_passwordField);
    layout->addWidget(m_savePasswordCheckBox);
}

std::unique_ptr<TVXAskForPasswordAlert> TVXAskForPasswordAlert::create(const QString &userName, const QString &serverName)
{
    if (userName.isEmpty() || serverName.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TVXAskForPasswordAlert>(new TVXAskForPasswordAlert(userName, serverName));
}

TVXAskForPasswordAlert::TVXAskForPasswordAlert(const QString &userName, const QString &serverName)
    : m_accessory(new TVXPasswordAlertAccessoryViewController)
{
    const auto text = [](const char *key) { return QCoreApplication::translate("ConnectionPrompts", key); };
    const QString account = QStringLiteral("%1@%2").arg(userName, serverName);
    m_alert = std::make_unique<TVXAlertWindow>(TVXAlert{text("Password for %1").arg(serverName),
                                                        text("Please enter the password for %1.").arg(account),
                                                        {text("Log In"), text("Cancel")},
                                                        TVXAlertStyle::question});
    m_alert->setWindowTitle(text("Log In"));
    // The first entry of the button list above, remembered for runModal(); reordering that list
    // requires changing this index.
    m_logIn = m_alert->buttons().value(0);
    m_alert->setAccessoryView(m_accessory);
    m_accessory->passwordField()->setFocus();
}

TVXAskForPasswordAlert::~TVXAskForPasswordAlert() = default;

QString TVXAskForPasswordAlert::password() const
{
    return m_accessory->passwordField()->text();
}

bool TVXAskForPasswordAlert::savePassword() const
{
    return m_accessory->savePasswordCheckBox()->isChecked();
}

void TVXAskForPasswordAlert::setSavePassword(bool save)
{
    m_accessory->savePasswordCheckBox()->setChecked(save);
}

int TVXAskForPasswordAlert::runModal()
{
    m_alert->setWindowModality(Qt::ApplicationModal);
    m_alert->exec();
    // Closing the window without a button leaves a clicked button other than m_logIn, so it counts
    // as Cancel.
    return m_alert->clickedButton() == m_logIn ? LogInResponse : CancelResponse;
}
