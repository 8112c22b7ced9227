#pragma once

#include "ServiceProtocols.h"

#include <QCache>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// A message body as the chat views show it: the text (emoticons replaced when the user wants it) and its links,
// web and mail addresses and phone numbers ("tel:" links), as ranges of the text.
struct RenderedChatBody {
    struct Link {
        int start = 0;
        int length = 0;
        QUrl url;
        bool operator==(const Link &other) const = default;
    };
    QString text;
    QList<Link> links;

    // Rich text for a QTextDocument: the text escaped, links as anchors.
    QString toHtml(const QString &linkColor = QStringLiteral("#0a64c8")) const;
};

namespace ChatBodyRendering {

// Bodies longer than this are cut before rendering.
inline constexpr int MaxRenderedCharacters = 16 * 1024;

// Finds links and numbers in body and, when replaceEmoticons is set, replaces emoticon text outside links.
RenderedChatBody render(const QString &body, bool replaceEmoticons);
// "tel:" and the number with what a URL host may not hold percent-encoded.
QUrl telURLForPhoneNumber(const QString &number);
// The emoticon table (emoticon text to its replacement) of the resource EmoticonsResource, a property-list
// dictionary, in replacement order; empty while it cannot be read.
inline constexpr const char *EmoticonsResource = ":/tolvanex/chat/emoticons.plist";
QList<QPair<QString, QString>> emoticons();
// The table of the property list at path; empty when it cannot be read.
QList<QPair<QString, QString>> readEmoticons(const QString &path);

} // namespace ChatBodyRendering

// The rendered bodies of archived messages by row id, the most recently used MaxBodies of them (a few screens of
// every open list); forgets them all when the ReplaceEmoticons setting changes, and when the lists close, and the
// rows a list lets go of as it moves through a long conversation.
// Main thread.
class ChatMessageBodyCache : public QObject, public ChatMessageBodyCacheProtocol {
    Q_OBJECT
public:
    explicit ChatMessageBodyCache(QObject *parent = nullptr);
    static constexpr int MaxBodies = 4096;

    // The body of row rowid, rendered once.
    RenderedChatBody body(qint64 rowid, const QString &text);
    void clear() { m_cache.clear(); }
    // A list let go of that row.
    void remove(qint64 rowid) { m_cache.remove(rowid); }
    int size() const { return m_cache.size(); }

private:
    QCache<qint64, RenderedChatBody> m_cache;
    bool m_replaceEmoticons = false;
};
