// The editor model alone: slots, editing and undo, the edited state, limits and the handling of a rejected save.
#include "FunctionKeysEditorViewModel.h"
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorTestSupport.h"
#include "NotificationCenter.h"
#include "Response.h"
#include "TestSupport.h"
#include "UndoManager.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace FunctionKeyEditorTest;
using Kind = FunctionKey::FunctionKeyType;
using ValidationError = FunctionKeyValidation::ValidationError;

namespace {

// Runs the model with an undo manager but without a server, and counts the change notifications it
// posts. Tests describe slots as text: a letter is a key's name, "_" an empty slot and "*" a new
// key still waiting in its editor.
class EditorModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setUndoManager(&undo);
        center->addObserver(&observer, QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeysDidChangeNotification),
                            [this](const Notification &n) {
                                // The notification center is shared by the whole process, so
                                // notifications from any other model have to be filtered out.
                                if (n.object == &model)
                                    ++notifications;
                            });
    }
    // The center outlives the fixture and its callback captures this, so the observer must be
    // removed before the fixture is destroyed.
    void TearDown() override { center->removeObserver(&observer); }

    // Installs slots as a load does: nothing edited, nothing to undo.
    void loadSlots(const QString &slotList)
    {
        FunctionKeysEditorViewModel::EditorData data;
        data.functionKeys = keysOf(slotList);
        model.apply(data);
        ASSERT_TRUE(TestSupport::drainMainQueue());
        // Closes any group still open, so that the test's first change starts a group of its own.
        // The counter is reset for the same reason: the load has already posted a notification.
        undo.closeGroup();
        notifications = 0;
    }
    // What a pass of the event loop ends: the undo group and the queued edited state.
    void settle() { ASSERT_TRUE(TestSupport::drainMainQueue()); }
    QString slotList() const { return slotString(model); }

    NotificationCenter *center = NotificationCenter::defaultCenter();
    QObject observer;
    int notifications = 0;
    // Has to stay above the model, which holds a pointer to it and is destroyed first.
    UndoManager undo;
    FunctionKeysEditorViewModel model;
};

} // namespace

TEST(UndoManagerTest, GroupsByPassOfTheEventLoopAndUndoRegistersRedo)
{
    UndoManager undo;
    QString state = QStringLiteral("a");
    // Registers its own opposite each time it runs. Run by an undo it therefore records the redo,
    // and run by a redo it records the undo again. It calls itself by name, which is why it is a
    // std::function captured by reference.
    std::function<void(const QString &)> set = [&](const QString &value) {
        const QString old = state;
        state = value;
        // The old value is captured by copy, since the local variable is gone by the time the step
        // runs.
        undo.registerUndo([&, old] { set(old); });
    };
    set(QStringLiteral("b"));
    set(QStringLiteral("c"));
    // The end of this pass closes the group holding the changes to "b" and "c". The change to "d"
    // falls into the next pass, which makes two steps in all.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    set(QStringLiteral("d"));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    EXPECT_EQ(state, "c");
    undo.undo();
    EXPECT_EQ(state, "a") << "one group for both changes of one pass";
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(state, "c");
    undo.redo();
    EXPECT_EQ(state, "d");
    EXPECT_FALSE(undo.canRedo());
    // Takes "d" back so that a redo step exists. The change to "e" then has something to drop.
    undo.undo();
    set(QStringLiteral("e"));
    EXPECT_FALSE(undo.canRedo()) << "a new change drops the redo steps";
}

TEST(UndoManagerTest, DisabledRegistrationNestsAndRemoveAllForgets)
{
    UndoManager undo;
    QSignalSpy changed(&undo, &UndoManager::changed);
    int runs = 0;
    // Calls are counted: after two calls to disable, a single enable leaves registration off, so
    // the step registered between the two enables is lost as well.
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    undo.registerUndo([&] { ++runs; });
    undo.enableUndoRegistration();
    undo.registerUndo([&] { ++runs; });
    EXPECT_FALSE(undo.canUndo());
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    undo.registerUndo([&] { ++runs; });
    EXPECT_TRUE(undo.canUndo()) << "an open group counts";
    EXPECT_GE(changed.count(), 1);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    // An undo with an empty history does nothing, so none of the registered steps has run by now.
    undo.undo();
    EXPECT_EQ(runs, 0);

    // While registration is off a step is neither undone nor redone: its opposite could not be recorded.
    undo.registerUndo([&] { ++runs; });
    // Closes the group by hand, without a pass of the event loop.
    undo.closeGroup();
    undo.disableUndoRegistration();
    undo.undo();
    EXPECT_EQ(runs, 0);
    // The refused undo must not use up the step. It stays in the history and runs once
    // registration is on again.
    EXPECT_TRUE(undo.canUndo());
    undo.enableUndoRegistration();
    undo.undo();
    EXPECT_EQ(runs, 1);
}

TEST_F(EditorModelTest, SetFunctionKeysPlacesKeysByPosition)
{
    struct Case {
        std::vector<std::pair<QString, qint64>> keys;
        QString slotList;
        int withoutSlot;
    };
    // The first key to claim a position keeps it: with A and B both at 2 and C at 0 the result is
    // "C_A" and B has no slot. Valid positions run from 0 to MaxSlotCount - 1, so MaxSlotCount
    // itself is already refused, while the last case fills the very last slot and leaves empty
    // ones before it.
    const Case cases[] = {
        {{{"A", 0}, {"B", 1}, {"C", 4}}, "AB__C", 0},
        {{{"A", 2}, {"B", 2}, {"C", 0}}, "C_A", 1},
        {{{"A", -1}, {"B", -5}}, "", 2},
        {{}, "", 0},
        {{{"A", 1}, {"B", qint64(1) << 31}, {"C", FunctionKeyEditorConstants::MaxSlotCount}}, "_A", 2},
        {{{"A", FunctionKeyEditorConstants::MaxSlotCount - 1}},
         QString(int(FunctionKeyEditorConstants::MaxSlotCount) - 1, '_') + "A",
         0},
    };
    for (const Case &c : cases) {
        FunctionKey::List keys;
        for (const auto &[name, position] : c.keys)
            keys.push_back(key(name, position));
        // The model is reused for all cases, so the counter is compared with its value before the
        // call. One assignment posts exactly one notification, even for an empty list.
        const int before = notifications;
        model.setFunctionKeys(keys);
        EXPECT_EQ(slotList(), c.slotList);
        EXPECT_EQ(model.keysWithoutSlotCount(), c.withoutSlot) << c.slotList.left(10).toStdString();
        EXPECT_EQ(notifications, before + 1);
    }
}

TEST_F(EditorModelTest, AfterALoadNothingIsEditedAndPositionsFollowSlots)
{
    // The test keeps the same key objects that it gives to the model, which lets it read back the
    // position the model writes.
    FunctionKey::List keys{key("A", 0), key("B", 3)};
    FunctionKeysEditorViewModel::EditorData data;
    data.functionKeys = keys;
    data.phoneNames = QStringList{"SIP/2001"};
    model.apply(data);
    settle();
    EXPECT_FALSE(model.isEdited());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(model.canCopyKeysToPhone());
    // Slot 1 is empty, so B moves in without pushing anything aside. The empty slots left at the
    // end are cut off, giving "AB".
    model.moveFunctionKeys({3}, 1);
    EXPECT_EQ(slotList(), "AB");
    EXPECT_EQ(keys[1]->position(), 1) << "the key's position is rewritten to its slot";
    // Applying data replaces the phone names too. Without a phone there is no target for a copy.
    data.phoneNames.clear();
    model.apply(data);
    EXPECT_FALSE(model.canCopyKeysToPhone());
}

TEST(EditorModelWithoutUndoTest, EveryAssignmentMarksTheModelEdited)
{
    // No undo manager is set here, unlike in the fixture. The edited state is queued, so it is
    // read after the queue has been drained.
    FunctionKeysEditorViewModel model;
    FunctionKeysEditorViewModel::EditorData data;
    data.functionKeys = keysOf("AB");
    model.apply(data);
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(model.isEdited()) << "without an undo manager even the load's assignment counts";
}

TEST_F(EditorModelTest, InsertAppendRemoveAndMove)
{
    struct Case {
        const char *start;
        std::function<void(FunctionKeysEditorViewModel &)> operation;
        const char *result;
    };
    // Inserting at an occupied slot pushes the following keys right ("A*BC"), an empty slot is
    // simply filled ("A*C"), and an index past the end leaves empty slots before the new key
    // ("ABC__*"). Removing a key leaves its slot empty unless it was the last one, as trailing
    // empty slots are cut off.
    const Case cases[] = {
        {"ABC", [](auto &m) { m.insertNewFunctionKey(Kind::quickdial, 1); }, "A*BC"},
        {"ABC", [](auto &m) { m.insertNewFunctionKey(Kind::quickdial, 5); }, "ABC__*"},
        {"A_C", [](auto &m) { m.insertNewFunctionKey(Kind::quickdial, 1); }, "A*C"},
        {"AB", [](auto &m) { EXPECT_EQ(m.appendNewFunctionKey(Kind::quickdial), 2); }, "AB*"},
        {"", [](auto &m) { EXPECT_EQ(m.appendNewFunctionKey(Kind::quickdial), 0); }, "*"},
        {"ABC", [](auto &m) { m.removeFunctionKeys({1}); }, "A_C"},
        {"ABC", [](auto &m) { m.removeFunctionKeys({2}); }, "AB"},
        {"A",
         [](auto &m) {
             // Indexes outside the list are skipped, while the valid index 0 among them still
             // takes effect.
             m.removeFunctionKeys({0, 7, -3});
         },
         ""},
        {"ABC", [](auto &m) { m.moveFunctionKeys({0}, 1); }, "_ABC"},
        {"A_C", [](auto &m) { m.moveFunctionKeys({2}, 1); }, "AC"},
        {"ABC", [](auto &m) { m.moveFunctionKeys({2}, 5); }, "AB___C"},
        {"ABC",
         [](auto &m) {
             // A block moved to the place where it already starts must come out unchanged, without
             // gaps or a swapped order.
             m.moveFunctionKeys({1, 2}, 1);
         },
         "ABC"},
        {"ABCD",
         [](auto &m) {
             // A and D land together at slots 1 and 2 in their old order. Slot 0 stays empty, B
             // and C are pushed to 3 and 4, and the result is "_ADBC".
             m.moveFunctionKeys({0, 3}, 1);
         },
         "_ADBC"},
        {"AB", [](auto &m) { m.moveFunctionKeys({9}, 0); }, "AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " -> " + c.result);
        loadSlots(QString::fromLatin1(c.start));
        c.operation(model);
        EXPECT_EQ(slotList(), QString::fromLatin1(c.result));
        // Leave no placeholder behind for the next case.
        for (int i = 0; i < int(model.functionKeyViewModels().size()); ++i)
            model.discardNewFunctionKey(i);
        // A waiting new key switches registration off. If one case left it off, the changes of the
        // next would go unrecorded.
        EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    }
}

TEST_F(EditorModelTest, AppendThenDiscardLeavesHistoryAndEditedAlone)
{
    loadSlots("AB");
    // Gives the model an earlier real change. The test can then show that the discard neither adds
    // a step nor removes one, and does not reset the edited state either.
    model.removeFunctionKeys({1});
    settle();
    ASSERT_TRUE(model.isEdited());
    const size_t steps = undo.undoCount();
    const int index = model.appendNewFunctionKey(Kind::busylampfield);
    EXPECT_EQ(slotList(), "A*");
    model.discardNewFunctionKey(index);
    settle();
    // The placeholder at slot 1 was the last entry, so removing it shortens the list instead of
    // leaving an empty slot.
    EXPECT_EQ(slotList(), "A");
    EXPECT_EQ(undo.undoCount(), steps);
    EXPECT_TRUE(model.isEdited());
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

// While a new key waits in its editor (undo registration off) nothing else changes the slots: every other change
// first discards it, so registration is on again and the change itself is recorded.
TEST_F(EditorModelTest, AnyOtherChangeEndsAWaitingNewKeyFirst)
{
    struct Case {
        const char *what;
        std::function<void(FunctionKeysEditorViewModel &)> operation;
        const char *result;
        // Whether the operation leaves an undo step and an edited model. It is false for another
        // new key, which is merely waiting in turn, and for a load.
        bool recorded;
    };
    const Case cases[] = {
        {"remove", [](auto &m) { m.removeFunctionKeys({0}); }, "_BC", true},
        {"remove with the new key",
         [](auto &m) {
             // Index 3 is the waiting key itself. It is discarded first, so the index then points
             // past the end and is skipped, and the removal of A is still recorded.
             m.removeFunctionKeys({0, 3});
         },
         "_BC", true},
        {"move", [](auto &m) { m.moveFunctionKeys({0}, 5); }, "_BC__A", true},
        {"replace another key", [](auto &m) { m.replaceFunctionKey(1, {key("K")}); }, "AKC", true},
        {"insert another new key", [](auto &m) { m.insertNewFunctionKey(Kind::separator, 1); }, "A*BC", false},
        {"append another new key", [](auto &m) { EXPECT_EQ(m.appendNewFunctionKey(Kind::separator), 3); }, "ABC*", false},
        {"load",
         [](auto &m) {
             FunctionKeysEditorViewModel::EditorData data;
             data.functionKeys = keysOf("XY");
             m.apply(data);
         },
         "XY", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty history, so that an undo step found at the end can come
        // from the operation alone.
        loadSlots("ABC");
        ASSERT_EQ(model.appendNewFunctionKey(Kind::busylampfield), 3);
        // Makes sure that the case really starts with registration off. Otherwise the check at the
        // end would prove nothing.
        ASSERT_FALSE(undo.isUndoRegistrationEnabled());
        c.operation(model);
        EXPECT_EQ(slotList(), QString::fromLatin1(c.result));
        // At most the operation's own new key is left; ending it balances registration.
        model.endNewFunctionKey();
        EXPECT_FALSE(model.newFunctionKeyIndex().has_value());
        EXPECT_TRUE(undo.isUndoRegistrationEnabled());
        settle();
        EXPECT_EQ(undo.canUndo(), c.recorded);
        EXPECT_EQ(model.isEdited(), c.recorded);
    }
}

TEST_F(EditorModelTest, ConfirmedNewKeyIsOneUndoStep)
{
    loadSlots("AB");
    // The placeholder is put in with registration off and the replacement is recorded, so the
    // single undo leads from "ABK" back to "AB" and never to a state with a placeholder.
    const int index = model.appendNewFunctionKey(Kind::busylampfield);
    model.replaceFunctionKey(index, {key("K")});
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    settle();
    EXPECT_EQ(slotList(), "ABK");
    EXPECT_TRUE(model.isEdited());
    undo.undo();
    settle();
    EXPECT_EQ(slotList(), "AB");
    EXPECT_FALSE(model.isEdited()) << "undoing the only change returns to the loaded state";
    undo.redo();
    settle();
    EXPECT_EQ(slotList(), "ABK");
    EXPECT_TRUE(model.isEdited());
}

TEST_F(EditorModelTest, ReplaceWithSeveralKeysAndWithNone)
{
    loadSlots("AB_C");
    model.insertNewFunctionKey(Kind::busylampfield, 2);
    // K takes over the placeholder's slot 2. L and M need two more slots, which pushes C from slot
    // 3 to slot 5.
    model.replaceFunctionKey(2, {key("K"), key("L"), key("M")});
    EXPECT_EQ(slotList(), "ABKLMC");
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    model.insertNewFunctionKey(Kind::busylampfield, 6);
    // An empty replacement of a placeholder acts like a discard: the slot goes away and
    // registration is switched on again.
    model.replaceFunctionKey(6, {});
    EXPECT_EQ(slotList(), "ABKLMC");
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    // Replacing a key that is no placeholder keeps registration as it was.
    model.replaceFunctionKey(0, {key("Z")});
    // Had this call switched registration on without a placeholder to end, the calls to disable
    // and enable would no longer pair up.
    EXPECT_EQ(slotList(), "ZBKLMC");
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

TEST_F(EditorModelTest, AMultiAssignmentMoveIsOneUndoStep)
{
    loadSlots("ABCD");
    // Each assignment within the move registers its own opposite. They all fall into one pass of
    // the event loop and so into one group, which the undo runs back to "ABCD".
    model.moveFunctionKeys({0, 3}, 1);
    EXPECT_GT(notifications, 2) << "the move assigns the list several times";
    settle();
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_EQ(slotList(), "ABCD");
}

TEST_F(EditorModelTest, RenameUndoAndRedo)
{
    loadSlots("AB");
    // The slot object is held through the whole test. A rename, its undo and its redo all act on
    // this same object, which works because the slots are not reassigned.
    const auto slot = model.functionKeyViewModels()[1];
    QSignalSpy nameChanged(slot.get(), &FunctionKeyViewModel::nameChanged);
    slot->setName(QStringLiteral("Reception"));
    EXPECT_EQ(slot->functionKey()->name(), "Reception");
    EXPECT_EQ(notifications, 0) << "a rename does not reassign the slots";
    EXPECT_EQ(nameChanged.count(), 1);
    settle();
    EXPECT_TRUE(model.isEdited());
    undo.undo();
    EXPECT_EQ(slot->name(), "B");
    // Undo changes the name at once, but the edited state follows through the event loop and is
    // wrong to read before that.
    settle();
    EXPECT_FALSE(model.isEdited());
    undo.redo();
    EXPECT_EQ(slot->name(), "Reception");
}

TEST(FunctionKeyViewModelTest, RenameAfterTheModelIsGoneIsIgnored)
{
    // Shared ownership lets the slot outlive the model, as may happen when something else still
    // holds it. The inner scope destroys the model first.
    std::shared_ptr<FunctionKeyViewModel> slot;
    {
        FunctionKeysEditorViewModel model;
        model.setFunctionKeys(keysOf("A"));
        slot = model.functionKeyViewModels()[0];
    }
    slot->setName(QStringLiteral("X"));
    // A rename goes through the model. With the model gone it has no effect, and it must not reach
    // into the destroyed object.
    EXPECT_EQ(slot->name(), "A");
}

TEST(FunctionKeyViewModelTest, TypeFollowsTheKeyAndDragCarriesTheID)
{
    // Quick dial and busy lamp field share one type, since a key may turn from one into the other.
    // A kind given just as raw text falls under other.
    const struct {
        Kind kind;
        FunctionKeyViewModel::Type type;
    } cases[] = {{Kind::quickdial, FunctionKeyViewModel::Type::blfOrQuickDial},
                 {Kind::busylampfield, FunctionKeyViewModel::Type::blfOrQuickDial},
                 {Kind::separator, FunctionKeyViewModel::Type::other},
                 {Kind(QStringLiteral("HOTDESK")), FunctionKeyViewModel::Type::other}};
    for (const auto &c : cases) {
        FunctionKeyViewModel slot(key("A", 0, c.kind), {}, false, nullptr);
        EXPECT_EQ(slot.type(), c.type) << c.kind.rawValue().toStdString();
    }
    FunctionKeyViewModel slot(key("A", 0, Kind::separator), {}, false, nullptr);
    // The type is taken from the current key and not kept from construction: the separator becomes
    // a quick dial and the slot's type changes with it.
    slot.setFunctionKey(FunctionKeyConstruction::makeNewKey(Kind::quickdial));
    EXPECT_EQ(slot.type(), FunctionKeyViewModel::Type::blfOrQuickDial);
    const std::unique_ptr<QMimeData> data(slot.mimeData());
    EXPECT_EQ(data->formats(), QStringList{FunctionKeyViewModel::pasteboardType()});
    // The drag carries the key's id as its data, and a key not yet stored has "-1".
    EXPECT_EQ(data->data(FunctionKeyViewModel::pasteboardType()), "-1");
}

TEST_F(EditorModelTest, LimitsPerKind)
{
    // Builds the server's edit options with the given number of login groups. The result can be
    // empty when decoding fails, so callers assert it first.
    auto defaults = [](int groups) {
        nlohmann::json settings = nlohmann::json::array();
        for (int i = 0; i < groups; ++i)
            settings.push_back({{"activated", false}, {"groupId", i}, {"groupname", "g"}});
        return EditFunctionKey::decode(
            {{"editFunctionKeyGroupLogin", {{"editFunctionKeyGlGroupSettings", settings}, {"name", "Group"}}}});
    };
    // Before the first load: only the kinds without a server list can be added.
    EXPECT_FALSE(model.canAddFunctionKey(Kind::grouplogin));
    EXPECT_FALSE(model.canAddFunctionKey(Kind::forward));
    EXPECT_FALSE(model.canAddFunctionKey(Kind::signalnumber));
    EXPECT_TRUE(model.canAddFunctionKey(Kind::parkandorbit));
    EXPECT_TRUE(model.canAddFunctionKey(Kind(QStringLiteral("HOTDESK"))));

    // n groups allow 2^n - 1 selections, as the empty one does not count. Three groups give 7:
    // with 6 keys one more fits, with 7 none does. No groups give 0, so not even the first key is
    // allowed. 63 and 70 groups reach and exceed the range of a qint64 and must still allow more
    // keys.
    const struct {
        int groups;
        int keys;
        bool canAdd;
    } cases[] = {{0, 0, false}, {3, 6, true}, {3, 7, false}, {63, 500, true}, {70, 500, true}};
    for (const auto &c : cases) {
        FunctionKeysEditorViewModel::EditorData data;
        for (int i = 0; i < c.keys; ++i) {
            auto k = key(QStringLiteral("G"), i, Kind::grouplogin);
            // The ids run on past the number of groups, up to 6 in the case with three. The limit
            // therefore depends on how many keys there are and not on the groups they name.
            k->setGroupIDs(QList<qint64>{i});
            data.functionKeys.push_back(k);
        }
        data.editDefaults = defaults(c.groups);
        ASSERT_TRUE(data.editDefaults);
        model.apply(data);
        ASSERT_EQ(int(model.editInformation().groupSettings.size()), c.groups);
        EXPECT_EQ(model.canAddFunctionKey(Kind::grouplogin), c.canAdd) << c.groups << " groups, " << c.keys << " keys";
    }

    // Every kind at its limit and one below: three forwarding conditions, two own numbers (3 selections), two
    // modules (3), one display number and the no-display entry (2), 100 park positions, the once-only kinds.
    using json = nlohmann::json;
    // The lengths of these lists set the limits in the table below. With two numbers, a key can
    // select the first, the second or both, which is 2^2 - 1 = 3, and the same holds for the two
    // modules.
    const json options = {
        {"editFunctionKeyForwardCall",
         {{"forwardType", "ALWAYS"}, {"forwardTypes", {"ALWAYS", "BUSY", "TIMEOUT"}}, {"name", "F"}}},
        {"editFunctionKeyForwardNumberUnconditional",
         {{"editFunctionKeyFnuNumberSetting",
           json::array({{{"activated", false}, {"group", false}, {"number", "1"}, {"numberId", 1}},
                        {{"activated", false}, {"group", false}, {"number", "2"}, {"numberId", 2}}})},
          {"name", "N"}}},
        {"editFunctionKeyModuleActivation",
         {{"editFunctionKeyMaModuleSettings", json::array({{{"activated", false}, {"moduleId", "m1"}, {"name", "M1"}},
                                                           {{"activated", false}, {"moduleId", "m2"}, {"name", "M2"}}})},
          {"name", "M"}}},
        {"editFunctionKeySignalNumber",
         {{"name", "S"},
          {"phoneNumber", ""},
          {"phoneNumberId", 0},
          {"possibleSignalnumbers", json::array({{{"id", 21}, {"number", "0301"}, {"type", "EXTERNAL"}}})}}}};
    // The limits for park positions, do not disturb and call completion are fixed, as the options
    // above contain nothing for them.
    const struct {
        Kind kind;
        int limit;
    } limits[] = {{Kind::forward, 3},
                  {Kind::forwardnumber, 3},
                  {Kind::moduleactivation, 3},
                  {Kind::signalnumber, 2},
                  {Kind::parkandorbit, 100},
                  {Kind::donotdisturb, 1},
                  {Kind::completionofcallstobusysubscriber, 1}};
    for (const auto &l : limits) {
        // Checks both sides of the limit. For the once-only kinds the first round has no key at
        // all and the second has one.
        for (const int keys : {l.limit - 1, l.limit}) {
            FunctionKeysEditorViewModel::EditorData data;
            for (int i = 0; i < keys; ++i)
                data.functionKeys.push_back(key(QStringLiteral("K"), i, l.kind));
            data.editDefaults = EditFunctionKey::decode(options);
            ASSERT_TRUE(data.editDefaults);
            model.apply(data);
            EXPECT_EQ(model.numberOfFunctionKeys(l.kind), keys);
            EXPECT_EQ(model.canAddFunctionKey(l.kind), keys < l.limit) << l.kind.rawValue().toStdString() << ", " << keys;
            // Quick dials have no limit, so a full kind must not block them.
            EXPECT_TRUE(model.canAddFunctionKey(Kind::quickdial));
        }
    }

    // The count is 2^n - 1. From the point where this no longer fits a qint64 the result stays at
    // the largest value instead of wrapping around, which would make the limit negative or zero.
    EXPECT_EQ(FunctionKeysEditorViewModel::selectionCount(0), 0);
    EXPECT_EQ(FunctionKeysEditorViewModel::selectionCount(3), 7);
    EXPECT_EQ(FunctionKeysEditorViewModel::selectionCount(62), (qint64(1) << 62) - 1);
    EXPECT_EQ(FunctionKeysEditorViewModel::selectionCount(70), std::numeric_limits<qint64>::max());
}

TEST_F(EditorModelTest, OnceOnlyKindsAndAvailability)
{
    FunctionKeysEditorViewModel::EditorData data;
    auto dnd = key("D", 0, Kind::donotdisturb);
    auto blf5 = key("B", 1, Kind::busylampfield);
    blf5->setBlfAccountID(5);
    auto blf9 = key("C", 2, Kind::busylampfield);
    blf9->setBlfAccountID(9);
    auto po3 = key("P", 3, Kind::parkandorbit);
    po3->setPoNumber(QStringLiteral("03"));
    auto po17 = key("Q", 4, Kind::parkandorbit);
    po17->setPoNumber(QStringLiteral("17"));
    // The keys occupy accounts 5 and 9 and park positions 03 and 17. These are the values that
    // must be missing from the choices offered for a new key.
    data.functionKeys = {dnd, blf5, blf9, po3, po17};
    for (qint64 id : {5, 7, 9})
        data.accounts.push_back(std::make_shared<Account>(id, QString::number(id), QString(), QString(), QString(), true,
                                                          QString(), Account::Type::user));
    model.apply(data);
    EXPECT_FALSE(model.canAddFunctionKey(Kind::donotdisturb));
    EXPECT_TRUE(model.canAddFunctionKey(Kind::completionofcallstobusysubscriber));

    // Reduces the accounts to their ids and keeps their order, so the results compare as plain
    // lists.
    auto ids = [](const Account::List &accounts) {
        QList<qint64> out;
        for (const auto &a : accounts)
            out.append(a->accountID());
        return out;
    };
    // A null key stands for a new one and gets just what is unused. An existing key is also
    // offered its own account, or its editor could not show the current choice.
    EXPECT_EQ(ids(model.availableAccounts(nullptr)), QList<qint64>{7});
    EXPECT_EQ(ids(model.availableAccounts(blf5)), (QList<qint64>{5, 7}));
    const QStringList forNew = model.availableParkAndOrbitNumbers(nullptr);
    // Of the 100 positions, 03 and 17 are taken, which leaves 98. For the key that holds 17 its
    // own number is available again, which makes 99, while 03 stays blocked.
    EXPECT_EQ(forNew.size(), 98);
    const QStringList forQ = model.availableParkAndOrbitNumbers(po17);
    EXPECT_EQ(forQ.size(), 99);
    EXPECT_FALSE(forQ.contains("03"));
    EXPECT_EQ(forQ.first(), "00");
    ASSERT_EQ(model.availableDisplayNumbers(nullptr).size(), 1u) << "the no-display entry";
    // No display numbers were loaded, yet the entry for showing none is still offered. Its id is
    // 0.
    EXPECT_EQ(model.availableDisplayNumbers(nullptr)[0]->id(), 0);
}

TEST_F(EditorModelTest, TheEditedKeyIsNoDuplicateOfItself)
{
    auto blf = key("B", 0, Kind::busylampfield);
    blf->setBlfAccountID(5);
    auto other = key("C", 1, Kind::busylampfield);
    other->setBlfAccountID(6);
    model.setFunctionKeys({blf, other});
    // The editor works on a copy, so the key being edited cannot be recognised as the same object.
    // The index passed to validate says which slot to leave out of the comparison.
    auto edited = blf->copy();
    EXPECT_EQ(model.validate({edited}, 0), std::nullopt);
    // For slot 1 the key at slot 0 is not left out, and it already watches account 5.
    EXPECT_EQ(model.validate({edited}, 1), ValidationError::duplicate);
    auto incomplete = FunctionKeyConstruction::makeNewKey(Kind::quickdial);
    // The index -1 matches no slot. A quick dial without a number fails on its own, whatever the
    // other keys are.
    EXPECT_EQ(model.validate({incomplete}, -1), ValidationError::missingNumber);
}

TEST_F(EditorModelTest, RejectedSaveMarksTheSlotsOfTheSentKeys)
{
    struct Case {
        const char *name;
        int status;
        // Separates a reply without a body from one whose body is empty. Both must lead to the
        // same result.
        std::optional<QByteArray> body;
        QList<int> marked; // slots marked invalid
        int errorCase;     // -1: the request layer's error passes through
        // How many errors of the reply end up in the resulting error. Those with a position
        // outside the list count too, although they mark no slot.
        int entries;
    };
    const QByteArray one = R"([{"errorField":"name","functionKeyErrorType":"DUPLICATE","position":1}])";
    // The sent list has two keys, so neither 5 nor -1 is a valid index. They must not be used to
    // look up a key.
    const QByteArray outside =
        R"([{"errorField":"x","functionKeyErrorType":"CORRUPT","position":5},{"errorField":"x","functionKeyErrorType":"CORRUPT","position":-1}])";
    const Case cases[] = {
        {"one entry marks the slot of the second key sent", 400, one, {2}, 0, 1},
        {"positions outside the sent list", 400, outside, {}, 0, 2},
        {"no body", 400, std::nullopt, {}, 0, 0},
        {"empty body", 400, QByteArray(), {}, 0, 0},
        {"garbage", 400, QByteArray("<html>no</html>"), {}, 0, 0},
        {"server error", 500, one, {}, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets newly loaded slots, so a mark from the case before cannot show up again.
        loadSlots("A_B");
        // The list as a save would send it: A and B without the empty slot between them. Index 1
        // is B, whose slot is 2, which is why the first case expects a mark at 2.
        const FunctionKey::List sent = model.functionKeys();
        ASSERT_EQ(sent.size(), 2u);
        const Error failure = ErrorResponse{c.status, c.body, Error(QStringLiteral("HTTP"), c.status)}.toError();
        const Error result = model.handleSaveError(failure, sent);
        QList<int> marked;
        for (size_t i = 0; i < model.functionKeyViewModels().size(); ++i)
            if (model.functionKeyViewModels()[i] && model.functionKeyViewModels()[i]->isInvalid())
                marked.append(int(i));
        EXPECT_EQ(marked, c.marked);
        const auto errorCase = FunctionKeysEditorViewModel::errorCase(result);
        if (c.errorCase < 0) {
            EXPECT_FALSE(errorCase);
            // Any status other than the rejection handled here leaves the error untouched, even if
            // its body would decode as an error list.
            EXPECT_EQ(result, failure);
            continue;
        }
        ASSERT_TRUE(errorCase);
        EXPECT_EQ(*errorCase, FunctionKeysEditorViewModel::ErrorCase::invalid);
        EXPECT_EQ(int(FunctionKeysEditorViewModel::setErrors(result).size()), c.entries);
        EXPECT_EQ(result.localizedDescription(), "The function keys could not be saved.");
        // The singular text is used for exactly one entry. With none, as for a missing or
        // unreadable body, the plural text appears.
        EXPECT_EQ(result.localizedRecoverySuggestion().startsWith("A function key has invalid settings"), c.entries == 1);
        EXPECT_EQ(result.localizedRecoverySuggestion().startsWith("Multiple function keys"), c.entries != 1);
    }
}
