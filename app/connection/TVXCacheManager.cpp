/*
 * Keeps avatar images, voicemails, monitor recordings, faxes and downloads in separate folders
 * under one cache directory. Names from callers pass a check before they become paths, and an
 * empty path then tells the later steps to do nothing. Images are written by a background thread,
 * so a read straight after setImageData() may not find the new image yet; the other files are
 * moved in on the caller's thread. A mutex guards the directory setting, which callers and the
 * writer thread both read.
 */
#include "TVXCacheManager.h"

#include "AvatarImageDecoder.h"
#include "Log.h"
#include "LogSite.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TVXCacheManager *TVXCacheManager::defaultCacheManager()
{
    // Made once, on the first call, and never deleted, so the pointer stays valid until the
    // process ends.
    static TVXCacheManager *manager = new TVXCacheManager;
    return manager;
}

TVXCacheManager::TVXCacheManager(const QString &cacheDirectory)
    : m_cacheDirectory(cacheDirectory.isEmpty() ? Paths::cacheDir() : cacheDirectory)
{
    // One writer: the images of one hash are written in the order they came.
    m_writes.setMaxThreadCount(1);
}

TVXCacheManager::~TVXCacheManager()
{
    // Queued writes use this object, so they must finish before its members go.
    m_writes.waitForDone();
}

QString TVXCacheManager::cacheDirectory() const
{
    QMutexLocker lock(&m_mutex);
    return m_cacheDirectory;
}

void TVXCacheManager::setCacheDirectory(const QString &cacheDirectory)
{
    // Files already cached are not moved; later lookups search the new directory.
    QMutexLocker lock(&m_mutex);
    m_cacheDirectory = cacheDirectory;
}

bool TVXCacheManager::isSafeFileName(const QString &name)
{
    // The name must be a single path component. Separators and the dot names could lead out of the
    // folder, and a null character would end the path early in system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0))
           // A name the file system's encoding cannot hold (a lone surrogate) would name another file.
           && QFile::decodeName(QFile::encodeName(name)) == name;
}

QString TVXCacheManager::pathForFile(const QString &name, const QString &folder) const
{
    if (!isSafeFileName(name)) {
        // Percent-encoded so that control characters in a refused name cannot garble the log.
        TVX_LOG_WARNING("Refusing cache file name {}", name.toUtf8().toPercentEncoding());
        return {};
    }
    // Joined as text: QDir would take a name that starts with ':' for a path of the program's resources.
    return QDir(cacheDirectory()).filePath(folder) + QLatin1Char('/') + name;
}

QString TVXCacheManager::pathForImageHash(const QString &hash) const
{
    return pathForFile(hash, QString::fromLatin1(AvatarImagesFolder));
}

QString TVXCacheManager::pathForVoicemailID(const QString &id) const
{
    return pathForFile(id, QString::fromLatin1(VoicemailFolder));
}

QString TVXCacheManager::pathForMonitorID(const QString &id) const
{
    return pathForFile(id, QString::fromLatin1(MonitorFolder));
}

QString TVXCacheManager::pathForFaxListEntryID(const QString &id) const
{
    // The id is checked before the suffix is added, since the suffix would hide a bad one: ".."
    // would become "...pdf" and an empty id ".pdf", and both pass the check.
    return isSafeFileName(id) ? pathForFile(id + QStringLiteral(".pdf"), QString::fromLatin1(FaxFolder)) : QString();
}

void TVXCacheManager::createCacheDirectoryIfNeeded(const QString &folder) const
{
    const QString path = QDir(cacheDirectory()).filePath(folder);
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        TVX_LOG_ERROR("Error creating image cache directory: {}", path);
}

QUrl TVXCacheManager::existingFile(const QString &path) const
{
    // A refused name and a file not cached yet both give an empty URL; callers cannot tell them
    // apart.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return QUrl::fromLocalFile(path);
}

QImage TVXCacheManager::imageForHash(const QString &hash) const
{
    // Reads and decodes on the caller's thread; a missing file gives a null image.
    const QString path = pathForImageHash(hash);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return AvatarImageDecoder::decodeFile(path);
}

void TVXCacheManager::setImageData(const QByteArray &data, const QString &hash)
{
    const QString path = pathForImageHash(hash);
    if (path.isEmpty())
        return;
    // The path is worked out before queuing, so a refused hash never reaches the writer. The
    // lambda holds its own copies of the data and path, which the caller may then drop.
    m_writes.start([this, data, path, site = TVX_LOG_SITE] {
        createCacheDirectoryIfNeeded(QString::fromLatin1(AvatarImagesFolder));
        // Written to a temporary file that then takes the final name: readers never see a torn file.
        QSaveFile file(path);
        // A short write counts as a failure. Without a successful commit() the temporary file is
        // dropped and an earlier image of this hash stays as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            site.logError("Error writing avatar image to disk: {}", file.errorString());
    });
}

QMediaPlayer *TVXCacheManager::playerFor(const QString &path, QObject *parent) const
{
    // Checked first so that a player is made only when there is a file to play; otherwise the
    // caller gets null.
    const QUrl url = existingFile(path);
    if (url.isEmpty())
        return nullptr;
    // The parent deletes the player; with a null parent that is up to the caller.
    auto *player = new QMediaPlayer(parent);
    player->setMedia(url);
    return player;
}

QMediaPlayer *TVXCacheManager::voicemailForID(const QString &id, QObject *parent) const
{
    return playerFor(pathForVoicemailID(id), parent);
}

QUrl TVXCacheManager::voicemailFileURLForID(const QString &id) const
{
    return existingFile(pathForVoicemailID(id));
}

QMediaPlayer *TVXCacheManager::monitorForID(const QString &id, QObject *parent) const
{
    return playerFor(pathForMonitorID(id), parent);
}

QUrl TVXCacheManager::monitorFileURLForID(const QString &id) const
{
    return existingFile(pathForMonitorID(id));
}

QUrl TVXCacheManager::faxFileURLForID(const QString &id) const
{
    return existingFile(pathForFaxListEntryID(id));
}

// Returns the folder's path, or an empty string when the folder cannot be made private to the
// user, so callers must test for empty before saving there.
QString TVXCacheManager::downloadFolder() const
{
    const QString root = cacheDirectory();
    const QString path = QDir(root).filePath(QString::fromLatin1(DownloadsFolder));
    // mkdir() below makes one level only, so the cache directory has to exist first.
    QDir().mkpath(root);
    const QByteArray native = QFile::encodeName(path);
    // lstat() describes the entry itself and does not follow a link, which is what lets a link be
    // told from a folder. The mode is compared over all permission bits, so a folder found with
    // 0755 is set to 0700, and a failing chmod() refuses it.
    struct stat info {};
    // Made only the user's; one that was there already is used only when it is a folder (not a link) of the user's own.
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(native.constData(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)) {
        TVX_LOG_ERROR("No private download folder at {}", path);
        return {};
    }
    return path;
}

bool TVXCacheManager::moveIntoCache(const QUrl &file, const QString &path, const QString &folder)
{
    // A refused name or a URL that is not a local file ends here, with the source left in place.
    if (path.isEmpty() || !file.isLocalFile())
        return false;
    createCacheDirectoryIfNeeded(folder);
    const QString download = file.toLocalFile();
    // rename() never replaces: a file cached earlier stays, and the download stays where it was, unless it lies in the
    // download folder, which keeps nothing.
    if (QFile::rename(download, path))
        return true;
    // Compares the immediate parent folder. If voicemail "17" is downloaded twice, the second
    // rename fails, the new copy is deleted and the result is false although "17" is cached: false
    // means not moved, not absent.
    if (QFileInfo(download).absolutePath() == QDir(cacheDirectory()).filePath(QString::fromLatin1(DownloadsFolder)))
        QFile::remove(download);
    return false;
}

void TVXCacheManager::setVoicemailFile(const QUrl &file, const QString &id)
{
    // The result is dropped; voicemailFileURLForID() shows whether a file is there.
    moveIntoCache(file, pathForVoicemailID(id), QString::fromLatin1(VoicemailFolder));
}

void TVXCacheManager::setMonitorFile(const QUrl &file, const QString &id)
{
    moveIntoCache(file, pathForMonitorID(id), QString::fromLatin1(MonitorFolder));
}

void TVXCacheManager::setFaxFile(const QUrl &file, const QString &id)
{
    const QString path = pathForFaxListEntryID(id);
    moveIntoCache(file, path, QString::fromLatin1(FaxFolder));
    // Runs whether or not the move succeeded, so a fax cached earlier is also set to be readable
    // by its owner only.
    if (!path.isEmpty())
        QFile::setPermissions(path, QFile::ReadOwner);
}

bool TVXCacheManager::emptyCache()
{
    // A folder that fails does not stop the others, and a missing one counts as emptied. The cache
    // directory itself stays, and the folders are made again when next needed.
    bool emptied = true;
    for (const char *folder : {FaxFolder, AvatarImagesFolder, VoicemailFolder, MonitorFolder, DownloadsFolder}) {
        const QString path = QDir(cacheDirectory()).filePath(QString::fromLatin1(folder));
        if (!QFileInfo::exists(path))
            continue;
        if (!QDir(path).removeRecursively()) {
            TVX_LOG_ERROR("Error deleting cache directory {}: {}", path, QStringLiteral("could not remove every file"));
            emptied = false;
        }
    }
    return emptied;
}
