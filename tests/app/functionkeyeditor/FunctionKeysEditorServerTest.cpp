// The editor model against the simulator's REST side over real TLS: loading the set "0" with its edit options,
// accounts and phones, saving it back, and the server's rejections and faults.
#include "../rest/RESTFacadeFixture.h"

#include "ConnectionManager.h"
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorTestSupport.h"
#include "FunctionKeysEditorViewModel.h"
#include "RESTError.h"
#include "UndoManager.h"

using namespace FunctionKeyEditorTest;
using json = nlohmann::json;
using ErrorCase = FunctionKeysEditorViewModel::ErrorCase;

namespace {

// The id comes from the name, so keys with different names never share one. The position is a
// qint64 because a test passes 2^31, which a 32-bit int cannot hold.
json serverKey(const std::string &name, qint64 position, const std::string &kind = "SEPARATOR")
{
    return {{"accountId", "4711"}, {"functionKeyType", kind}, {"id", "s-" + name}, {"name", name}, {"position", position}};
}

// Stands in for the user: each question gets the answer fixed at construction, as a promise that
// is already fulfilled, so a save goes on without a dialog.
class AgreeingPrompts : public FunctionKeysEditorPrompts {
public:
    explicit AgreeingPrompts(bool agree) : m_agree(agree) {}
    Promise<bool> confirmRemovingKeysWithoutSlot(int count) override
    {
        asked.append(count);
        return Promise<bool>::fulfilled(m_agree);
    }
    // One entry for each question, so a test can check both how often the user was asked and which
    // count was named.
    QList<int> asked;

private:
    bool m_agree;
};

class FunctionKeysEditorServerTest : public RESTFacadeTest {
protected:
    void SetUp() override
    {
        RESTFacadeTest::SetUp();
        // A fatal assertion in the base SetUp ends just that function, not this one. Without this
        // check the model would be built on an api that was never set up.
        if (HasFatalFailure())
            return;
        model = std::make_unique<FunctionKeysEditorViewModel>(api);
        model->setUndoManager(&undo);
    }
    void TearDown() override
    {
        // The model works on the fixture's api, so it has to go before the base class takes the
        // connection down.
        model.reset();
        RESTFacadeTest::TearDown();
    }
    // Writes straight into the simulator's data, so no request appears in the log and the model
    // learns of the keys with its next load.
    void setServerKeys(const json &keys) { restModel.data["functionKeys"]["0"] = keys; }
    json serverKeys() { return restModel.data["functionKeys"]["0"]; }
    // The writes in the order they were sent, as "PUT path". Logins and reads are left out, so a
    // test can compare the whole list.
    QStringList puts() const
    {
        QStringList out;
        for (const QString &line : requestLog())
            if (line.startsWith(QLatin1String("PUT ")))
                out.append(line);
        return out;
    }
    // Waits for the load and then empties the main queue, since the edited state is updated by a
    // queued call. The promise is returned even when it is rejected, so tests of failing loads use
    // this as well. The drain is checked with EXPECT because ASSERT needs a function returning
    // void.
    Promise<void> loaded()
    {
        const Promise<void> load = settle(model->load());
        EXPECT_TRUE(TestSupport::drainMainQueue());
        return load;
    }

    // Declared before the model, which keeps a pointer to it: members are destroyed in reverse
    // order, so the undo manager outlives the model.
    UndoManager undo;
    std::unique_ptr<FunctionKeysEditorViewModel> model;
};

} // namespace

TEST_F(FunctionKeysEditorServerTest, LoadInstallsTheSetTheOptionsAndThePhones)
{
    // A, F and B take slots 0, 2 and 4, which reads "A_F_B" with slots 1 and 3 empty. C repeats
    // position 4, D is negative and E lies at 2^31, so these three get no slot. F has a kind that
    // must survive as its raw text.
    json keys = json::array({serverKey("A", 0), serverKey("B", 4), serverKey("C", 4), serverKey("D", -2),
                             serverKey("E", qint64(1) << 31), serverKey("F", 2, "HOTDESK")});
    setServerKeys(keys);
    json groups = json::array();
    // With 70 groups the number of possible selections, 2^70 - 1, no longer fits a qint64. The
    // check for a further group login key below must still say yes.
    for (int i = 0; i < 70; ++i)
        groups.push_back({{"activated", false}, {"groupId", i}, {"groupname", "G" + std::to_string(i)}});
    restModel.data["editFunctionKey"]["editFunctionKeyGroupLogin"]["editFunctionKeyGlGroupSettings"] = groups;
    rest->clearRequests();

    ASSERT_TRUE(loaded().isFulfilled());
    EXPECT_EQ(slotString(*model), "A_F_B");
    EXPECT_EQ(model->keysWithoutSlotCount(), 3) << "the repeated, negative and huge positions";
    EXPECT_EQ(model->functionKeyViewModels()[2]->functionKey()->functionKeyType().rawValue(), "HOTDESK");
    QStringList requests;
    // Logins are dropped and the rest is sorted, because the test fixes which requests a load
    // makes and not the order in which they arrive.
    for (const QString &request : requestLog())
        if (!request.endsWith(QLatin1String(" /login")))
            requests.append(request);
    requests.sort();
    EXPECT_EQ(requests, (QStringList{"GET /accounts", "GET /functionkeysets/0/", "GET /functionkeysets/0/phones",
                                     "GET /functionkeysets/edit/defaults"}));
    EXPECT_EQ(model->editInformation().groupSettings.size(), 70u);
    EXPECT_EQ(model->editInformation().accounts.size(), restModel.accounts().size());
    EXPECT_EQ(model->editInformation().forwardTypes, (QStringList{"ALWAYS", "BUSY", "TIMEOUT"}));
    EXPECT_TRUE(model->canAddFunctionKey(FunctionKey::FunctionKeyType::grouplogin));
    EXPECT_EQ(model->phoneNames(), (QStringList{"SIP/2001", "SIP/2002"}));
    EXPECT_TRUE(model->canCopyKeysToPhone());
    // The load itself assigns the slots, yet that must count neither as an edit nor as a step to
    // undo.
    EXPECT_FALSE(model->isEdited());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FunctionKeysEditorServerTest, AFailingRequestRejectsTheLoadAndKeepsTheOldState)
{
    ASSERT_TRUE(loaded().isFulfilled());
    const QString before = slotString(*model);
    // With an empty slot string the comparisons in the loop would also pass for a model that had
    // lost its keys.
    ASSERT_FALSE(before.isEmpty());
    // Two of the cases change the simulator's data instead of injecting a fault. This copy is put
    // back after each case so that the next one starts from a good server.
    const json saved = restModel.data;
    const struct {
        const char *what;
        std::function<void()> arrange;
        // The HTTP status the error must carry. 0 skips that check, as for the defaults, which are
        // answered with 200 but cannot be parsed.
        int status;
    } cases[] = {
        {"accounts fail", [&] { rest->injectFault(PbxRestServer::Fault::answer("GET", "/accounts", 500, "{}")); }, 500},
        {"phones not found", [&] { restModel.data["functionKeyPhones"].erase("0"); }, 404},
        {"a null key",
         [&] {
             // X is a good key beside the null. The whole load is rejected rather than X being
             // installed alone.
             setServerKeys(json::array({serverKey("X", 0), nullptr}));
         },
         0},
        {"defaults not JSON",
         [&] { rest->injectFault(PbxRestServer::Fault::answer("GET", "/functionkeysets/edit/defaults", 200, "<html>")); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const Promise<void> load = loaded();
        ASSERT_TRUE(load.isRejected());
        if (c.status) {
            EXPECT_EQ(statusOf(load.error()), c.status);
        }
        // The four requests belong together: one failing must leave the slots and the phones as
        // the first load set them, even where the other replies were good.
        EXPECT_EQ(slotString(*model), before);
        EXPECT_TRUE(model->canCopyKeysToPhone());
        rest->clearInjections();
        restModel.data = saved;
    }
}

TEST_F(FunctionKeysEditorServerTest, SavingSendsTheOccupiedSlotsAndReloads)
{
    setServerKeys(json::array({serverKey("A", 0), serverKey("B", 1)}));
    ASSERT_TRUE(loaded().isFulfilled());
    // B leaves slot 1 for slot 2, giving "A_B". The new key is then appended at slot 3 and
    // replaced by the finished quick dial R, hence "A_BR".
    model->moveFunctionKeys({1}, 2);
    const int index = model->appendNewFunctionKey(FunctionKey::FunctionKeyType::quickdial);
    auto quickDial = FunctionKeyConstruction::makeNewKey(FunctionKey::FunctionKeyType::quickdial);
    quickDial->setDirectCallTargetnumber(QStringLiteral("100"));
    quickDial->setName(QStringLiteral("R"));
    model->replaceFunctionKey(index, {quickDial});
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(slotString(*model), "A_BR");
    ASSERT_TRUE(model->isEdited());

    rest->clearRequests();
    const Promise<void> save = settle(model->save());
    ASSERT_TRUE(save.isFulfilled()) << save.error()->toString().toStdString();
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(puts(), QStringList{"PUT /functionkeysets/0/"});
    // The log was cleared just before the save and the write comes before the reload, so the first
    // request is the PUT.
    const json sent = json::parse(rest->requests().first().body.toStdString());
    // Empty slots are not sent. The array has three entries for four slots, and the gap at slot 1
    // shows in the positions 0, 2 and 3.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["position"], 0);
    EXPECT_EQ(sent[1]["position"], 2);
    EXPECT_EQ(sent[2]["position"], 3);
    // A key made in the editor has the id "-1" until the server has stored it.
    EXPECT_EQ(sent[2]["id"], "-1");
    EXPECT_EQ(requestLog().count("GET /functionkeysets/0/"), 1) << "the reload";

    const json stored = serverKeys();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_NE(stored[2]["id"], "-1") << "the server gives the new key an id";
    EXPECT_EQ(slotString(*model), "A_BR");
    // The real id reaches the model through the reload. Had the model kept its own object, the id
    // would still be "-1" here.
    EXPECT_EQ(model->functionKeyViewModels()[3]->functionKey()->id().toStdString(), stored[2]["id"].get<std::string>());
    EXPECT_FALSE(model->isEdited());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FunctionKeysEditorServerTest, TheServersRejectionMarksTheSlotOfTheKeySent)
{
    setServerKeys(json::array({serverKey("A", 0, "DONOTDISTURB"), serverKey("B", 2, "SEPARATOR")}));
    ASSERT_TRUE(loaded().isFulfilled());
    // A second do-not-disturb key in place of B: the server names it by its place in the array sent (1), which is
    // slot 2.
    auto dnd = FunctionKeyConstruction::makeNewKey(FunctionKey::FunctionKeyType::donotdisturb);
    model->replaceFunctionKey(2, {dnd});
    rest->clearRequests();
    const Promise<void> save = settle(model->save());
    ASSERT_TRUE(save.isRejected());
    EXPECT_EQ(FunctionKeysEditorViewModel::errorCase(*save.error()), ErrorCase::invalid);
    const auto errors = FunctionKeysEditorViewModel::setErrors(*save.error());
    ASSERT_EQ(errors.size(), 1u);
    // The array sent was A, then the new key, so the error names index 1. The model has to
    // translate that into slot 2, as slot 1 is empty and was skipped.
    EXPECT_EQ(errors[0]->position(), 1);
    EXPECT_EQ(errors[0]->functionKeyErrorType(), FunctionKeySetError::FunctionKeyErrorType::duplicate);
    EXPECT_TRUE(save.error()->localizedRecoverySuggestion().startsWith("A function key has invalid settings"));
    EXPECT_FALSE(model->functionKeyViewModels()[0]->isInvalid());
    EXPECT_TRUE(model->functionKeyViewModels()[2]->isInvalid());
    EXPECT_EQ(requestLog().count("GET /functionkeysets/0/"), 0) << "no reload after a failure";
    EXPECT_EQ(serverKeys().size(), 2u) << "the server stored nothing";
    EXPECT_EQ(serverKeys()[1]["functionKeyType"], "SEPARATOR");

    // Two incomplete keys: the plural text.
    auto blf = FunctionKeyConstruction::makeNewKey(FunctionKey::FunctionKeyType::busylampfield);
    auto dial = FunctionKeyConstruction::makeNewKey(FunctionKey::FunctionKeyType::quickdial);
    // The two keys take slots 2 and 3, both without a target. They are entries 1 and 2 of the
    // array sent, so the second error has to mark slot 3.
    model->replaceFunctionKey(2, {blf, dial});
    const Promise<void> second = settle(model->save());
    ASSERT_TRUE(second.isRejected());
    EXPECT_EQ(FunctionKeysEditorViewModel::setErrors(*second.error()).size(), 2u);
    EXPECT_TRUE(second.error()->localizedRecoverySuggestion().startsWith("Multiple function keys"));
    EXPECT_TRUE(model->functionKeyViewModels()[3]->isInvalid());
}

TEST_F(FunctionKeysEditorServerTest, FaultsOfTheWrite)
{
    ASSERT_TRUE(loaded().isFulfilled());
    const struct {
        const char *what;
        int status;
        QByteArray body;
        QByteArray contentType;
        // Empty means that the editor does not wrap the error. The 500 carries a well-formed error
        // list on purpose: the status decides, and the list is ignored.
        std::optional<ErrorCase> errorCase;
    } cases[] = {
        {"400 without body", 400, QByteArray(), "application/json", ErrorCase::invalid},
        {"400 with a page", 400, "<html>bad</html>", "text/html", ErrorCase::invalid},
        {"400 with the wrong JSON", 400, R"({"message":"bad"})", "application/json", ErrorCase::invalid},
        {"500", 500, R"([{"errorField":"x","functionKeyErrorType":"CORRUPT","position":0}])", "application/json", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rest->injectFault(
            PbxRestServer::Fault::answer("PUT", "/functionkeysets/0/", c.status, c.body, QString::fromLatin1(c.contentType)));
        const Promise<void> save = settle(model->save());
        ASSERT_TRUE(save.isRejected());
        EXPECT_EQ(FunctionKeysEditorViewModel::errorCase(*save.error()), c.errorCase);
        if (!c.errorCase)
            EXPECT_EQ(statusOf(save.error()), c.status) << "the request layer's error passes through";
        else
            EXPECT_TRUE(save.error()->localizedRecoverySuggestion().startsWith("Multiple function keys"));
        // Without a usable error list there is no slot to blame, so nothing may be marked. Empty
        // slots are null here and have to be skipped.
        for (const auto &slot : model->functionKeyViewModels())
            EXPECT_FALSE(slot && slot->isInvalid());
        rest->clearInjections();
    }

    // An expired login is renewed once and the write goes through.
    rest->clearRequests();
    // The first PUT is refused as unauthorized and sent again after a new login. That is why the
    // same write is expected twice in the log.
    rest->injectUnauthorizedOnce();
    ASSERT_TRUE(settle(model->save()).isFulfilled());
    EXPECT_EQ(puts(), (QStringList{"PUT /functionkeysets/0/", "PUT /functionkeysets/0/"}));
}

TEST_F(FunctionKeysEditorServerTest, KeysWithoutASlotAreRemovedOnlyWhenTheUserAgrees)
{
    // A takes slot 0 first, so B with the same position is left without a slot, as is C with its
    // negative one.
    setServerKeys(json::array({serverKey("A", 0), serverKey("B", 0), serverKey("C", -1)}));
    ASSERT_TRUE(loaded().isFulfilled());
    ASSERT_EQ(model->keysWithoutSlotCount(), 2);
    rest->clearRequests();

    // No prompts are set yet. A model that cannot ask must treat the removal as not confirmed and
    // send nothing.
    const Promise<void> unasked = settle(model->save());
    EXPECT_EQ(FunctionKeysEditorViewModel::errorCase(*unasked.error()), ErrorCase::removalNotConfirmed);
    AgreeingPrompts refuse(false);
    model->setPrompts(&refuse);
    const Promise<void> refused = settle(model->save());
    EXPECT_EQ(FunctionKeysEditorViewModel::errorCase(*refused.error()), ErrorCase::removalNotConfirmed);
    EXPECT_EQ(refuse.asked, QList<int>{2});
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(serverKeys().size(), 3u);

    AgreeingPrompts agree(true);
    model->setPrompts(&agree);
    ASSERT_TRUE(settle(model->save()).isFulfilled());
    // Just the keys in slots are sent, so after the user's consent A alone remains on the server.
    EXPECT_EQ(serverKeys().size(), 1u);
    EXPECT_EQ(model->keysWithoutSlotCount(), 0);
}

TEST_F(FunctionKeysEditorServerTest, DisconnectedNothingIsSent)
{
    ASSERT_TRUE(loaded().isFulfilled());
    manager->logout();
    // The logout finishes later. Without waiting for it, the save below could still find the
    // connection open and send its request.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    rest->clearRequests();
    const Promise<void> save = settle(model->save());
    ASSERT_TRUE(save.isRejected());
    // A save reports the lost connection as the editor's own error with a text for the user,
    // whereas the load further down passes on the request layer's error.
    EXPECT_EQ(FunctionKeysEditorViewModel::errorCase(*save.error()), ErrorCase::notConnected);
    EXPECT_EQ(save.error()->localizedRecoverySuggestion(), "Connect to the server and try again.");
    const Promise<void> load = settle(model->load());
    ASSERT_TRUE(load.isRejected());
    EXPECT_EQ(RESTErrors::from(*load.error()), RESTError::notConnected);
    EXPECT_TRUE(requestLog().isEmpty());
}
