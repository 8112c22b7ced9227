// The avatar loader against the loopback server and the PBX simulator: the cache first, one request per hash
// however many wait for it, nothing sent outside a logged-in stream, and nothing stored from a failed request.
#include "ConnectionTestFixture.h"

#include "AvatarLoader.h"
#include "PbxModel.h"
#include "TVXCacheManager.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmppClient.h>

namespace {

const QString GetImageOfHash = QStringLiteral("yxp.v30.requests.call.getImageOfHash");

// What one caller was given, and how often.
struct Received {
    int calls = 0;
    QImage image;
    AvatarLoader::Completion completion()
    {
        return [this](const QImage &given) {
            ++calls;
            image = given;
        };
    }
};

class AvatarLoaderTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(cacheDir.isValid());
        cache = std::make_unique<TVXCacheManager>(cacheDir.path());
        loader()->setCacheManager(cache.get());
    }
    AvatarLoader *loader() const { return manager->avatarLoader(); }
    int requests() const { return int(sim->requests(GetImageOfHash).size()); }
    // Every cache write started before has ended: the cache's one writer has also written a later file.
    bool cacheWritesDone()
    {
        const QString mark = QStringLiteral("mark-%1").arg(++marks);
        cache->setImageData(PbxModel::samplePicture(), mark);
        return TestSupport::waitUntil([&] { return !cache->imageForHash(mark).isNull(); });
    }
    bool stored(const QString &hash) const { return QFileInfo::exists(cache->pathForImageHash(hash)); }

    QTemporaryDir cacheDir;
    std::unique_ptr<TVXCacheManager> cache;
    QObject context;
    int marks = 0;
};

} // namespace

TEST_F(AvatarLoaderTest, ACachedPictureIsGivenAtOnceAndAMissIsAskedOnceAndStored)
{
    cache->setImageData(PbxModel::samplePicture(0x102030), QStringLiteral("avatar-robin"));
    ASSERT_TRUE(cacheWritesDone());
    ASSERT_TRUE(loginAndWait().isFulfilled());

    Received hit;
    const QImage cached = loader()->load(QStringLiteral("avatar-robin"), &context, hit.completion());
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(cached.pixelColor(0, 0), QColor::fromRgb(0x102030));
    EXPECT_EQ(loader()->cachedImage(QStringLiteral("avatar-robin")).pixelColor(0, 0), QColor::fromRgb(0x102030));

    Received miss;
    EXPECT_TRUE(loader()->load(QStringLiteral("avatar-jordan"), &context, miss.completion()).isNull());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return miss.calls == 1; }));
    EXPECT_FALSE(miss.image.isNull());
    ASSERT_EQ(requests(), 1);
    EXPECT_EQ(sim->requests(GetImageOfHash).at(0).parameters, QVariantList{QStringLiteral("avatar-jordan")});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !cache->imageForHash(QStringLiteral("avatar-jordan")).isNull(); }));

    // Stored now: given at once, nothing asked.
    Received again;
    EXPECT_FALSE(loader()->load(QStringLiteral("avatar-jordan"), &context, again.completion()).isNull());
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(hit.calls, 0); // a picture given at once is not given again
    EXPECT_EQ(again.calls, 0);
    EXPECT_TRUE(loader()->pendingHashes().isEmpty());
}

TEST_F(AvatarLoaderTest, CallersOfOneHashShareOneRequestAndOnePicture)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->injectDelay(GetImageOfHash, 300, 1);
    QObject first, second;
    auto gone = std::make_unique<QObject>();
    Received a, b, c;
    loader()->load(QStringLiteral("avatar-sam"), &first, a.completion());
    loader()->load(QStringLiteral("avatar-sam"), gone.get(), c.completion());
    loader()->load(QStringLiteral("avatar-sam"), &second, b.completion());
    EXPECT_EQ(loader()->pendingHashes(), QStringList{QStringLiteral("avatar-sam")});
    gone.reset(); // its caller went before the answer

    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.calls == 1 && b.calls == 1; }));
    EXPECT_FALSE(a.image.isNull());
    EXPECT_EQ(a.image.cacheKey(), b.image.cacheKey()); // decoded once
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stored(QStringLiteral("avatar-sam")); }));

    // An answer nobody waits for any more is not stored.
    sim->injectDelay(GetImageOfHash, 300, 1);
    auto alone = std::make_unique<QObject>();
    Received d;
    loader()->load(QStringLiteral("avatar-robin"), alone.get(), d.completion());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requests() == 2; }));
    alone.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loader()->pendingHashes().isEmpty(); }));
    ASSERT_TRUE(cacheWritesDone());
    EXPECT_FALSE(stored(QStringLiteral("avatar-robin")));
    EXPECT_EQ(d.calls, 0);
}

// The stream goes down while a request is out: its callers get no picture at once, and neither that request nor a
// load made while the next stream logs in reaches the next stream (a stanza before its login makes the server close
// it). Once logged in again, the hash is asked anew.
TEST_F(AvatarLoaderTest, NothingIsSentOutsideALoggedInStream)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    sim->injectDelay(GetImageOfHash, 2000, 1);
    Received outWhenLoggedOut;
    loader()->load(QStringLiteral("avatar-jordan"), &context, outWhenLoggedOut.completion());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requests() == 1; }));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outWhenLoggedOut.calls == 1; }));
    EXPECT_TRUE(outWhenLoggedOut.image.isNull());
    EXPECT_TRUE(loader()->pendingHashes().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));

    Received loggedOut;
    EXPECT_TRUE(loader()->load(QStringLiteral("avatar-jordan"), &context, loggedOut.completion()).isNull());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loggedOut.calls == 1; }));
    EXPECT_TRUE(loggedOut.image.isNull());

    const Promise<void> login = manager->login();
    ASSERT_FALSE(manager->stream()->isAuthenticated());
    Received whileLoggingIn;
    loader()->load(QStringLiteral("avatar-jordan"), &context, whileLoggingIn.completion());
    ASSERT_TRUE(TestSupport::waitFor(login, 30000));
    ASSERT_TRUE(login.isFulfilled()) << "the server closed the next stream";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return whileLoggingIn.calls == 1; }));
    EXPECT_TRUE(whileLoggingIn.image.isNull());
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(requests(), 1);

    Received loggedIn;
    loader()->load(QStringLiteral("avatar-jordan"), &context, loggedIn.completion());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return loggedIn.calls == 1; }, 15000));
    EXPECT_FALSE(loggedIn.image.isNull());
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(outWhenLoggedOut.calls, 1); // the late answer of the first stream, if any, is dropped
}

// The stream ends while a request is unanswered (and, where the server's close is not awaited, before its
// acknowledgement (XEP-0198) is read): the next stream is a fresh session, and the library does not send the stale
// request again there.
TEST_F(AvatarLoaderTest, ARequestUnacknowledgedWhenTheStreamClosesIsNotSentOnTheNextStream)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // Answered after the stream's end (which waits for the server's close, not for the answers).
    sim->injectDelay(GetImageOfHash, 2000, 1);
    Received out;
    loader()->load(QStringLiteral("avatar-jordan"), &context, out.completion());
    manager->logout(); // in the same turn
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return out.calls == 1; }));
    EXPECT_TRUE(out.image.isNull());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requests() == 1; })); // it reached the server before the end

    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(out.calls, 1);
}

TEST_F(AvatarLoaderTest, AFailedRequestGivesNoPictureAndStoresNothing)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const QByteArray picture = PbxModel::samplePicture();
    const auto record = [&](const QVariant &data, const QString &hash) {
        QVariantMap answer{{YXPImagePropertiesKeyHash, hash}, {YXPImagePropertiesKeyMIMEType, QStringLiteral("image/png")}};
        if (data.isValid())
            answer.insert(YXPImagePropertiesKeyData, data);
        return answer;
    };
    struct Case {
        const char *what;
        std::function<void(const QString &hash)> inject;
    };
    const std::vector<Case> cases = {
        {"a fault (an unknown hash)", [](const QString &) {}},
        {"an IQ error", [&](const QString &) { sim->injectIqError(GetImageOfHash, 1); }},
        {"no data", [&](const QString &hash) { sim->injectAnswer(GetImageOfHash, record({}, hash), 1); }},
        {"data as text", [&](const QString &hash) { sim->injectAnswer(GetImageOfHash, record(QStringLiteral("x"), hash), 1); }},
        {"data that is no picture",
         [&](const QString &hash) { sim->injectAnswer(GetImageOfHash, record(QByteArray("not a picture"), hash), 1); }},
        {"the picture of another hash",
         [&](const QString &) { sim->injectAnswer(GetImageOfHash, record(picture, QStringLiteral("avatar-other")), 1); }},
    };
    int asked = 0;
    for (const Case &c : cases) {
        const QString hash = QStringLiteral("failing-%1").arg(asked);
        c.inject(hash);
        Received received;
        EXPECT_TRUE(loader()->load(hash, &context, received.completion()).isNull()) << c.what;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return received.calls == 1; })) << c.what;
        EXPECT_TRUE(received.image.isNull()) << c.what;
        EXPECT_EQ(requests(), ++asked) << c.what;
        ASSERT_TRUE(cacheWritesDone());
        EXPECT_FALSE(stored(hash)) << c.what;
        EXPECT_FALSE(stored(QStringLiteral("avatar-other"))) << c.what;
    }
}

TEST_F(AvatarLoaderTest, EmptyOrUnsafeHashesNeverReachTheServer)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const QStringList hashes = {QString(),
                                QStringLiteral("."),
                                QStringLiteral(".."),
                                QStringLiteral("../avatar-jordan"),
                                QStringLiteral("a/b"),
                                QStringLiteral("a\\b"),
                                QStringLiteral("nul") + QChar(0),
                                QString(QChar(0xd800)), // a lone surrogate
                                QString(AvatarLoader::MaximumHashBytes + 1, QLatin1Char('a'))};
    for (const QString &hash : hashes) {
        EXPECT_FALSE(AvatarLoader::isValidHash(hash)) << hash.toStdString();
        Received received;
        EXPECT_TRUE(loader()->load(hash, &context, received.completion()).isNull());
        EXPECT_TRUE(loader()->cachedImage(hash).isNull());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return received.calls == 1; })) << hash.toStdString();
        EXPECT_TRUE(received.image.isNull());
    }
    EXPECT_TRUE(AvatarLoader::isValidHash(QString(AvatarLoader::MaximumHashBytes, QLatin1Char('a'))));
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(requests(), 0);
}
