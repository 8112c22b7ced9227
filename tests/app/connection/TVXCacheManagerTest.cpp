/*
 * Runs the cache manager against real files in temporary folders. Voicemails, faxes and monitor
 * recordings enter as downloaded files named by an id and come back as file URLs, while avatars
 * enter as bytes that worker threads write under a hash. The tests pin down who may read an entry,
 * that the first file for an id wins, that names cannot point outside the root, and that a
 * manager's destruction waits for its pending writes. Avatar results must be awaited before they
 * are checked, either by polling, by draining the global thread pool or by destroying the manager.
 */
#include "TVXCacheManager.h"
#include "Log.h"
#include "Paths.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Member order matters: cache is built from root.path(), so root comes first. Destruction runs in
// reverse, so the manager is gone before its folder is deleted. Downloads live in a separate
// folder, which lets a test require that root is still empty.
class CacheManager : public ::testing::Test {
protected:
    QTemporaryDir root;
    QTemporaryDir downloads;
    TVXCacheManager cache{root.path()};

    // Opening with WriteOnly truncates, so a repeated name replaces the earlier content. The file
    // is closed when f leaves scope, before the caller passes the URL on.
    QUrl download(const QString &name, const QByteArray &content)
    {
        QFile f(downloads.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return QUrl::fromLocalFile(f.fileName());
    }
};

QByteArray png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(CacheManager, FaxIsStoredReadOnlyUnderItsIdWithPdfExtension)
{
    EXPECT_TRUE(cache.faxFileURLForID("17").isEmpty());
    cache.setFaxFile(download("dl.pdf", "%PDF-1.4"), "17");
    const QUrl url = cache.faxFileURLForID("17");
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(url.toLocalFile(), QDir(root.path()).filePath("fax/17.pdf"));
    const QFileInfo info(url.toLocalFile());
    EXPECT_FALSE(info.permission(QFile::WriteOwner));
    EXPECT_TRUE(info.permission(QFile::ReadOwner));
    EXPECT_FALSE(info.permission(QFile::ReadGroup)) << "the user's alone";
    EXPECT_FALSE(info.permission(QFile::ReadOther)) << "the user's alone";
}

// The download folder is one only the user may enter, whatever stood there before; a link in its place (to a folder
// others may enter) is not taken for it.
TEST_F(CacheManager, TheDownloadFolderIsOnlyTheUsers)
{
    // The before text selects the setup in the loop; a text that matches neither branch leaves the
    // path absent.
    const struct {
        const char *name;
        const char *before; // "", "folder 0755", "link"
        bool usable;
    } cases[] = {
        {"none yet", "", true},
        {"one others may enter", "folder 0755", true},
        {"a link to another folder", "link", false},
    };
    for (const auto &c : cases) {
        QTemporaryDir top;
        TVXCacheManager manager(top.path());
        const QString path = QDir(top.path()).filePath(QString::fromLatin1(TVXCacheManager::DownloadsFolder));
        QTemporaryDir elsewhere;
        if (QByteArray(c.before) == "folder 0755") {
            ASSERT_TRUE(QDir().mkdir(path));
            // The mode mkdir gives depends on the umask, so chmod sets exactly 0755 for the
            // manager to tighten.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        } else if (QByteArray(c.before) == "link") {
            // The link leads to an existing folder, so a check that followed links would see a
            // valid directory.
            ASSERT_TRUE(QFile::link(elsewhere.path(), path));
        }
        const QString folder = manager.downloadFolder();
        EXPECT_EQ(folder.isEmpty(), !c.usable) << c.name;
        if (c.usable) {
            EXPECT_EQ(folder, path) << c.name;
            struct stat info {};
            // lstat looks at the entry itself, where stat would follow a link and report the
            // target folder.
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
            // The mask drops the file type and keeps the permission, set-id and sticky bits, so a
            // stray bit such as 01000 fails as well.
            EXPECT_EQ(info.st_mode & 07777, mode_t(0700)) << c.name;
        }
    }
}

// A download the cache does not take (it holds that entry already) does not stay in the download folder, and
// emptying the cache empties that folder too.
TEST_F(CacheManager, TheDownloadFolderKeepsNothing)
{
    cache.setVoicemailFile(download("a.wav", "first"), "v1");
    const QString folder = cache.downloadFolder();
    ASSERT_FALSE(folder.isEmpty());
    // This file lies in the manager's own download folder, unlike those from download(). That is
    // why the refused file must vanish here, while a refused file elsewhere is left alone.
    QFile second(QDir(folder).filePath("v1.wav"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("second");
    second.close();
    cache.setVoicemailFile(QUrl::fromLocalFile(second.fileName()), "v1");
    EXPECT_FALSE(second.exists());
    QFile cached(cache.voicemailFileURLForID("v1").toLocalFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), "first");

    // This file is never handed to the cache, like a transfer that broke off, so only emptyCache
    // can remove it.
    QFile partial(QDir(folder).filePath("partial.wav"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    EXPECT_TRUE(cache.emptyCache());
    EXPECT_FALSE(partial.exists());
}

TEST_F(CacheManager, ASecondDownloadNeverReplacesTheCachedFile)
{
    cache.setVoicemailFile(download("a.wav", "first"), "v1");
    const QUrl second = download("b.wav", "second");
    cache.setVoicemailFile(second, "v1");
    QFile cached(cache.voicemailFileURLForID("v1").toLocalFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), "first");
    EXPECT_TRUE(QFileInfo::exists(second.toLocalFile())) << "the download stays where it was";

    cache.setMonitorFile(download("m.wav", "rec"), "m1");
    EXPECT_FALSE(cache.monitorFileURLForID("m1").isEmpty());
    QMediaPlayer *player = cache.monitorForID("m1");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->media().request().url(), cache.monitorFileURLForID("m1"));
    delete player;
    // An id without a file gives a null player, not one with empty media, so callers must check
    // the result.
    EXPECT_EQ(cache.voicemailForID("missing"), nullptr);
}

TEST_F(CacheManager, AvatarWrittenInTheBackgroundBecomesReadable)
{
    cache.setImageData(png(), "abc123");
    // imageForHash gives a null image until the background write has landed, so the test polls
    // instead of reading once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !cache.imageForHash("abc123").isNull(); }));
    EXPECT_EQ(cache.imageForHash("abc123").size(), QSize(4, 4));
    EXPECT_TRUE(cache.imageForHash("unknown").isNull());
}

// A manager that goes while its writes are pending (a test's or a window's own) finishes them first: no worker
// touches it, or its folder, afterwards.
TEST_F(CacheManager, DestructionWaitsForTheAvatarWrites)
{
    const QByteArray image = png();
    auto brief = std::make_unique<TVXCacheManager>(root.path());
    for (int i = 0; i < 20; ++i)
        brief->setImageData(image, QStringLiteral("hash-%1").arg(i));
    // The checks below do not wait, so all of hash-0 to hash-19 must be on disk by the time
    // reset() returns.
    brief.reset();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("avatarImages/hash-%1").arg(i)))) << i;
}

TEST_F(CacheManager, ServerSuppliedNamesCannotLeaveTheCache)
{
    // The NUL is added as a QChar because a plain C string would end at it and test only "x". The
    // absolute path is listed because QDir::filePath returns such a name unchanged instead of
    // placing it under the folder.
    const QStringList bad = {"", ".", "..", "../escape", "a/b", "a\\b", QString("x") + QChar(0) + "y", "/etc/passwd"};
    for (const QString &name : bad) {
        EXPECT_TRUE(cache.pathForImageHash(name).isEmpty()) << name.toStdString();
        EXPECT_TRUE(cache.pathForFaxListEntryID(name).isEmpty()) << name.toStdString();
        const QUrl file = download("x.bin", "data");
        cache.setVoicemailFile(file, name);
        cache.setFaxFile(file, name);
        EXPECT_TRUE(QFileInfo::exists(file.toLocalFile())) << "nothing moved for " << name.toStdString();
        EXPECT_TRUE(cache.voicemailFileURLForID(name).isEmpty());
    }
    // Avatars live in avatarImages, so this name would resolve to root/avatarImages/../../outside,
    // which is root/../outside, the path checked below. The pool is drained first, since a write
    // still queued would make the absence meaningless.
    cache.setImageData("x", "../../outside");
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)); // the cache's writes are done
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("../outside")));
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "nothing was created";
}

TEST_F(CacheManager, EmptyingRemovesTheFoldersQuietly)
{
    int errors = 0;
    // The handler holds a reference to the local counter, so it has to be removed before the
    // function ends.
    const int handler =
        Log::addHandler(Log::Level::Error, [&](Log::Level, const QString &, const char *, const char *, int) { ++errors; });
    cache.emptyCache(); // nothing exists yet
    cache.setFaxFile(download("f.pdf", "pdf"), "1");
    cache.setVoicemailFile(download("v.wav", "wav"), "2");
    cache.emptyCache();
    Log::removeHandler(handler);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(cache.faxFileURLForID("1").isEmpty());
    EXPECT_TRUE(cache.voicemailFileURLForID("2").isEmpty());
    EXPECT_TRUE(QDir(root.path()).exists()) << "the cache root stays";
}

TEST(CacheManagerRoot, DefaultsToTheApplicationCacheFolder)
{
    EXPECT_EQ(TVXCacheManager().cacheDirectory(), Paths::cacheDir());
    EXPECT_EQ(TVXCacheManager::defaultCacheManager(), TVXCacheManager::defaultCacheManager());
    // Asking for a path does not need the folder to exist. The id is used as the file name without
    // an extension, unlike a fax, which gets .pdf.
    EXPECT_EQ(TVXCacheManager("/some/where").pathForVoicemailID("9"), "/some/where/voicemail/9");
}

TEST(CacheManagerLifetime, AvatarWritesFinishBeforeTheManagerGoes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QStringList hashes;
    {
        TVXCacheManager cache(root.path());
        // Gone at once after many writes: none of them may touch it afterwards.
        for (int i = 0; i < 50; ++i) {
            hashes << QStringLiteral("h%1").arg(i);
            // The bytes are no valid image, which setImageData does not mind: the file is expected
            // to hold 4096 of them, so a write cut short fails the size check below.
            cache.setImageData(QByteArray(4096, char(i)), hashes.last());
        }
    }
    // A second manager on the same root supplies the paths, since the one that wrote the files is
    // already destroyed.
    TVXCacheManager reader(root.path());
    for (const QString &hash : std::as_const(hashes)) {
        QFile file(reader.pathForImageHash(hash));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << hash.toStdString();
        EXPECT_EQ(file.size(), 4096) << hash.toStdString();
    }
}
