#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QApplication;
class QMenu;
class QWindow;

// Opens again a menu that a late deactivation closed as it opened. On X, Qt deactivates the application a moment after
// one of its windows gives the keyboard focus away (a menu closed by a choice) unless one of its windows takes it
// meanwhile, and the deactivation closes every menu. A menu opened in that moment (the tray menu opened again right
// after a choice from it, or a click handled behind a busy turn) takes the keyboard at once, but when the program
// handles that focus only after the deactivation, the menu is closed before it could be used, and its focus then
// comes to its hidden window. Such a menu, closed while the application had no focus window and then given the focus,
// is shown again where it was, with the item that was highlighted.
class LateDeactivationMenus : public QObject {
    Q_OBJECT
public:
    // Watches every menu of the application; once.
    static void install(QApplication *app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void focusWindowChanged(QWindow *window);

    QPointer<QMenu> m_closed; // the last menu closed while the application had no focus window
    QPointer<QAction> m_highlighted;
};
