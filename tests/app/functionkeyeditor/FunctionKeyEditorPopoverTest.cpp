// The key popover over a real editor model: its model's mode rule and choices, the per-kind fields, the item
// selection list's matching, and the popover on real widgets (offscreen): confirming, refusing and discarding.
#include "EditFunctionKeyViewController.h"
#include "EditInformation.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyEditorTestSupport.h"
#include "FunctionKeyEditorViewModel.h"
#include "FunctionKeysEditorViewModel.h"
#include "QuickDialFunctionKeyEditorViewController.h"
#include "TVXAlertWindow.h"
#include "TVXContactSearch.h"
#include "TVXPopover.h"
#include "TVXSuggestionsWindowController.h"
#include "TestSupport.h"
#include "UndoManager.h"
#include "VCardFolderAddressBook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace FunctionKeyEditorTest;
using Kind = FunctionKey::FunctionKeyType;
using json = nlohmann::json;

namespace {

// Drives the key editor at three depths: the view models alone, the selection list alone, and the
// popover with key and mouse events. A fixture test starts with key "A" in slot 0 and a busy lamp
// for account 13 in slot 1. A popover model works on a copy of a slot's key; setting a field may
// turn that copy into several keys, and confirming hands them to the editor. Appending a new key
// suspends undo registration until that key is confirmed or discarded, so the tests read
// registration as a sign that both sides match.
FunctionKeysEditorViewModel::EditorData editorData(const FunctionKey::List &keys)
{
    json accounts = json::array();
    // The last name is the bare id and the shown name is "Colleague" with the id, so a search can
    // tell which of the two it matched. The internal number is 200 plus the id, for example 207
    // for account 7.
    for (int id : {7, 9, 11, 13})
        accounts.push_back({{"accountId", id},
                            {"displayInformation", "Colleague " + std::to_string(id)},
                            {"federationname", ""},
                            {"firstname", "C"},
                            {"lastname", std::to_string(id)},
                            {"local", true},
                            {"primaryInternalPhoneNumber", std::to_string(200 + id)},
                            {"type", "USER"}});
    // The number ids come as 88, 5, 6, which is not ascending, so a result in the server's order
    // can be told from one sorted by id.
    const json defaults = {{"editFunctionKeyForwardNumberUnconditional",
                            {{"editFunctionKeyFnuNumberSetting",
                              json::array({{{"activated", false}, {"group", false}, {"number", "201"}, {"numberId", 88}},
                                           {{"activated", false}, {"group", false}, {"number", "300"}, {"numberId", 5}},
                                           {{"activated", false}, {"group", false}, {"number", "301"}, {"numberId", 6}}})},
                             {"name", "201"}}},
                           {"editFunctionKeySignalNumber",
                            {{"name", "S"},
                             {"phoneNumber", ""},
                             {"phoneNumberId", 0},
                             {"possibleSignalnumbers", json::array({{{"id", 21}, {"number", "0301"}, {"type", "EXTERNAL"}},
                                                                    {{"id", 22}, {"number", "0302"}, {"type", "EXTERNAL"}},
                                                                    {{"id", 23}, {"number", "0303"}, {"type", "EXTERNAL"}}})}}}};
    FunctionKeysEditorViewModel::EditorData data;
    data.functionKeys = keys;
    data.editDefaults = EditFunctionKey::decode(defaults);
    data.accounts = *Account::decodeList(accounts);
    return data;
}

// The popover closed (its deletion follows in the event loop).
bool closed(const QPointer<EditFunctionKeyViewController> &popover)
{
    // A hidden popover already counts as closed, so a caller need not wait for the deletion. The
    // QPointer turns null once the object is gone, which covers the case where the deletion came
    // first.
    return !popover || !popover->isVisible();
}

// Builds a busy lamp with an empty name. Passing nullopt gives a lamp without a target, the state
// in which the first pick has to become the key's own account.
FunctionKey::Ptr blf(qint64 position, std::optional<qint64> account)
{
    FunctionKey::Ptr k = key(QStringLiteral(""), position, Kind::busylampfield);
    k->setBlfAccountID(account);
    return k;
}

// Holds the editor, its undo manager and a window for popovers to attach to. The undo manager is
// declared before the editor that is given its address, so it is destroyed after the editor.
class FunctionKeyEditorPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor.setUndoManager(&undo);
        // This key uses up account 13, which leaves 7, 9 and 11 on offer for another lamp.
        FunctionKey::Ptr lamp = blf(1, 13);
        lamp->setName(QStringLiteral("Lamp"));
        editor.apply(editorData({key(QStringLiteral("A"), 0), lamp}));
        // Queued work has to run before a test looks at the editor; anything still pending could
        // also register an undo step after the clearing below.
        ASSERT_TRUE(TestSupport::drainMainQueue());
        // Drops whatever loading recorded, so a test that counts undo steps starts from zero.
        undo.removeAllActions();
    }
    // Builds the model a popover works on from the slot's present state. The key is copied, so
    // edits stay in the model until it is confirmed. The slot is used as an index without a check
    // and must exist.
    std::unique_ptr<FunctionKeyEditorViewModel> popoverModel(int slot)
    {
        const auto &slotModel = editor.functionKeyViewModels()[size_t(slot)];
        return std::make_unique<FunctionKeyEditorViewModel>(slotModel->functionKey()->copy(), slotModel->isNewKey(),
                                                            slotModel->editInformation(), &editor);
    }
    // Looks the field up afresh through the frame's current view model. Changing the kind changes
    // which editor is current, so tests call this again after a change instead of keeping the
    // reference.
    const FunctionKeyEditorField &field(FunctionKeyEditorViewModel &model, int index = 0)
    {
        return model.editSingleFunctionKeyViewModel()->currentViewModel()->fields().at(index);
    }
    // The popover of the key in slot, shown beside a key of the editor window (shown here) as the editor shows it.
    EditFunctionKeyViewController *popUp(int slot)
    {
        editorWindow.setGeometry(40, 40, 600, 400);
        editorWindow.show();
        // The raw pointer is good only while the popover is open. Closing leads to its deletion,
        // so tests that ask about it afterwards hold it in a QPointer.
        auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
        popover->popUp(&editorWindow, QRect(100, 100, 20, 20));
        return popover;
    }

    UndoManager undo;
    FunctionKeysEditorViewModel editor;
    QWidget editorWindow;
};

} // namespace

// Feeds picks to a lamp and reads the outcome from the model's keys, of which the first is the
// edited key. A current account among the picks keeps its place; otherwise the first pick takes
// it. With 9 current, the picks 7, 9, 11 give key 9 and additions 7, 11; with none current, they
// give key 7 and additions 9, 11.
TEST_F(FunctionKeyEditorPopoverTest, PickingColleaguesForABusyLamp)
{
    struct Case {
        const char *what;
        std::optional<qint64> current;
        QVariantList picks;
        std::optional<qint64> keyAccount;
        QList<qint64> added;
    };
    const Case cases[] = {
        {"one", std::nullopt, {7}, 7, {}},
        {"three with the current one", 9, {7, 9, 11}, 9, {7, 11}},
        {"three without", std::nullopt, {7, 9, 11}, 7, {9, 11}},
        {"none", 9, {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FunctionKeyEditorViewModel model(blf(2, c.current), true, editor.editInformation(), &editor);
        // Account 13 is the other key's: not offered.
        const auto offered = field(model).choices();
        EXPECT_EQ(offered.size(), 3);
        field(model).setValue(c.picks);
        // An empty pick clears the target: the last case expects no account, not the former 9.
        EXPECT_EQ(model.functionKeys().front()->blfAccountID(), c.keyAccount);
        QList<qint64> added;
        // Index 0 is the edited key, so additions start at 1. An addition without an account would
        // show up as -1, which none of the cases expects.
        for (size_t i = 1; i < model.functionKeys().size(); ++i)
            added.append(model.functionKeys()[i]->blfAccountID().value_or(-1));
        EXPECT_EQ(added, c.added);
        // The mode follows from the number of keys. One key is edited singly, even when the pick
        // left it without a target.
        EXPECT_EQ(model.mode(), c.added.isEmpty() ? FunctionKeyEditorViewModel::Mode::editSingle
                                                  : FunctionKeyEditorViewModel::Mode::addMultiple);
        // Without an account there is no colleague to name the key after, so the empty pick checks
        // no name.
        if (c.keyAccount) {
            EXPECT_EQ(model.functionKeys().front()->name(), QStringLiteral("Colleague %1").arg(*c.keyAccount));
        }
    }
}

// A key named after the colleague it watches is renamed with a new colleague; a name of the user's own stays.
TEST_F(FunctionKeyEditorPopoverTest, ABusyLampNamedAfterItsColleagueFollowsANewOne)
{
    // Both lamps watch account 9, whose shown name is "Colleague 9". The first name equals the one
    // derived from the old target and is replaced; the second differs from it and survives the
    // change to account 7.
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {{"Colleague 9", "Colleague 7"}, {"Front desk", "Front desk"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FunctionKey::Ptr lamp = blf(2, 9);
        lamp->setName(QString::fromUtf8(c.name));
        FunctionKeyEditorViewModel model(lamp, true, editor.editInformation(), &editor);
        field(model).setValue(QVariantList{7});
        EXPECT_EQ(model.functionKeys().front()->name(), QString::fromUtf8(c.expected));
    }
}

// Several picks that include the key's own target leave the key as it is, its name too (one the user emptied
// stays empty); only the other picks become further keys.
TEST_F(FunctionKeyEditorPopoverTest, SeveralPicksWithTheKeysOwnTargetLeaveTheKeyAlone)
{
    struct Case {
        const char *what;
        FunctionKey::Ptr key;
        QVariantList picks;
    };
    FunctionKey::Ptr lamp = blf(2, 9);
    FunctionKey::Ptr park = key(QStringLiteral(""), 2, Kind::parkandorbit);
    park->setPoNumber(QStringLiteral("13"));
    FunctionKey::Ptr signal = key(QStringLiteral(""), 2, Kind::signalnumber);
    signal->setDisplayNumberID(22);
    // In each list the key's own target comes second, so a rule that simply took the first pick
    // would move the key to 7, 12 or 21.
    const Case cases[] = {
        {"busy lamp", lamp, {7, 9, 11}},
        {"park position", park, {QStringLiteral("12"), QStringLiteral("13")}},
        {"shown number", signal, {21, 22}},
    };
    for (const Case &c : cases) {
        for (const QString &name : {QString(), QStringLiteral("Front desk")}) {
            SCOPED_TRACE(std::string(c.what) + " named \"" + name.toStdString() + "\"");
            // Both name rounds share the key of the case, so the model gets a copy; otherwise the
            // first round could change the key that the second one compares with.
            FunctionKeyEditorViewModel model(c.key->copy(), false, editor.editInformation(), &editor);
            EditSingleFunctionKeyViewModel *frame = model.editSingleFunctionKeyViewModel();
            frame->setName(name);
            const json before = c.key->encode();
            field(model).setValue(c.picks);
            // One key for each pick: the key's own target is counted as the edited key itself and
            // does not produce a duplicate.
            ASSERT_EQ(model.functionKeys().size(), size_t(c.picks.size()));
            EXPECT_EQ(model.functionKeys().front()->name(), name);
            json after = model.functionKeys().front()->encode();
            // The name was set through the frame and has been checked above. Levelling it lets one
            // comparison of the encoded keys catch a change in any other property.
            after["name"] = before["name"];
            EXPECT_EQ(after, before) << "nothing of the key changes";
        }
    }
}

// A new key is a busy lamp until its kind is switched: several park positions picked after the switch are rows of
// park positions.
TEST_F(FunctionKeyEditorPopoverTest, TheRowsTakeTheKindTheKeyHasWhenSeveralArePicked)
{
    auto *popover = popUp(editor.appendNewFunctionKey(Kind::busylampfield));
    FunctionKeyEditorViewModel *model = popover->viewModel();
    // The order matters: the switch makes the park editor current, and only then does the field
    // below take park positions.
    model->editSingleFunctionKeyViewModel()->setType(Kind::parkandorbit);
    field(*model).setValue(QVariantList{QStringLiteral("12"), QStringLiteral("13")});
    ASSERT_EQ(model->mode(), FunctionKeyEditorViewModel::Mode::addMultiple);
    AddMultipleFunctionKeysViewModel *rows = popover->addMultipleViewModel();
    EXPECT_EQ(rows->type(), Kind::parkandorbit);
    EXPECT_EQ(rows->buttonTitle(), QStringLiteral("Select Number"));
    ASSERT_EQ(rows->rowCount(), 2);
    // The key had no position of its own, so it took the first pick, "12", as row 0; the second
    // pick is row 1.
    EXPECT_EQ(rows->index(1, 1).data().toString(), QStringLiteral("13"));
    popover->dismiss();
}

// Applies the rule of the busy lamp to park positions, which are texts instead of ids. With "13"
// current, the picks "12" and "13" keep "13" in the key and add "12"; with nothing current, "12"
// goes into the key and "13" is added.
TEST_F(FunctionKeyEditorPopoverTest, PickingParkPositions)
{
    struct Case {
        const char *what;
        std::optional<QString> current;
        QStringList picks;
        std::optional<QString> keyNumber;
        QStringList added;
    };
    const Case cases[] = {
        {"one", std::nullopt, {"12"}, "12", {}},
        {"two with the current one", "13", {"12", "13"}, "13", {"12"}},
        {"two without", std::nullopt, {"12", "13"}, "12", {"13"}},
        {"none", "13", {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FunctionKey::Ptr park = key(QStringLiteral(""), 2, Kind::parkandorbit);
        park->setPoNumber(c.current);
        FunctionKeyEditorViewModel model(park, true, editor.editInformation(), &editor);
        ASSERT_TRUE(field(model).several);
        QStringList offered;
        for (const auto &choice : field(model).choices())
            offered.append(choice.value.toString());
        // Only containment is checked, so the offer may hold further positions without failing the
        // test.
        EXPECT_TRUE(offered.contains(QStringLiteral("12")) && offered.contains(QStringLiteral("13")));
        QVariantList picks;
        for (const QString &number : c.picks)
            picks.append(number);
        field(model).setValue(picks);
        EXPECT_EQ(model.functionKeys().front()->poNumber(), c.keyNumber);
        QStringList added;
        for (size_t i = 1; i < model.functionKeys().size(); ++i)
            added.append(model.functionKeys()[i]->poNumber().value_or(QString()));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(model.mode(), c.added.isEmpty() ? FunctionKeyEditorViewModel::Mode::editSingle
                                                  : FunctionKeyEditorViewModel::Mode::addMultiple);
    }
}

// Applies the same rule to shown numbers, which the key holds by id. With 22 current, the picks
// 21, 22, 23 leave 22 in the key and add 21 and 23; an empty pick clears the id.
TEST_F(FunctionKeyEditorPopoverTest, PickingShownNumbers)
{
    struct Case {
        const char *what;
        std::optional<qint64> current;
        QVariantList picks;
        std::optional<qint64> keyNumber;
        QList<qint64> added;
    };
    const Case cases[] = {
        {"one", std::nullopt, {22}, 22, {}},
        {"three with the current one", 22, {21, 22, 23}, 22, {21, 23}},
        {"three without", std::nullopt, {21, 22, 23}, 21, {22, 23}},
        {"none", 22, {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FunctionKey::Ptr signal = key(QStringLiteral(""), 2, Kind::signalnumber);
        signal->setDisplayNumberID(c.current);
        FunctionKeyEditorViewModel model(signal, true, editor.editInformation(), &editor);
        ASSERT_TRUE(field(model).several);
        QList<qint64> offered;
        for (const auto &choice : field(model).choices())
            offered.append(choice.value.toLongLong());
        // The list ends with the value 0, which is an additional choice and not one of the three
        // numbers in the defaults.
        EXPECT_EQ(offered, (QList<qint64>{21, 22, 23, 0})) << "the server's order, no display last";
        field(model).setValue(c.picks);
        EXPECT_EQ(model.functionKeys().front()->displayNumberID(), c.keyNumber);
        QList<qint64> added;
        for (size_t i = 1; i < model.functionKeys().size(); ++i)
            added.append(model.functionKeys()[i]->displayNumberID().value_or(-1));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(model.mode(), c.added.isEmpty() ? FunctionKeyEditorViewModel::Mode::editSingle
                                                  : FunctionKeyEditorViewModel::Mode::addMultiple);
    }
}

// Removes rows through a rows model that changes the editor model behind it. The keys start as 7,
// 9, 11. Removing row 0 makes 9 the first key; removing both remaining rows still leaves 9, since
// the model is not emptied, and it falls back to editing a single key.
TEST_F(FunctionKeyEditorPopoverTest, RemovingRowsReturnsToOneKeyWithANewFrame)
{
    FunctionKeyEditorViewModel model(blf(2, std::nullopt), true, editor.editInformation(), &editor);
    // Kept only to compare addresses at the end. The frame may have been replaced by then, so this
    // pointer must not be dereferenced there.
    EditSingleFunctionKeyViewModel *before = model.editSingleFunctionKeyViewModel();
    field(model).setValue(QVariantList{7, 9, 11});
    ASSERT_EQ(model.mode(), FunctionKeyEditorViewModel::Mode::addMultiple);
    // Works on the model above, so it is declared after it and destroyed first.
    AddMultipleFunctionKeysViewModel rows(&model);
    EXPECT_EQ(rows.rowCount(), 3);
    rows.removeRowsAt({0}); // the first row goes like any other
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(model.functionKeys().front()->blfAccountID(), 9);
    EXPECT_EQ(model.mode(), FunctionKeyEditorViewModel::Mode::addMultiple);
    rows.removeRowsAt({0, 1}); // all of them: the first key stays
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(model.mode(), FunctionKeyEditorViewModel::Mode::editSingle);
    EXPECT_NE(model.editSingleFunctionKeyViewModel(), before);
    // The new frame has to edit the key that survived the removal, not the one the old frame was
    // made for.
    EXPECT_EQ(model.editSingleFunctionKeyViewModel()->functionKey()->blfAccountID(), 9);
}

// Walks one key through several kinds and back. It checks which kinds are offered, how typed text
// is cleaned, and which kinds take their name from the value: the dial tones do, the quick dial
// does not.
TEST_F(FunctionKeyEditorPopoverTest, TheKindsAndTheirDefaultNames)
{
    // Replaces the fixture's keys so that the do-not-disturb key sits in slot 1 while the model
    // under test belongs to slot 0.
    editor.setFunctionKeys({key(QStringLiteral("A"), 0), key(QStringLiteral("D"), 1, Kind::donotdisturb)});
    auto model = popoverModel(0);
    // Only one do-not-disturb key: not offered to another key, the key's own kind always.
    EXPECT_FALSE(model->availableTypes().contains(Kind::donotdisturb));
    EXPECT_TRUE(model->availableTypes().contains(Kind::separator));
    EditSingleFunctionKeyViewModel *frame = model->editSingleFunctionKeyViewModel();
    frame->setType(Kind::quickdial);
    // Read right after the switch, so this is the name the kind itself gives. It is compared again
    // after a number was typed and after the detour through the dial tones.
    const QString quickDialName = frame->name();
    // Blanks, brackets and the hyphen go, while the plus sign and all digits stay, the bracketed 0
    // included: "+4 (0) 5-6" becomes "+4056".
    field(*model).setValue(QStringLiteral("+4 (0) 5-6"));
    EXPECT_EQ(model->functionKeys().front()->directCallTargetnumber(), QStringLiteral("+4056"));
    EXPECT_EQ(frame->name(), quickDialName) << "a typed number leaves the name";
    frame->setType(Kind::phonedtmf);
    // The letters a and b are valid tones and are turned into capitals, and the cleaned text, not
    // the typed one, goes into the name.
    field(*model).setValue(QStringLiteral("12ab#*"));
    EXPECT_EQ(model->functionKeys().front()->dtmf(), QStringLiteral("12AB#*"));
    EXPECT_EQ(frame->name(), QStringLiteral("Dial tones [12AB#*]"));
    // Back to the quick dial: its editor, and its number, come back.
    frame->setType(Kind::quickdial);
    EXPECT_EQ(frame->name(), quickDialName);
    EXPECT_EQ(model->functionKeys().front()->directCallTargetnumber(), QStringLiteral("+4056"));
}

// What each choice kind's editor writes into the key when it opens, and what a choice writes: forwarding keys
// always offer the three conditions; address-book and call-list keys take the server's first offer when they have
// none and keep what they have; the name follows the value's shown name; values no longer offered stay and are
// shown among the choices.
TEST_F(FunctionKeyEditorPopoverTest, TheChoiceKindsOpenWithTheirDefaults)
{
    // A copy with offers of its own, so the test knows their content and order without changing
    // what the editor holds.
    EditInformation info = editor.editInformation();
    // Only BUSY is listed here, so ALWAYS and TIMEOUT among the expected choices cannot come from
    // the server's data.
    info.forwardTypes = QStringList{QStringLiteral("BUSY")};
    info.addressBookRequestTypes = QStringList{QStringLiteral("CONTACTSEARCH"), QStringLiteral("CONTACTLIST")};
    info.addressBookFolders = QStringList{QStringLiteral("Sales"), QStringLiteral("Support")};
    info.callListRequestTypes = QStringList{QStringLiteral("MISSED"), QStringLiteral("INCOMING")};
    // Lists a field's choices as text, in the order offered. Index 1 is used for the address book,
    // whose second field is the folder.
    const auto choices = [](FunctionKeyEditorViewModel &model, int index) {
        QStringList out;
        for (const auto &choice : model.editSingleFunctionKeyViewModel()->currentViewModel()->fields().at(index).choices())
            out.append(choice.value.toString());
        return out;
    };
    struct Case {
        const char *what;
        Kind kind;
        // Brings the key into the state it has before its editor opens; the cases for a new key
        // leave it untouched.
        std::function<void(FunctionKey &)> prepare;
        QString name;
        // One list for each field, in field order: two for an address-book key and one for the
        // other kinds here.
        QList<QStringList> choices;
    };
    const Case cases[] = {
        {"forwarding, new", Kind::forward, [](FunctionKey &) {}, "Redirection [Always]", {{"ALWAYS", "BUSY", "TIMEOUT"}}},
        {"forwarding, a condition the editor does not know",
         Kind::forward,
         [](FunctionKey &k) { k.setForwardType(FunctionKey::ForwardType(QStringLiteral("HOLIDAY"))); },
         "Redirection [HOLIDAY]",
         {{"ALWAYS", "BUSY", "TIMEOUT", "HOLIDAY"}}},
        {"address book, new",
         Kind::addressbook,
         [](FunctionKey &) {},
         "Contact search [Sales]",
         {{"CONTACTSEARCH", "CONTACTLIST"}, {"Sales", "Support"}}},
        {"address book, values no longer offered",
         Kind::addressbook,
         [](FunctionKey &k) {
             k.setAddressbookRequest(FunctionKey::AddressbookRequest::contactlist);
             // This folder is not among the offered "Sales" and "Support". It has to stay in the
             // key and turn up as a third choice behind them.
             k.setAddressBookFolderName(QStringLiteral("Old"));
         },
         "Contact list [Old]",
         {{"CONTACTSEARCH", "CONTACTLIST"}, {"Sales", "Support", "Old"}}},
        {"call list, new", Kind::phonecalllist, [](FunctionKey &) {}, "Call list [Missed]", {{"MISSED", "INCOMING"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FunctionKey::Ptr k = key(QStringLiteral(""), 2, c.kind);
        c.prepare(*k);
        // Works out what the encoded key should be once the editor has opened: the prepared key
        // plus defaults for what it lacks. This has to happen before the model is made, because
        // the model is handed this same key and not a copy.
        const json opened = [&] {
            json before = k->encode();
            // Only a missing condition becomes ALWAYS. The case prepared with HOLIDAY skips this
            // and expects its condition to stay.
            if (c.kind == Kind::forward && !k->forwardType())
                before["forwardType"] = "ALWAYS";
            // Request and folder are filled together. The case prepared with a request also has a
            // folder, so it expects both to stay.
            if (c.kind == Kind::addressbook && !k->addressbookRequest()) {
                before["addressbookRequest"] = "CONTACTSEARCH";
                before["addressBookFolderName"] = "Sales";
            }
            // The one call-list case starts without a request, so the first offer, MISSED, is
            // expected without asking what the key holds.
            if (c.kind == Kind::phonecalllist)
                before["callListRequest"] = "MISSED";
            return before;
        }();
        FunctionKeyEditorViewModel model(k, true, info, &editor);
        model.editSingleFunctionKeyViewModel(); // the popover's frame: the kind's editor opens
        json now = model.functionKeys().front()->encode();
        EXPECT_EQ(QString::fromStdString(now["name"].get<std::string>()), c.name);
        // The name has its own check above; after levelling it, the comparison shows that opening
        // the editor wrote the defaults and nothing else.
        now["name"] = opened["name"];
        EXPECT_EQ(now, opened);
        for (int i = 0; i < c.choices.size(); ++i)
            EXPECT_EQ(choices(model, i), c.choices.at(i));
    }

    // A choice writes the value and names the key after its shown name; the address book's name follows the folder.
    FunctionKeyEditorViewModel forward(key(QStringLiteral(""), 2, Kind::forward), true, info, &editor);
    // The raw value TIMEOUT is shown as "No Answer", so this choice tells a name made from the
    // shown text from one made from the raw value.
    field(forward).setValue(QStringLiteral("TIMEOUT"));
    EXPECT_EQ(forward.functionKeys().front()->forwardType()->rawValue(), QStringLiteral("TIMEOUT"));
    EXPECT_EQ(forward.functionKeys().front()->name(), QStringLiteral("Redirection [No Answer]"));
    FunctionKeyEditorViewModel book(key(QStringLiteral(""), 2, Kind::addressbook), true, info, &editor);
    // The folder was not picked, yet the name already holds "Sales": opening the editor put the
    // first offer into the key. The pick of "Support" below then changes only the part in
    // brackets.
    field(book, 0).setValue(QStringLiteral("CONTACTLIST"));
    EXPECT_EQ(book.functionKeys().front()->name(), QStringLiteral("Contact list [Sales]"));
    field(book, 1).setValue(QStringLiteral("Support"));
    EXPECT_EQ(book.functionKeys().front()->name(), QStringLiteral("Contact list [Support]"));
}

// The text kinds store what the field gives: DTMF tones cleaned (possibly to the empty text, a present value, which
// names the key "Dial tones []"), a URL as typed; an activation list with nothing marked is an empty list.
TEST_F(FunctionKeyEditorPopoverTest, TextAndListKindsStoreWhatTheFieldGives)
{
    FunctionKeyEditorViewModel tones(key(QStringLiteral(""), 2, Kind::phonedtmf), true, editor.editInformation(), &editor);
    // None of these letters is a tone, so cleaning leaves nothing over.
    field(tones).setValue(QStringLiteral("xyz"));
    ASSERT_TRUE(tones.functionKeys().front()->dtmf().has_value());
    EXPECT_TRUE(tones.functionKeys().front()->dtmf()->isEmpty());
    EXPECT_EQ(tones.functionKeys().front()->name(), QStringLiteral("Dial tones []"));
    FunctionKeyEditorViewModel url(key(QStringLiteral(""), 2, Kind::phonegenericurl), true, editor.editInformation(), &editor);
    // The two blanks before the b must survive, which shows that the URL is stored without the
    // cleaning that numbers and tones get.
    field(url).setValue(QStringLiteral("http://pbx/key?a=1  b"));
    EXPECT_EQ(url.functionKeys().front()->genericURL(), QStringLiteral("http://pbx/key?a=1  b"));
    EXPECT_EQ(url.functionKeys().front()->name(), QStringLiteral("URL [http://pbx/key?a=1  b]"));
    FunctionKeyEditorViewModel numbers(key(QStringLiteral(""), 2, Kind::forwardnumber), true, editor.editInformation(), &editor);
    // One number is marked first, so that the empty list that follows is a real change and not
    // just the state of a new key.
    field(numbers).setValue(QVariantList{88});
    field(numbers).setValue(QVariantList{});
    EXPECT_EQ(numbers.functionKeys().front()->redirectNumberIDs(), QList<qint64>{});
    // With nothing marked there is no value to show, and the name is the kind's alone, without
    // brackets.
    EXPECT_EQ(numbers.functionKeys().front()->name(), QStringLiteral("Redirection"));
}

// Asks the field's formatter directly, without setting a value on the key, first for a quick dial
// and then for dial tones.
TEST_F(FunctionKeyEditorPopoverTest, FormattersCleanWhatIsTyped)
{
    FunctionKeyEditorViewModel model(key(QStringLiteral(""), 2, Kind::quickdial), true, editor.editInformation(), &editor);
    // A plus sign survives behind a leading blank, text without digits becomes empty, and a
    // leading zero is kept: "0-1" gives "01".
    const std::pair<QString, QString> numbers[] = {
        {"+4 (0) 5-6", "+4056"}, {" +49 40 555", "+4940555"}, {"abc", ""}, {"0-1", "01"}};
    for (const auto &[typed, clean] : numbers)
        EXPECT_EQ(field(model).clean(typed), clean) << typed.toStdString();
    // After the switch the field lookup below finds the tone field, whose formatter follows other
    // rules than the number's.
    model.editSingleFunctionKeyViewModel()->setType(Kind::phonedtmf);
    // In "x9y" only the 9 is a tone, while "dd" consists of tone letters and is turned into "DD".
    const std::pair<QString, QString> tones[] = {{"12ab#*", "12AB#*"}, {"x9y", "9"}, {"dd", "DD"}, {"", ""}};
    for (const auto &[typed, clean] : tones)
        EXPECT_EQ(field(model).clean(typed), clean) << typed.toStdString();
}

TEST_F(FunctionKeyEditorPopoverTest, ActivationListsKeepTheServersOrder)
{
    FunctionKeyEditorViewModel model(key(QStringLiteral(""), 2, Kind::forwardnumber), true, editor.editInformation(), &editor);
    // The server lists the numbers as 88, 5, 6. Picking 6 before 88 must therefore still store 88
    // before 6.
    field(model).setValue(QVariantList{6, 88});
    EXPECT_EQ(model.functionKeys().front()->redirectNumberIDs(), (QList<qint64>{88, 6}));
}

// Checks the folding on its own and then the filter model built over it, by counting the rows left
// for a search text.
TEST(FunctionKeyEditorSelectItemsTest, MatchingIgnoresCaseAndAccents)
{
    EXPECT_EQ(TVXContactSearch::folded(QStringLiteral("José")), QStringLiteral("jose"));
    FunctionKeyEditorSelectItemsModel items;
    items.setItems({{1, QStringLiteral("José Álvarez")},
                    {2, QStringLiteral("Josef Kraft")},
                    {3, QStringLiteral("Anna Berger")},
                    {4, QStringLiteral("RENÉE JOSÉ")}});
    FunctionKeyEditorSelectItemsFilterModel filter;
    filter.setSourceModel(&items);
    // The text may be part of a longer word: "jose" finds items 1, 2 and 4, and "alv" finds the
    // start of a last name in item 1. An empty text lists all four.
    const std::pair<QString, int> cases[] = {{"jose", 3}, {"JOSÉ", 3}, {"alv", 1}, {"", 4}, {"renee", 1}, {"xyz", 0}};
    for (const auto &[typed, count] : cases) {
        filter.setSearchText(typed);
        EXPECT_EQ(filter.rowCount(), count) << typed.toStdString();
    }
}

// Confirms a new quick dial with no number, checks that neither a press nor Escape ends the edit
// while the error is up, then closes the error, types a number and confirms again in the same
// popover.
TEST_F(FunctionKeyEditorPopoverTest, AnInvalidQuickDialShowsItsErrorAndKeepsTheSlot)
{
    const int slot = editor.appendNewFunctionKey(Kind::quickdial);
    auto *popover = popUp(slot);
    QPointer<EditFunctionKeyViewController> alive(popover);
    ASSERT_TRUE(popover->popover() && popover->popover()->isVisible());
    // The number is still empty, so done() refuses, puts up the error and leaves the popover open.
    EXPECT_FALSE(popover->done());
    ASSERT_TRUE(popover->shownError());
    EXPECT_TRUE(popover->shownError()->isVisible());
    // A press in the editor window while the error is up keeps the popover and the edit, as does Escape.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editorWindow, &press);
    QTest::keyClick(popover->popover(), Qt::Key_Escape);
    EXPECT_TRUE(alive && alive->popover()->isVisible());
    // The star is the slot of the waiting new key. Undo registration stays suspended for as long
    // as that key waits, which the next check shows.
    EXPECT_EQ(slotString(editor), QStringLiteral("ALamp*"));
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    static_cast<QDialog *>(popover->shownError())->reject();
    // The error may be deleted or merely hidden, and either ends the wait. The typing below should
    // start only once it is out of the way.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !alive->shownError() || !alive->shownError()->isVisible(); }));
    // Corrected and confirmed: the key takes the slot.
    QTest::keyClicks(popover->quickDialViewController()->numberField(), QStringLiteral("201"));
    EXPECT_TRUE(popover->done());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed(alive); }));
    EXPECT_EQ(editor.functionKeyViewModels()[2]->functionKey()->directCallTargetnumber(), QStringLiteral("201"));
    // The confirmed key is no longer waiting, so registration has to be on again.
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

// The popover is semi-transient: Escape or a press elsewhere in the editor window ends it without confirming (a new
// key goes, an existing one stays as it was); a press in another window leaves it open.
TEST_F(FunctionKeyEditorPopoverTest, EscapeOrAClickElsewhereInTheEditorWindowRemovesANewKey)
{
    enum class End { escape, pressInEditorWindow, pressInAnotherWindow };
    struct Case {
        const char *what;
        End end;
        bool newKey;
        bool closes;
    };
    const Case cases[] = {
        {"Escape, new key", End::escape, true, true},
        {"press in the editor window, new key", End::pressInEditorWindow, true, true},
        {"press in the editor window, existing key", End::pressInEditorWindow, false, true},
        {"press in another window", End::pressInAnotherWindow, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // These windows hide the fixture's own on purpose of scope: they end with the case, so no
        // window carries a popover's state into the next one.
        QWidget editorWindow;
        editorWindow.setGeometry(40, 40, 600, 400);
        // The popover hangs on this child, and the press goes to it as well, so a press on a child
        // widget has to count as a press in the editor window.
        auto *grid = new QWidget(&editorWindow);
        grid->setGeometry(0, 0, 600, 300);
        editorWindow.show();
        QWidget another;
        another.setGeometry(700, 40, 200, 200);
        another.show();
        // Slot 0 holds the existing key "A"; a new separator is appended behind the two keys of
        // the fixture.
        const int slot = c.newKey ? editor.appendNewFunctionKey(Kind::separator) : 0;
        // Appending a new key suspends undo registration, whereas opening an existing key leaves
        // it on.
        EXPECT_EQ(undo.isUndoRegistrationEnabled(), !c.newKey);
        auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
        QPointer<EditFunctionKeyViewController> alive(popover);
        popover->popUp(grid, QRect(100, 100, 20, 20));
        // This name is not confirmed in any of the cases, so finding "A" unchanged in the slots at
        // the end proves that the edit was dropped.
        popover->nameField()->setText(QStringLiteral("Changed"));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        switch (c.end) {
        case End::escape:
            QTest::keyClick(popover->nameField(), Qt::Key_Escape);
            break;
        case End::pressInEditorWindow:
            QApplication::sendEvent(grid, &press);
            break;
        case End::pressInAnotherWindow:
            QApplication::sendEvent(&another, &press);
            break;
        }
        // The case that stays open is dismissed by hand, so that the checks below hold for it too
        // and its new key is not left for a later case.
        if (!c.closes) {
            EXPECT_TRUE(alive && alive->popover()->isVisible());
            alive->dismiss();
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return closed(alive); }));
        EXPECT_EQ(slotString(editor), QStringLiteral("ALamp"));
        EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    }
}

// The popover finds its key by identity, never by the position it opened on: a key moved meanwhile takes the
// confirmed copy in its new slot, and a new key that another change discarded closes its popover and hands nothing
// back, leaving undo registration balanced.
TEST_F(FunctionKeyEditorPopoverTest, ThePopoverFindsItsKeyWhereItIsNow)
{
    // The model is made while "Lamp" sits in slot 1. The move then puts "Lamp" into slot 0 and "A"
    // into slot 1.
    auto existing = popoverModel(1);
    editor.moveFunctionKeys({1}, 0);
    ASSERT_EQ(slotString(editor), QStringLiteral("LampA"));
    existing->editSingleFunctionKeyViewModel()->setName(QStringLiteral("Desk"));
    EXPECT_EQ(existing->slotIndex(), 0);
    // An empty result means that nothing was refused. Had the model gone by the slot it opened on,
    // the renamed copy would have replaced "A" instead.
    ASSERT_FALSE(existing->confirm().has_value());
    EXPECT_EQ(slotString(editor), QStringLiteral("DeskA"));

    editorWindow.show();
    const int slot = editor.appendNewFunctionKey(Kind::separator);
    auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
    QPointer<EditFunctionKeyViewController> alive(popover);
    popover->popUp(&editorWindow, QRect(100, 100, 20, 20));
    ASSERT_TRUE(popover->popover()->isVisible());
    // Removing another key also ends the waiting new one. The result "_A" shows an emptied slot 0,
    // then "A", and no star.
    editor.removeFunctionKeys({0});
    EXPECT_EQ(slotString(editor), QStringLiteral("_A"));
    // Registration is checked here and again after the popover has closed: closing must not end
    // the new key a second time and upset the balance.
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed(alive); }));
    EXPECT_EQ(slotString(editor), QStringLiteral("_A"));
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());

    // Confirming a new key whose placeholder has gone hands nothing back, also when another new key now waits in
    // the same slot.
    const int other = editor.appendNewFunctionKey(Kind::separator);
    // This model belongs to a new key that is ended on the next line. The key appended after it
    // gets the same slot number, so comparing slots alone would take the later key for this
    // model's own.
    auto late = popoverModel(other);
    editor.endNewFunctionKey();
    ASSERT_EQ(editor.appendNewFunctionKey(Kind::separator), other);
    ASSERT_FALSE(late->confirm().has_value());
    // The star is the later new key, still waiting: the late confirm neither filled its slot nor
    // ended it.
    EXPECT_EQ(slotString(editor), QStringLiteral("_A*"));
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    // Ends the waiting key by its slot, which removes the star and turns registration back on.
    editor.discardNewFunctionKey(other);
    EXPECT_EQ(slotString(editor), QStringLiteral("_A"));
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

// Takes a new quick dial from the empty slot to the confirmed key through the popover's widgets,
// then undoes it. Everything between appending and confirming has to fall into one step.
TEST_F(FunctionKeyEditorPopoverTest, ConfirmingANewKeyIsOneUndoStep)
{
    QWidget editorWindow;
    editorWindow.show();
    const int slot = editor.appendNewFunctionKey(Kind::quickdial);
    auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
    popover->popUp(&editorWindow, QRect(10, 10, 20, 20));
    // Read before anything is typed, so this is the kind's default name that the later checks
    // compare with.
    const QString kindsName = popover->nameField()->text();
    auto *number = popover->fieldsView()->findChild<QLineEdit *>();
    ASSERT_NE(number, nullptr);
    // The field cleans its text during typing: the blank and the hyphen disappear and "04055"
    // remains.
    QTest::keyClicks(number, QStringLiteral("0 40-55"));
    EXPECT_EQ(number->text(), QStringLiteral("04055"));
    // The typed number does not rename the key: the name stays the kind's default.
    EXPECT_EQ(popover->nameField()->text(), kindsName);
    ASSERT_TRUE(popover->done());
    ASSERT_EQ(editor.functionKeyViewModels().size(), 3u);
    EXPECT_EQ(editor.functionKeyViewModels()[2]->functionKey()->directCallTargetnumber(), QStringLiteral("04055"));
    EXPECT_EQ(editor.functionKeyViewModels()[2]->functionKey()->name(), kindsName);
    EXPECT_FALSE(editor.functionKeyViewModels()[2]->isNewKey());
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    // Ends the group that is still collecting steps, so that the confirm counts as one finished
    // step that can be undone.
    undo.closeGroup();
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    // Undoing takes the slot away together with the key, so the editor is back at the two keys it
    // started with.
    EXPECT_EQ(editor.functionKeyViewModels().size(), 2u);
}

// The quick-dial number field suggests the user's contacts while he types: Down picks one, Return (or a click on
// the row) puts its number into the key and its title becomes the key's name; the popover stays up until Done.
TEST_F(FunctionKeyEditorPopoverTest, AQuickDialNumberTakesAChosenContact)
{
    QTemporaryDir cards;
    // Both first names begin with "an", so one search text brings up two rows. The second number
    // contains blanks and brackets, which shows whether a chosen number goes through the
    // formatter.
    const std::pair<const char *, QByteArray> entries[] = {
        {"1.vcf", "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:201\r\n"},
        {"2.vcf", "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:+49 (0) 202\r\n"}};
    for (const auto &[name, body] : entries) {
        QFile card(cards.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        // The entries hold only what differs; the lines added here make each file a complete card.
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
    }
    // The folder, the book and the search must outlive the popovers below, which are given only a
    // pointer to the search.
    VCardFolderAddressBook book(cards.path());
    TVXContactSearch search(&book);

    struct Case {
        int downs;
        QString number;
        QString name;
    };
    // The contact's number as the contact has it: the formatter cleans typed text only.
    const Case cases[] = {{1, QStringLiteral("201"), QStringLiteral("Anna Berg (Acme)")},
                          {2, QStringLiteral("+49 (0) 202"), QStringLiteral("Anton Weber")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const int slot = editor.appendNewFunctionKey(Kind::quickdial);
        QWidget editorWindow;
        editorWindow.show();
        auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
        QPointer<EditFunctionKeyViewController> alive(popover);
        popover->popUp(&editorWindow, QRect(10, 10, 20, 20));
        QuickDialFunctionKeyEditorViewController *quickDial = popover->quickDialViewController();
        ASSERT_NE(quickDial, nullptr);
        // Has to come before the typing, since the suggestions are drawn from the source set here.
        quickDial->setSources(&search, nullptr);
        QLineEdit *number = quickDial->numberField();
        ASSERT_EQ(number, quickDial->suggestionsTextField());
        TVXSuggestionsWindowController *list = quickDial->suggestionsWindowController();
        QTest::keyClicks(number, QStringLiteral("an"));
        // The list comes up through the event loop. Pressing Down before both rows are there could
        // miss the second contact.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return list->isShown() && list->menu()->items().size() == 2; }));
        // A press on the list is the popover's own: it stays.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->window(), &press);
        EXPECT_TRUE(alive && alive->isVisible());
        // Nothing is chosen when the list opens: one Down chooses the first row and two choose the
        // second.
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(number, Qt::Key_Down);
        ASSERT_TRUE(quickDial->selectedContactSuggestion());
        // With a row chosen, Return is used up by the suggestion, so the list closes and the
        // popover has to be still there.
        QTest::keyClick(number, Qt::Key_Return);
        EXPECT_TRUE(alive && alive->isVisible());
        EXPECT_FALSE(list->isShown());
        EXPECT_EQ(number->text(), c.number);
        EXPECT_EQ(popover->nameField()->text(), c.name);
        // The confirmed key stays in the editor for the next round, whose own key is then appended
        // behind it and found as the last one.
        ASSERT_TRUE(popover->done());
        const auto &made = editor.functionKeyViewModels().back()->functionKey();
        EXPECT_EQ(made->directCallTargetnumber(), c.number);
        EXPECT_EQ(made->name(), c.name);
    }

    // A popover that closes with its suggestions up takes them along.
    QWidget editorWindow;
    editorWindow.show();
    auto *popover = new EditFunctionKeyViewController(popoverModel(editor.appendNewFunctionKey(Kind::quickdial)));
    popover->popUp(&editorWindow, QRect(10, 10, 20, 20));
    popover->quickDialViewController()->setSources(&search, nullptr);
    TVXSuggestionsWindowController *list = popover->quickDialViewController()->suggestionsWindowController();
    QTest::keyClicks(popover->quickDialViewController()->numberField(), QStringLiteral("an"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list->isShown(); }));
    // The list is asked again right after this call. That works because the popover's deletion
    // waits for the event loop, which does not run in between.
    popover->dismiss();
    EXPECT_FALSE(list->isShown());
    EXPECT_FALSE(list->window()->isVisible());
}

// Typed text without a chosen contact: Return confirms the popover with the cleaned number.
TEST_F(FunctionKeyEditorPopoverTest, AQuickDialReturnWithoutAChoiceConfirmsTheNumber)
{
    QWidget editorWindow;
    editorWindow.show();
    const int slot = editor.appendNewFunctionKey(Kind::quickdial);
    auto *popover = new EditFunctionKeyViewController(popoverModel(slot));
    QPointer<EditFunctionKeyViewController> alive(popover);
    popover->popUp(&editorWindow, QRect(10, 10, 20, 20));
    QLineEdit *number = popover->quickDialViewController()->numberField();
    QTest::keyClicks(number, QStringLiteral("+4 (0) 5-6"));
    EXPECT_EQ(number->text(), QStringLiteral("+4056"));
    // Return closes the popover, so the field is checked before this key press, and the result is
    // read from the editor and not from the popover.
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed(alive); }));
    EXPECT_EQ(editor.functionKeyViewModels().back()->functionKey()->directCallTargetnumber(), QStringLiteral("+4056"));
}

namespace {

// Records what the item selection tells its opener; answers the filter for the first and last names when asked to.
class RecordingSelectDelegate : public QObject, public FunctionKeyEditorSelectItemsViewControllerDelegate {
public:
    // The flag decides whether the delegate answers a search with a predicate or with nullopt,
    // which leaves the list unfiltered.
    explicit RecordingSelectDelegate(bool filters) : m_filters(filters) {}
    // Kept in the order of arrival, so a select followed by a cancel can be told from a cancel
    // alone.
    QStringList events;
    // One entry for each hand-over, holding the values of the chosen items and not their row
    // numbers.
    QList<QVariantList> chosen;
    // Noted before the flag is looked at, so a delegate that gives no predicate records the
    // question too.
    QStringList askedTexts;
    // Plays the opener that closes the selection as soon as it has the choice; set to false, it
    // leaves the selection open.
    bool dismisses = true;

    void functionKeyEditorSelectItemsViewControllerDidSelectItem(FunctionKeyEditorSelectItemsViewController *controller,
                                                                 const QVariantList &items) override
    {
        events << QStringLiteral("select");
        chosen << items;
        // In a popover this closing reports a cancel in turn, which is why a confirmed choice is
        // recorded as two events.
        if (dismisses)
            controller->dismiss();
    }
    void functionKeyEditorSelectItemsViewControllerDidCancel(FunctionKeyEditorSelectItemsViewController *) override
    {
        events << QStringLiteral("cancel");
    }
    std::optional<FunctionKeyEditorSelectItemsPredicate>
    functionKeyEditorSelectItemsViewControllerFilterPredicateForText(FunctionKeyEditorSelectItemsViewController *,
                                                                     const QString &text) override
    {
        askedTexts << text;
        if (!m_filters)
            return std::nullopt;
        // The text is passed on as typed. Ignoring case and accents is left to whoever applies the
        // predicate.
        return FunctionKeyEditorSelectItemsPredicate{{QStringLiteral("firstname"), QStringLiteral("lastname")}, text};
    }

private:
    bool m_filters;
};

// Builds four items whose ids are the row number plus one. The shown title has "(Sales)" at its
// end while the searchable properties do not, so a search for that word tells whether titles are
// searched.
QList<FunctionKeyEditorSelectItemsModel::Item> people()
{
    const auto person = [](int id, const char *first, const char *last) {
        const QString f = QString::fromUtf8(first), l = QString::fromUtf8(last);
        return FunctionKeyEditorSelectItemsModel::Item{id,
                                                       l + QStringLiteral(", ") + f + QStringLiteral(" (Sales)"),
                                                       {{QStringLiteral("firstname"), f}, {QStringLiteral("lastname"), l}}};
    };
    return {person(1, "José", "Álvarez"), person(2, "Anna", "Berger"), person(3, "Josef", "Kraft"),
            person(4, "Renée", "Joséphine")};
}

// Reads the ids through the filter model, so the result is what the list shows after a search, in
// the order shown.
QList<int> listedIds(FunctionKeyEditorSelectItemsViewController &select)
{
    QList<int> out;
    for (int row = 0; row < select.filterModel()->rowCount(); ++row)
        out << select.filterModel()->index(row, 0).data(FunctionKeyEditorSelectItemsModel::ValueRole).toInt();
    return out;
}

// Selects rows of the filtered list one after another, in the order given. Tests pass them
// unsorted to show that the hand-over follows the list and not the order of selection.
void selectRows(FunctionKeyEditorSelectItemsViewController &select, const QList<int> &rows)
{
    QItemSelectionModel *selection = select.listView()->selectionModel();
    // Select only adds to what is selected, so an earlier selection would otherwise be handed over
    // as well.
    selection->clearSelection();
    for (int row : rows)
        selection->select(select.filterModel()->index(row, 0), QItemSelectionModel::Select);
}

} // namespace

// The item selection on its own: what it selects when it opens, what it hands its delegate, how it searches.
TEST(FunctionKeyEditorSelectItemsTest, TheSelectionTellsItsDelegateWhatWasChosen)
{
    // Declared before the controller that is given its address, so it is still there when the
    // controller is destroyed.
    RecordingSelectDelegate delegate(true);
    FunctionKeyEditorSelectItemsViewController select;
    select.setDelegate(&delegate);
    select.setItems(people());
    select.setSelectedItem(std::nullopt);
    EXPECT_EQ(select.selectedItems(), QVariantList{1}) << "none selects the first listed item";
    select.setSelectedItem(QVariant(3));
    EXPECT_EQ(select.selectedItems(), QVariantList{3});

    struct Case {
        const char *what;
        QList<int> rows;
        QVariantList handed;
    };
    // Rows 3, 0, 2 hold the ids 4, 1, 3, which are handed over as 1, 3, 4. With no row selected
    // the delegate is still told, with an empty list.
    const Case cases[] = {{"no row", {}, {}}, {"three rows, in list order", {3, 0, 2}, {1, 3, 4}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The delegate collects across calls; clearing it makes the first entry the one of this
        // case.
        delegate.chosen.clear();
        selectRows(select, c.rows);
        select.done();
        ASSERT_EQ(delegate.chosen.size(), 1);
        EXPECT_EQ(delegate.chosen.first(), c.handed);
    }

    // Search: first and last names, any case, with or without accents; not the shown title.
    const std::pair<QString, QList<int>> searches[] = {
        {"jose", {1, 3, 4}}, {"ALVAREZ", {1}}, {"sales", {}}, {"", {1, 2, 3, 4}}, {"  ", {}}};
    // "jose" finds ids 1 and 3 by first name and 4 by last name. "sales" stands only in the titles
    // and finds nothing, and two blanks are a search as well, which matches no name here.
    for (const auto &[typed, listed] : searches) {
        select.searchField()->setText(typed);
        EXPECT_EQ(listedIds(select), listed) << typed.toStdString();
    }
    // Blanks are text, handed over as typed; an empty field asks nothing.
    EXPECT_EQ(delegate.askedTexts, (QStringList{"jose", "ALVAREZ", "sales", "  "}));

    // A delegate without a filter: every item stays listed.
    RecordingSelectDelegate unfiltered(false);
    select.setDelegate(&unfiltered);
    // The field still held two blanks with nothing listed. The new text makes the controller ask
    // the new delegate, whose missing predicate brings all four items back.
    select.searchField()->setText(QStringLiteral("jose"));
    EXPECT_EQ(listedIds(select), (QList<int>{1, 2, 3, 4}));
    EXPECT_FALSE(select.filterPredicate());
}

// In a popover: Done, Return and a double click each hand over the choice and the opener dismisses; the close reports
// the cancel after it. Escape only cancels. A delegate that is gone hears nothing.
TEST(FunctionKeyEditorSelectItemsTest, ThePopoverConfirmsOrCancels)
{
    QWidget editorWindow;
    editorWindow.setGeometry(40, 40, 600, 400);
    editorWindow.show();
    enum class How { doneButton, returnInSearch, doubleClick, escape };
    struct Case {
        const char *what;
        How how;
        QStringList events;
    };
    const Case cases[] = {{"Done", How::doneButton, {"select", "cancel"}},
                          {"Return in the search field", How::returnInSearch, {"select", "cancel"}},
                          {"double click", How::doubleClick, {"select", "cancel"}},
                          {"Escape", How::escape, {"cancel"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSelectDelegate delegate(true);
        auto *select = new FunctionKeyEditorSelectItemsViewController;
        QPointer<FunctionKeyEditorSelectItemsViewController> alive(select);
        select->setDelegate(&delegate);
        select->setItems(people());
        // Id 2 is what Done hands over without a further click. Return and the double click have
        // to replace it, with 3 and 4, so a stale selection would show.
        select->setSelectedItem(QVariant(2));
        select->presentAsPopover(&editorWindow, QRect(20, 20, 40, 20));
        ASSERT_TRUE(select->popover() && select->popover()->isVisible());
        switch (c.how) {
        case How::doneButton:
            QTest::mouseClick(select->doneButton(), Qt::LeftButton);
            break;
        case How::returnInSearch:
            // The search leaves id 3 as the only listed item, so Return must take that one and not
            // the item selected at the start.
            QTest::keyClicks(select->searchField(), QStringLiteral("kraft"));
            QTest::keyClick(select->searchField(), Qt::Key_Return);
            break;
        case How::doubleClick: {
            QListView *list = select->listView();
            // Row 3 of the unfiltered list is the item with id 4.
            const QRect row = list->visualRect(select->filterModel()->index(3, 0));
            // A user's double click begins with a single one, so both are sent: first the click on
            // the row, then the double click that confirms.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            break;
        }
        case How::escape:
            QTest::keyClick(select->searchField(), Qt::Key_Escape);
            break;
        }
        // The controller may be deleted or only hidden by the time the wait looks, so either
        // counts as closed.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }));
        EXPECT_EQ(delegate.events, c.events);
        if (c.how == How::doneButton) {
            EXPECT_EQ(delegate.chosen.value(0), QVariantList{2});
        }
        if (c.how == How::returnInSearch) {
            EXPECT_EQ(delegate.chosen.value(0), QVariantList{3}) << "the search's first find";
        }
        if (c.how == How::doubleClick) {
            EXPECT_EQ(delegate.chosen.value(0), QVariantList{4});
        }
    }
    // The delegate gone: confirming and closing do nothing.
    auto *select = new FunctionKeyEditorSelectItemsViewController;
    {
        // This delegate dies at the end of the block while it is still set. The calls below must
        // find it gone and not call into it.
        RecordingSelectDelegate gone(true);
        select->setDelegate(&gone);
    }
    select->setItems(people());
    select->presentAsPopover(&editorWindow, QRect(20, 20, 40, 20));
    select->done();
    select->searchField()->setText(QStringLiteral("jose"));
    // With no delegate there is nobody to supply a predicate, so the search text filters nothing.
    EXPECT_EQ(select->filterModel()->rowCount(), 4);
    select->dismiss();
}

// The busy lamp's account list from the key popover: the offered accounts with the key's own selected; three picks
// with the current one keep it and add two keys, which the add-several rows show. A row's own list fills the row
// (and adds rows after it); a row added without a target goes again when its list closes without a choice.
TEST_F(FunctionKeyEditorPopoverTest, TheBusyLampPicksItsAccountsInTheSelectionPopover)
{
    // Puts a nameless lamp in place of the fixture's. It is an existing key, not a new one, and
    // already has account 13.
    editor.setFunctionKeys({key(QStringLiteral("A"), 0), blf(1, 13)});
    auto *popover = popUp(1);
    QPointer<EditFunctionKeyViewController> alive(popover);
    ASSERT_TRUE(popover->openSelectItems());
    FunctionKeyEditorSelectItemsViewController *select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr);
    // Account 13 is on offer here, unlike for another lamp, because it is this key's own target.
    EXPECT_EQ(listedIds(*select), (QList<int>{7, 9, 11, 13}));
    EXPECT_EQ(select->selectedItems(), QVariantList{13});
    // Last names, not the shown "Colleague 11".
    select->searchField()->setText(QStringLiteral("11"));
    EXPECT_EQ(listedIds(*select), QList<int>{11});
    // The accounts have "C" as first name and the id as last name, so this word could match only
    // the shown name.
    select->searchField()->setText(QStringLiteral("colleague"));
    EXPECT_TRUE(listedIds(*select).isEmpty());
    // Rows are selected by their place in the filtered list, so the search must be cleared for
    // rows 0, 1 and 3 to mean accounts 7, 9 and 13.
    select->searchField()->clear();
    selectRows(*select, {0, 1, 3});
    QTest::mouseClick(select->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }));
    ASSERT_TRUE(alive && alive->isVisible()) << "the key popover stays";
    ASSERT_EQ(popover->viewModel()->mode(), FunctionKeyEditorViewModel::Mode::addMultiple);
    AddMultipleFunctionKeysViewModel *rows = popover->addMultipleViewModel();
    // Lists the accounts of the model's keys in row order, with -1 for a row that has no target
    // yet.
    const auto targets = [&] {
        QList<qint64> out;
        for (const auto &k : popover->viewModel()->functionKeys())
            out << k->blfAccountID().value_or(-1);
        return out;
    };
    // Account 13 is among the picks and stays in the first place; 7 and 9 follow in list order
    // although they stand before it in the list.
    EXPECT_EQ(targets(), (QList<qint64>{13, 7, 9}));
    EXPECT_EQ(rows->buttonTitle(), QStringLiteral("Select User"));
    EXPECT_EQ(popover->addMultipleKindPopUp()->currentData().toString(), QStringLiteral("BUSYLAMPFIELD"));
    // Row 1 is account 7, and its second column shows the internal number, 200 plus 7.
    EXPECT_EQ(rows->index(1, 1).data().toString(), QStringLiteral("207"));

    // Row 1's list: its own account and the free one; two picks fill it and add a row after it.
    ASSERT_TRUE(popover->openSelectItems(1));
    select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr);
    // Accounts 13 and 9 belong to the other rows, which leaves this row's own 7 and the free 11.
    EXPECT_EQ(listedIds(*select), (QList<int>{7, 11}));
    EXPECT_EQ(select->selectedItems(), QVariantList{7});
    // The selection order is reversed, but the row keeps 7, and 11 goes right behind it, before 9.
    selectRows(*select, {1, 0});
    select->done();
    EXPECT_EQ(targets(), (QList<qint64>{13, 7, 11, 9}));
    EXPECT_FALSE(rows->canAddItem()) << "every account is taken";

    // A row without a target, its list closed without a choice: the row goes.
    rows->removeRowsAt({2});
    ASSERT_TRUE(rows->canAddItem());
    popover->addItem();
    EXPECT_EQ(targets(), (QList<qint64>{13, 7, 9, -1}));
    select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr) << "adding opens the new row's list";
    EXPECT_EQ(listedIds(*select), QList<int>{11});
    QTest::keyClick(select->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }));
    EXPECT_EQ(targets(), (QList<qint64>{13, 7, 9}));
    EXPECT_TRUE(alive && alive->isVisible());
    // Added again and chosen: the row keeps its pick (the rows without one go only after the choice is taken).
    popover->addItem();
    select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr);
    // Nothing is clicked: for a row without a target the list opens with its first item selected,
    // and account 11 is the only one listed.
    select->done();
    EXPECT_EQ(targets(), (QList<qint64>{13, 7, 9, 11}));

    ASSERT_TRUE(popover->done());
    // The key "A" and four lamps make five. The edited lamp keeps slot 1 and the added ones follow
    // in row order, so 7 is in slot 2 and 11 in slot 4.
    EXPECT_EQ(editor.functionKeyViewModels().size(), 5u);
    EXPECT_EQ(editor.functionKeyViewModels()[2]->functionKey()->blfAccountID(), 7);
    EXPECT_EQ(editor.functionKeyViewModels()[4]->functionKey()->blfAccountID(), 11);
}

// While the item selection is up, a press elsewhere (in the key popover or in the editor window) closes only the
// selection; the next press in the editor window closes the key popover.
TEST_F(FunctionKeyEditorPopoverTest, APressElsewhereClosesTheSelectionFirst)
{
    const int slot = editor.appendNewFunctionKey(Kind::parkandorbit);
    auto *popover = popUp(slot);
    QPointer<EditFunctionKeyViewController> alive(popover);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // One target lies inside the key popover and the other behind it. The selection is opened anew
    // for each, and the same press must close it without reaching further.
    for (QWidget *target : {static_cast<QWidget *>(popover->nameField()), static_cast<QWidget *>(&editorWindow)}) {
        ASSERT_TRUE(popover->openSelectItems());
        FunctionKeyEditorSelectItemsViewController *select = popover->selectItemsViewController();
        ASSERT_TRUE(select);
        EXPECT_EQ(select->filterPredicate(), std::nullopt);
        QApplication::sendEvent(target, &press);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }));
        EXPECT_TRUE(alive && alive->isVisible());
        EXPECT_EQ(slotString(editor), QStringLiteral("ALamp*"));
    }
    // The same press on the same window as in the last round, but with no selection up: now it
    // closes the key popover, and the unconfirmed new key goes with it.
    QApplication::sendEvent(&editorWindow, &press);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return closed(alive); }));
    EXPECT_EQ(slotString(editor), QStringLiteral("ALamp"));
}

// Committing the quick dial's number field without a chosen contact stores the formatter's form of the text; the
// key's name never follows the number.
TEST_F(FunctionKeyEditorPopoverTest, CommittingTheQuickDialFieldStoresTheFormattersForm)
{
    QWidget editorWindow;
    editorWindow.show();
    FunctionKey::Ptr quickDial = key(QStringLiteral("Reception"), 2, Kind::quickdial);
    quickDial->setDirectCallTargetnumber(QStringLiteral("100"));
    // The quick dial is loaded as an existing key in slot 2, so closing the popover without
    // confirming has a stored number to fall back on.
    editor.setFunctionKeys({key(QStringLiteral("A"), 0), blf(1, 13), quickDial});
    auto *popover = new EditFunctionKeyViewController(popoverModel(2));
    popover->popUp(&editorWindow, QRect(10, 10, 20, 20));
    QuickDialFunctionKeyEditorViewController *field = popover->quickDialViewController();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->numberField()->text(), QStringLiteral("100"));
    // The last text has no digits and stores an empty number; the "071" of the commit before it
    // must not remain.
    const std::pair<QString, QString> commits[] = {
        {"+4 (0) 5-6", "+4056"}, {"  +1 55", "+155"}, {"07 1", "071"}, {"no digits", ""}};
    for (const auto &[typed, stored] : commits) {
        SCOPED_TRACE(typed.toStdString());
        // Sets the whole text at once instead of typing it key by key, so the stored form is
        // checked at the commit.
        field->numberField()->setText(typed);
        // The result is false because no contact was chosen, yet the call still stores the cleaned
        // text in the key.
        EXPECT_FALSE(field->enter());
        EXPECT_EQ(popover->viewModel()->functionKeys().front()->directCallTargetnumber(), stored);
        EXPECT_EQ(field->numberField()->text(), stored);
        EXPECT_EQ(popover->nameField()->text(), QStringLiteral("Reception"));
        EXPECT_EQ(popover->viewModel()->functionKeys().front()->name(), QStringLiteral("Reception"));
    }
    popover->dismiss();
    EXPECT_EQ(editor.functionKeyViewModels()[2]->functionKey()->directCallTargetnumber(), QStringLiteral("100"))
        << "closed without Done: the slot's key is as it was";
}

// The add-several view's Remove acts on the selected rows: it is off while no row is selected, also after the selected
// rows went, after a new row's list closed without a choice and after the selection was cleared.
TEST_F(FunctionKeyEditorPopoverTest, RemoveNeedsASelectedRow)
{
    editor.setFunctionKeys({key(QStringLiteral("A"), 0), blf(1, 13)});
    auto *popover = popUp(1);
    ASSERT_TRUE(popover->openSelectItems());
    FunctionKeyEditorSelectItemsViewController *select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr);
    // These rows are accounts 7, 9 and 13, so the add-several view opens with three rows, the
    // key's own 13 first.
    selectRows(*select, {0, 1, 3});
    select->done();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }));
    ASSERT_EQ(popover->viewModel()->mode(), FunctionKeyEditorViewModel::Mode::addMultiple);
    QTableView *table = popover->addMultipleView();
    QPushButton *remove = popover->removeRowsButton();
    ASSERT_EQ(table->model()->rowCount(), 3);
    // The view starts without a selection, so Remove cannot take a row the user did not point at.
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    EXPECT_FALSE(remove->isEnabled()) << "no row selected";

    table->selectRow(1);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_FALSE(remove->isEnabled()) << "the selected row went";
    // The second click goes to the same button, now disabled, and Qt lets a disabled button ignore
    // it; the count of two confirms that.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(table->model()->rowCount(), 2) << "a disabled Remove removes nothing";

    // A new row is selected while its list is up; closed without a choice, it goes and nothing is selected.
    popover->addItem();
    // Adding a row opens its list at once, so the selection controller has to be fetched again;
    // the earlier one has closed.
    select = popover->selectItemsViewController();
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    // Escape closes the list without a choice, which takes the new row away, and with it the
    // selection that had enabled Remove.
    QTest::keyClick(select->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }));
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_FALSE(remove->isEnabled()) << "the new row went";

    table->selectRow(0);
    EXPECT_TRUE(remove->isEnabled());
    table->clearSelection();
    EXPECT_FALSE(remove->isEnabled()) << "the selection was cleared";
    popover->dismiss();
}
