#include "ConferenceSheets.h"

#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"

#include <QCoreApplication>

TVXAlertWindow *presentErrorOnSheet(QWidget *sheet, const Error &error)
{
    auto *alert = new TVXAlertWindow({error.description(),
                                      error.localizedRecoverySuggestion(),
                                      {QCoreApplication::translate("CommonUI", "OK")},
                                      TVXAlertStyle::warning},
                                     sheet);
    alert->present();
    return alert;
}
