#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <QMenu>
class QTimer;

// A borderless image button that changes its image when the mouse is over it and when it is disabled. Each look
// has an image and an alternate image (shown while pressed or checked); a look without its own image leaves the
// shown image as it was, except the default look, which always applies.
//
// Main thread only.
class TVXMouseOverButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool mouseOver READ isMouseOver NOTIFY mouseOverChanged)
public:
    explicit TVXMouseOverButton(QWidget *parent = nullptr);

    void setDefaultImage(const QPixmap &image);
    void setDefaultAlternateImage(const QPixmap &image);
    void setMouseOverImage(const QPixmap &image);
    void setMouseOverAlternateImage(const QPixmap &image);
    void setDisabledImage(const QPixmap &image);
    void setDisabledAlternateImage(const QPixmap &image);
    QPixmap defaultImage() const { return m_defaultImage; }
    QPixmap mouseOverImage() const { return m_mouseOverImage; }

    bool isMouseOver() const { return m_mouseOver; }
    // The images shown now.
    QPixmap image() const { return m_image; }
    QPixmap alternateImage() const { return m_alternateImage; }
    // Takes the mouse-over state from where the pointer is now (as when the button appears under it).
    void updateTrackingAreas();
    QSize sizeHint() const override;

signals:
    void mouseOverChanged(bool mouseOver);

protected:
    void setMouseOver(bool mouseOver);
    void updateImage();
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap m_defaultImage, m_defaultAlternateImage, m_mouseOverImage, m_mouseOverAlternateImage, m_disabledImage,
        m_disabledAlternateImage;
    QPixmap m_image, m_alternateImage;
    bool m_mouseOver = false;
};

// A button that runs its action on a click but opens its menu when held still for menuDelay seconds; every drag
// within the button starts the delay again. Without a menu it is a plain button. Dragging out of the button
// ends the press without an action. A continuous button runs its action on every drag within it instead of on
// release.
class TVXDelayMenuButton : public TVXMouseOverButton {
    Q_OBJECT
public:
    explicit TVXDelayMenuButton(QWidget *parent = nullptr);

    double menuDelay() const { return m_menuDelay; }
    void setMenuDelay(double seconds);
    QMenu *buttonMenu() const { return m_buttonMenu; }
    void setButtonMenu(QMenu *menu) { m_buttonMenu = menu; }
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }
    // The pending hold, running while the button is pressed and has a menu.
    QTimer *menuTimer() const { return m_timer; }
    // Where the menu opens: one point right of the button's left edge, 5 points below it (global coordinates).
    QPoint menuPosition() const;
    // The hold has lasted: opens the menu and ends the press without an action.
    void showMenu();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double m_menuDelay = 0.5;
    QPointer<QMenu> m_buttonMenu;
    bool m_continuous = false;
    bool m_pressEnded = false;
    QTimer *m_timer;
};
