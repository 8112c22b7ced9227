#pragma once

#include <QImage>
#include <QPushButton>

// The tab button of a call window: an icon on a background image (normal, selected while on, hovered, inactive
// while disabled) that shows its title, in white, instead of its icon while the pointer is over it. A disabled
// button draws only its inactive background.
//
// Main thread only.
class TVXCallManagerTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit TVXCallManagerTabButton(QWidget *parent = nullptr);

    bool isMouseOver() const { return m_mouseOver; }
    QImage normalBackgroundImage() const { return m_normal; }
    QImage selectedBackgroundImage() const { return m_selected; }
    QImage mouseOverBackgroundImage() const { return m_mouseOverImage; }
    QImage inactiveBackgroundImage() const { return m_inactive; }
    // The background drawn now.
    QImage backgroundImage() const;
    // Whether the title shows now (else the icon).
    bool showsTitle() const { return m_mouseOver && isEnabled(); }
    QSize sizeHint() const override;

    // The content rectangles: the bounds moved up by one point.
    QRect titleRect() const { return rect().translated(0, -1); }
    QRect imageRect() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_mouseOver = false;
    QImage m_normal, m_selected, m_mouseOverImage, m_inactive;
};

// A menu row of a call window's tab, 36 points high: an icon at the left, a divider, and a bold title in the
// menu-button colour, on a stretched background whose border image is both end caps (lighter under the pointer).
// While on, it shows its alternate title.
//
// Main thread only.
class TVXCallManagerMenuButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int Height = 36;

    explicit TVXCallManagerMenuButton(QWidget *parent = nullptr);

    QString alternateTitle() const { return m_alternateTitle; }
    void setAlternateTitle(const QString &title);
    bool isMouseOver() const { return m_mouseOver; }
    // The background images, loaded when the button first draws without a normal background.
    QImage normalBackgroundImage() const { return m_normal; }
    void setNormalBackgroundImage(const QImage &image) { m_normal = image; }
    QImage normalBackgroundBorderImage() const { return m_normalBorder; }
    QImage mouseOverBackgroundImage() const { return m_mouseOverCenter; }
    QImage mouseOverBackgroundBorderImage() const { return m_mouseOverBorder; }

    static QRect titleRect(const QRect &bounds) { return {50, 0, bounds.width() - 50, Height}; }
    static QRect imageRect() { return {12, 10, 16, 16}; }
    static QRect dividerRect() { return {40, 6, 1, 24}; }
    QSize sizeHint() const override { return {200, Height}; }
    QSize minimumSizeHint() const override { return {60, Height}; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setupImages();

    bool m_mouseOver = false;
    QString m_alternateTitle;
    QImage m_normal, m_normalBorder, m_mouseOverCenter, m_mouseOverBorder;
};
