#pragma once

#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <QUndoStack>

// A round control showing the user's avatar that lets the user replace it: a click (or an image dropped on it)
// opens the picture taker, which gives a square picture of at most 512 × 512 points; the new picture becomes the
// image, undoably ("Set Image"), and the control emits triggered(). A disabled control takes no clicks or drops
// and shows no hover shade.
//
// Main thread only.
class AvatarImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool mouseOver READ isMouseOver NOTIFY mouseOverChanged)
public:
    static constexpr int MaximumImageSize = 512;
    static constexpr int PictureTakerOK = 1;

    // The picture taker: given the view, the picture to start from and whether the user picks a file first,
    // calls done once with a return code (PictureTakerOK when a picture was taken) and the picture.
    using PictureTaker = std::function<void(AvatarImageView *view, const QImage &input, bool chooseFile,
                                            std::function<void(int returnCode, const QImage &output)> done)>;

    explicit AvatarImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    // Sets the image and redraws (no undo, no action).
    void setImage(const QImage &image);
    QImage placeholderImage() const { return m_placeholderImage; }
    void setPlaceholderImage(const QImage &image) { m_placeholderImage = image; }
    bool isMouseOver() const { return m_mouseOver; }
    // The undo stack changes are recorded on; unless one is set, that of the window the control is in (a control
    // that is a window of its own has none: its changes are not undoable).
    void setUndoStack(QUndoStack *stack) { m_undoStack = stack; }
    QUndoStack *undoStack() const;
    qreal cornerRadius() const { return m_cornerRadius; }

    // Opens the picture taker with input; a dropped picture needs no file.
    void openPictureTaker(const QImage &input, bool chooseFile);
    void pictureTakerDidEnd(int returnCode, const QImage &output);
    // Replaces the picture taker (a file dialog and a square crop unless set; none restores that).
    void setPictureTaker(PictureTaker taker);
    // A drag of data: copy when the control is enabled and data holds a picture, else refused.
    Qt::DropAction draggingEntered(const QMimeData *data) const;
    // A drop of data: opens the picture taker with the dropped picture; false when refused.
    bool performDragOperation(const QMimeData *data);
    // Changes the image as the user would: nothing when it equals the current one, else undoable, with triggered().
    void changeImage(const QImage &image);
    // The control's context menu (owned by the caller): choose a picture, remove the picture, undo, redo.
    QMenu *createContextMenu(QWidget *parent);

    // The largest centred square of image, scaled down to at most maximum × maximum.
    static QImage squareCropped(const QImage &image, int maximum = MaximumImageSize);
    // A picture from dropped data: image data, or the first local image file; null for anything else. Only regular
    // files of at most MaximumFileBytes are read, and none is opened in a way that could wait (a FIFO, a device).
    static QImage imageFromMimeData(const QMimeData *data);
    // Whether dropped data holds a picture, reading no more of a file than its header.
    static bool hasImage(const QMimeData *data);
    // The picture in a regular file; null for anything else (see imageFromMimeData).
    static QImage readImageFile(const QString &path);
    static constexpr qint64 MaximumFileBytes = 32 * 1024 * 1024;
    static constexpr int MaximumPixelSide = 16384;

signals:
    void imageChanged();
    void mouseOverChanged(bool mouseOver);
    // The control's action: the image was changed by the user or by undo.
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setMouseOver(bool mouseOver);

    QImage m_image;
    QImage m_placeholderImage;
    bool m_mouseOver = false;
    qreal m_cornerRadius = 0;
    QPointer<QUndoStack> m_undoStack;
    PictureTaker m_pictureTaker;
};
