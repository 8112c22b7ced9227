#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QObject;
class TVXAlertWindow;

// What the shell's menu items and shortcuts do on the desktop itself. Main thread.
namespace DesktopActions {

// Brings the active window (else the last shown one) to the front.
void activateFrontWindow();
// Asks the focused widget and its parents in turn to hang up, the way a responder chain is (after the events
// under way, on context's thread); beeps when none does.
void hangUpFocused(QObject *context);
// The text selected on the desktop (the clipboard where there is no selection), trimmed.
QString selectedText();
// A modal warning in the program's own alert window: title as its message, text below it, the buttons (Return
// presses the default one, the first unless given). Answers the chosen button's index (Escape presses the one button, or the
// second of two), -1 when it ended without one (Escape with more buttons, the program's own reject while quitting).
int modalQuestion(const QString &title, const QString &text, const QStringList &buttons, int defaultButton = 0);
// A modal warning with an OK button.
void modalAlert(const QString &title, const QString &text);
// A modal notice (the information icon) with an OK button: news that is good or neutral.
void modalInformation(const QString &title, const QString &text);
// The critical alert of a second instance, application-modal, with the one button "Quit"; the caller runs it.
std::unique_ptr<TVXAlertWindow> alreadyRunningAlert();

} // namespace DesktopActions
