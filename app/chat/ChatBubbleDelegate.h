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

// Paints every row of a chat message list: a day separator above the first row of a day, the message in a bubble
// (the partner's on the left beside their function key, the user's on the right), room occupants' names in their
// colour, info lines centred, and the partner's typing as a small bubble. Heights are measured once per row and
// width.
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

    static constexpr int SeparatorHeight = 28;
    static constexpr int AvatarWidth = 57; // the chat-bubble key tile
    static constexpr int AvatarHeight = 36;
    static constexpr int Margin = 8;
    static constexpr int Padding = 7;
    static constexpr int RunGap = 6;

    // The eight occupant colours of rooms: the theme's chat palette after its first (grey) entry.
    static QColor senderColor(int index);
    // The bubbles of the partner's and of the user's messages, light on the theme's dark content area.
    static QColor incomingColor();
    static QColor outgoingColor();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the row's text is drawn, and its bubble's colour (for the editor laid over it); a null rect for rows
    // without selectable text (typing, info lines).
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static QColor bubbleColor(const QModelIndex &index);
    // The link under point in the row (empty when none).
    QString linkAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &point) const;
    void clearSizes() { m_sizes.clear(); }
    // The list closed: the sizes and thumbnails kept go.
    void releaseCaches()
    {
        m_sizes = {};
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
    // The picture of a local file: its thumbnail when it is an image that can be read, else none.
    QImage thumbnailFor(const QString &path) const;
    QPixmap iconFor(const QString &path) const;
    RenderedChatBody renderedBody(const QModelIndex &index) const { return bodyOf(index); }

private:
    struct Layout {
        QRect separator;
        QRect avatar;
        QRect name;
        QRect bubble;
        QRect text;
        QRect picture; // file-transfer rows
        QRect fileName;
        QRect reveal;
    };
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    RenderedChatBody bodyOf(const QModelIndex &index) const;

    ChatMessageBodyCache *m_bodies;
    FunctionKeyLookup m_functionKeyFor;
    mutable YXIFunctionKeyRef m_emptyFunctionKey;
    mutable std::unique_ptr<TVXFunctionKeyChatBubbleViewController> m_functionKeyTile; // made on first need
    static constexpr int MaxKeptSizes = 8192;
    mutable QHash<QPair<qint64, int>, QSize> m_sizes;
    mutable QCache<QString, QImage> m_thumbnails{64};
    static constexpr int MaxShownNames = 1024;
    mutable QHash<QString, QString> m_shownNames; // by sender JID, to log a name once
};
