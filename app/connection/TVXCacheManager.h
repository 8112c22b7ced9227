#pragma once

#include "CacheManagerProtocol.h"

#include <QMutex>
#include <QThreadPool>

// The cache on disk, below cacheDirectory():
//   avatarImages/<image hash>   voicemail/<entry id>   monitor/<entry id>   fax/<entry id>.pdf (read-only)
//   downloads/ (only the user may enter it): downloads on their way into the cache
// Hashes and ids come from the server: one that is not a plain file name (empty, ".", "..", a separator,
// a NUL) is refused, so nothing reads or writes outside the cache.
//
// Thread-safe. Avatar images are written by a worker of the manager's own; the manager's destruction waits for
// the writes it started.
class TVXCacheManager : public CacheManagerProtocol {
public:
    static constexpr const char *AvatarImagesFolder = "avatarImages";
    static constexpr const char *VoicemailFolder = "voicemail";
    static constexpr const char *MonitorFolder = "monitor";
    static constexpr const char *FaxFolder = "fax";
    static constexpr const char *DownloadsFolder = "downloads";

    // The shared instance, rooted at the application's cache folder.
    static TVXCacheManager *defaultCacheManager();

    // A manager rooted at cacheDirectory, or at the application's cache folder when it is empty.
    explicit TVXCacheManager(const QString &cacheDirectory = {});
    ~TVXCacheManager() override;

    QString cacheDirectory() const;
    void setCacheDirectory(const QString &cacheDirectory);

    QImage imageForHash(const QString &hash) const override;
    void setImageData(const QByteArray &data, const QString &hash) override;
    QMediaPlayer *voicemailForID(const QString &id, QObject *parent = nullptr) const override;
    QUrl voicemailFileURLForID(const QString &id) const override;
    void setVoicemailFile(const QUrl &file, const QString &id) override;
    QMediaPlayer *monitorForID(const QString &id, QObject *parent = nullptr) const override;
    QUrl monitorFileURLForID(const QString &id) const override;
    void setMonitorFile(const QUrl &file, const QString &id) override;
    QUrl faxFileURLForID(const QString &id) const override;
    void setFaxFile(const QUrl &file, const QString &id) override;
    QString downloadFolder() const override;
    bool emptyCache() override;

    void createCacheDirectoryIfNeeded(const QString &folder) const;

    // The file of name in folder, or empty when name is not a safe file name.
    QString pathForFile(const QString &name, const QString &folder) const;
    QString pathForImageHash(const QString &hash) const;
    QString pathForVoicemailID(const QString &id) const;
    QString pathForMonitorID(const QString &id) const;
    QString pathForFaxListEntryID(const QString &id) const;

    // True when name can be used as a file name in a cache folder.
    static bool isSafeFileName(const QString &name);

private:
    QUrl existingFile(const QString &path) const;
    QMediaPlayer *playerFor(const QString &path, QObject *parent) const;
    bool moveIntoCache(const QUrl &file, const QString &path, const QString &folder);

    mutable QMutex m_mutex;
    QString m_cacheDirectory;
    // Last, so that it is destroyed (and waits for its writes) before the rest of the manager.
    QThreadPool m_writes;
};
