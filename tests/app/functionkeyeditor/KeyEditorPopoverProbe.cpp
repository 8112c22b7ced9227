// Clicks and types in the function-key editor with the X server's own pointer and keyboard (XTest) on the display in
// DISPLAY: a tile's edit button opens the key popover beside it with the keyboard; a click in another window leaves
// it, a click elsewhere in the editor window closes it without taking the edit. The busy lamp's "Select User" opens
// the item selection; a click in the key popover closes only that; a row and its Done pick the account. An invalid
// key's error keeps the popover through a click in the editor window; afterwards that click removes the new key.
// Prints each step it checked; exits 0 when all held. KeyEditorPopoverX11Test runs it on a virtual X server.
#include "EditFunctionKeyViewController.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorTileDelegate.h"
#include "FunctionKeysEditorViewController.h"
#include "FunctionKeysEditorWindowController.h"
#include "PbxRestModel.h"
#include "ProbeInput.h"
#include "ProbeSupport.h"
#include "TVXAlertWindow.h"
#include "TVXTheme.h"
#include "TestSupport.h"

#include <QApplication>
#include <QInputEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

#include <X11/keysym.h>

using json = nlohmann::json;

namespace {

using Probe::check;

FunctionKeysEditorViewModel::EditorData sampleData()
{
    PbxRestModel rest;
    json accounts = json::array();
    const char *people[][2] = {{"Robin", "Miller"}, {"Sam", "Carter"}, {"Kim", "Novak"}};
    int id = 1001;
    for (const auto &person : people) {
        accounts.push_back({{"accountId", id},
                            {"displayInformation", std::string(person[1]) + ", " + person[0]},
                            {"federationname", ""},
                            {"firstname", person[0]},
                            {"lastname", person[1]},
                            {"local", true},
                            {"primaryInternalPhoneNumber", std::to_string(id - 800)},
                            {"type", "USER"}});
        ++id;
    }
    const json keys =
        json::array({{{"accountId", "4711"},
                      {"functionKeyType", "BUSYLAMPFIELD"},
                      {"id", "k1"},
                      {"name", "Robin"},
                      {"position", 0},
                      {"blfAccountId", 1001}},
                     {{"accountId", "4711"}, {"functionKeyType", "SEPARATOR"}, {"id", "k2"}, {"name", "Team"}, {"position", 1}}});
    FunctionKeysEditorViewModel::EditorData data;
    data.functionKeys = *FunctionKey::decodeList(keys);
    data.editDefaults = EditFunctionKey::decode(rest.data["editFunctionKey"]);
    data.accounts = *Account::decodeList(accounts);
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TVXRegisterThemeImages();
    TVXApplyTheme();
    ProbeInput input;
    if (!input.openOrReport())
        return 2;
    FunctionKeysEditorWindowController window;
    window.setFrameAutosaveName(QString(), false);
    window.setGeometry(20, 20, 720, 420);
    FunctionKeysEditorViewController *content = window.contentViewController();
    content->startWithData(sampleData());
    window.show();
    window.activateWindow();
    FunctionKeysEditorViewModel *model = content->viewModel();
    FunctionKeysEditorFunctionKeysViewController *grid = content->splitViewController()->grid();
    check(TestSupport::waitUntilPainted(&window) && TestSupport::waitUntil([&] { return grid->slotModel()->rows() > 1; }, 10000),
          "the editor window shows its grid");
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.setGeometry(800, 480, 180, 180);
    other.show();
    TestSupport::waitUntilPainted(&other);
    QWidget *viewport = grid->collectionView()->viewport();
    const auto editButton = [&](int slot) {
        return viewport->mapToGlobal(
            FunctionKeysEditorTileDelegate::editButtonRect(grid->collectionView()->visualRect(grid->slotModel()->index(slot)))
                .center());
    };
    // An empty place of the editor window: an empty slot of the grid.
    const auto emptyPlace = [&] {
        return viewport->mapToGlobal(grid->collectionView()->visualRect(grid->slotModel()->index(5)).center());
    };

    // An existing key: the edit button opens its popover beside the button, with the keyboard.
    input.click(editButton(0));
    EditFunctionKeyViewController *popover = nullptr;
    check(TestSupport::waitUntil([&] { return (popover = content->keyEditor()) && popover->isVisible(); }, 10000),
          "a tile's edit button opens the key popover");
    QPointer<EditFunctionKeyViewController> alive(popover);
    if (!popover)
        return 1;
    check(std::abs(popover->popover()->geometry().left() - editButton(0).x()) < 40, "the popover opens beside the edit button");
    check(TestSupport::waitUntil([&] { return popover->popover()->isActiveWindow() && popover->nameField()->hasFocus(); }, 10000),
          "the popover has the keyboard, in the name field");
    input.tap(XK_End);
    input.tap(XK_x);
    check(popover->nameField()->text() == QStringLiteral("Robinx"), "typing goes into the name");
    input.click(&other);
    check(alive && popover->isVisible(), "a click in another window leaves the popover open");
    input.click(emptyPlace());
    check(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }, 10000),
          "a click elsewhere in the editor window closes it");
    check(model->functionKeyViewModels()[0]->functionKey()->name() == QStringLiteral("Robin"), "the key keeps its name");
    input.click(editButton(0));
    check(TestSupport::waitUntil([&] { return (popover = content->keyEditor()) && popover->isVisible(); }, 10000),
          "the edit button opens it again");
    alive = popover;
    check(TestSupport::waitUntil([&] { return popover->popover()->isActiveWindow(); }, 10000), "with the keyboard");
    input.tap(XK_Escape);
    check(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }, 10000), "Escape closes it");
    check(TestSupport::waitUntil([&] { return window.isActiveWindow(); }, 10000), "the keyboard is back in the editor window");

    // A new busy lamp: its account list, closed by a click in the key popover, then a row and Done pick the account.
    const size_t keyCount = model->functionKeyViewModels().size();
    input.click(content->addButton());
    check(TestSupport::waitUntil([&] { return (popover = content->keyEditor()) && popover->isVisible(); }, 10000),
          "the add button opens the new key's popover");
    alive = popover;
    QPushButton *selectUser = nullptr;
    for (QPushButton *button : popover->fieldsView()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Select User"))
            selectUser = button;
    check(selectUser, "the busy lamp's editor has its Select User button");
    if (!selectUser)
        return 1;
    input.click(selectUser);
    check(TestSupport::waitUntil([&] { return popover->selectItemsViewController(); }, 10000), "Select User opens the list");
    // The name field where the list (beside the button, on the side the screen has room) does not cover it.
    QLineEdit *name = popover->nameField();
    const QRect listFrame = popover->selectItemsViewController()->popover()->frameGeometry();
    QPoint inName = name->mapToGlobal(QPoint(name->width() - 6, name->height() / 2));
    for (int x = name->width() - 6; x > 0 && listFrame.contains(inName); x -= 10)
        inName = name->mapToGlobal(QPoint(x, name->height() / 2));
    input.click(inName);
    check(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }, 10000) && alive && popover->isVisible(),
          "a click in the key popover closes only the list");
    input.click(selectUser);
    FunctionKeyEditorSelectItemsViewController *list = nullptr;
    check(TestSupport::waitUntil([&] { return (list = popover->selectItemsViewController()); }, 10000), "the list opens again");
    if (!list)
        return 1;
    QListView *rows = list->listView();
    input.click(rows->viewport(), rows->visualRect(list->filterModel()->index(1, 0)).center());
    input.click(list->doneButton());
    check(TestSupport::waitUntil([&] { return !popover->selectItemsViewController(); }, 10000) && alive && popover->isVisible(),
          "Done closes the list; the key popover stays");
    check(popover->viewModel()->functionKeys().front()->blfAccountID() == std::optional<qint64>(1003),
          "the clicked row's account is the key's");
    input.click(popover->doneButton());
    check(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }, 10000), "the popover's Done closes it");
    check(model->functionKeyViewModels().size() == keyCount + 1 && !model->functionKeyViewModels().back()->isNewKey() &&
              model->functionKeyViewModels().back()->functionKey()->name() == QStringLiteral("Novak, Kim"),
          "the new key is in the grid, named after the account");

    // A new quick dial without number: its error keeps the popover through a click in the editor window.
    const int slot = model->appendNewFunctionKey(FunctionKey::FunctionKeyType::quickdial);
    grid->revealAndEdit(slot);
    check(TestSupport::waitUntil([&] { return (popover = content->keyEditor()) && popover->isVisible(); }, 10000),
          "the new quick dial's popover opens");
    alive = popover;
    input.click(popover->doneButton());
    check(TestSupport::waitUntil([&] { return popover->shownError() && popover->shownError()->isVisible(); }, 10000),
          "Done shows the missing number's error");
    input.click(emptyPlace());
    check(alive && popover->isVisible() && popover->shownError() && popover->shownError()->isVisible(),
          "a click in the editor window while the error is up keeps the popover and the error");
    check(model->functionKeyViewModels().back() && model->functionKeyViewModels().back()->isNewKey(),
          "the new key is still there");
    static_cast<TVXAlertWindow *>(popover->shownError())->reject();
    check(TestSupport::waitUntil([&] { return !popover->shownError() || !popover->shownError()->isVisible(); }, 10000) &&
              popover->isVisible(),
          "the error closes, the popover stays");
    input.click(emptyPlace());
    check(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }, 10000),
          "then a click in the editor window closes the popover");
    check(model->functionKeyViewModels().size() == keyCount + 1, "and removes the new key");
    window.setWindowModified(false);
    return Probe::exitCode();
}
