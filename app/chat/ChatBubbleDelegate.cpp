#include "ChatBubbleDelegate.h"

#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "Log.h"
#include "TVXFunctionKeyChatBubbleViewController.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

namespace {

constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

int bubbleWidth(const QStyleOptionViewItem &option)
{
    return qMax(120, int(option.rect.width() * 0.7));
}

void setUpDocument(QTextDocument &document, const QString &html, const QFont &font, int width)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(width);
}

} // namespace

ChatBubbleDelegate::ChatBubbleDelegate(ChatMessageBodyCache *bodies, QObject *parent)
    : QStyledItemDelegate(parent), m_bodies(bodies)
{
}

ChatBubbleDelegate::~ChatBubbleDelegate() = default;

YXIFunctionKeyRef ChatBubbleDelegate::functionKeyFor(const QModelIndex &index) const
{
    const QString jabberID = index.data(ChatMessagesModel::SenderJidRole).toString();
    if (jabberID.indexOf(QLatin1Char('@')) <= 0) {
        // A sender nothing can be worked out for: an empty busy-lamp key holds the place.
        if (!m_emptyFunctionKey) {
            m_emptyFunctionKey = YXIFunctionKey::make();
            m_emptyFunctionKey->setType(YXPFunctionKeyTypeBusyLampField);
        }
        return m_emptyFunctionKey;
    }
    if (!m_functionKeyFor)
        return {};
    return m_functionKeyFor(jabberID);
}

QString ChatBubbleDelegate::senderName(const QModelIndex &index) const
{
    const YXIFunctionKeyRef key = functionKeyFor(index);
    const QString name = key ? key->name().trimmed() : QString();
    return name.isEmpty() ? index.data(ChatMessagesModel::SenderNameRole).toString() : name;
}

QColor ChatBubbleDelegate::senderColor(int index)
{
    const QList<QColor> &palette = tvx_chatMessageColors();
    const int colours = int(palette.size()) - 1;
    return palette.at(1 + ((index % colours) + colours) % colours);
}

// In the 8 bits a pixel holds, so a bubble's pixels are its colour.
QColor ChatBubbleDelegate::incomingColor()
{
    return QColor(tvx_grayColor(0.95).rgb());
}

QColor ChatBubbleDelegate::outgoingColor()
{
    return QColor(tvx_grayColor(0.6).rgb());
}

RenderedChatBody ChatBubbleDelegate::bodyOf(const QModelIndex &index) const
{
    const QString body = index.data(ChatMessagesModel::BodyRole).toString();
    const qint64 rowid = index.data(ChatMessagesModel::RowIdRole).toLongLong();
    return m_bodies ? m_bodies->body(rowid, body) : ChatBodyRendering::render(body, false);
}

namespace {

// Thumbnails come only from image files of a sane size.
constexpr qint64 MaxThumbnailFileBytes = 64 << 20;
constexpr qint64 MaxThumbnailPixels = 64 << 20;

QFont titleFont(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QString fileNameOf(const ChatFileTransferRecord &record)
{
    return record.fileName.isEmpty() && record.fileURL ? record.fileURL->fileName() : record.fileName;
}

} // namespace

std::optional<ChatFileTransferRecord> ChatBubbleDelegate::fileTransferRecord(const QModelIndex &index)
{
    const QVariant value = index.data(ChatMessagesModel::FileTransferRole);
    if (!value.canConvert<ChatFileTransferRecord>())
        return std::nullopt;
    return value.value<ChatFileTransferRecord>();
}

QImage ChatBubbleDelegate::thumbnailFor(const QString &path) const
{
    if (QImage *cached = m_thumbnails.object(path))
        return *cached;
    QImage thumbnail;
    const QFileInfo info(path);
    if (info.isFile() && info.size() <= MaxThumbnailFileBytes) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (reader.canRead() && size.isValid() && qint64(size.width()) * size.height() <= MaxThumbnailPixels) {
            reader.setScaledSize(size.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
            thumbnail = reader.read();
        }
    }
    m_thumbnails.insert(path, new QImage(thumbnail));
    return thumbnail;
}

QPixmap ChatBubbleDelegate::iconFor(const QString &path) const
{
    // By the name alone: the file is not read for its icon.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() || !QFileInfo::exists(path))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon.pixmap(IconSize, IconSize);
}

ChatBubbleDelegate::Layout ChatBubbleDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout l;
    const auto kind = ChatMessagesModel::Kind(index.data(ChatMessagesModel::KindRole).toInt());
    const bool startsDay = index.data(ChatMessagesModel::StartsDayRole).toBool();
    const bool startsRun = index.data(ChatMessagesModel::StartsRunRole).toBool();
    const QRect r = option.rect;
    int y = r.top();
    if (startsDay) {
        l.separator = QRect(r.left(), y, r.width(), SeparatorHeight);
        y += SeparatorHeight;
    }
    if (startsRun && !startsDay)
        y += RunGap;
    const QFontMetrics fm(option.font);
    if (kind == ChatMessagesModel::InfoLine) {
        const QRect text =
            fm.boundingRect(QRect(r.left() + Margin, y, r.width() - 2 * Margin, 10000), Qt::AlignHCenter | Qt::TextWordWrap,
                            index.data(ChatMessagesModel::BodyRole).toString());
        l.text = QRect(r.left() + Margin, y + 2, r.width() - 2 * Margin, text.height());
        l.bubble = l.text.adjusted(0, -2, 0, 2);
        return l;
    }
    const bool outgoing = kind == ChatMessagesModel::Outgoing;
    const int maxText = bubbleWidth(option) - 2 * Padding;
    QSize textSize;
    const std::optional<ChatFileTransferRecord> file = fileTransferRecord(index);
    QSize pictureSize;
    if (file) {
        const QFontMetrics bold(titleFont(option.font));
        const QString title = file->title() + QLatin1Char(':');
        const int nameWidth = fm.horizontalAdvance(fileNameOf(*file)) + (file->fileURL ? 4 + RevealSize : 0);
        if (file->fileURL && !file->errorCode) {
            const QImage thumbnail = thumbnailFor(file->fileURL->toLocalFile());
            pictureSize = thumbnail.isNull() ? QSize(IconSize, IconSize) : thumbnail.size();
        }
        const int width = qMin(maxText, std::max({bold.horizontalAdvance(title), nameWidth, pictureSize.width()}) + 1);
        const int height = bold.height() + 3 + (pictureSize.isValid() ? pictureSize.height() + 3 : 0) +
                           qMax(fm.height(), file->fileURL ? RevealSize : 0);
        textSize = QSize(width, height);
    } else if (kind == ChatMessagesModel::Typing) {
        textSize = QSize(fm.horizontalAdvance(QStringLiteral("\u2022\u2022\u2022")), fm.height());
    } else {
        // Measured as plain text: links change colour and underline, not size.
        const QRect text = fm.boundingRect(QRect(0, 0, maxText, 1 << 20), TextFlags, bodyOf(index).text);
        textSize = QSize(qMin(maxText, text.width() + 1), text.height());
    }
    const bool named = !outgoing && startsRun && !index.data(ChatMessagesModel::SenderNameRole).toString().isEmpty() &&
                       index.model() && index.data(ChatMessagesModel::SenderColorRole).isValid();
    int nameHeight = 0;
    const int left = r.left() + Margin + AvatarWidth + Margin;
    if (!outgoing && startsRun) {
        l.avatar = QRect(r.left() + Margin, y, AvatarWidth, AvatarHeight);
        if (named) {
            nameHeight = fm.height();
            l.name = QRect(left, y, r.width() - left - Margin, nameHeight);
        }
    }
    const int bubbleW = textSize.width() + 2 * Padding;
    const int bubbleH = textSize.height() + 2 * Padding;
    const int x = outgoing ? r.right() - Margin - bubbleW : left;
    l.bubble = QRect(x, y + nameHeight, bubbleW, bubbleH);
    l.text = l.bubble.adjusted(Padding, Padding, -Padding, -Padding);
    if (file) {
        const int titleHeight = QFontMetrics(titleFont(option.font)).height();
        int y = l.text.top() + titleHeight + 3;
        if (pictureSize.isValid()) {
            l.picture = QRect(QPoint(l.text.left(), y), pictureSize);
            y += pictureSize.height() + 3;
        }
        const int lineHeight = qMax(fm.height(), file->fileURL ? int(RevealSize) : 0);
        const int revealWidth = file->fileURL ? 4 + RevealSize : 0;
        l.fileName = QRect(l.text.left(), y, l.text.width() - revealWidth, lineHeight);
        if (file->fileURL) {
            const int nameWidth = qMin(l.fileName.width(), fm.horizontalAdvance(fileNameOf(*file)));
            l.reveal = QRect(l.text.left() + nameWidth + 4, y + (lineHeight - RevealSize) / 2, RevealSize, RevealSize);
        }
    }
    return l;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPair<qint64, int> key(index.data(ChatMessagesModel::RowIdRole).toLongLong(), option.rect.width());
    const auto kind = index.data(ChatMessagesModel::KindRole).toInt();
    const bool cacheable = kind != ChatMessagesModel::Typing;
    if (cacheable) {
        const auto found = m_sizes.constFind(key);
        if (found != m_sizes.constEnd())
            return *found;
    }
    QStyleOptionViewItem measured(option);
    measured.rect.moveTop(0);
    const Layout l = layout(measured, index);
    const int bottom = qMax(l.bubble.bottom(), l.avatar.isNull() ? 0 : l.avatar.bottom()) + 3;
    const QSize size(option.rect.width(), bottom + 1);
    if (cacheable) {
        // Sizes of rows long gone from the list are measured again if they come back.
        if (m_sizes.size() >= MaxKeptSizes)
            m_sizes.clear();
        m_sizes.insert(key, size);
    }
    return size;
}

void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Layout l = layout(option, index);
    const auto kind = ChatMessagesModel::Kind(index.data(ChatMessagesModel::KindRole).toInt());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Day titles and info lines stand on the content area; the typing dots in their bubble.
    const QColor secondary = tvx_windowTitleColor();
    const QColor typing(0x70, 0x76, 0x7E);
    if (!l.separator.isNull()) {
        const QDate date = index.data(ChatMessagesModel::TimestampRole).toDateTime().date();
        const QString text = QLocale().toString(date, QLocale::LongFormat);
        QFont font = option.font;
        font.setBold(true);
        const QFontMetrics fm(font);
        const int w = fm.horizontalAdvance(text) + 16;
        const int cy = l.separator.center().y();
        // On the pixel row, not across two.
        const qreal ry = cy + 0.5;
        painter->setPen(tvx_windowBackgroundColor());
        painter->drawLine(QLineF(l.separator.left() + Margin, ry, l.separator.center().x() - w / 2, ry));
        painter->drawLine(QLineF(l.separator.center().x() + w / 2, ry, l.separator.right() - Margin, ry));
        painter->setFont(font);
        painter->setPen(secondary);
        painter->drawText(l.separator, Qt::AlignCenter, text);
    }
    painter->setFont(option.font);
    if (kind == ChatMessagesModel::InfoLine) {
        QFont italic = option.font;
        italic.setItalic(true);
        painter->setFont(italic);
        painter->setPen(secondary);
        painter->drawText(l.text, Qt::AlignHCenter | Qt::TextWordWrap, index.data(ChatMessagesModel::BodyRole).toString());
        painter->restore();
        return;
    }
    const bool outgoing = kind == ChatMessagesModel::Outgoing;
    const QColor nameColor = senderColor(index.data(ChatMessagesModel::SenderColorRole).toInt());
    if (!l.avatar.isNull()) {
        // One tile stamps the key of every row; a sender without a key shows none.
        if (const YXIFunctionKeyRef key = functionKeyFor(index)) {
            if (!m_functionKeyTile) {
                m_functionKeyTile = std::make_unique<TVXFunctionKeyChatBubbleViewController>();
                TVX_LOG_DEBUG("Chat message list stamps function keys with one tile.");
            }
            painter->save();
            m_functionKeyTile->paint(*painter, l.avatar, key);
            painter->restore();
        }
    }
    if (!l.name.isNull()) {
        const QString sender = senderName(index);
        const QString jid = index.data(ChatMessagesModel::SenderJidRole).toString();
        if (m_shownNames.value(jid) != sender) {
            if (m_shownNames.size() >= MaxShownNames)
                m_shownNames.clear();
            m_shownNames.insert(jid, sender);
            TVX_LOG_DEBUG("Chat message list names {} {}.", jid, sender);
        }
        painter->setPen(nameColor);
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, sender);
    }
    QPainterPath path;
    path.addRoundedRect(l.bubble, 9, 9);
    painter->fillPath(path, outgoing ? outgoingColor() : incomingColor());
    if (const std::optional<ChatFileTransferRecord> file = fileTransferRecord(index)) {
        painter->setPen(QColor(0x33, 0x33, 0x33));
        painter->setFont(titleFont(option.font));
        painter->drawText(l.text, Qt::AlignLeft | Qt::AlignTop, file->title() + QLatin1Char(':'));
        painter->setFont(option.font);
        if (!l.picture.isNull()) {
            const QString path = file->fileURL->toLocalFile();
            const QImage thumbnail = thumbnailFor(path);
            if (!thumbnail.isNull())
                painter->drawImage(l.picture, thumbnail);
            else
                painter->drawPixmap(l.picture, iconFor(path));
        }
        painter->drawText(l.fileName, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(fileNameOf(*file), Qt::ElideMiddle, l.fileName.width()));
        if (!l.reveal.isNull()) {
            // The reveal button: an arrow in a circle, half opaque.
            painter->setOpacity(0.5);
            painter->setPen(QPen(QColor(0x33, 0x33, 0x33), 1.2));
            painter->setBrush(Qt::NoBrush);
            const QRectF r = QRectF(l.reveal).adjusted(1, 1, -1, -1);
            painter->drawEllipse(r);
            const QPointF c = r.center();
            painter->drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3, c.y()));
            painter->drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x(), c.y() - 3));
            painter->drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x(), c.y() + 3));
            painter->setOpacity(1.0);
        }
    } else if (kind == ChatMessagesModel::Typing) {
        painter->setPen(typing);
        painter->drawText(l.text, Qt::AlignCenter, QStringLiteral("\u2022\u2022\u2022"));
    } else if (const RenderedChatBody body = bodyOf(index); body.links.isEmpty()) {
        painter->setPen(QColor(0x33, 0x33, 0x33));
        painter->drawText(l.text, TextFlags, body.text);
    } else {
        QTextDocument document;
        setUpDocument(document, body.toHtml(), option.font, l.text.width() + 1);
        painter->translate(l.text.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, QColor(0x33, 0x33, 0x33));
        document.documentLayout()->draw(painter, context);
    }
    painter->restore();
}

QString ChatBubbleDelegate::linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const
{
    if (fileTransferRecord(index))
        return {};
    const Layout l = layout(option, index);
    if (!l.text.contains(point))
        return {};
    QTextDocument document;
    setUpDocument(document, bodyOf(index).toHtml(), option.font, l.text.width() + 1);
    return document.documentLayout()->anchorAt(point - l.text.topLeft());
}

QRect ChatBubbleDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = ChatMessagesModel::Kind(index.data(ChatMessagesModel::KindRole).toInt());
    if ((kind != ChatMessagesModel::Incoming && kind != ChatMessagesModel::Outgoing) || fileTransferRecord(index))
        return {};
    return layout(option, index).text;
}

QRect ChatBubbleDelegate::fileTransferPartRect(const QStyleOptionViewItem &option, const QModelIndex &index,
                                               FileTransferPart part) const
{
    if (!fileTransferRecord(index) || part == FileTransferPart::none)
        return {};
    const Layout l = layout(option, index);
    return part == FileTransferPart::reveal ? l.reveal : l.picture;
}

ChatBubbleDelegate::FileTransferPart ChatBubbleDelegate::fileTransferPartAt(const QStyleOptionViewItem &option,
                                                                            const QModelIndex &index, const QPoint &point) const
{
    if (!fileTransferRecord(index))
        return FileTransferPart::none;
    const Layout l = layout(option, index);
    if (l.reveal.contains(point))
        return FileTransferPart::reveal;
    if (l.picture.contains(point))
        return FileTransferPart::picture;
    return FileTransferPart::none;
}

QColor ChatBubbleDelegate::bubbleColor(const QModelIndex &index)
{
    return index.data(ChatMessagesModel::KindRole).toInt() == ChatMessagesModel::Outgoing ? outgoingColor() : incomingColor();
}
