#pragma once

#include "TVXPasteboardWriting.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

// The picture of a tile's party, round, with an optional overlay on top (a paused call, a speaking participant);
// dragging it writes its pasteboard writer (the tile's party, as a call) when it has one.
//
// Main thread only.
class TVXCallManagerAvatarImageView : public QWidget {
    Q_OBJECT
public:
    explicit TVXCallManagerAvatarImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QImage overlayImage() const { return m_overlay; }
    void setOverlayImage(const QImage &overlay);
    // The overlay at its own size, centred at the lower right corner instead of covering the picture.
    void setOverlayIsBadge(bool badge);
    TVXPasteboardWriting *pasteboardWriter() const { return m_writer; }
    void setPasteboardWriter(TVXPasteboardWriting *writer) { m_writer = writer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QImage m_overlay;
    bool m_overlayIsBadge = false;
    TVXPasteboardWriting *m_writer = nullptr;
    QPoint m_pressPosition;
    bool m_pressed = false;
};
