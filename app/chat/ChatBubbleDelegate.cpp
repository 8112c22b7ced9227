/*
 * Draws the rows of a chat: day separators, info lines, and message bubbles grouped into runs,
 * with text, links or file transfers inside. All geometry comes from layout(), which sizeHint,
 * paint and the hit tests share, so what is measured, drawn and clicked agrees. The text comes
 * from the body cache if there is one, the sender's name and tile from a function key looked up by
 * address. Row sizes, text heights and thumbnails are kept between calls, since views ask for them
 * again and again.
 */
#include "ChatBubbleDelegate.h"

#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "Log.h"
#include "TVXFunctionKeyChatBubbleViewController.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

namespace {

// Used both to measure a text in layout() and to draw it in paint(); different flags would break
// lines differently and the text would no longer fit its bubble.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Painting and linkAt both prepare their document here, so a link is found exactly where it was
// drawn.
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

// Defined here, where the type of the function-key tile is complete, as the unique_ptr that owns
// the tile needs for deleting it.
ChatBubbleDelegate::~ChatBubbleDelegate() = default;

YXIFunctionKeyRef ChatBubbleDelegate::functionKeyFor(const QModelIndex &index) const
{
    const QString jabberID = index.data(ChatMessagesModel::SenderJidRole).toString();
    // An address without an @ gives -1 and one that starts with it gives 0, so both count as
    // having no user part. Such senders all share one empty key, made on first use.
    if (jabberID.indexOf(QLatin1Char('@')) <= 0) {
        // A sender nothing can be worked out for: an empty busy-lamp key holds the place.
        if (!m_emptyFunctionKey) {
            m_emptyFunctionKey = YXIFunctionKey::make();
            m_emptyFunctionKey->setType(YXPFunctionKeyTypeBusyLampField);
        }
        return m_emptyFunctionKey;
    }
    // Without a lookup the result is a null key: senderName then falls back to the model's name
    // and paint leaves the avatar's place empty.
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
    // The first colour is kept for one's own messages and the last serves negative indexes, though
    // the cycle uses it as well. With 9 colours the cycle has 8: index 7 gives entry 8 and index 8
    // wraps to entry 1. The palette must hold at least two colours, or the remainder would divide
    // by zero.
    const int colours = int(palette.size()) - 1;
    if (index < 0)
        return palette.last();
    return palette.at(1 + index % colours);
}

QColor ChatBubbleDelegate::ownHeaderColor()
{
    return tvx_chatMessageColors().first();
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

QColor ChatBubbleDelegate::textColor()
{
    return QColor(tvx_grayColor(0.3).rgb());
}

QColor ChatBubbleDelegate::timeColor()
{
    return QColor(tvx_grayColor(0.3).rgb());
}

RenderedChatBody ChatBubbleDelegate::bodyOf(const QModelIndex &index) const
{
    // A message the server returned says only that it was not sent.
    if (index.data(ChatMessagesModel::KindRole).toInt() == ChatMessagesModel::Error)
        return {QCoreApplication::translate("ChatBubbleDelegate", "The message could not be sent."), {}};
    const QString body = index.data(ChatMessagesModel::BodyRole).toString();
    const qint64 rowid = index.data(ChatMessagesModel::RowIdRole).toLongLong();
    // Without a cache the body is rendered anew at each call, with the same kind of result.
    return m_bodies ? m_bodies->body(rowid, body) : ChatBodyRendering::render(body, false);
}

namespace {

// Thumbnails come only from image files of a sane size.
constexpr qint64 MaxThumbnailFileBytes = 64 << 20;
// The file's size says little about the decoded picture, hence a second limit on pixels: 8192 by
// 8192 is exactly 67108864 and still passes.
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

// An empty result is how the other methods tell an ordinary message from a file transfer.
std::optional<ChatFileTransferRecord> ChatBubbleDelegate::fileTransferRecord(const QModelIndex &index)
{
    const QVariant value = index.data(ChatMessagesModel::FileTransferRole);
    if (!value.canConvert<ChatFileTransferRecord>())
        return std::nullopt;
    return value.value<ChatFileTransferRecord>();
}

QImage ChatBubbleDelegate::thumbnailFor(const QString &path) const
{
    // A null image is cached as well, so a file that gives no picture is not opened again at every
    // paint. As the path is the key, a file changed in place keeps its old thumbnail while the
    // entry lasts.
    if (QImage *cached = m_thumbnails.object(path))
        return *cached;
    QImage thumbnail;
    const QFileInfo info(path);
    if (info.isFile() && info.size() <= MaxThumbnailFileBytes) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The product is taken in 64 bits so that huge dimensions cannot overflow. When scaling, a
        // very flat picture could lose a side: 4000 by 10 fitted into a box of 100 gives 100 by 0,
        // which expandedTo raises to 100 by 1. The box is square, so a picture that is turned
        // after scaling still fits it.
        if (reader.canRead() && size.isValid() && qint64(size.width()) * size.height() <= MaxThumbnailPixels) {
            // Made smaller to fit, never larger: a small picture shows at its own size, sharp.
            if (size.width() > ThumbnailSize || size.height() > ThumbnailSize)
                reader.setScaledSize(size.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
            thumbnail = reader.read();
        }
    }
    // The cache owns the copy and may drop it during the insert, so the local image is returned
    // and not the cached pointer.
    m_thumbnails.insert(path, new QImage(thumbnail));
    return thumbnail;
}

QPixmap ChatBubbleDelegate::iconFor(const QString &path) const
{
    // By the name alone: the file is not read for its icon.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The icon of the exact type is tried first, then that of its general kind. If the theme has
    // neither, or the file no longer exists, the style's plain file icon is used.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() || !QFileInfo::exists(path))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon.pixmap(IconSize, IconSize);
}

bool ChatBubbleDelegate::isLastOfGroup(const QModelIndex &index)
{
    return index.data(ChatMessagesModel::EndsRunRole).toBool();
}

namespace {

// A message's time in the locale's short form, to the minute.
QString timeText(const QModelIndex &index)
{
    // The separator is removed together with the seconds: HH:mm:ss becomes HH:mm, and h:mm:ss AP
    // becomes h:mm AP.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[.:]s+"));
    format.remove(seconds);
    return QLocale().toString(index.data(ChatMessagesModel::TimestampRole).toDateTime().time(), format);
}

QString typingText()
{
    return QCoreApplication::translate("ChatBubbleDelegate", "Typing\u2026");
}

// A message's time beside its text: a little smaller than the text, and no wider than its place.
QFont timeFont(const QFont &font, const QString &text, int width)
{
    QFont small = font;
    // QFontInfo gives the pixel size even for a font set in points, whose own pixelSize() is -1. A
    // 13 pixel font yields 13 * 85 / 100 = 11; the loop then shrinks it until the text fits or 8
    // is reached.
    small.setPixelSize(std::max(8, QFontInfo(font).pixelSize() * 85 / 100));
    while (small.pixelSize() > 8 && QFontMetrics(small).horizontalAdvance(text) > width)
        small.setPixelSize(small.pixelSize() - 1);
    return small;
}

QFont typingFont(const QFont &font)
{
    QFont italic = font;
    italic.setItalic(true);
    return italic;
}

} // namespace

// Works out every rectangle of a row in the view's coordinates. A part the row does not have stays
// a null rectangle; paint tests for that, and the hit tests rely on a null rectangle containing no
// point.
ChatBubbleDelegate::Layout ChatBubbleDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout l;
    const auto kind = ChatMessagesModel::Kind(index.data(ChatMessagesModel::KindRole).toInt());
    const QRect r = option.rect;
    const int w = r.width();
    int y = r.top();
    if (index.data(ChatMessagesModel::StartsDayRole).toBool()) {
        l.separator = QRect(r.left(), y, w, SeparatorHeight);
        y += SeparatorHeight;
    }
    // An info line has no bubble, so sizeHint has to take the row's height from this rectangle
    // instead.
    if (kind == ChatMessagesModel::InfoLine) {
        l.infoLine = QRect(r.left(), y, w, SeparatorHeight);
        return l;
    }
    const QFontMetrics fm(option.font);
    l.first = index.data(ChatMessagesModel::StartsRunRole).toBool();
    l.last = isLastOfGroup(index);
    l.tail = l.first && kind == ChatMessagesModel::Outgoing;
    // A group of one has its time on the band; else each message's stands beside its text.
    const int textWidth = std::max(1, w - (l.first && l.last ? SingleTextInset : InlineTimeTextInset));
    QSize textSize;
    const std::optional<ChatFileTransferRecord> file = fileTransferRecord(index);
    // Stays invalid, and so takes no room, for a transfer that has no local file yet or has
    // failed.
    QSize pictureSize;
    if (file) {
        const QFontMetrics bold(titleFont(option.font));
        if (file->fileURL && !file->errorCode) {
            const QImage thumbnail = thumbnailFor(file->fileURL->toLocalFile());
            pictureSize = thumbnail.isNull() ? QSize(IconSize, IconSize) : thumbnail.size();
        }
        // Title, 3 pixels, the picture with 3 more, then the line with the file name and the
        // reveal button. With a title 16 high, a picture of 48 and a last line of 18 that makes 16
        // + 3 + 51 + 18 = 88. The file rectangles at the end of this method must add up the same
        // way.
        const int height = bold.height() + 3 + (pictureSize.isValid() ? pictureSize.height() + 3 : 0) +
                           qMax(fm.height(), file->fileURL ? RevealSize : 0);
        textSize = QSize(textWidth, height);
    } else if (kind == ChatMessagesModel::Typing) {
        textSize = QSize(textWidth, QFontMetrics(typingFont(option.font)).height());
    } else {
        // Measured as plain text: links change colour and underline, not size.
        const QPair<qint64, int> key(index.data(ChatMessagesModel::RowIdRole).toLongLong(), textWidth);
        // Keyed by row and width alone, so a kept height holds only while the row's text and the
        // font stay the same.
        auto height = m_textHeights.constFind(key);
        if (height == m_textHeights.cend()) {
            // Clearing invalidates the iterator from the search above, which is why it is assigned
            // again from the insert.
            if (m_textHeights.size() >= MaxKeptSizes)
                m_textHeights.clear();
            // The box is over a million pixels tall so that only its width limits the text. An
            // empty body still gets the height of one line.
            const QRect text = fm.boundingRect(QRect(0, 0, textWidth, 1 << 20), TextFlags, bodyOf(index).text);
            height = m_textHeights.insert(key, std::max(fm.height(), text.height()));
        }
        textSize = QSize(textWidth, *height);
    }
    const int bubbleLeft = r.left() + BubbleLeft;
    const int bubbleWidth = std::max(1, w - BubbleLeft - Margin);
    if (l.first) {
        // One's own messages have a tail instead of an avatar, and an error has no sender to show.
        if (!l.tail && kind != ChatMessagesModel::Error)
            l.avatar = QRect(r.left() + Margin, y + HeaderTop, AvatarWidth, AvatarHeight);
        // The band may reach below the point where the body starts; paint draws the body
        // afterwards and covers that part, leaving only the band's upper corners rounded.
        l.header = QRect(bubbleLeft, y + HeaderTop, bubbleWidth, HeaderHeight);
        const QRect band(bubbleLeft + 8, y + HeaderTop, bubbleWidth - 16, HeaderShown);
        if (l.last) {
            l.headerTime = band;
            // The name ends 8 pixels before the time: in a band 200 wide with a time of 40 it gets
            // 152.
            l.name = band.adjusted(0, 0, -(fm.horizontalAdvance(timeText(index)) + 8), 0);
        } else {
            l.name = band;
        }
        const int bodyTop = y + HeaderTop + HeaderShown;
        // The offset of the body is taken off again, so the row ends exactly FirstExtraHeight plus
        // the text's height below y. For later messages the line's pixel is taken off in the same
        // way, with AdditionalExtraHeight.
        l.bubble = QRect(bubbleLeft, bodyTop, bubbleWidth, textSize.height() + FirstExtraHeight - HeaderTop - HeaderShown);
        l.text = QRect(r.left() + TextLeft, bodyTop + 2, textSize.width(), textSize.height());
    } else {
        l.line = QRect(bubbleLeft, y, bubbleWidth, 1);
        l.bubble = QRect(bubbleLeft, y + 1, bubbleWidth, textSize.height() + AdditionalExtraHeight - 1);
        l.text = QRect(r.left() + TextLeft, y + 3, textSize.width(), textSize.height());
    }
    // QRect's right() is the last pixel inside, hence the extra 1. With text from 50 to 149 and a
    // bubble ending before 220 the time starts at 150 and is 220 - 8 - 149 - 1 = 62 wide, which
    // leaves 8 pixels free.
    if (!l.first || !l.last)
        l.time = QRect(l.text.right() + 1, l.text.top(), bubbleLeft + bubbleWidth - 8 - l.text.right() - 1, fm.height());
    if (file) {
        const int titleHeight = QFontMetrics(titleFont(option.font)).height();
        int top = l.text.top() + titleHeight + 3;
        if (pictureSize.isValid()) {
            l.picture = QRect(QPoint(l.text.left(), top), pictureSize);
            top += pictureSize.height() + 3;
        }
        const int lineHeight = qMax(fm.height(), file->fileURL ? int(RevealSize) : 0);
        // The name takes only the width it needs, so the reveal button follows right after it; a
        // long name is limited so that the button and its gap of 4 still fit in the text's width.
        const int nameWidth =
            qMin(l.text.width() - (file->fileURL ? 4 + RevealSize : 0), fm.horizontalAdvance(fileNameOf(*file)));
        l.fileName = QRect(l.text.left(), top, std::max(1, nameWidth), lineHeight);
        if (file->fileURL)
            l.reveal = QRect(l.fileName.right() + 1 + 4, top + (lineHeight - RevealSize) / 2, RevealSize, RevealSize);
    }
    return l;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = index.data(ChatMessagesModel::KindRole).toInt();
    // A row's height follows its width and its place in its group.
    const int flags = (index.data(ChatMessagesModel::StartsRunRole).toBool() ? 1 : 0) | (isLastOfGroup(index) ? 2 : 0) |
                      (index.data(ChatMessagesModel::StartsDayRole).toBool() ? 4 : 0);
    // The three flags fill the values 0 to 7 below the width, so no two combinations share a key:
    // a row 300 wide that is both first and last of its group gives 300 * 8 + 3 = 2403.
    const QPair<qint64, int> key(index.data(ChatMessagesModel::RowIdRole).toLongLong(), option.rect.width() * 8 + flags);
    const bool cacheable = kind != ChatMessagesModel::Typing;
    if (cacheable) {
        const auto found = m_sizes.constFind(key);
        if (found != m_sizes.constEnd())
            return *found;
    }
    // Measured from the top at 0, the last used pixel plus 1 is the row's height, wherever the
    // view has placed the row.
    QStyleOptionViewItem measured(option);
    measured.rect.moveTop(0);
    const Layout l = layout(measured, index);
    const int bottom = !l.infoLine.isNull() ? l.infoLine.bottom() : l.bubble.bottom();
    const QSize size(option.rect.width(), bottom + 1);
    if (cacheable) {
        // Sizes of rows long gone from the list are measured again if they come back.
        if (m_sizes.size() >= MaxKeptSizes)
            m_sizes.clear();
        m_sizes.insert(key, size);
    }
    return size;
}

void ChatBubbleDelegate::paintInfoLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, bool bold)
{
    // The text over a rule 2 points above the row's bottom, inset 8 points at both sides.
    painter->fillRect(QRect(rect.left() + Margin, rect.bottom() - 2, rect.width() - 2 * Margin, 1), tvx_windowBackgroundColor());
    QFont textFont = font;
    textFont.setBold(bold);
    painter->setFont(textFont);
    painter->setPen(tvx_windowTitleColor());
    // Leaves out the bottom three pixels for the rule and the space below it. In a row 24 high the
    // rule lies at 21 and the text gets 0 to 20.
    const QRect textRect(rect.left() + Margin, rect.top(), rect.width() - 2 * Margin, rect.height() - 3);
    painter->drawText(textRect, Qt::AlignCenter, QFontMetrics(textFont).elidedText(text, Qt::ElideRight, textRect.width()));
}

// Draws today's date at the top in the form of a day separator. The save and restore are needed
// because paintInfoLine leaves its font and pen set on the painter.
void ChatBubbleDelegate::paintEmptyConversation(QPainter *painter, const QRect &viewport, const QFont &font)
{
    painter->save();
    paintInfoLine(painter, QRect(viewport.left(), viewport.top(), viewport.width(), SeparatorHeight),
                  QLocale().toString(QDate::currentDate(), QLocale::LongFormat), font, true);
    painter->restore();
}

void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Layout l = layout(option, index);
    const auto kind = ChatMessagesModel::Kind(index.data(ChatMessagesModel::KindRole).toInt());
    painter->save();
    if (!l.separator.isNull())
        paintInfoLine(painter, l.separator,
                      QLocale().toString(index.data(ChatMessagesModel::TimestampRole).toDateTime().date(), QLocale::LongFormat),
                      option.font, true);
    if (!l.infoLine.isNull()) {
        paintInfoLine(painter, l.infoLine, index.data(ChatMessagesModel::BodyRole).toString(), option.font, false);
        // This early way out needs its own restore to match the save above.
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);
    const bool outgoing = kind == ChatMessagesModel::Outgoing;
    const bool error = kind == ChatMessagesModel::Error;
    const QColor header = error      ? QColor(Qt::red)
                          : outgoing ? ownHeaderColor()
                                     : senderColor(index.data(ChatMessagesModel::SenderColorRole).toInt());
    const QColor body = outgoing ? outgoingColor() : incomingColor();
    if (l.first) {
        if (!l.avatar.isNull()) {
            // One tile stamps the key of every row; a sender without a key shows none.
            if (const YXIFunctionKeyRef key = functionKeyFor(index)) {
                // Created at the first key painted and kept, since a widget for each row would be
                // costly. The save and restore around its paint keep the tile's painter settings
                // from the rest of the row.
                if (!m_functionKeyTile) {
                    m_functionKeyTile = std::make_unique<TVXFunctionKeyChatBubbleViewController>();
                    TVX_LOG_DEBUG("Chat message list stamps function keys with one tile.");
                }
                painter->save();
                m_functionKeyTile->paint(*painter, l.avatar, key);
                painter->restore();
            }
        }
        QPainterPath band;
        band.addRoundedRect(l.header, CornerRadius, CornerRadius);
        painter->fillPath(band, header);
        if (l.tail) {
            // A triangle on the band's left edge whose tip sticks out 6 pixels. For a band at left
            // 50 and top 100 the corners are (50, 105), (44, 110) and (50, 115).
            const QPointF tip[] = {QPointF(l.header.left(), l.header.top() + 5),
                                   QPointF(l.header.left() - 6, l.header.top() + 10),
                                   QPointF(l.header.left(), l.header.top() + 15)};
            QPainterPath triangle;
            triangle.addPolygon(QPolygonF({tip[0], tip[1], tip[2], tip[0]}));
            painter->fillPath(triangle, header);
        }
        const QString sender = error      ? QCoreApplication::translate("ChatBubbleDelegate", "Error")
                               : outgoing ? (m_ownName ? m_ownName() : QString())
                                          : senderName(index);
        if (!outgoing && !error) {
            const QString jid = index.data(ChatMessagesModel::SenderJidRole).toString();
            // Remembers the name last logged for an address, so repainting does not fill the log;
            // a changed name is logged again. An address not yet kept reads as an empty name.
            if (m_shownNames.value(jid) != sender) {
                if (m_shownNames.size() >= MaxShownNames)
                    m_shownNames.clear();
                m_shownNames.insert(jid, sender);
                TVX_LOG_DEBUG("Chat message list names {} {}.", jid, sender);
            }
        }
        painter->setPen(Qt::white);
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(sender, Qt::ElideRight, l.name.width()));
        if (!l.headerTime.isNull())
            painter->drawText(l.headerTime, Qt::AlignRight | Qt::AlignVCenter, timeText(index));
    } else {
        painter->fillRect(l.line, header);
    }
    // The body: plain, or with its bottom corners rounded under the group's last message.
    if (l.last) {
        QPainterPath rounded;
        rounded.addRoundedRect(l.bubble, CornerRadius, CornerRadius);
        // The rectangle squares off the upper corners and stops one radius above the bottom, where
        // the rounded ones show. The winding rule joins the two shapes; the default odd-even rule
        // would leave a hole where they overlap.
        rounded.addRect(QRectF(l.bubble.left(), l.bubble.top(), l.bubble.width(), l.bubble.height() - CornerRadius));
        rounded.setFillRule(Qt::WindingFill);
        painter->fillPath(rounded, body);
    } else {
        painter->fillRect(l.bubble, body);
    }
    if (!l.time.isNull()) {
        const QString time = timeText(index);
        painter->setFont(timeFont(option.font, time, l.time.width()));
        painter->setPen(timeColor());
        painter->drawText(l.time, Qt::AlignRight | Qt::AlignTop, time);
        painter->setFont(option.font);
    }
    if (const std::optional<ChatFileTransferRecord> file = fileTransferRecord(index)) {
        painter->setPen(textColor());
        painter->setFont(titleFont(option.font));
        painter->drawText(l.text, Qt::AlignLeft | Qt::AlignTop, file->title() + QLatin1Char(':'));
        painter->setFont(option.font);
        if (!l.picture.isNull()) {
            // layout() gives a picture only when the transfer has a file URL, so the URL can be
            // dereferenced here.
            const QString path = file->fileURL->toLocalFile();
            const QImage thumbnail = thumbnailFor(path);
            if (!thumbnail.isNull())
                painter->drawImage(l.picture, thumbnail);
            else
                painter->drawPixmap(l.picture, iconFor(path));
        }
        // Shortened in the middle, so the start of the name and its extension stay readable.
        painter->drawText(l.fileName, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(fileNameOf(*file), Qt::ElideMiddle, l.fileName.width()));
        if (!l.reveal.isNull()) {
            // The reveal button: an arrow in a circle, half opaque until it is pressed.
            painter->setOpacity(m_pressedReveal.isValid() && m_pressedReveal == index ? RevealPressedOpacity : RevealOpacity);
            painter->setPen(QPen(textColor(), 1.2));
            painter->setBrush(Qt::NoBrush);
            // Drawn one pixel inside the button's rectangle, so the outline's stroke is not cut
            // off at its edge.
            const QRectF rf = QRectF(l.reveal).adjusted(1, 1, -1, -1);
            painter->drawEllipse(rf);
            const QPointF c = rf.center();
            painter->drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3, c.y()));
            painter->drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x(), c.y() - 3));
            painter->drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x(), c.y() + 3));
            painter->setOpacity(1.0);
        }
    } else if (kind == ChatMessagesModel::Typing) {
        painter->setFont(typingFont(option.font));
        painter->setPen(QColor(Qt::gray));
        painter->drawText(l.text, Qt::AlignLeft | Qt::AlignTop, typingText());
    } else if (const RenderedChatBody rendered = bodyOf(index); rendered.links.isEmpty()) {
        // Text without links skips the costlier document and is drawn with the flags and width
        // that layout() measured it with.
        painter->setPen(textColor());
        painter->drawText(l.text, TextFlags, rendered.text);
    } else {
        QTextDocument document;
        // The width is one pixel more than the text's rectangle, and linkAt must use the same one
        // or its line breaks would differ from those drawn.
        setUpDocument(document, rendered.toHtml(), option.font, l.text.width() + 1);
        // The document draws from its own origin, so the painter is moved to the text; the restore
        // at the end undoes this.
        painter->translate(l.text.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, textColor());
        document.documentLayout()->draw(painter, context);
    }
    painter->restore();
}

// Builds the same document as paint and asks it for the link under the point, moved into the
// document's coordinates. The result is empty outside the text, on text that is no link and for
// file transfers.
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

// Only sent and received text messages have such a rectangle; errors, typing rows, info lines and
// file transfers give a null one.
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
    // The rectangle can still be null for a transfer, for instance the picture of one that failed.
    const Layout l = layout(option, index);
    return part == FileTransferPart::reveal ? l.reveal : l.picture;
}

ChatBubbleDelegate::FileTransferPart ChatBubbleDelegate::fileTransferPartAt(const QStyleOptionViewItem &option,
                                                                            const QModelIndex &index, const QPoint &point) const
{
    if (!fileTransferRecord(index))
        return FileTransferPart::none;
    const Layout l = layout(option, index);
    // A part missing from the layout has a null rectangle, which contains no point, so no separate
    // check is needed.
    if (l.reveal.contains(point))
        return FileTransferPart::reveal;
    if (l.picture.contains(point))
        return FileTransferPart::picture;
    return FileTransferPart::none;
}

QColor ChatBubbleDelegate::bubbleColor(const QModelIndex &index)
{
    // Must follow the same choice as the body colour in paint, where errors and typing rows also
    // take the incoming colour.
    return index.data(ChatMessagesModel::KindRole).toInt() == ChatMessagesModel::Outgoing ? outgoingColor() : incomingColor();
}
