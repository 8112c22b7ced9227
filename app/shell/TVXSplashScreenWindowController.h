#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

// The borderless, transparent splash window: name, version and rights notice, always above normal windows.
class TVXSplashScreenWindow : public QWidget {
    Q_OBJECT
public:
    explicit TVXSplashScreenWindow(QWidget *parent = nullptr);
};

// Shows the splash window at full opacity until the first tick of a 1 s timer, fades it out over 3 s, then
// posts "SPClosed" (no object) to the default notification centre and closes the window.
class TVXSplashScreenWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ClosedNotification = "SPClosed";

    explicit TVXSplashScreenWindowController(QObject *parent = nullptr);
    ~TVXSplashScreenWindowController() override;

    QString appName() const;
    QString appVersion() const;
    QString copyRight() const;
    TVXSplashScreenWindow *window() const { return m_window; }

    // Fade timing, settable for tests.
    void setTimes(int holdMs, int fadeMs);

    void showWindow();
    void fadeTimerFired();

private:
    QPointer<TVXSplashScreenWindow> m_window;
    QTimer m_fadeTimer;
    int m_fadeMs = 3000;
};
