#pragma once

#include "CallWindowImages.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;
class TVXMouseOverButton;

// What the call window's views share: its images (registered with the theme's), the three-part drawing of
// stretchable artwork, a one-line label that elides, and the round image buttons of the tiles.
//
// Main thread only.

// Draws start at the left and end at the right edge of rect, each at its own width scaled to rect's height, and
// center stretched between them.
void drawThreePartImage(QPainter &painter, const QRectF &rect, const QImage &start, const QImage &center, const QImage &end);
// The same from one image whose capWidth points at either end are the caps and whose middle column is stretched.
void drawStretchedImage(QPainter &painter, const QRectF &rect, const QImage &image, qreal capWidth);

// One line of text in one colour, cut off with an ellipsis when it does not fit; the whole text is then its tool tip.
class TVXElidingLabel : public QWidget {
    Q_OBJECT
public:
    explicit TVXElidingLabel(QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isElided() const;
    QColor textColor() const { return m_colour; }
    void setTextColor(const QColor &colour);
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's width in the label's font, measured once per text and font.
    int textWidth() const;

    QString m_text;
    QColor m_colour;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    mutable int m_textWidth = -1;
    // The text as last drawn, cut to the width it was cut for.
    QString m_shown;
    int m_shownWidth = -1;
};

// A borderless round button of a tile, showing the image of that name at size points, a little lighter under the
// pointer and darker while pressed; it never takes the keyboard focus (the window's keys are DTMF tones).
TVXMouseOverButton *makeCallButton(QWidget *parent, const QString &imageName, int size, const QString &toolTip);
// Gives button the images of another name (a switch showing its state).
void setCallButtonImage(TVXMouseOverButton *button, const QString &imageName, int size);
