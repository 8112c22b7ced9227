// A desk without sound output. This program never meets a sound server: the tests' main points the sound stack at a
// socket in the test's own folder that nobody serves, and no test here starts one.
#include "ConnectionTestFixture.h"
#include "ServiceRegistry.h"
#include "TVXCacheManager.h"
#include "TestSupport.h"
#include "VoicemailListUnderTest.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QTemporaryDir>

using TestSupport::waitUntil;

class VoicemailNoSoundTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(cacheDir.isValid());
        cache = std::make_unique<TVXCacheManager>(cacheDir.path());
        ServiceRegistry::setCacheManager(cache.get());
    }
    void TearDown() override
    {
        ServiceRegistry::setCacheManager(nullptr);
        ConnectionTest::TearDown();
    }

    QTemporaryDir cacheDir;
    std::unique_ptr<TVXCacheManager> cache;
};

// Double-clicking a new voicemail with no sound output plays nothing and files nothing: the voicemail stays in the
// inbox, unheard, and a sheet says why.
TEST_F(VoicemailNoSoundTest, AVoicemailStaysNewAndTheUserIsToldThereIsNoSoundOutput)
{
    VoicemailListUnderTest list;
    ASSERT_TRUE(list.open(manager.get(), sim.get(), [&] { return loginAndWait().isFulfilled(); }));
    const auto &view = list.view;
    const auto &voicemail = list.voicemail;
    const QList<Error> &errors = list.errors;

    view->play(voicemail);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 20000));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().code(), int(TVXRecording::NoSoundOutput));
    EXPECT_EQ(errors.first().localizedDescription(), "The voicemail could not be played.");
    EXPECT_TRUE(errors.first().localizedRecoverySuggestion().startsWith("There is no sound output."));
    EXPECT_FALSE(voicemail->isPlaying());
    EXPECT_FALSE(voicemail->isLoading());
    EXPECT_FALSE(view->currentRecording());

    // Nothing fetched for a message that cannot be heard, nothing moved; it is still the inbox's.
    EXPECT_TRUE(TestSupport::drainMainQueue());
    ASSERT_TRUE(TestSupport::waitFor(XMPPYXPModulePromises(manager->YXPModule()).getRedirectSettings({}, {}, {}, {})));
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile")).isEmpty());
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.voicemailList.moveVoicemailListEntry")).isEmpty());
    ASSERT_EQ(view->entries().size(), 1);
    EXPECT_EQ(qobject_cast<TVXVoicemail *>(view->entries().first().get())->folder(), YXPVoicemailListFolderInbox);
}
