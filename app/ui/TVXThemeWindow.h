#pragma once

#include "TVXWindowDrag.h"

#include <QGlyphRun>
#include <QPointer>
#include <QWidget>
#include <memory>

class QDialog;
class TVXThemeWindow;

// What a themed window asks of the object its owner sets as delegate; every answer has a default.
class TVXThemeWindowDelegate {
public:
    virtual ~TVXThemeWindowDelegate() = default;
    // Asked before the window closes through its close button or performClose(); false keeps it open.
    virtual bool windowShouldClose(TVXThemeWindow *window) { return true; }
    // The frame the window zooms to, given the usable area of its screen.
    virtual QRect windowWillUseStandardFrame(TVXThemeWindow *window, const QRect &defaultFrame) { return defaultFrame; }
};

// The title bar of a themed window: the close, minimise and zoom buttons in the 67 points at its left, the title
// centred in the rest, in the window colour, and under it the title-bar separator (a 2-point double line) when
// shown; the title in the active colour while the window (or a sheet of it) is active, or docked. It is no widget
// (nor object) of its own: the window paints it across its top and hands it the mouse events there, so the buttons
// are drawn and tracked here and a press anywhere else goes on to the window. A click on a button runs the window's
// close, minimise or zoom.
class TVXThemeWindowTitlebar {
public:
    enum Button { NoButton = -1, CloseButton = 0, MiniaturizeButton = 1, ZoomButton = 2 };
    static constexpr int ButtonSize = 14;
    static constexpr int SeparatorHeight = 2;

    explicit TVXThemeWindowTitlebar(TVXThemeWindow *window);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setButtonsShown(bool close, bool miniaturize, bool zoom);
    bool isButtonShown(Button button) const;
    // A button's place (title-bar coordinates, which are the window's: the bar lies at its top left).
    QRect buttonRect(Button button) const;
    // The shown button at a point (title-bar coordinates), or none.
    Button buttonAt(const QPoint &point) const;
    // As a click on a shown button does.
    void clickButton(Button button);
    // A button's name as assistive technology reads it.
    static QString buttonName(Button button);
    bool isSeparatorShown() const { return m_separatorShown; }
    void setSeparatorShown(bool shown);
    // The band the title is centred in: right of the buttons, 67 points in from either side; empty when narrower.
    static QRect titleBand(const QRect &bounds);
    static QColor titleColor(bool active);

    // Whether the window shows the bar (titled and not in full screen).
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // The bar's height with its separator, and its place in the window.
    int height() const;
    QRect geometry() const;
    QSize sizeHint() const;
    QFontMetrics fontMetrics() const;
    // The bar as the window shows it.
    QPixmap grab() const;
    void paint(QPainter *painter) const;
    // The window's mouse events over the bar (window coordinates); true when the bar took the event.
    bool mousePress(const QPoint &pos, Qt::MouseButton button);
    void mouseMove(const QPoint &pos);
    bool mouseRelease(const QPoint &pos);
    bool mouseDoubleClick(const QPoint &pos) const { return buttonAt(pos) != NoButton; }
    void mouseLeave();
    // Whether a button was pressed and the mouse button is still down.
    bool isPressingButton() const { return m_pressed != NoButton; }
    // The window's font changed.
    void fontChanged() { m_titleWidth = -1; }

private:
    // The title's width in the window's font, measured once per title and font (with its glyphs placed when it can
    // be drawn glyph by glyph).
    int titleWidth() const;
    void update();

    TVXThemeWindow *m_window;
    QString m_title;
    mutable int m_titleWidth = -1;
    mutable QGlyphRun m_titleRun;
    bool m_visible = true;
    bool m_active = false;
    bool m_shown[3] = {true, true, true};
    bool m_separatorShown = true;
    bool m_hover = false;
    Button m_pressed = NoButton;
    bool m_pressedInside = false;
};

// A window in the theme: frameless, with its own title bar in the window colour, the title drawn centred in the
// title colours, and a thin separator under the title bar that can be switched off. Its style mask tells which
// title-bar buttons it has and whether it resizes; in full screen the title bar and separator go away.
// Its frame is kept in the settings under its autosave name, and its visibility can be bound to a setting.
//
// The docking windows derive from it (TVXDockableWindow, TVXWindowContainerWindow). Main thread only.
class TVXThemeWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool titlebarSeparator READ titlebarSeparator WRITE setTitlebarSeparator NOTIFY titlebarSeparatorChanged)
public:
    enum StyleMaskBit : uint { Titled = 1, Closable = 2, Miniaturizable = 4, Resizable = 8, FullScreen = 0x4000 };
    static constexpr uint StandardStyleMask = Titled | Closable | Miniaturizable | Resizable;
    static constexpr int TitlebarHeight = 28;
    static constexpr int TitlebarButtonsWidth = 67;

    explicit TVXThemeWindow(QWidget *parent = nullptr);
    ~TVXThemeWindow() override;

    // The window's identifier (its name in layouts and settings).
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    // The window title as the bar shows it, without a "[*]" placeholder of the modified mark.
    QString title() const;
    void setTitle(const QString &title);
    bool titlebarSeparator() const { return m_hasTitlebarSeparator; }
    bool hasTitlebarSeparator() const { return m_hasTitlebarSeparator; }
    void setTitlebarSeparator(bool shown);
    uint styleMask() const { return m_styleMask; }
    void setStyleMask(uint mask);
    bool isInFullScreen() const { return m_styleMask & FullScreen; }

    // The window's content, below the title bar; the window owns it.
    QWidget *contentView() const { return m_contentView; }
    void setContentView(QWidget *view);
    TVXThemeWindowDelegate *delegate() const { return m_delegate; }
    void setDelegate(TVXThemeWindowDelegate *delegate) { m_delegate = delegate; }
    TVXThemeWindowTitlebar *titlebar() const { return m_titlebar.get(); }
    // Whether the title is drawn in the active colour: the window or one of its sheets or alerts is active, or the
    // window is part of another window.
    bool isTitleActive() const { return m_titlebar->isActive(); }
    // Whether the active window is a sheet or alert of this window (or one of a sheet of it).
    bool hasActiveSheet() const;
    // The window this one is part of (the container it is docked in), or none.
    QWidget *parentWindow() const { return isWindow() ? nullptr : window(); }
    // The user moves the window by its title bar (and, with movableByWindowBackground, by its background).
    bool isMovable() const { return m_movable; }
    void setMovable(bool movable) { m_movable = movable; }
    void setMovableByWindowBackground(bool movable) { m_movableByBackground = movable; }
    // Whether the window's owner may destroy it once it is closed and make it again when it is next opened: a window
    // that only shows what its controller and the settings keep. False by default: the window is kept.
    bool isReleasedWhenClosed() const { return m_releasedWhenClosed; }
    void setReleasedWhenClosed(bool released) { m_releasedWhenClosed = released; }
    TVXWindowDrag &windowDrag() { return m_drag; }

    // Shows the window in front and activates it / shows it in front without activating it / hides it.
    virtual void makeKeyAndOrderFront();
    virtual void orderFront();
    void orderOut();
    // The close button: asks the delegate, then closes.
    void performClose();
    void performMiniaturize();
    // Toggles between the standard frame (the delegate's answer for the screen's usable area) and the user's.
    void performZoom();
    QRect standardFrame() const;
    void toggleFullScreen();
    // Sets the frame in global coordinates (for a docked window: the size it would have).
    virtual void setFrame(const QRect &frame);

    // The name the frame is kept under; setting it takes a kept frame that is on a screen, inside that screen's usable
    // area (unless restore is false).
    QString frameAutosaveName() const { return m_frameAutosaveName; }
    void setFrameAutosaveName(const QString &name, bool restore = true);
    // The first placement of a window without a kept frame: centred on the screen with the pointer (the primary
    // one when the pointer is on none), within its usable area, less the larger side of it that stays clear of what
    // shown windows keep clear (frameToKeepClear()) when the window fits there. With cascade, moved down and right past the other
    // windows placed this way that are on screen, so their title bars stay visible; a step past the usable area
    // starts again at its top or left edge. A window that was never moved (nor given a kept frame) places itself so
    // when it first shows, keeping its size, except that one taller than the usable area is made to fit. With
    // fitToScreen the size is always bounded by the usable area.
    void centreOnScreenWithPointer(bool cascade = true, bool fitToScreen = false);
    // The offset between cascaded windows.
    static constexpr int CascadeOffset = 32;
    // The part of this window (global) that windows placed while it is shown keep clear of; none by default.
    virtual QRect frameToKeepClear() const { return {}; }
    // What the shown themed windows other than except keep clear of (global), for placing a new window.
    static QList<QRect> framesToKeepClear(const QWidget *except = nullptr);
    static QString frameSettingsKey(const QString &name);
    // The frame kept under a name (invalid when none is kept).
    static QRect savedFrame(const QString &name);
    // A frame inside the usable area of the screen it lies most on (the one at its middle, else the primary one, when
    // it lies on none): moved in, and made smaller where it does not fit, though not below minimum. A window placed
    // by it shows its title bar and its resize corner.
    static QRect frameInsideUsableArea(const QRect &frame, const QSize &minimum = QSize(0, 0));
    // Keeps the setting key telling whether the window is shown; with applyNow, shows the window when it is true.
    void bindVisibility(const QString &key, bool applyNow = true);
    QString visibilityKey() const { return m_visibilityKey; }

    // The frame for a content area of a size: the title bar and its separator added.
    QSize frameSizeForContentSize(const QSize &content) const;
    // The content's size and least size under the title bar (its layout's, for a window that has one); at least as
    // wide as the title needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether a window-modal dialog hangs from the window.
    bool hasSheet() const;

    // Where a sheet of this window hangs: the proposed frame moved to just below the title bar (global).
    QRect sheetRect(const QRect &proposed) const;
    // The frame of a sheet of a size hanging from the title bar, centred across the window (global).
    QRect sheetFrame(const QSize &size) const;
    // The narrowest strip of the window a sheet leaves on either side; one nearly as wide takes the window's width.
    static constexpr int SheetSideMinimum = 16;
    // Hangs a shown sheet from the title bar, centred. A window too short for it grows (within the usable area,
    // moved up where it must) while the sheet shows, and gets its frame back when the sheet is hidden.
    void positionSheet(QWidget *sheet);
    // Shows sheet, a dialog of window, as its sheet: window-modal, with no frame of the window manager's (it is part
    // of its window, not moved or minimised on its own), hanging at its shown size from the title bar of the themed
    // window window belongs to; a sheet of a sheet hangs there over the first, at least as large as it where it may be,
    // and a sheet nearly as wide as the window takes the window's width.
    static void beginSheet(QDialog *sheet, QWidget *window);
    // The themed window a sheet of window hangs from: window's own, else the one of the window it is a sheet of.
    static TVXThemeWindow *sheetHost(QWidget *window);

signals:
    void titleChanged();
    void titlebarSeparatorChanged();
    void styleMaskChanged(uint oldMask, uint newMask);

protected:
    // How the content view lies under the title bar: in a layout of the window's, which later views can join, or
    // placed by the window itself. A window that only ever holds its content view (as a dockable window does,
    // sized by its pane while docked) has no layout to build and keep.
    enum class ContentPlacement { Layout, ByHand };
    TVXThemeWindow(QWidget *parent, ContentPlacement placement);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Close (Ctrl+W, Ctrl+F4) and minimise (Ctrl+M) from the keyboard, as the title-bar buttons do.
    void keyPressEvent(QKeyEvent *event) override;
    // Whether a point (window coordinates) lies in the title bar.
    bool isInTitlebar(const QPoint &pos) const;
    void refreshTitleActiveState();

private:
    void applyStyleMask(uint oldMask);
    // The content's place: the whole window below the title bar.
    QRect contentRect() const;
    void placeContentView();
    // The corner a resizable window of its own is resized by (window coordinates); empty when there is none.
    QRect sizeGripRect() const;
    bool hasSizeGrip() const;
    void saveFrame();
    void writeVisibility(bool shown);

    QString m_identifier;
    std::unique_ptr<TVXThemeWindowTitlebar> m_titlebar;
    QPointer<QWidget> m_contentView;
    TVXThemeWindowDelegate *m_delegate = nullptr;
    uint m_styleMask = StandardStyleMask;
    bool m_hasTitlebarSeparator = true;
    bool m_movable = true;
    bool m_movableByBackground = false;
    bool m_releasedWhenClosed = false;
    QString m_frameAutosaveName;
    QString m_visibilityKey;
    QRect m_userFrame; // the frame to zoom back to
    TVXWindowDrag m_drag{this};
    bool m_overGrip = false;
    QRect m_resizeStart; // the frame a resize by the corner grip started from (global); invalid when none runs
    QPoint m_resizePress;
    QPointer<QWidget> m_sheetGrownFor; // the shown sheet the window grew for, if any
    QRect m_frameBeforeSheet;
};

// Shows a window that is hidden (or not made yet) and closes a shown one through its normal close path.
void TVXToggleWindow(QWidget *window);
// Shows a window in front and activates it (a themed one the way makeKeyAndOrderFront() does).
void TVXShowWindow(QWidget *window);
