#include "TVXAskForPasswordAlert.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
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
    return std::unique_ptr<TVXAskForPasswordAlert>(new TVXAskForPasswordAlert(userName, serverName));
}

TVXAskForPasswordAlert::TVXAskForPasswordAlert(const QString &userName, const QString &serverName)
    : m_alert(std::make_unique<QMessageBox>()), m_accessory(new TVXPasswordAlertAccessoryViewController)
{
    const QString account = QStringLiteral("%1@%2").arg(userName, serverName);
    m_alert->setText(QMessageBox::tr("Password for %1").arg(serverName));
    m_alert->setInformativeText(QMessageBox::tr("Please enter the password for %1.").arg(account));
    m_logIn = m_alert->addButton(QMessageBox::tr("Log In"), QMessageBox::AcceptRole);
    m_alert->addButton(QMessageBox::tr("Cancel"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(static_cast<QPushButton *>(m_logIn));
    // The accessory goes below the texts, across the buttons' width.
    if (auto *grid = qobject_cast<QGridLayout *>(m_alert->layout()))
        grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
    m_accessory->passwordField()->setFocus();
}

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
    return m_alert->clickedButton() == m_logIn ? LogInResponse : CancelResponse;
}
