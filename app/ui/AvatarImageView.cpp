/*
 * Shows a picture clipped to rounded corners and lets the user replace or remove it by click, drop
 * or context menu. Clicks and drops go through the picture taker, whose answer reaches
 * changeImage(); removal goes there directly. changeImage() pushes an undo command when a stack is
 * found and otherwise sets the image itself, and both ways end in setImage() followed by
 * triggered(). Files are opened, measured and decoded by shared helpers, so a chosen file and a
 * dropped one meet the same limits on type, size and dimensions.
 */
#include "AvatarImageView.h"

#include "ImageHeader.h"
#include "TVXViewExtensions.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUndoStack>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens path for reading when it is a regular file of at most AvatarImageView::MaximumFileBytes. Anything else
// (a FIFO, a device, a directory) is refused without a blocking open: the type is checked before opening, the
// open never waits, and the opened file is checked again in case it was swapped in between.
bool openRegularFile(const QString &path, QFile &file)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > AvatarImageView::MaximumFileBytes)
        return false;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > AvatarImageView::MaximumFileBytes) {
        ::close(fd);
        return false;
    }
    // From here the file object owns the descriptor and closes it; the failed check above has to
    // close it by hand.
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

// A reader whose picture is of a sane size; false when the header says otherwise (for a GIF, its whole screen).
bool hasSaneSize(QImageReader &reader)
{
    // Peeking leaves the bytes in place for the reader. The larger value of each axis is then
    // tested: a 100x100 frame on a 20000x50 screen counts as 20000x100.
    const QSize screen = ImageHeader::gifScreenSize(reader.device()->peek(ImageHeader::HeadBytes));
    const QSize size = reader.size();
    const QSize claimed = size.expandedTo(screen);
    return size.isValid() && !size.isEmpty() && claimed.width() <= AvatarImageView::MaximumPixelSide &&
           claimed.height() <= AvatarImageView::MaximumPixelSide;
}

void defaultPictureTaker(AvatarImageView *view, const QImage &input, bool chooseFile,
                         std::function<void(int, const QImage &)> done)
{
    // A picture already at hand needs no dialog: it is cropped and answered before this function
    // returns. A null picture is answered with 0, like a cancelled choice.
    if (!chooseFile) {
        done(input.isNull() ? 0 : AvatarImageView::PictureTakerOK, AvatarImageView::squareCropped(input));
        return;
    }
    QStringList patterns;
    // Builds the dialog's filter from the formats this Qt can read, for example "*.png *.jpg".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    auto *dialog = new QFileDialog(view->window(), QObject::tr("Choose a Picture"), QString(),
                                   QObject::tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    // Shared by both handlers, so that a rejection after a file was selected does not answer a
    // second time. With the view as context, neither handler runs once the view is gone.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, view, [done, finished](const QString &file) {
        *finished = true;
        const QImage picture = AvatarImageView::readImageFile(file);
        done(picture.isNull() ? 0 : AvatarImageView::PictureTakerOK, AvatarImageView::squareCropped(picture));
    });
    QObject::connect(dialog, &QFileDialog::rejected, view, [done, finished] {
        if (!*finished)
            done(0, {});
    });
    // Returns at once; the answer comes later through the signals, and the dialog deletes itself
    // when closed.
    dialog->open();
}

// One change of the image, undone by the change back.
class SetImageCommand : public QUndoCommand {
public:
    SetImageCommand(AvatarImageView *view, const QImage &from, const QImage &to)
        : QUndoCommand(QCoreApplication::translate("UserData", "Set Image", "Undo action name")), m_view(view), m_from(from),
          m_to(to)
    {
    }
    void undo() override { apply(m_from); }
    void redo() override { apply(m_to); }

private:
    // Used for the first run, undo and redo alike, so listeners of triggered() hear of an undo
    // just as they hear of a new choice.
    void apply(const QImage &image)
    {
        if (!m_view)
            return;
        m_view->setImage(image);
        emit m_view->triggered();
    }
    // The stack may belong to the window and outlive the view; the command then does nothing.
    QPointer<AvatarImageView> m_view;
    QImage m_from, m_to;
};

} // namespace

AvatarImageView::AvatarImageView(QWidget *parent) : QWidget(parent), m_pictureTaker(defaultPictureTaker)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus); // focused by a click, so the window's Undo reaches the change
    setMinimumSize(32, 32);
    resize(96, 96);
    // Half of the initial 96, so 48: at that size the rounded rectangle is a full circle.
    m_cornerRadius = width() / 2.0;
}

QUndoStack *AvatarImageView::undoStack() const
{
    // A stack set on the view wins over the window's. A view that is itself the window gets none,
    // and its changes then cannot be undone.
    if (m_undoStack)
        return m_undoStack;
    QWidget *window = const_cast<AvatarImageView *>(this)->window();
    return window == this ? nullptr : tvx_undoStack(window);
}

void AvatarImageView::setPictureTaker(PictureTaker taker)
{
    // An empty taker brings back the default, so m_pictureTaker can always be called.
    m_pictureTaker = taker ? std::move(taker) : defaultPictureTaker;
}

// Sets the picture without an undo step and without triggered(); changes by the user go through
// changeImage() instead.
void AvatarImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
    emit imageChanged();
}

QImage AvatarImageView::squareCropped(const QImage &image, int maximum)
{
    if (image.isNull())
        return {};
    // Cuts the centred square: 400x300 gives a side of 300 starting at x 50, y 0. A square larger
    // than the maximum is scaled down, while a smaller one keeps its size.
    const int side = std::min(image.width(), image.height());
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > maximum)
        square = square.scaled(maximum, maximum, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return square;
}

QImage AvatarImageView::readImageFile(const QString &path)
{
    QFile file;
    if (!openRegularFile(path, file))
        return {};
    QImageReader reader(&file);
    // Turns the picture as its orientation data says. A quarter turn swaps width and height, which
    // does not matter to the checks, as both sides have the same limit.
    reader.setAutoTransform(true);
    if (!hasSaneSize(reader))
        return {};
    const QImage image = reader.read();
    // The header's size is a claim only: the picture read is checked too.
    if (image.width() > MaximumPixelSide || image.height() > MaximumPixelSide)
        return {};
    return image;
}

QImage AvatarImageView::imageFromMimeData(const QMimeData *data)
{
    if (!data)
        return {};
    // Image data comes before files and is returned as it is, even when null; the URLs are then
    // not tried.
    if (data->hasImage())
        return qvariant_cast<QImage>(data->imageData());
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // The first file that can be read wins; unreadable ones are passed over.
        const QImage image = readImageFile(url.toLocalFile());
        if (!image.isNull())
            return image;
    }
    return {};
}

bool AvatarImageView::hasImage(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return !qvariant_cast<QImage>(data->imageData()).isNull();
    for (const QUrl &url : data->urls()) {
        QFile file;
        if (!url.isLocalFile() || !openRegularFile(url.toLocalFile(), file))
            continue;
        // Looks at the header without decoding the picture, which keeps the answer during a drag
        // cheap. A damaged file can therefore pass here and still fail when dropped.
        QImageReader reader(&file);
        if (reader.canRead() && hasSaneSize(reader))
            return true;
    }
    return false;
}

void AvatarImageView::openPictureTaker(const QImage &input, bool chooseFile)
{
    // The taker may answer long after this call, when the view could be gone; the answer is then
    // dropped.
    QPointer<AvatarImageView> self(this);
    m_pictureTaker(this, input, chooseFile, [self](int returnCode, const QImage &output) {
        if (self)
            self->pictureTakerDidEnd(returnCode, output);
    });
}

void AvatarImageView::pictureTakerDidEnd(int returnCode, const QImage &output)
{
    if (returnCode == PictureTakerOK)
        changeImage(output);
}

void AvatarImageView::changeImage(const QImage &image)
{
    // An unchanged picture must not leave an undo step that does nothing, nor emit triggered().
    if ((image.isNull() && m_image.isNull()) || image == m_image)
        return;
    if (QUndoStack *stack = undoStack()) {
        stack->push(new SetImageCommand(this, m_image, image)); // push() runs it
        // The command has already set the image and emitted triggered(); going on would do both
        // twice.
        return;
    }
    setImage(image);
    emit triggered();
}

void AvatarImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    // The clip stays in force to the end, so the hover shade below is also cut to the rounded
    // shape.
    painter.setClipPath(circle);
    const QImage &shown = m_image.isNull() ? m_placeholderImage : m_image;
    if (!shown.isNull())
        painter.drawImage(QRectF(rect()), shown);
    if (!isEnabled() || !m_mouseOver)
        return;
    // A shade over the lower third, darkest at the bottom, and a small white triangle pointing down.
    const QRectF third(0, height() * 2.0 / 3, width(), height() / 3.0);
    QLinearGradient shade(third.topLeft(), third.bottomLeft());
    shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.3));
    painter.fillRect(third, shade);
    const qreal mid = width() / 2.0;
    QPainterPath triangle;
    // At 96x96 the corners are (44, 83), (52, 83) and (48, 88), inside the shade, which starts at
    // 64.
    triangle.moveTo(mid - 4, height() - 13);
    triangle.lineTo(mid + 4, height() - 13);
    triangle.lineTo(mid, height() - 8);
    triangle.closeSubpath();
    painter.fillPath(triangle, Qt::white);
}

void AvatarImageView::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled() && event->button() == Qt::LeftButton) {
        openPictureTaker(m_image, true);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// QWidget's own handler calls the virtual mousePressEvent(), which would open the picker again;
// the qualified call goes past the override.
void AvatarImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event); // the second click of a double click opens nothing
}

void AvatarImageView::setMouseOver(bool mouseOver)
{
    // Repaints and signals only on a real change.
    if (mouseOver == m_mouseOver)
        return;
    m_mouseOver = mouseOver;
    update();
    emit mouseOverChanged(mouseOver);
}

void AvatarImageView::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setMouseOver(true);
}

void AvatarImageView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setMouseOver(false);
}

Qt::DropAction AvatarImageView::draggingEntered(const QMimeData *data) const
{
    return isEnabled() && hasImage(data) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool AvatarImageView::performDragOperation(const QMimeData *data)
{
    const QImage dropped = isEnabled() ? imageFromMimeData(data) : QImage();
    if (dropped.isNull())
        return false;
    // The picture is already known, so no file is asked for. The true below means that the drop
    // was handed to the taker, not that the image changed.
    openPictureTaker(dropped, false);
    return true;
}

void AvatarImageView::dragEnterEvent(QDragEnterEvent *event)
{
    if (draggingEntered(event->mimeData()) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Asks for a copy even when the source proposes a move, after which it might delete its
    // original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AvatarImageView::dropEvent(QDropEvent *event)
{
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

QMenu *AvatarImageView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *choose = menu->addAction(QCoreApplication::translate("UserData", "Choose Picture…"));
    QObject::connect(choose, &QAction::triggered, this, [this] { openPictureTaker(m_image, true); });
    QAction *remove = menu->addAction(QCoreApplication::translate("UserData", "Remove Picture"));
    QObject::connect(remove, &QAction::triggered, this, [this] { changeImage(QImage()); });
    // The states are fixed when the menu is built, so a fresh menu is needed for each opening.
    choose->setEnabled(isEnabled());
    remove->setEnabled(isEnabled() && !m_image.isNull());
    if (QUndoStack *stack = undoStack()) {
        menu->addSeparator();
        // These actions follow the stack while the menu is open, and Qt adds the command's name to
        // the given prefix, as in "Undo Set Image".
        menu->addAction(stack->createUndoAction(menu, QCoreApplication::translate("UserData", "Undo")));
        menu->addAction(stack->createRedoAction(menu, QCoreApplication::translate("UserData", "Redo")));
    }
    return menu;
}

void AvatarImageView::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() returns only when the menu has closed, so the menu can be freed at the end of this
    // scope.
    std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}
