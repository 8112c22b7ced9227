#pragma once

#include <QObject>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

// The software-update checker: reads an update feed (an RSS channel whose items carry a version and the page
// of a release) over HTTPS and reports the newest item above the running version. It never downloads or runs
// what it finds: the offer leads to the release's web page.
//
// Lives on the main thread.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    // The maker's update server.
    static constexpr const char *UpdateServer = "https://update.tolvanex.com";

    struct Item {
        QString title;
        QString version;
        QUrl page;
    };

    explicit SoftwareUpdater(QObject *parent = nullptr);

    QUrl feedURL() const { return m_feedURL; }
    void setFeedURL(const QUrl &url) { m_feedURL = url; }

    // The feed of a server version: "6.6.0.0" gives <UpdateServer>/macclient/appcast66.xml; none without a dot.
    static std::optional<QUrl> feedURLForServerVersion(const QString &version);
    // Dotted versions compared number by number (missing parts count as 0): <0, 0 or >0.
    static int compareVersions(const QString &a, const QString &b);
    // The feed's items; none when the text is not such a feed.
    static std::optional<QList<Item>> parseFeed(const QByteArray &xml);

    // Fetches the feed and answers with one of the signals below.
    void checkForUpdates(const QString &currentVersion);

signals:
    void updateFound(const SoftwareUpdater::Item &item);
    void noUpdateFound();
    void checkFailed(const QString &reason);

private:
    QNetworkAccessManager *m_network = nullptr;
    QUrl m_feedURL;
};

Q_DECLARE_METATYPE(SoftwareUpdater::Item)
