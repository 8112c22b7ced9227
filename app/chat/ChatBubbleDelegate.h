#pragma once

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "ChatMessageBodyCache.h"
#include "TVXChatFileTransferMessages.h"
#include "YXIFunctionKey.h"

#include <functional>
#include <memory>

class TVXFunctionKeyChatBubbleViewController;

// Paints every row of a chat message list as a column of speech bubbles: the messages of one sender in a row make a
// group, whose first message carries a header band in the sender's colour with their name (and the time when the
// group has one message), the sender's function key left of it (the user's own group has a small tail instead), and
// whose further messages follow as body segments under a thin line in that colour, each with its time; the group's
// last message rounds the bottom corners. A day starts with its date over a thin rule; info lines are such a line
// of text; a partner typing shows "Typing…". Heights are measured once per row and width: a first message's text
// plus 31 points, a further one's plus 5, as wide as the row less 93 points for a group of one and less 137 where an
// inline time stands beside the text.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ChatBubbleDelegate(ChatMessageBodyCache *bodies, QObject *parent = nullptr);
    ~ChatBubbleDelegate() override;

    // The function key of a sender's chat JID (none when there is none, an empty placeholder key when no JID can be
    // worked out); the first row of a partner's run shows it left of the bubble, stamped by one chat-bubble tile.
    using FunctionKeyLookup = std::function<YXIFunctionKeyRef(const QString &jabberID)>;
    void setFunctionKeyLookup(FunctionKeyLookup lookup) { m_functionKeyFor = std::move(lookup); }
    YXIFunctionKeyRef functionKeyFor(const QModelIndex &index) const;
    TVXFunctionKeyChatBubbleViewController *functionKeyTile() const { return m_functionKeyTile.get(); }
    // The name a partner's row shows: their function key's, as their chat's tab does; else the row's sender name.
    QString senderName(const QModelIndex &index) const;

    // Measures of the rows, in points from the row's left and top.
    static constexpr int SeparatorHeight = 26; // a day's date, an info line, the empty conversation's date
    static constexpr int AvatarWidth = 57;     // the chat-bubble key tile, 8 from the left and 6 from the top
    static constexpr int AvatarHeight = 36;
    static constexpr int Margin = 8;
    static constexpr int BubbleLeft = 68; // bubbles run from here to the width less Margin
    static constexpr int HeaderTop = 6;
    static constexpr int HeaderHeight = 30;
    static constexpr int HeaderShown = 21; // the band above the body, which covers its lower 9 points
    static constexpr int CornerRadius = 4;
    static constexpr int FirstExtraHeight = 31;     // a first message's row: text + 31
    static constexpr int AdditionalExtraHeight = 5; // a further message's row: text + 5
    static constexpr int SingleTextInset = 93;      // a group of one: text as wide as the row less 93
    static constexpr int InlineTimeTextInset = 137; // else less 137, for the time beside it
    static constexpr int TextLeft = BubbleLeft + 8;

    // The user's own name, shown on the own groups' header bands (none: empty).
    void setOwnName(std::function<QString()> ownName) { m_ownName = std::move(ownName); }

    // The header of a room occupant's group by their place among the room's other senders (the theme's chat palette
    // after its first entry, in turn); a sender not among them takes the palette's last colour; a partner's header in
    // a one-to-one chat is the first occupant colour; the user's own is the palette's first (grey).
    static QColor senderColor(int index);
    static QColor ownHeaderColor();
    // The bodies of the partner's and of the user's messages, light on the theme's dark content area; the text on them.
    static QColor incomingColor();
    static QColor outgoingColor();
    static QColor textColor();
    // The time beside a message's text.
    static QColor timeColor();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the row's text is drawn, and its bubble's colour (for the editor laid over it); a null rect for rows
    // without selectable text (typing, info lines).
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static QColor bubbleColor(const QModelIndex &index);
    // The link under point in the row (empty when none).
    QString linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const;
    void clearSizes()
    {
        m_sizes.clear();
        m_textHeights.clear();
    }
    // The list closed: the sizes and thumbnails kept go.
    void releaseCaches()
    {
        m_sizes = {};
        m_textHeights = {};
        m_thumbnails.clear();
    }

    // File-transfer records: a title line, the file's picture (a thumbnail of at most ThumbnailSize, else its
    // icon; none after an error or without a file), then its name with a reveal button.
    static constexpr int ThumbnailSize = 128;
    static constexpr int IconSize = 48;
    static constexpr int RevealSize = 16;
    enum class FileTransferPart { none, picture, reveal };
    FileTransferPart fileTransferPartAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const;
    // Where that part of a file-transfer row is drawn (null when the row has none).
    QRect fileTransferPartRect(const QStyleOptionViewItem &option, const QModelIndex &index, FileTransferPart part) const;
    static std::optional<ChatFileTransferRecord> fileTransferRecord(const QModelIndex &index);
    // The row whose reveal button is held down (drawn at RevealPressedOpacity, else RevealOpacity); none: invalid.
    void setPressedReveal(const QPersistentModelIndex &index) { m_pressedReveal = index; }
    QPersistentModelIndex pressedReveal() const { return m_pressedReveal; }
    static constexpr qreal RevealOpacity = 0.5;
    static constexpr qreal RevealPressedOpacity = 0.85;
    // The empty conversation's one row: today's date as an info line.
    static void paintEmptyConversation(QPainter *painter, const QRect &viewport, const QFont &font);
    // The picture of a local file: its thumbnail (at most ThumbnailSize on its longer side, never enlarged) when it
    // is an image that can be read, else none.
    QImage thumbnailFor(const QString &path) const;
    QPixmap iconFor(const QString &path) const;
    RenderedChatBody renderedBody(const QModelIndex &index) const { return bodyOf(index); }

private:
    struct Layout {
        QRect separator; // the day's date above the row's message
        QRect infoLine;  // an info line's row
        QRect avatar;
        QRect header; // the header band of a group's first message
        QRect name;
        QRect headerTime; // the time on the band (a group of one)
        QRect line;       // the line in the header's colour above a further message
        QRect bubble;     // the body
        QRect time;       // the time beside the text
        QRect text;
        QRect picture; // file-transfer rows
        QRect fileName;
        QRect reveal;
        bool first = false;
        bool last = false;
        bool tail = false;
    };
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    RenderedChatBody bodyOf(const QModelIndex &index) const;

    // Whether the row is the last of its group: the next row does not continue it.
    static bool isLastOfGroup(const QModelIndex &index);
    // A day's date or an info line: the text over a thin rule.
    static void paintInfoLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, bool bold);

    ChatMessageBodyCache *m_bodies;
    FunctionKeyLookup m_functionKeyFor;
    std::function<QString()> m_ownName;
    mutable YXIFunctionKeyRef m_emptyFunctionKey;
    mutable std::unique_ptr<TVXFunctionKeyChatBubbleViewController> m_functionKeyTile; // made on first need
    static constexpr int MaxKeptSizes = 8192;
    mutable QHash<QPair<qint64, int>, QSize> m_sizes;
    // A message's text height by row and text width: measured for the row's size, used again by each paint.
    mutable QHash<QPair<qint64, int>, int> m_textHeights;
    mutable QCache<QString, QImage> m_thumbnails{64};
    QPersistentModelIndex m_pressedReveal;
    static constexpr int MaxShownNames = 1024;
    mutable QHash<QString, QString> m_shownNames; // by sender JID, to log a name once
};
