#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

class QMediaPlayer;
class QObject;

// Local copies of what was fetched from the server once: avatar images by image hash, voicemail messages
// and call recordings by list-entry id, fax documents by fax-list entry id. Downloads are made elsewhere, into the
// cache's download folder; the cache only stores and finds files. Callable from any thread.
class CacheManagerProtocol {
public:
    virtual ~CacheManagerProtocol() = default;

    // A null image when nothing is stored under hash.
    virtual QImage imageForHash(const QString &hash) const = 0;
    // Stores data under hash in the background.
    virtual void setImageData(const QByteArray &data, const QString &hash) = 0;

    // A player reading the stored file by reference (owned by parent), or null when nothing is stored.
    virtual QMediaPlayer *voicemailForID(const QString &id, QObject *parent = nullptr) const = 0;
    virtual QUrl voicemailFileURLForID(const QString &id) const = 0;
    // Moves the downloaded file into the cache; an entry stored earlier stays as it is.
    virtual void setVoicemailFile(const QUrl &file, const QString &id) = 0;

    virtual QMediaPlayer *monitorForID(const QString &id, QObject *parent = nullptr) const = 0;
    virtual QUrl monitorFileURLForID(const QString &id) const = 0;
    virtual void setMonitorFile(const QUrl &file, const QString &id) = 0;

    virtual QUrl faxFileURLForID(const QString &id) const = 0;
    // Moves the downloaded fax into the cache as id.pdf and makes it read-only (for the user alone).
    virtual void setFaxFile(const QUrl &file, const QString &id) = 0;

    // Where downloads land before they move into the cache: a folder of the cache that only the user may enter, made
    // when missing; empty when there is none to use.
    virtual QString downloadFolder() const = 0;

    // Deletes the cache folders and the download folder; false when something of them stayed.
    virtual bool emptyCache() = 0;
};
