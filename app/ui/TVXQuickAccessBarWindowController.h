#pragma once

#include "TVXThemeWindow.h"
#include "TVXWindowContainerWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QMenu;
class QVBoxLayout;
class TVXMainMenuButton;

// The application's central window and its container window: the quick access bar at the top, a separator under
// it, and the docking area the feature windows dock into below. With no window docked it is as tall as its bar (a
// window dragged over the bar docks into the area), and the area grows when the first window docks: to the height
// of that window, of the layout read, or of the area when it last held windows; the window stays inside the usable
// area of its screen.
class TVXQuickAccessBarWindow : public TVXWindowContainerWindow {
    Q_OBJECT
public:
    explicit TVXQuickAccessBarWindow(QWidget *parent = nullptr);
    // The views top to bottom: the bar, the separator, the docking area.
    void setContentViews(const QList<QWidget *> &views);
    // Swaps a new area in where the old one was, at the bottom under the separator.
    void setWindowDockingAreaView(TVXWindowDockingAreaView *area) override;
    QList<QWidget *> contentViews() const;
    // Its title bar and the bar with its buttons, while it is shown as a window of its own.
    QRect frameToKeepClear() const override;
    // Its content under the title bar: the bar, and the area when there is any.
    QRect emptyAreaDropFrame() const override;
    void fitToDockedWindows(int areaHeight = 0) override;
    // Whether it shows its bar alone (no window docked).
    bool isBarOnly() const { return m_barOnly.value_or(false); }
    // Its height with the bar alone at a width.
    int barOnlyHeight(int width) const;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Holds the height at the bar's alone, for the width it has.
    void keepBarOnlyHeight();

    QVBoxLayout *m_stack = nullptr;
    // Whether it shows the bar alone; unknown until the first fit (a layout read at launch, or its first showing),
    // which keeps a restored frame that has room for the windows docked.
    std::optional<bool> m_barOnly;
    int m_areaHeight = 0; // the area's height when it last held windows
};

// Makes the quick access bar's view: the subsystem that owns the bar provides one in the program's context, and the
// shell hands its view to the bar window's controller.
class TVXQuickAccessBarViewProvider {
public:
    virtual ~TVXQuickAccessBarViewProvider() = default;
    // A new bar view, owned by the caller.
    virtual QWidget *makeQuickAccessBarView() = 0;
};

// Builds and keeps the quick access bar window: "Tolvanex Glidecalling", 1280 points wide and centred on its first
// showing, as tall as its bar while no window is docked (1280 × 760 points of content, at least 480 × 320, with
// windows docked), movable by its background, its frame kept as "VXQuickAccessBarWindow" and its visibility in
// QuickAccessBarWindowVisible. Zoomed without docked windows it shrinks to the bar alone across the top of the
// screen.
//
// Main thread only.
class TVXQuickAccessBarWindowController : public QObject, public TVXThemeWindowDelegate {
    Q_OBJECT
public:
    static constexpr const char *Title = "Tolvanex Glidecalling";
    static constexpr const char *FrameAutosaveName = "VXQuickAccessBarWindow";
    static constexpr const char *VisibilityKey = "QuickAccessBarWindowVisible";
    static constexpr int ContentWidth = 1280;
    static constexpr int ContentHeight = 760;
    static constexpr int BarHeight = 67; // the bar and its separator

    // Takes barView as the bar (a plain bar with the program's name when none).
    explicit TVXQuickAccessBarWindowController(QWidget *barView = nullptr, QObject *parent = nullptr);
    ~TVXQuickAccessBarWindowController() override;

    // The window, built on first use.
    TVXQuickAccessBarWindow *window();
    bool isWindowLoaded() const { return bool(m_window); }
    // The quick access bar's view.
    QWidget *quickAccessBarViewController() const { return m_barView; }
    void showWindow();
    // Closes a shown window through its close path, shows a hidden one.
    void toggleWindow();

    // The program's main menu, opened from the window's title bar (and F10); none takes the button away. The menu
    // stays the caller's.
    void setMainMenu(QMenu *menu);
    QMenu *mainMenu() const;
    TVXMainMenuButton *mainMenuButton() const;

    QRect windowWillUseStandardFrame(TVXThemeWindow *window, const QRect &defaultFrame) override;

private:
    void loadWindow();

    QPointer<QWidget> m_barView;
    QPointer<QMenu> m_mainMenu;
    QPointer<TVXMainMenuButton> m_mainMenuButton;
    std::unique_ptr<TVXQuickAccessBarWindow> m_window;
};
