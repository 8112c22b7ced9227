#include "AskShouldSaveAlert.h"

#include "TVXAlertViewController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate("CommonUI", key);
}

} // namespace

AskShouldSaveAlert::AskShouldSaveAlert(const QString &documentName) : m_alert(std::make_unique<QMessageBox>())
{
    // Only the localised message is a format; the name is its argument, shown as it is.
    const QString message = text("Do you want to save the changes you made to %1?").arg(documentName);
    m_alert->setIcon(QMessageBox::Warning);
    m_alert->setText(message);
    m_alert->setWindowTitle(message);
    m_alert->setInformativeText(text("Your changes will be lost if you don\u2019t save them."));
    m_buttons = {m_alert->addButton(text("Save"), QMessageBox::AcceptRole),
                 m_alert->addButton(text("Cancel"), QMessageBox::RejectRole),
                 m_alert->addButton(text("Don't Save"), QMessageBox::DestructiveRole)};
    m_alert->setDefaultButton(qobject_cast<QPushButton *>(m_buttons[0]));
}

AskShouldSaveAlert::~AskShouldSaveAlert() = default;

void AskShouldSaveAlert::beginSheetModal(QWidget *window, std::function<void(Response)> completion)
{
    if (!m_alert)
        return; // begun already
    QMessageBox *box = m_alert.release();
    QObject::connect(box, &QDialog::finished, box, [box, buttons = m_buttons, completion = std::move(completion)](int) {
        // The buttons answer by their place: 1000, 1001, 1002; a sheet ended otherwise answers 0.
        const int index = int(buttons.indexOf(box->clickedButton()));
        const int modalResponse = index >= 0 ? TVXAlertFirstButtonReturn + index : 0;
        if (completion)
            completion(response(modalResponse));
    });
    beginSheet(box, window);
}

AskShouldSaveAlert::Response AskShouldSaveAlert::response(int modalResponse)
{
    switch (modalResponse) {
    case TVXAlertFirstButtonReturn:
        return Response::save;
    case TVXAlertThirdButtonReturn:
        return Response::dontSave;
    default:
        return Response::cancel;
    }
}
