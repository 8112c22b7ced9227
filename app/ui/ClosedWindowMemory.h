#pragma once

#include <QObject>

class QApplication;

// Hands back to the system, a moment after a window of the program closes, what the window and the models it let
// go of freed (MemoryRelease): hidden or deleted on close, any top-level window but menus, tool tips and popups.
class ClosedWindowMemory : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application; once.
    static void install(QApplication *app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
