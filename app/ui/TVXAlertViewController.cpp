/*
 * Builds the content of an alert as a plain widget and turns failed operations into text and
 * sheets. A click goes through buttonClicked, which maps the button's place to a response code and
 * hands it to completionHandler. Errors take a separate path: presentErrorAsSheet lets the view
 * and its parents rewrite the error, picks a window, and wraps the result in a TVXAlertWindow that
 * shows this same content.
 */
#include "TVXAlertViewController.h"

#include "TVXAlertWindow.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TVXAlertViewController::TVXAlertViewController(const TVXAlert &alert, QWidget *parent) : QWidget(parent), m_alert(alert)
{
    auto *icon = new QLabel(this);
    const QStyle::StandardPixmap pixmap = alert.style == TVXAlertStyle::critical        ? QStyle::SP_MessageBoxCritical
                                          : alert.style == TVXAlertStyle::informational ? QStyle::SP_MessageBoxInformation
                                          : alert.style == TVXAlertStyle::question      ? QStyle::SP_MessageBoxQuestion
                                                                                        : QStyle::SP_MessageBoxWarning;
    icon->setPixmap(style()->standardIcon(pixmap).pixmap(48));
    auto *message = new QLabel(alert.messageText, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    auto *informative = new QLabel(alert.informativeText, this);
    informative->setWordWrap(true);
    informative->setVisible(!alert.informativeText.isEmpty());

    // TVXAlertWindow relies on this arrangement: it puts an accessory view just before the closing
    // stretch of this column, which it finds as the second item of the top row.
    auto *texts = new QVBoxLayout;
    texts->addWidget(message);
    texts->addWidget(informative);
    texts->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    // Buttons from the right: the first (default) button rightmost.
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (const QString &title : alert.buttons) {
        auto *button = new QPushButton(title, this);
        m_buttons.append(button);
        QObject::connect(button, &QPushButton::clicked, this, [this, button] { buttonClicked(button); });
    }
    // Buttons were created in the alert's order and only the row is reversed, so m_buttons keeps
    // the order that the responses count by.
    for (auto it = m_buttons.crbegin(); it != m_buttons.crend(); ++it)
        row->addWidget(*it);
    // With no buttons, value(0) is null and no default is set.
    if (auto *first = qobject_cast<QPushButton *>(m_buttons.value(0)))
        first->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
}

int TVXAlertViewController::responseForButton(QAbstractButton *sender) const
{
    // The third button has index 2 and gives 1002; a fourth, or a button that is not in the list
    // (index -1), gives 1.
    const int index = int(m_buttons.indexOf(sender));
    return index >= 0 && index <= 2 ? TVXAlertFirstButtonReturn + index : TVXModalResponseOK;
}

void TVXAlertViewController::buttonClicked(QAbstractButton *sender)
{
    if (completionHandler)
        completionHandler(responseForButton(sender));
}

QString TVXOperationFailureText(const QString &operation, const Error &error)
{
    QString reason = error.localizedFailureReason();
    if (reason.isEmpty())
        reason = error.description();
    reason = reason.trimmed();
    // Trailing dots go because the sentence adds its own: "Not found." ends up as "(not found)."
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    // "Not found" reads as "not found" inside the sentence; "SIP" stays.
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    // This comparison needs the steps above: "An error occurred." matches only once its dot is
    // gone and its first letter is lowered.
    if (reason.isEmpty() || reason == QLatin1String("an error occurred"))
        return QCoreApplication::translate("Errors", "Could not %1.").arg(operation);
    // Passing both strings in one arg call keeps a "%1" or "%2" inside operation from being
    // replaced by the reason.
    return QCoreApplication::translate("Errors", "Could not %1 (%2).").arg(operation, reason);
}

Error TVXErrorForOperation(const QString &operation, const Error &error)
{
    return Error(error.domain(), error.code(), TVXOperationFailureText(operation, error), error.userInfo());
}

TVXAlertWindow *presentErrorAsSheet(QWidget *view, const Error &error)
{
    Error shown = error;
    // The innermost widget goes first, and each one further out receives the error as already
    // changed.
    for (QWidget *responder = view; responder; responder = responder->parentWidget())
        if (auto *presenting = dynamic_cast<TVXErrorPresenting *>(responder))
            shown = presenting->willPresentError(shown);
    QWidget *target = view ? view->window() : nullptr;
    if (target && !view->isVisible() && !target->isVisible())
        target = nullptr; // not on screen: no window to hang the sheet from
    // Goes up one owner only, so a window owned by another gets its sheet on that owner.
    if (target && target->parentWidget())
        target = target->parentWidget()->window();
    auto *alert = new TVXAlertWindow({shown.description(),
                                      shown.localizedRecoverySuggestion(),
                                      {QCoreApplication::translate("CommonUI", "OK")},
                                      TVXAlertStyle::warning},
                                     target);
    alert->present(); // window-modal on target, else application-modal
    return alert;
}
