#pragma once

#include "Error.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class TVXAlertWindow;

// The answers of an alert: the first three buttons, and the plain answer for any other.
enum TVXModalResponse {
    TVXModalResponseOK = 1,
    TVXAlertFirstButtonReturn = 1000,
    TVXAlertSecondButtonReturn = 1001,
    TVXAlertThirdButtonReturn = 1002
};

// The icon of an alert.
enum class TVXAlertStyle { warning, informational, critical, question };

// What an alert says: a message, an explanation, an icon and its buttons in order (the first is the default).
struct TVXAlert {
    QString messageText;
    QString informativeText;
    QStringList buttons;
    TVXAlertStyle style = TVXAlertStyle::warning;
};

// Shows an alert's content as an ordinary view, so a window or popover can ask its question in place of its own
// content; a click on a button calls completionHandler with that button's response (1000, 1001, 1002; 1 for a
// fourth or later). The handler stays set; it neither closes nor removes anything itself.
//
// Main thread only.
class TVXAlertViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXAlertViewController(const TVXAlert &alert, QWidget *parent = nullptr);

    const TVXAlert &alert() const { return m_alert; }
    std::function<void(int response)> completionHandler;
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    // The response of a button: by its place among the alert's buttons.
    int responseForButton(QAbstractButton *sender) const;
    void buttonClicked(QAbstractButton *sender);

private:
    TVXAlert m_alert;
    QList<QAbstractButton *> m_buttons;
};

// A widget (or one of its parents) that changes an error before it is shown, the way a responder chain does.
class TVXErrorPresenting {
public:
    virtual ~TVXErrorPresenting() = default;
    virtual Error willPresentError(const Error &error) = 0;
};

// What the user is told of a failed operation: "Could not <operation> (<reason>)." The reason is the error's
// failure reason, else its own description; operation reads as "load your user data from the telephone server".
QString TVXOperationFailureText(const QString &operation, const Error &error);
// error with that text as its description; its domain, code, suggestion and recovery options stay.
Error TVXErrorForOperation(const QString &operation, const Error &error);

// Presents error as a sheet on the most suitable window of view: the window it is docked in, else its own; with no
// window, application-modal. Every TVXErrorPresenting from view up through its parents may change the error
// first. The alert says the error's description, its recovery suggestion below, and has an "OK" button. Answers the
// alert shown (it deletes itself when closed).
TVXAlertWindow *presentErrorAsSheet(QWidget *view, const Error &error);
