#include "DesktopActions.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace DesktopActions {

void activateFrontWindow()
{
    QWidget *window = QApplication::activeWindow();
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
    QTimer::singleShot(0, context, [] {
        for (QObject *responder = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
             responder; responder = responder->parent()) {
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
    return (clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : clipboard->text()).trimmed();
}

int modalQuestion(const QString &title, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Warning, title, title);
    box.setInformativeText(text);
    QList<QAbstractButton *> added;
    for (const QString &button : buttons)
        added.append(box.addButton(button, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

void modalAlert(const QString &title, const QString &text)
{
    modalQuestion(title, text, {QApplication::translate("DesktopActions", "OK")});
}

} // namespace DesktopActions
