#include "AskShouldSaveAlert.h"

#include "TVXAlertWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <utility>

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate("CommonUI", key);
}

} // namespace

AskShouldSaveAlert::AskShouldSaveAlert(const QString &documentName)
{
    // Only the localised message is a format; the name is its argument, shown as it is.
    m_alert = std::make_unique<TVXAlertWindow>(TVXAlert{text("Do you want to save the changes you made to %1?").arg(documentName),
                                                        text("Your changes will be lost if you don\u2019t save them."),
                                                        {text("Save"), text("Cancel"), text("Don't Save")},
                                                        TVXAlertStyle::warning});
    m_alert->setWindowTitle(text("Unsaved Changes"));
    m_alert->setEscapeButton(m_alert->buttons().value(1)); // Cancel
}

AskShouldSaveAlert::~AskShouldSaveAlert() = default;

void AskShouldSaveAlert::beginSheetModal(QWidget *window, std::function<void(Response)> completion)
{
    if (!m_alert)
        return; // begun already
    TVXAlertWindow *alert = m_alert.release();
    // Once: a sheet already closed (waiting for its deletion) may be rejected again.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(alert, &QDialog::finished, alert, [alert, answered, completion = std::move(completion)](int) {
        if (std::exchange(*answered, true))
            return;
        // The buttons answer by their place: 1000, 1001, 1002; a sheet ended otherwise answers 0.
        const int index = int(alert->buttons().indexOf(alert->clickedButton()));
        const int modalResponse = alert->clickedButton() && index >= 0 ? TVXAlertFirstButtonReturn + index : 0;
        if (completion)
            completion(response(modalResponse));
    });
    TVXAlertWindow::beginSheet(alert, window);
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
