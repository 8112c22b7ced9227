#include "AskForPasswordAlert.h"

#include "TVXAlertViewController.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate("UserData", key);
}

} // namespace

AskForPasswordAlert::AskForPasswordAlert() : m_alert(std::make_unique<QMessageBox>()), m_secureTextField(new QLineEdit)
{
    m_alert->setIcon(QMessageBox::Question);
    m_alert->setText(text("Enter password to apply changes."));
    m_ok = m_alert->addButton(text("OK"), QMessageBox::AcceptRole);
    m_alert->addButton(text("Cancel"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(static_cast<QPushButton *>(m_ok));

    auto *accessory = new QWidget;
    auto *stack = new QHBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(text("Password"));
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    stack->addWidget(label);
    m_secureTextField->setEchoMode(QLineEdit::Password);
    m_secureTextField->setFixedWidth(300);
    stack->addWidget(m_secureTextField);
    stack->addStretch();
    if (auto *grid = qobject_cast<QGridLayout *>(m_alert->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    QObject::connect(m_secureTextField, &QLineEdit::textChanged, m_alert.get(),
                     [ok = m_ok](const QString &typed) { ok->setEnabled(!typed.isEmpty()); });
    updateButtonState();
}

AskForPasswordAlert::~AskForPasswordAlert() = default;

void AskForPasswordAlert::updateButtonState()
{
    m_ok->setEnabled(!m_secureTextField->text().isEmpty());
}

void AskForPasswordAlert::beginSheetModal(QWidget *window, std::function<void(std::optional<QString>)> completion)
{
    if (!m_alert)
        return;
    QMessageBox *box = m_alert.release();
    QLineEdit *field = m_secureTextField;
    QAbstractButton *ok = m_ok;
    QObject::connect(box, &QDialog::finished, box, [box, field, ok, completion = std::move(completion)](int) {
        if (completion)
            completion(box->clickedButton() == ok ? std::optional<QString>(field->text()) : std::nullopt);
    });
    beginSheet(box, window);
    field->setFocus();
}
