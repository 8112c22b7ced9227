#pragma once

#include <QToolButton>
#include <QWidget>

// The name under which an owner follows a hover view's flag (the "mouseOver" property and its signal).
inline constexpr const char *mouseOverBindingName = "mouseOver";

// A view that knows whether the mouse is over it. Every change goes through setMouseOver(), so a subclass's
// override (to repaint its hover look) sees each one, and mouseOverChanged tells owners.
class TVXMouseOverView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool mouseOver READ mouseOver WRITE setMouseOver NOTIFY mouseOverChanged)
public:
    explicit TVXMouseOverView(QWidget *parent = nullptr);

    virtual bool mouseOver() const { return m_mouseOver; }
    virtual void setMouseOver(bool mouseOver);
    // Takes the flag from where the pointer is now.
    void updateTrackingAreas();

signals:
    void mouseOverChanged(bool mouseOver);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_mouseOver = false;
};

// Where a quick-access-bar button draws its parts: a 32-point image centred 5 points from the top, the title from
// 41 points down; an image-only button keeps the usual image placement and has no title.
class TVXQABButtonCell {
public:
    static QRect imageRectForBounds(const QRect &bounds, bool imageOnly);
    static QRect titleRectForBounds(const QRect &bounds, bool imageOnly);
};

// A quick-access-bar button: its image in the cell's square and its title under it, from the registered theme images
// of base: base + "_inactive", base + "_active" while on (its window is open), base + "_mo" under the mouse.
class TVXQABButton : public QToolButton {
    Q_OBJECT
public:
    explicit TVXQABButton(const QString &base, QWidget *parent = nullptr);

    // The image shown now: base + "_inactive", "_active" or "_mo".
    QString imageName() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_base;
};
