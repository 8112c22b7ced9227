#pragma once

#include <QObject>

class QApplication;
class QWidget;

// Hands back to the system what a closed window of the program holds: the pixels of its backing store and its
// native window, dropped once the window is hidden (shown again, it gets new ones in the same place), and a moment
// later the heap's free pages that the window and the models it let go of freed (MemoryRelease). Any top-level
// window but tool tips and popups; a window with native child windows (video) keeps its own. A closed menu lets go of
// its backing store and native window too, without the trim.
class ClosedWindowMemory : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application; once.
    static void install(QApplication *app);
    // Drops the backing store and native window of a hidden top-level window; false when it keeps them.
    static bool releaseWindow(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
