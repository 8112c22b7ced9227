/*
 * Turns a feed address into one of three signals. checkForUpdates() fetches the feed
 * asynchronously, parseFeed() makes items of it, and compareVersions() first picks the highest
 * item and then measures it against the running version. The static helpers keep no state, so they
 * can be used without a check. Feed text is treated as outside input: its size is capped, and a
 * link is kept only if safePage() accepts it.
 */
#include "SoftwareUpdater.h"

#include "Log.h"
#include "LogSite.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QXmlStreamReader>

namespace {

// Feeds are small; a larger answer is not a feed.
constexpr qint64 MaximumFeedSize = 4 * 1024 * 1024;

// A release page the user may open: an https: address with a host.
QUrl safePage(const QString &text)
{
    // A refused address comes back as an empty QUrl, which is not valid; parseFeed() tests for
    // that and leaves the item's page alone.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

SoftwareUpdater::SoftwareUpdater(QObject *parent)
    : QObject(parent), m_feedURL(QString::fromLatin1(UpdateServer) + QStringLiteral("/macclient/appcast.xml"))
{
    // Lets Item travel as a signal argument through queued connections, which copy it by its
    // registered type.
    qRegisterMetaType<SoftwareUpdater::Item>();
}

std::optional<QUrl> SoftwareUpdater::feedURLForServerVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    // The version comes from the server: its parts stay inside the file name.
    const auto part = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // Encoding turns a slash into %2F, so a part cannot add a path segment. Both parts go into one
    // arg() call because chained calls would take the %2 of such an encoded part for a place
    // marker.
    return QUrl(QString::fromLatin1(UpdateServer) +
                    QStringLiteral("/macclient/appcast%1%2.xml").arg(part(parts[0]), part(parts[1])),
                QUrl::StrictMode);
}

int SoftwareUpdater::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    // Runs to the longer length, so 6.6 equals 6.6.0, and compares as numbers, so 6.10 is above
    // 6.9. A part that is not a plain number counts as 0: 6.6b1 compares like 6.0.
    for (int i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<QList<SoftwareUpdater::Item>> SoftwareUpdater::parseFeed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QList<Item> items;
    bool channel = false;
    // Holds a value only between an item's start and end tags, so the channel's own title and link
    // are passed over.
    std::optional<Item> item;
    while (!reader.atEnd()) {
        reader.readNext();
        // The name comes without its namespace prefix, so prefixed and plain feed elements match
        // alike.
        const QStringRef name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("channel")) {
                channel = true;
            } else if (name == QLatin1String("item")) {
                item = Item{};
            } else if (item && name == QLatin1String("enclosure")) {
                // The version rides on the enclosure; its file is never fetched.
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    if (attribute.name() == QLatin1String("shortVersionString") ||
                        (attribute.name() == QLatin1String("version") && item->version.isEmpty()))
                        item->version = attribute.value().toString();
            } else if (item && name == QLatin1String("title")) {
                // readElementText() raises a reader error on a child element, so markup inside a
                // title makes the whole feed unreadable.
                item->title = reader.readElementText().trimmed();
            } else if (item && (name == QLatin1String("link") || name == QLatin1String("releaseNotesLink"))) {
                const QUrl page = safePage(reader.readElementText());
                if (page.isValid() && (item->page.isEmpty() || name == QLatin1String("link")))
                    item->page = page;
            } else if (item && (name == QLatin1String("shortVersionString") || name == QLatin1String("version"))) {
                const QString version = reader.readElementText().trimmed();
                if (name == QLatin1String("shortVersionString") || item->version.isEmpty())
                    item->version = version;
            }
        } else if (reader.isEndElement() && name == QLatin1String("item") && item) {
            // An item without a version cannot be compared and is dropped; one without a usable
            // page is kept, with an empty page.
            if (!item->version.isEmpty())
                items.append(*item);
            item.reset();
        }
    }
    // Broken XML discards the items already read. A channel without items is still a feed and
    // gives an empty list, which ends in noUpdateFound().
    if (reader.hasError() || !channel)
        return std::nullopt;
    return items;
}

void SoftwareUpdater::checkForUpdates(const QString &currentVersion)
{
    // Checked here because setFeedURL() takes any address. This failure is emitted before the
    // method returns, the later answers from the event loop.
    if (m_feedURL.scheme() != QLatin1String("https")) {
        TVX_LOG_ERROR("Refusing the update feed {}: not HTTPS.", m_feedURL.toString());
        emit checkFailed(tr("The update feed is not an HTTPS address."));
        return;
    }
    QNetworkRequest request(m_feedURL);
    // Redirects are followed, but not from HTTPS down to HTTP, so the scheme check above also
    // holds for the final address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Made for the first check: a network access manager loads the network plug-ins as it is made.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting finishes the reply with an error, so an oversized feed ends in checkFailed()
        // below.
        if (received > MaximumFeedSize)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, currentVersion, site = TVX_LOG_SITE] {
        // Deleted later, since this runs inside the reply's own signal.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            site.logWarning("Update check failed: {}", reply->errorString());
            emit checkFailed(reply->errorString());
            return;
        }
        const auto items = parseFeed(reply->read(MaximumFeedSize));
        if (!items) {
            site.logWarning("Update check failed: {} is not an update feed.", m_feedURL.toString());
            emit checkFailed(tr("The update feed cannot be read."));
            return;
        }
        // Points into the local list, so a directly connected receiver must copy the item to keep
        // it. On equal versions the earlier item stays.
        const Item *newest = nullptr;
        for (const Item &item : *items)
            if (!newest || compareVersions(item.version, newest->version) > 0)
                newest = &item;
        if (newest && compareVersions(newest->version, currentVersion) > 0) {
            site.logInfo("Update available: {}", newest->version);
            emit updateFound(*newest);
        } else {
            emit noUpdateFound();
        }
    });
}
