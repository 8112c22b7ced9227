/*
 * Builds an alert with a password field and runs it once as a sheet. The constructor ties the
 * first button to the field's content, and beginSheetModal hands the window over and reports the
 * typed text or nothing. From then on the handlers use their own pointers to the widgets, so they
 * do not depend on this object still existing.
 */
#include "AskForPasswordAlert.h"

#include "TVXAlertWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <utility>

namespace {

// Looks the strings up in the translation context "UserData", so their translations have to be
// filed there.
QString text(const char *key)
{
    return QCoreApplication::translate("UserData", key);
}

} // namespace

AskForPasswordAlert::AskForPasswordAlert()
    : m_alert(std::make_unique<TVXAlertWindow>(
          TVXAlert{text("Enter password to apply changes."), QString(), {text("OK"), text("Cancel")}, TVXAlertStyle::question})),
      m_secureTextField(new QLineEdit)
{
    m_alert->setWindowTitle(text("Password"));
    // Index 0 follows the order of the button titles above. Swapping them would make the
    // empty-field rule and the final comparison apply to "Cancel".
    m_ok = m_alert->buttons().value(0);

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
    m_alert->setAccessoryView(accessory);
    // The alert is the context and the button is captured directly, so the rule keeps working
    // after ownership has passed to the window.
    QObject::connect(m_secureTextField, &QLineEdit::textChanged, m_alert.get(),
                     [ok = m_ok](const QString &typed) { ok->setEnabled(!typed.isEmpty()); });
    // textChanged fires only on a change, so the state for the still empty field is set here.
    updateButtonState();
}

AskForPasswordAlert::~AskForPasswordAlert() = default;

void AskForPasswordAlert::updateButtonState()
{
    m_ok->setEnabled(!m_secureTextField->text().isEmpty());
}

void AskForPasswordAlert::beginSheetModal(QWidget *window, std::function<void(std::optional<QString>)> completion)
{
    // The alert can be used once. A second call returns here without calling completion.
    if (!m_alert)
        return;
    // Gives up ownership and leaves m_alert null, so the destructor no longer deletes the window.
    TVXAlertWindow *alert = m_alert.release();
    QLineEdit *field = m_secureTextField;
    QAbstractButton *ok = m_ok;
    // Once: a sheet already closed (waiting for its deletion) may be rejected again.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(alert, &QDialog::finished, alert, [alert, field, ok, answered, completion = std::move(completion)](int) {
        if (std::exchange(*answered, true))
            return;
        // The text is read while the alert and its field still exist. Closing the sheet in any way
        // other than the first button gives nullopt.
        if (completion)
            completion(alert->clickedButton() == ok ? std::optional<QString>(field->text()) : std::nullopt);
    });
    TVXAlertWindow::beginSheet(alert, window);
    field->setFocus();
}
