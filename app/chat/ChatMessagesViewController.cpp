/*
 * Shows one conversation's messages as bubbles drawn by m_delegate and handles what pointer and
 * keyboard do to them. One read-only text browser, m_editor, is laid over the text of the row
 * under the pointer to make it selectable, and is hidden on scrolling and model resets. The
 * delegate tells which part of a row a point hits. Link clicks from the browser and from the
 * viewport both end in linkActivated and so in openLink(). Showing the view reloads a released
 * model; closing its window releases the rows and the caches.
 */
#include "ChatMessagesViewController.h"
#include "TVXTheme.h"

#include "ChatBubbleDelegate.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ClientContext.h"
#include "Log.h"
#include "ShellServices.h"
#include "TVXDesktopOpener.h"
#include "TVXFunctionKeySearchViewController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QDrag>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The key search of a list: a found key redraws the rows.
class ChatMessageKeySearch : public TVXFunctionKeySearchViewController {
public:
    ChatMessageKeySearch(std::function<void()> found, QObject *parent)
        : TVXFunctionKeySearchViewController(nullptr, parent), m_found(std::move(found))
    {
    }

protected:
    void didFindFunctionKey(const YXIFunctionKeyRef &key) override
    {
        // The base class handles the key first; the repaint then asks for it again through the
        // lookup set in the constructor below.
        TVXFunctionKeySearchViewController::didFindFunctionKey(key);
        m_found();
    }

private:
    std::function<void()> m_found;
};

} // namespace

// The delegate and this view share bodies. m_editor is a child of the viewport, so it is placed in
// the same coordinates as the row rectangles.
ChatMessagesViewController::ChatMessagesViewController(ChatMessagesModel *model, ChatMessageBodyCache *bodies, QWidget *parent)
    : ChatTranscriptView(parent), m_model(model), m_bodies(bodies), m_editor(new QTextBrowser(viewport())),
      m_delegate(new ChatBubbleDelegate(bodies, this))
{
    m_editor->setObjectName(QStringLiteral("chatMessageText"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setReadOnly(true);
    // With opening off, a click only emits anchorClicked, and the browser does not try to load the
    // link into itself.
    m_editor->setOpenLinks(false);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_editor->document()->setDocumentMargin(0);
    m_editor->hide();
    connect(m_editor, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { emit linkActivated(url.toString()); });
    // The browser keeps its place while the rows move beneath it, so after scrolling it would
    // cover the wrong row.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatMessagesViewController::hideEditor);
    connect(model, &QAbstractItemModel::modelReset, this, &ChatMessagesViewController::hideEditor);
    // Rows the window lets go of take their rendered bodies along.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (!m_bodies)
            return;
        for (int row = first; row <= last; ++row)
            if (const ArchivedChatMessage *record = m_model->record(row))
                m_bodies->remove(record->rowid);
    });
    setObjectName(QStringLiteral("chatMessages"));
    setModel(model);
    setItemDelegate(m_delegate);
    m_keys = new ChatMessageKeySearch([this] { viewport()->update(); }, this);
    // A key already held is returned. Otherwise a search starts and the key is looked up once
    // more, in case it is there at once. One found later comes through didFindFunctionKey(), which
    // repaints the rows.
    m_delegate->setFunctionKeyLookup([keys = m_keys](const QString &jabberID) {
        YXIFunctionKeyRef key = keys->functionKeyForJID(jabberID);
        if (!key) {
            keys->startFunctionKeySearchForJID(jabberID);
            key = keys->functionKeyForJID(jabberID);
        }
        return key;
    });
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and the text browser would not
    // follow the pointer.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, tvx_windowContentBackgroundColor());
    viewport()->setPalette(p);

    connect(this, &ChatMessagesViewController::linkActivated, this, &ChatMessagesViewController::openLink);
}

void ChatMessagesViewController::openLink(const QString &link)
{
    const QUrl url(link);
    // QUrl gives the scheme in lower case, so a link written with "HTTP:" matches below as well.
    const QString scheme = url.scheme();
    // Web links go to the browser, mail addresses to the mail program, numbers to the program's own dialling; nothing
    // else is handed to the desktop.
    const auto *desktop = ClientContext::program().service<DesktopEffects>();
    const TVXDesktopOpener::Opener opener = desktop ? desktop->openURL : TVXDesktopOpener::Opener();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        TVXDesktopOpener::openShowingError(url, this, TVXDesktopOpener::pageNotOpenedError(), opener);
    } else if (scheme == QLatin1String("mailto")) {
        TVXDesktopOpener::openShowingError(url, this, TVXDesktopOpener::mailNotOpenedError(), opener);
    } else if (scheme == QLatin1String("tel")) {
        const DialLinks *dial = ClientContext::program().service<DialLinks>();
        // Tested from left to right, so the callback runs only when there is one. A number that
        // was not dialled leaves just a log entry.
        if (!dial || !dial->open || !dial->open(url.toString(QUrl::FullyEncoded)))
            TVX_LOG_INFO("Chat link {} not dialled: no number, or no dial window here.", url.toString(QUrl::FullyEncoded));
    }
}

void ChatMessagesViewController::paintEvent(QPaintEvent *event)
{
    ChatTranscriptView::paintEvent(event);
    // An empty conversation with a partner shows today's date.
    if (m_model->rowCount() == 0 && !m_model->bareJid().isEmpty()) {
        // The base class has ended its own painting by now; a widget takes only one active painter
        // at a time.
        QPainter painter(viewport());
        ChatBubbleDelegate::paintEmptyConversation(&painter, viewport()->rect(), font());
    }
}

void ChatMessagesViewController::resizeEvent(QResizeEvent *event)
{
    // Bubble sizes depend on the width, so those measured for the old width must go before the
    // base class handles the resize.
    m_delegate->clearSizes();
    ChatTranscriptView::resizeEvent(event);
}

void ChatMessagesViewController::showEvent(QShowEvent *event)
{
    ChatTranscriptView::showEvent(event);
    // Has an effect only after release(). A tab that kept its rows while hidden is shown as it
    // was.
    m_model->reload();
}

// Hiding a tab and closing the window arrive here as the same event. The check therefore waits for
// the event loop, when the window's own visibility has settled. If the view is destroyed before
// that, the call is dropped.
void ChatMessagesViewController::hideEvent(QHideEvent *event)
{
    ChatTranscriptView::hideEvent(event);
    // A closed window holds no rows; a hidden tab of an open one keeps them.
    QTimer::singleShot(0, this, [this] {
        if (!window()->isVisible())
            releaseRows();
    });
}

void ChatMessagesViewController::releaseRows()
{
    hideEditor();
    m_editor->clear();
    m_delegate->releaseCaches();
    // This empties the cache for other lists that use it too; their bodies are rendered again when
    // next needed.
    if (m_bodies)
        m_bodies->clear();
    m_model->release();
}

void ChatMessagesViewController::hideEditor()
{
    m_editor->hide();
    // Forgetting the row as well makes placeEditor() fill the browser afresh next time.
    m_editorRow = QPersistentModelIndex();
}

// Hit tests need the rectangle the row has on screen now, so this is built anew for each event and
// not kept across scrolling.
QStyleOptionViewItem ChatMessagesViewController::optionFor(const QModelIndex &index) const
{
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    return option;
}

void ChatMessagesViewController::placeEditor(const QModelIndex &index)
{
    // Leaving early keeps a text selection alive: setHtml() on each pointer move would replace the
    // document and drop it.
    if (index == m_editorRow && m_editor->isVisible())
        return;
    const QStyleOptionViewItem option = optionFor(index);
    const QRect text = m_delegate->textRect(option, index);
    // A null rectangle means that the row has no text to lay the browser over.
    if (text.isNull()) {
        hideEditor();
        return;
    }
    const RenderedChatBody body = m_delegate->renderedBody(index);
    QPalette palette = m_editor->palette();
    // The browser covers the painted text, so its background takes the colour of the bubble.
    palette.setColor(QPalette::Base, ChatBubbleDelegate::bubbleColor(index));
    palette.setColor(QPalette::Text, QColor(0x33, 0x33, 0x33));
    m_editor->setPalette(palette);
    m_editor->setFont(option.font);
    m_editor->setHtml(body.toHtml());
    m_editor->setGeometry(text.adjusted(0, 0, 2, 2));
    m_editorRow = index;
    m_editor->show();
}

void ChatMessagesViewController::mouseMoveEvent(QMouseEvent *event)
{
    // A transferred file's picture dragged elsewhere: its file, to copy.
    if ((event->buttons() & Qt::LeftButton) && m_pressedFile.isValid() &&
        (event->pos() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // The distance is the sum over both axes: with a start distance of 10, a move of 6 across
        // and 5 down makes 11 and gets here.
        const auto record = ChatBubbleDelegate::fileTransferRecord(m_pressedFile);
        // Cleared before exec(), which returns only when the drag is over, so that the next move
        // does not start a second one.
        m_pressedFile = QPersistentModelIndex();
        if (record && record->fileURL) {
            auto *data = new QMimeData;
            data->setUrls({*record->fileURL});
            auto *drag = new QDrag(this);
            // The drag takes ownership of the mime data, and Qt deletes the drag object when it is
            // done.
            drag->setMimeData(data);
            drag->setPixmap(m_delegate->iconFor(record->fileURL->toLocalFile()));
            drag->exec(Qt::CopyAction, Qt::CopyAction);
            return;
        }
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        placeEditor(index);
    else
        hideEditor();
    const QStyleOptionViewItem option = optionFor(index);
    const bool overLink = index.isValid() && !m_delegate->linkAt(option, index, event->pos()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    ChatTranscriptView::mouseMoveEvent(event);
}

// Asks the desktop's file manager over D-Bus to show the file in its folder and waits up to 3
// seconds for the answer, handling no other events meanwhile. An error reply and a timeout both
// lead to opening the folder instead.
void ChatMessagesViewController::revealFile(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return;
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    show << QStringList{fileURL.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(show, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    // No file manager on the bus: its folder, which opens in the file manager and runs nothing.
    const QFileInfo folder(QFileInfo(fileURL.toLocalFile()).absolutePath());
    if (folder.isDir())
        TVXDesktopOpener::openShowingError(QUrl::fromLocalFile(folder.absoluteFilePath()), this,
                                           TVXDesktopOpener::fileNotOpenedError());
}

void ChatMessagesViewController::previewFile(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return;
    // An open preview is closed whichever file the new request names; showing another file takes a
    // further request.
    if (m_preview) {
        // A second request closes it (the space bar toggles).
        m_preview->close();
        return;
    }
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("chatFilePreview"));
    // The dialog deletes itself on closing. The toggle above relies on m_preview reading as null
    // from then on.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(info.fileName());
    auto *layout = new QVBoxLayout(dialog);
    const QImage thumbnail = m_delegate->thumbnailFor(path);
    // Judged by the file name alone, without reading the contents. It matters only when there is
    // no thumbnail; a file that is neither picture nor text gets its icon.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!thumbnail.isNull()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Shrinks to fit 800 by 600 but does not enlarge: 4000 by 1000 becomes 800 by 200, while
        // 400 by 300 stays as it is.
        if (size.isValid())
            reader.setScaledSize(size.scaled(size.boundedTo(QSize(800, 600)), Qt::KeepAspectRatio));
        auto *picture = new QLabel(dialog);
        picture->setPixmap(QPixmap::fromImage(reader.read()));
        layout->addWidget(picture);
    } else if (mime.inherits(QStringLiteral("text/plain")) && info.isFile()) {
        QFile file(path);
        auto *text = new QPlainTextEdit(dialog);
        text->setReadOnly(true);
        // Reads at most the first 64 KiB, however large the file is. One that cannot be opened
        // leaves the text box empty.
        if (file.open(QIODevice::ReadOnly))
            text->setPlainText(QString::fromUtf8(file.read(64 * 1024)));
        text->setMinimumSize(480, 320);
        layout->addWidget(text);
    } else {
        auto *icon = new QLabel(dialog);
        icon->setPixmap(m_delegate->iconFor(path));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto *caption =
        new QLabel(info.exists() ? QStringLiteral("%1 \u2014 %2").arg(info.fileName(), QLocale().formattedDataSize(info.size()))
                                 : info.fileName(),
                   dialog);
    // A file name may contain characters that look like markup; as plain text they are shown
    // unchanged.
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    m_preview = dialog;
    dialog->show();
}

void ChatMessagesViewController::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // Each press starts anew, so a picture pressed earlier cannot be dragged by a later press
    // elsewhere.
    m_pressedFile = QPersistentModelIndex();
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const QStyleOptionViewItem option = optionFor(index);
        const auto part = m_delegate->fileTransferPartAt(option, index, event->pos());
        if (part == ChatBubbleDelegate::FileTransferPart::picture) {
            // Only noted here. mouseMoveEvent() starts the drag once the pointer has gone far
            // enough from m_pressAt.
            m_pressedFile = index;
            m_pressAt = event->pos();
        } else if (part == ChatBubbleDelegate::FileTransferPart::reveal) {
            // Stays set until mouseReleaseEvent() clears it; the row is repainted at both moments.
            m_delegate->setPressedReveal(index);
            update(index);
        }
    }
    ChatTranscriptView::mousePressEvent(event);
}

void ChatMessagesViewController::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const QStyleOptionViewItem option = optionFor(index);
        const auto record = ChatBubbleDelegate::fileTransferRecord(index);
        // Only the picture opens a preview. A double click elsewhere in the row goes on to the
        // base class.
        if (record && record->fileURL &&
            m_delegate->fileTransferPartAt(option, index, event->pos()) == ChatBubbleDelegate::FileTransferPart::picture) {
            previewFile(*record->fileURL);
            return;
        }
    }
    ChatTranscriptView::mouseDoubleClickEvent(event);
}

void ChatMessagesViewController::keyPressEvent(QKeyEvent *event)
{
    // The space bar previews the file of the message under the pointer.
    if (event->text() == QLatin1String(" ")) {
        // The file is chosen by the pointer and not by a current row. A key event carries no
        // pointer position, so the cursor's global one is mapped into the viewport.
        const QModelIndex index = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
        const auto record = index.isValid() ? ChatBubbleDelegate::fileTransferRecord(index) : std::nullopt;
        if (record && record->fileURL) {
            previewFile(*record->fileURL);
            return;
        }
    }
    ChatTranscriptView::keyPressEvent(event);
}

void ChatMessagesViewController::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared wherever the button is released, also outside the pressed row. The index is
    // persistent, so the right row is repainted even if rows were inserted since the press.
    if (const QPersistentModelIndex pressed = m_delegate->pressedReveal(); pressed.isValid()) {
        m_delegate->setPressedReveal({});
        update(pressed);
    }
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const QStyleOptionViewItem option = optionFor(index);
        const auto record = ChatBubbleDelegate::fileTransferRecord(index);
        if (record && record->fileURL &&
            m_delegate->fileTransferPartAt(option, index, event->pos()) == ChatBubbleDelegate::FileTransferPart::reveal) {
            // Listeners are told first, because revealFile() may wait for the file manager.
            emit fileRevealRequested(*record->fileURL);
            revealFile(*record->fileURL);
        }
        // Serves clicks that reach the viewport; those on m_editor arrive as anchorClicked
        // instead.
        const QString link = m_delegate->linkAt(option, index, event->pos());
        if (!link.isEmpty())
            emit linkActivated(link);
    }
    ChatTranscriptView::mouseReleaseEvent(event);
}
