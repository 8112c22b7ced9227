#pragma once

#include "Editable.h"
#include "TVXThemeWindow.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class PreferencesTabViewController;

// The preferences window: one tab per pane, in a fixed order, made when the window is first needed. Other parts of
// the program open it on a pane by its name. While the user-data editor in the Account pane holds unsaved edits,
// the window does not close until the user has saved or discarded them.
//
// The window is edited (its windowModified flag) while a pane's editor marks it so; that flag is the controller's
// isEdited(). Main thread only.
class PreferencesWindowController : public QObject, public Editable, private TVXThemeWindowDelegate {
    Q_OBJECT
    Q_PROPERTY(QString selectePreferencePane READ selectePreferencePane WRITE setSelectePreferencePane)
public:
    // The panes in their order; each one's raw value is its name.
    enum class Pane { general, account, event, callManager, softPhone, chat, browser, about };
    // The window's place is kept under this name.
    static constexpr const char *FrameAutosaveName = "VXPreferencesWindow";
    static const QList<Pane> &allPanes();
    static QString rawValue(Pane pane);
    static std::optional<Pane> paneNamed(const QString &rawValue);

    // Makes the view controller of a pane (its windowTitle is the tab's label); null for a pane whose subsystem this
    // build does not have yet, which then has no tab.
    using PaneMaker = std::function<QWidget *(Pane pane)>;

    explicit PreferencesWindowController(PaneMaker makePane, QObject *parent = nullptr);
    ~PreferencesWindowController() override;

    QList<Pane> panesArray() const { return m_panesArray; }
    // The window, loaded (with its panes) on first use.
    TVXThemeWindow *window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    PreferencesTabViewController *contentViewController() const { return m_tabViewController; }
    // The view controller of a pane once the window is loaded; null when the pane has no tab.
    QWidget *paneViewController(Pane pane) const;

    // The raw value of the selected pane; "General" before the window is loaded. Writing loads the window and
    // selects the pane named (the first one for a name that is not a pane's, or a pane without a tab).
    QString selectePreferencePane() const;
    void setSelectePreferencePane(const QString &rawValue);

    // Shows the window in front and activates it.
    void showWindow();

    // Editable: the window's edited flag (the default); the close check of its first editable pane, closing
    // nothing itself (a review of unsaved changes closes controlledWindow() once it agrees).
    void shouldClose(std::function<void(bool)> completion) override;
    QWidget *controlledWindow() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDidLoad();
    // The window's close check: yes when not edited; else no for now, and a later close once the first editable
    // pane agrees.
    bool windowShouldClose(TVXThemeWindow *window) override;
    Editable *firstEditablePane() const;
    int tabIndex(Pane pane) const;

    PaneMaker m_makePane;
    QList<Pane> m_panesArray;
    std::unique_ptr<TVXThemeWindow> m_window;
    PreferencesTabViewController *m_tabViewController = nullptr;
    QList<std::pair<Pane, QWidget *>> m_tabs; // the panes that have a tab, in tab order
};
