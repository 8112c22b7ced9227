#pragma once

#include <QToolButton>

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
