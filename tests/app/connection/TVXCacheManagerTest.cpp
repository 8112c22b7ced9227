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

namespace {

class CacheManager : public ::testing::Test {
protected:
    QTemporaryDir root;
    QTemporaryDir downloads;
    TVXCacheManager cache{root.path()};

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
    EXPECT_TRUE(info.permission(QFile::ReadOther));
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
    EXPECT_EQ(cache.voicemailForID("missing"), nullptr);
}

TEST_F(CacheManager, AvatarWrittenInTheBackgroundBecomesReadable)
{
    cache.setImageData(png(), "abc123");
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
    brief.reset();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("avatarImages/hash-%1").arg(i)))) << i;
}

TEST_F(CacheManager, ServerSuppliedNamesCannotLeaveTheCache)
{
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
    cache.setImageData("x", "../../outside");
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)); // the cache's writes are done
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath("../outside")));
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "nothing was created";
}

TEST_F(CacheManager, EmptyingRemovesTheFoldersQuietly)
{
    int errors = 0;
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
            cache.setImageData(QByteArray(4096, char(i)), hashes.last());
        }
    }
    TVXCacheManager reader(root.path());
    for (const QString &hash : std::as_const(hashes)) {
        QFile file(reader.pathForImageHash(hash));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << hash.toStdString();
        EXPECT_EQ(file.size(), 4096) << hash.toStdString();
    }
}
