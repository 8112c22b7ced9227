/*
 * Turns a message's raw text into display text with link ranges, and keeps the results by row id.
 * Rendering finds the links first, in separate passes for web addresses, mail addresses and phone
 * numbers, and then replaces emoticons, moving the ranges along with the text. toHtml later walks
 * those ranges to build the markup. The cache looks a body up by row id alone, so a row's text is
 * expected to stay the same while its entry is kept.
 */
#include "ChatMessageBodyCache.h"

#include "ChatConstants.h"
#include "Log.h"
#include "PropertyList.h"
#include "Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>
#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires: the emoticon table is compiled into this static library.
static void initChatResources()
{
    // Resources in a static library may be left out by the linker unless something refers to them;
    // this call registers them, and must run before the table's path is opened.
    Q_INIT_RESOURCE(chat_resources);
}

namespace {

// Web addresses: a scheme or "www.", then what a URL holds, without closing punctuation at the end.
const QRegularExpression &linkPattern()
{
    // Blanks, angle brackets and double quotes end an address, and the upper bound keeps one match
    // from running through a huge text.
    static const QRegularExpression pattern(QStringLiteral(R"((?:(?:https?|ftp)://|www\.|mailto:)[^\s<>"]{1,2048})"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Mail addresses without "mailto:": a local part, "@", and a domain with a top-level part of letters.
const QRegularExpression &mailPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"((?<![\w.%+\-])[A-Za-z0-9._%+\-]{1,64}@[A-Za-z0-9\-]{1,63}(?:\.[A-Za-z0-9\-]{1,63}){0,8}\.[A-Za-z]{2,24}(?![\w\-]))"));
    return pattern;
}

// Phone numbers: an optional "+", then digits with blanks, dashes, slashes, dots or brackets between, 6 to 20
// digits in all.
const QRegularExpression &numberPattern()
{
    // The bounds here count characters, not digits: "12 - 34" matches with four digits, so render
    // counts the digits afterwards.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w+])\+?\(?\d[\d ()/.\-]{4,30}\d(?!\w))"));
    return pattern;
}

int digitCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text)
        count += c.isDigit() ? 1 : 0;
    return count;
}

QString trimLinkEnd(QString link)
{
    while (!link.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(link.back()))
        link.chop(1);
    return link;
}

} // namespace

namespace ChatBodyRendering {

QList<QPair<QString, QString>> readEmoticons(const QString &path)
{
    // A resource of the program (not a file the reader may open).
    QFile file(path);
    // Reading one byte past the limit lets a file that is too large be told from one that just
    // fits.
    const PropertyList::Limits limits;
    const PropertyList::ReadResult read = file.open(QIODevice::ReadOnly)
                                              ? PropertyList::read(file.read(limits.maxBytes + 1), limits)
                                              : PropertyList::ReadResult{std::nullopt, file.errorString()};
    if (!read.value || read.value->userType() != QMetaType::QVariantMap) {
        TVX_LOG_ERROR("Cannot read the emoticon table {}: {}", path,
                      read.error.isEmpty() ? QStringLiteral("no dictionary") : read.error);
        return {};
    }
    QList<QPair<QString, QString>> table;
    const QVariantMap map = read.value->toMap();
    // The map runs in ascending key order, which is also the order in which render applies the
    // entries.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString replacement = it.value().toString();
        // A replacement holding its own key would be replaced again and again.
        if (!it.key().isEmpty() && it.value().userType() == QMetaType::QString && !replacement.contains(it.key()))
            table.append({it.key(), replacement});
    }
    return table;
}

QList<QPair<QString, QString>> emoticons()
{
    // Read once; a table that could not be read is tried again at the next use.
    static std::mutex lock;
    static std::optional<QList<QPair<QString, QString>>> table;
    // Held during the read too, so a second caller waits for the table instead of reading it
    // again.
    const std::lock_guard<std::mutex> guard(lock);
    if (!table) {
        initChatResources();
        if (QList<QPair<QString, QString>> read = readEmoticons(QString::fromLatin1(EmoticonsResource)); !read.isEmpty())
            table = std::move(read);
        else
            return {};
    }
    return *table;
}

// For example, "+1 555/0100" becomes "tel:+1%20555%2F0100".
QUrl telURLForPhoneNumber(const QString &number)
{
    // The number as written: what a URL host may hold (letters, digits and "!$&'()*+,-.:;=[]_~") stays, the rest
    // (blanks, slashes) is percent-encoded, so the dial window reads the same number as the text shows.
    return QUrl(QStringLiteral("tel:") + QString::fromLatin1(QUrl::toPercentEncoding(number, "!$&'()*+,:;=[]")),
                QUrl::StrictMode);
}

RenderedChatBody render(const QString &body, bool replaceEmoticons)
{
    RenderedChatBody out;
    // Cut before any search, so that each link position refers to the text that is kept.
    out.text = body.left(MaxRenderedCharacters);
    // Ranges are half open: a link at 5 with length 10 covers 5 to 14, so a match starting at 15
    // does not overlap it.
    auto overlaps = [&](int start, int length) {
        for (const auto &link : out.links)
            if (start < link.start + link.length && link.start < start + length)
                return true;
        return false;
    };
    for (auto it = linkPattern().globalMatch(out.text); it.hasNext();) {
        const auto match = it.next();
        const QString link = trimLinkEnd(match.captured());
        QUrl url = QUrl::fromUserInput(link);
        if (link.isEmpty() || !url.isValid())
            continue;
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp") &&
            scheme != QLatin1String("mailto"))
            continue;
        out.links.append({int(match.capturedStart()), int(link.size()), url});
    }
    for (auto it = mailPattern().globalMatch(out.text); it.hasNext();) {
        const auto match = it.next();
        if (overlaps(int(match.capturedStart()), int(match.capturedLength())))
            continue;
        out.links.append({int(match.capturedStart()), int(match.capturedLength()),
                          QUrl(QStringLiteral("mailto:") + match.captured(), QUrl::StrictMode)});
    }
    for (auto it = numberPattern().globalMatch(out.text); it.hasNext();) {
        const auto match = it.next();
        const QString number = match.captured().trimmed();
        const int digits = digitCount(number);
        // Numbers come last, so digits inside a web or mail address stay part of that link.
        if (digits < 6 || digits > 20 || overlaps(int(match.capturedStart()), int(match.capturedLength())))
            continue;
        out.links.append({int(match.capturedStart()), int(number.size()), telURLForPhoneNumber(number)});
    }
    // The passes append by kind, while toHtml needs the links in the order of the text.
    std::sort(out.links.begin(), out.links.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    if (!replaceEmoticons)
        return out;
    const QList<QPair<QString, QString>> table = emoticons();
    // Each key gets its own pass over the whole text, so a later key also sees what earlier ones
    // put in.
    for (const auto &[key, replacement] : table) {
        int from = 0;
        while ((from = out.text.indexOf(key, from)) >= 0) {
            bool inLink = false;
            for (const auto &link : out.links)
                inLink = inLink || (from >= link.start && from < link.start + link.length);
            // A key that starts inside a link is left alone, since replacing it would change the
            // address shown; the search goes on one character further.
            if (inLink) {
                ++from;
                continue;
            }
            out.text.replace(from, key.size(), replacement);
            // Links behind the replaced key move by the difference in length: a key of 3
            // characters replaced by 2 gives -1, and a link at 10 moves to 9.
            const int delta = int(replacement.size()) - int(key.size());
            for (auto &link : out.links)
                if (link.start > from)
                    link.start += delta;
            // Continues after the inserted text, so this key's pass does not search its own
            // replacement.
            from += int(replacement.size());
        }
    }
    return out;
}

} // namespace ChatBodyRendering

QString RenderedChatBody::toHtml(const QString &linkColor) const
{
    QString html;
    int at = 0;
    // Escaping comes before the line breaks are turned into tags; the other way round the tags
    // themselves would be escaped and shown as text.
    auto plain = [&](int from, int to) {
        html += text.mid(from, to - from).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    };
    for (const Link &link : links) {
        // A link that overlaps the previous one or runs past the text is skipped without moving
        // "at", so its characters still come out as plain text.
        if (link.start < at || link.start + link.length > text.size())
            continue;
        plain(at, link.start);
        // Both values go into one arg call, which fills the places in a single step; with chained
        // calls a "%20" in the URL could be taken for a place marker.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2\">")
                    .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(), linkColor);
        plain(link.start, link.start + link.length);
        html += QLatin1String("</a>");
        at = link.start + link.length;
    }
    plain(at, text.size());
    return html;
}

ChatMessageBodyCache::ChatMessageBodyCache(QObject *parent) : QObject(parent), m_cache(MaxBodies)
{
    Settings *settings = Settings::standard();
    m_replaceEmoticons = settings->boolForKey(QString::fromLatin1(ChatConstants::ReplaceEmoticonsKey));
    connect(settings, &Settings::valueChanged, this, [this, settings](const QString &key) {
        if (key != QLatin1String(ChatConstants::ReplaceEmoticonsKey))
            return;
        m_replaceEmoticons = settings->boolForKey(key);
        // Kept bodies have the old setting worked into their text and link positions, so they must
        // be rendered anew.
        m_cache.clear();
    });
}

RenderedChatBody ChatMessageBodyCache::body(qint64 rowid, const QString &text)
{
    // Handed out as a copy, because the cache owns the object and may delete it at a later insert.
    if (const RenderedChatBody *cached = m_cache.object(rowid))
        return *cached;
    RenderedChatBody rendered = ChatBodyRendering::render(text, m_replaceEmoticons);
    // Each body costs 1, so MaxBodies is a number of bodies. The cache takes ownership and may
    // drop the object at once, which is why the local value is returned.
    m_cache.insert(rowid, new RenderedChatBody(rendered), 1);
    return rendered;
}
