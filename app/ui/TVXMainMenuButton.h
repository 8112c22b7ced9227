#pragma once

#include <QAbstractButton>
#include <QPointer>

class QMenu;
class TVXThemeWindow;

// The button that opens the program's main menu from a themed window's title bar: three lines at the bar's right
// end, in the title colours, and F10 anywhere in the window. It follows the window's width and goes with the title
// bar in full screen, where F10 still opens the menu. The menu belongs to the caller.
//
// Main thread only.
class TVXMainMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int Width = 26;
    static constexpr int Height = 20;
    static constexpr int RightInset = 8;

    TVXMainMenuButton(QMenu *menu, TVXThemeWindow *window);

    QMenu *menu() const;
    // Opens the menu under the button (under the window's top right corner while the title bar is hidden).
    void showMenu();
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Takes its place in the title bar's right end, or hides with the title bar.
    void place();

    QPointer<QMenu> m_menu;
    TVXThemeWindow *m_window;
    bool m_hover = false;
};
