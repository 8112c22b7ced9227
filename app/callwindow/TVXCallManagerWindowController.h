#pragma once

#include "CallProtocol.h"
#include "TVXCallManagerPanel.h"

#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

class CallViewController;
class Settings;

// Told when a call window closes, with the ID of the call it showed (none for a window without a call).
class TVXCallManagerWindowControllerDelegate {
public:
    virtual ~TVXCallManagerWindowControllerDelegate() = default;
    virtual void callManagerWillClose(const std::optional<QString> &callID) {}
};

// The controller of one call window (a TVXCallManagerPanel showing a CallViewController): places the window when it
// first shows (top right of the screen, then down a column and on to the left, never over the quick access bar's
// buttons), keeps it above other windows while CallManagerStayOnTop is on, turns typed keys into DTMF tones and lets
// the window close only once its call has ended.
//
// Main thread only.
class TVXCallManagerWindowController : public QObject, public TVXCallManagerPanelDelegate {
    Q_OBJECT
public:
    // settings: where CallManagerStayOnTop is read (the application's when none).
    explicit TVXCallManagerWindowController(Settings *settings = nullptr, QObject *parent = nullptr);
    ~TVXCallManagerWindowController() override;

    TVXCallManagerPanel *window() const { return m_window.get(); }
    TVXCallManagerWindowControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(TVXCallManagerWindowControllerDelegate *delegate) { m_delegate = delegate; }
    // The content, when it is a call view (the window then owns it).
    CallViewController *contentViewController() const;
    void setContentViewController(QWidget *controller);
    // The record shown: the content's model's call; none without one.
    std::optional<CallRecord> call() const;

    // Shows the window in front without taking the keyboard focus; a window that was not shown is placed first.
    void showWindow();
    // Takes the window off screen.
    void orderOut();
    // Closes the window as the desktop would (its delegate is told).
    void close();

    // Where a new window of size goes on a screen's usable area, given the frames of the call windows already shown
    // and those it must never cover (the quick access bar's title bar and buttons): 20 points in from the top right
    // corner, below the first frame it overlaps (5 points apart), or, when that leaves the screen, at the top left
    // of that frame; again until it overlaps none.
    static QPoint placement(const QRect &visibleFrame, const QSize &size, const QList<QRect> &otherWindows,
                            const QList<QRect> &keepClear = {});
    // Moves the window where placement() puts it on its screen among the frames given, clear of what the program's
    // shown windows keep clear (TVXThemeWindow::frameToKeepClear()).
    void placeAmong(const QList<QRect> &otherWindows);

    // TVXCallManagerPanelDelegate
    bool windowShouldClose() override;
    void windowWillClose() override;
    bool keyDown(QKeyEvent *event) override;
    bool hangup() override;

private:
    void applyStayOnTop();
    void place();
    Settings *settings() const;

    Settings *m_settings;
    std::unique_ptr<TVXCallManagerPanel> m_window;
    TVXCallManagerWindowControllerDelegate *m_delegate = nullptr;
};
