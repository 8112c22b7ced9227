#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <QPropertyAnimation>
class QVBoxLayout;
class TVXSegmentedControl;

// The content of the preferences window: a row of tabs over one pane at a time. Switching tabs fits the window to
// the pane (animated while the window is shown, keeping its top edge where it is) and shows the pane only at its
// final size; every pane is at least 680 points wide; the window title is the selected tab's label. A pane that
// adopts Editable and holds unsaved edits is asked first; the switch happens once it agrees. A shown pane whose
// content grows or shrinks (a part that comes with the connection) is measured again and the window fitted to it.
//
// Main thread only.
class PreferencesTabViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumPaneWidth = 680;
    // The resize animation's duration while the window is shown.
    static constexpr int ResizeDurationMs = 150;

    explicit PreferencesTabViewController(QWidget *parent = nullptr);
    ~PreferencesTabViewController() override;

    // Adds pane as the next tab, labelled label; the controller owns it. The first pane added is selected.
    void addChildViewController(QWidget *pane, const QString &label);
    QList<QWidget *> childViewControllers() const;
    QString label(int index) const { return m_labels.value(index); }
    int selectedTabViewItemIndex() const { return m_selected; }
    QWidget *selectedViewController() const { return m_panes.value(m_selected); }
    // Selects the tab at index as a click on it does (an edited pane is asked first).
    void setSelectedTabViewItemIndex(int index);

    // The three steps of a tab switch.
    bool tabViewShouldSelectTabViewItem(int index);
    void tabViewWillSelectTabViewItem(int index);
    void tabViewDidSelectTabViewItem(int index);

    // The size a pane was measured at when its tab was last about to be selected (invalid before).
    QSize tabViewSize(QWidget *pane) const { return m_tabViewSizes.value(pane); }
    TVXSegmentedControl *tabBar() const { return m_tabBar; }
    // The area that shows the selected pane (hidden while the window resizes).
    QWidget *tabView() const { return m_tabView; }
    bool isResizing() const { return m_animation != nullptr; }

signals:
    void selectedTabViewItemIndexChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The size a pane is shown at: its size hint, at least its least size.
    static QSize measuredSize(const QWidget *pane);
    // Fits the window again when the shown pane's size changed since it was measured.
    void refitSelectedPane();
    void tabClicked(int index);
    void select(int index);
    void resizeWindow(const QSize &paneSize);

    TVXSegmentedControl *m_tabBar;
    QWidget *m_tabView;
    QVBoxLayout *m_tabViewLayout;
    QList<QWidget *> m_panes;
    QStringList m_labels;
    QHash<QWidget *, QSize> m_tabViewSizes;
    int m_selected = -1;
    QPointer<QPropertyAnimation> m_animation;
};
