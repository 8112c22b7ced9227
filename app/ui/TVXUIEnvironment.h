#pragma once

#include <QObject>
#include <QPointer>

class Settings;

// What the windows of the toolkit share with the application: the settings store their frames, visibility and
// layouts go to (the application's store unless one is set), and whether the application is terminating, after
// which they write nothing. The application announces termination; quitting the event loop announces it too.
//
// Main thread only.
class TVXUIEnvironment : public QObject {
    Q_OBJECT
public:
    static TVXUIEnvironment *shared();
    // What the program sets before its QApplication is made: windows draw without OpenGL, so the first window (the
    // tray menu's) does not load the GL stack (about 50 MB of software renderer) for windows that never draw with it.
    static void setApplicationAttributes();

    Settings *settings() const;
    void setSettings(Settings *settings);
    bool isTerminating() const { return m_terminating; }
    void applicationWillTerminate();
    // For tests: a fresh, running application.
    void resetTermination() { m_terminating = false; }

signals:
    void willTerminate();

private:
    TVXUIEnvironment();

    QPointer<Settings> m_settings;
    bool m_terminating = false;
};
