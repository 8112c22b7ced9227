/*
 * Desktop helpers of two kinds: some act on whatever window, focus or selection the application
 * has at that moment, the others build alerts. The modal ones share runModal(), which turns the
 * clicked button into its index, or -1 for none; the alert for a second instance is only built
 * here and handed over to the caller.
 */
#include "DesktopActions.h"

#include "TVXAlertWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

namespace DesktopActions {

void activateFrontWindow()
{
    QWidget *window = QApplication::activeWindow();
    // The loop doesn't stop at the first match, so the last visible window of the list wins.
    if (!window)
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible() && candidate->isWindow())
                window = candidate;
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void hangUpFocused(QObject *context)
{
    // If context is destroyed before the timer fires, the request is dropped.
    QTimer::singleShot(0, context, [] {
        for (QObject *responder = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
             responder; responder = responder->parent()) {
            // Looks for a hangup() without parameters that the meta-object knows, such as a slot.
            // The search ends at the first object on which the call succeeds.
            if (responder->metaObject()->indexOfMethod("hangup()") >= 0 &&
                QMetaObject::invokeMethod(responder, "hangup", Qt::DirectConnection))
                return;
        }
        QApplication::beep();
    });
}

QString selectedText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Where the platform has no separate selection, this is the text last copied.
    return (clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : clipboard->text()).trimmed();
}

namespace {

int runModal(const TVXAlert &content, int defaultButton = 0)
{
    TVXAlertWindow alert(content);
    const QStringList &buttons = content.buttons;
    // value() gives null for an index that fits no button, where at() would read out of range.
    alert.setDefaultButton(alert.buttons().value(defaultButton));
    alert.setWindowModality(Qt::ApplicationModal);
    // Escape presses the one button, else the second of two (the cancelling one); with more, it answers none.
    if (buttons.size() <= 2)
        alert.setEscapeButton(alert.buttons().value(buttons.size() - 1));
    alert.exec();
    return alert.clickedButton() ? int(alert.buttons().indexOf(alert.clickedButton())) : -1;
}

} // namespace

int modalQuestion(const QString &title, const QString &text, const QStringList &buttons, int defaultButton)
{
    return runModal({title, text, buttons, TVXAlertStyle::warning}, defaultButton);
}

void modalAlert(const QString &title, const QString &text)
{
    modalQuestion(title, text, {QApplication::translate("DesktopActions", "OK")});
}

void modalInformation(const QString &title, const QString &text)
{
    runModal({title, text, {QApplication::translate("DesktopActions", "OK")}, TVXAlertStyle::informational});
}

std::unique_ptr<TVXAlertWindow> alreadyRunningAlert()
{
    const auto text = [](const char *key) { return QApplication::translate("DesktopActions", key); };
    auto alert = std::make_unique<TVXAlertWindow>(
        TVXAlert{text("Tolvanex BQC Client for Linux is already running"),
                 text("Only one instance of Tolvanex BQC Client for Linux may be run at a time. This instance will quit now."),
                 {text("Quit")},
                 TVXAlertStyle::critical});
    alert->setWindowModality(Qt::ApplicationModal);
    return alert;
}

} // namespace DesktopActions
