#pragma once

#include "TVXWindowDrag.h"

#include <QPointer>
#include <QWidget>

class TVXCallManagerPanel;
class TVXMouseOverButton;

// A call window's floating close button: a round button of 34 × 34 points centred on the window's top left corner,
// shown above it while the pointer is over an ended call's window (or over the button itself).
class TVXCloseButtonWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 34;

    explicit TVXCloseButtonWindow(TVXCallManagerPanel *window);

    TVXCallManagerPanel *parentPanel() const { return m_window; }
    TVXMouseOverButton *button() const { return m_button; }
    bool shouldHide() const { return m_shouldHide; }
    // Hides the button, unless the pointer is over it; or shows it.
    void setShouldHide(bool shouldHide);
    void showButton();
    // Follows the window's top left corner.
    void updatePosition();

private:
    QPointer<TVXCallManagerPanel> m_window;
    TVXMouseOverButton *m_button;
    bool m_shouldHide = true;
};

// What the panel asks the object that controls it.
class TVXCallManagerPanelDelegate {
public:
    virtual ~TVXCallManagerPanelDelegate() = default;
    virtual bool windowShouldClose() = 0;
    virtual void windowWillClose() = 0;
    // A typed key; false passes it on.
    virtual bool keyDown(QKeyEvent *event) = 0;
    // The hang-up shortcut reached the window: its call's tile hangs up. False when there is nothing to hang up.
    virtual bool hangup() = 0;
};

// The window of one call: frameless, floating above the other windows of the desktop as a tool window, its
// transparent corners showing what lies behind, moved by dragging its background. It can always become the key
// window (its typed keys are DTMF tones), but it closes only when its delegate agrees (the call has ended): the
// desktop's close request, the close shortcut and the floating close button all ask it.
//
// Main thread only.
class TVXCallManagerPanel : public QWidget {
    Q_OBJECT
public:
    explicit TVXCallManagerPanel(QWidget *parent = nullptr);
    ~TVXCallManagerPanel() override;

    TVXCallManagerPanelDelegate *delegate() const { return m_delegate; }
    void setDelegate(TVXCallManagerPanelDelegate *delegate) { m_delegate = delegate; }
    QWidget *contentView() const { return m_content; }
    void setContentView(QWidget *view);

    // Made on first use, hidden.
    TVXCloseButtonWindow *closeButtonWindow();
    bool hasCloseButtonWindow() const { return m_closeButtonWindow; }
    // Whether the close action is offered (the delegate agrees).
    bool validateClose() const;
    // Closes at once, without asking: the close button's action.
    void performClose();
    // Kept above other windows (the modal-panel level) or at the normal level; shown again when it was shown.
    void setStayOnTop(bool stayOnTop);
    bool staysOnTop() const;
    // The pointer moved: the close button shows while it is over this window of an ended call.
    void mouseMoved();

    // The hang-up shortcut asks the active window (see ClientAppDelegate::hangupCall).
    Q_INVOKABLE bool hangup();
    TVXWindowDrag &windowDrag() { return m_drag; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TVXCallManagerPanelDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_content;
    TVXCloseButtonWindow *m_closeButtonWindow = nullptr;
    bool m_closingAtOnce = false;
    TVXWindowDrag m_drag{this};
};

// Lays out at once the views from view up to its window, so that a call window whose content changed size takes its
// new size before it is painted again. Laid out a step at a time, the window shows a frame at its old size with the
// content spread over it, its gaps transparent: black on a desktop without a compositor.
void TVXLayOutCallWindowNow(QWidget *view);
