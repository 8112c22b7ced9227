// Saves pictures of the function-key editor as PNG files in the folder given as the argument: the window with its
// palette and grid (nothing selected; then a refused key marked), a tile's menu, the key popover of a busy lamp and of a quick
// dial, the item selection list searched, adding several keys, the save question and the phone question of copying. Run it on an
// X server (scripts/screenshots starts a virtual one).
#include "EditFunctionKeyViewController.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeysEditorDragSourceViewController.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorViewController.h"
#include "FunctionKeysEditorWindowController.h"
#include "PbxRestModel.h"
#include "QuickDialFunctionKeyEditorViewController.h"
#include "TVXAlertWindow.h"
#include "TVXContactSearch.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXTheme.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using json = nlohmann::json;

namespace {

// Builds the JSON record of one function key in the form FunctionKey::decodeList reads. All keys
// share the account id; what only some kinds of key carry, such as blfAccountId or dtmf, comes in
// through extra.
json key(const char *id, const char *kind, const char *name, int position, json extra = json::object())
{
    json k{{"accountId", "4711"}, {"functionKeyType", kind}, {"id", id}, {"name", name}, {"position", position}};
    // Extra fields are written over the common ones, so a field of the same name in extra wins.
    // With the default empty object the loop does nothing.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        k[it.key()] = it.value();
    return k;
}

// The editor's whole input, made up in memory: ten accounts, nine keys, the defaults for editing
// and three phone names.
FunctionKeysEditorViewModel::EditorData sampleData()
{
    PbxRestModel rest;
    json accounts = json::array();
    const char *people[] = {"Miller, Robin", "Carter, Sam",  "Novak, Kim",  "Park, Lee",  "Álvarez, José",
                            "Brown, Alex",   "Young, Chris", "White, Dana", "Stone, Eli", "Moss, Fran"};
    // Account ids run from 1001 to 1010 and the internal number is the id less 800, so the first
    // person has 201 and the last 210. The busy lamp keys below refer to these ids, so the order
    // of the people matters.
    int id = 1001;
    for (const char *person : people) {
        // The names hold accented letters, hence the decoding from UTF-8. Each is split at the
        // comma and space: "Álvarez, José" gives the last name "Álvarez" and the first name
        // "José". A name without that separator would get an empty first name.
        const QString name = QString::fromUtf8(person);
        accounts.push_back({{"accountId", id},
                            {"displayInformation", (name + QStringLiteral(" (%1)").arg(id - 800)).toStdString()},
                            {"federationname", ""},
                            {"firstname", name.section(QStringLiteral(", "), 1).toStdString()},
                            {"lastname", name.section(QStringLiteral(", "), 0, 0).toStdString()},
                            {"local", true},
                            {"primaryInternalPhoneNumber", std::to_string(id - 800)},
                            {"type", "USER"}});
        ++id;
    }
    // Position 5 is left out, between "Forward always" at 4 and "P+O [701]" at 6. The steps in
    // main address keys by number: 0 is a busy lamp, 2 the quick dial and 4 the forward key, so
    // moving these entries changes what the pictures show.
    const json keys = json::array(
        {key("k1", "BUSYLAMPFIELD", "Robin Miller", 0, {{"blfAccountId", 1001}}),
         key("k2", "BUSYLAMPFIELD", "Sam Carter", 1, {{"blfAccountId", 1002}}),
         key("k3", "QUICKDIAL", "Reception", 2, {{"directCallTargetnumber", "100"}}),
         key("k4", "DONOTDISTURB", "Do not disturb", 3), key("k5", "FORWARD", "Forward always", 4, {{"forwardType", "ALWAYS"}}),
         key("k6", "PARKANDORBIT", "P+O [701]", 6, {{"poNumber", "701"}}), key("k7", "SEPARATOR", "Team", 7),
         key("k8", "BUSYLAMPFIELD", "Kim Novak", 8, {{"blfAccountId", 1003}}),
         key("k9", "PHONEDTMF", "Voicemail PIN", 9, {{"dtmf", "*86#"}})});
    FunctionKeysEditorViewModel::EditorData data;
    // The decoded lists are dereferenced directly, so the sample records have to stay in a form
    // that decodeList accepts.
    data.functionKeys = *FunctionKey::decodeList(keys);
    data.editDefaults = EditFunctionKey::decode(rest.data["editFunctionKey"]);
    data.accounts = *Account::decodeList(accounts);
    data.phoneNames =
        QStringList{QStringLiteral("Desk phone (SIP/2001)"), QStringLiteral("Front desk & lobby"), QStringLiteral("Softphone")};
    return data;
}

// Grabs the window's rectangle from the screen (window id 0) instead of rendering the widget, so a
// sheet lying over the window is in the picture too. Nothing is saved if the window is not painted
// in time.
bool shoot(QWidget *window, const QDir &out, const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const bool ok = TestSupport::waitUntilPainted(window) &&
                    TestSupport::savePicture(screen->grabWindow(0, window->x(), window->y(), window->width(), window->height()),
                                             out.filePath(name));
    if (!ok)
        std::fprintf(stderr, "could not save %s\n", qPrintable(name));
    return ok;
}

// The window and a popover beside it, in one picture.
bool shootBoth(QWidget *window, QWidget *popover, const QDir &out, const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    TestSupport::waitUntilPainted(popover);
    // The smallest rectangle around both frames. A window at (20, 20) of 700 x 400 and a popover
    // at (600, 100) of 300 x 400 give a picture from (20, 20) of 880 x 480. Whatever else the
    // screen shows inside it is included.
    const QRect both = window->frameGeometry().united(popover->frameGeometry());
    const bool ok =
        TestSupport::waitUntilPainted(window) &&
        TestSupport::savePicture(screen->grabWindow(0, both.x(), both.y(), both.width(), both.height()), out.filePath(name));
    if (!ok)
        std::fprintf(stderr, "could not save %s\n", qPrintable(name));
    return ok;
}

// Several windows side by side (a popover with its list), in one picture.
bool shootAll(const QList<QWidget *> &windows, const QDir &out, const QString &name)
{
    // Starts as a null rectangle; uniting that with the first frame gives just that frame, so the
    // origin of the screen is not drawn into the picture.
    QRect all;
    bool painted = true;
    for (QWidget *w : windows) {
        // The wait stands left of the && so that each window is waited for even after an earlier
        // one failed.
        painted = TestSupport::waitUntilPainted(w) && painted;
        all = all.united(w->frameGeometry());
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const bool ok = painted && TestSupport::savePicture(screen->grabWindow(0, all.x(), all.y(), all.width(), all.height()),
                                                        out.filePath(name));
    if (!ok)
        std::fprintf(stderr, "could not save %s\n", qPrintable(name));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to "screenshots" under the current directory. A folder
    // that already exists is fine for mkpath.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    QDir().mkpath(out.path());
    // In the program's theme, as the program shows it.
    TVXRegisterThemeImages();
    TVXApplyTheme();
    // Below, the shot stands before "&& ok", so a failed picture does not stop the later ones from
    // being taken; the failure is still kept for the exit code.
    bool ok = true;

    FunctionKeysEditorWindowController window;
    window.setFrameAutosaveName(QString(), false);
    window.move(20, 20); // at the size it opens with
    FunctionKeysEditorViewController *content = window.contentViewController();
    content->startWithData(sampleData());
    window.show();
    FunctionKeysEditorViewModel *model = content->viewModel();
    FunctionKeysEditorFunctionKeysViewController *grid = content->splitViewController()->grid();
    // Wait for the tiles before the first picture: more than one row in the slot model, or 5
    // seconds at most.
    TestSupport::waitUntil([&] { return grid->slotModel()->rows() > 1; }, 5000);
    // Nothing selected: the remove button is off.
    ok = shoot(&window, out, QStringLiteral("functionkeyeditor-window-nothing-selected.png")) && ok;
    // The server refused the quick dial at the last save; the first key is selected.
    model->functionKeyViewModels()[2]->setInvalid(true);
    // This selection is left in place, so the later pictures of the window are taken with it.
    grid->collectionView()->selectionModel()->select(grid->slotModel()->index(0), QItemSelectionModel::Select);
    ok = shoot(&window, out, QStringLiteral("functionkeyeditor-window.png")) && ok;
    // A tile's menu: Delete, for the selection or the tile's own key.
    if (QMenu *menu = grid->makeTileMenu(4)) {
        FunctionKeysEditorGridView *view = grid->collectionView();
        // popup() returns at once, where exec() would block until the menu closes and no picture
        // could be taken of it.
        menu->popup(view->viewport()->mapToGlobal(view->visualRect(grid->slotModel()->index(4)).center()));
        ok = shootAll({&window, menu}, out, QStringLiteral("functionkeyeditor-tile-menu.png")) && ok;
        menu->close();
    }

    // Opens the editor for the key in a slot and returns its popover, or null if none is open,
    // which both callers test for.
    const auto popover = [&](int slot) {
        grid->openEditor(slot);
        return content->keyEditor();
    };
    if (auto *blf = popover(0)) {
        ok = shootBoth(&window, blf->popover(), out, QStringLiteral("functionkeyeditor-popover-blf.png")) && ok;
        // The busy lamp's account list, searched by first or last name without accents.
        FunctionKeyEditorSelectItemsViewController *select = blf->openSelectItems() ? blf->selectItemsViewController() : nullptr;
        if (select) {
            // The keys are sent as Qt events straight to the search field, without the X server's
            // keyboard. "jose" has to find "José".
            QTest::keyClicks(select->searchField(), QStringLiteral("jose"));
            ok = shootAll({&window, blf->popover(), select->popover()}, out,
                          QStringLiteral("functionkeyeditor-select-items.png")) &&
                 ok;
            // Several colleagues picked: the keys to add.
            select->searchField()->clear();
            // The search is cleared first, since selecting all takes in only the rows the list
            // currently shows, and several accounts are needed for the next picture.
            select->listView()->selectAll();
            select->done();
        } else {
            std::fprintf(stderr, "the item selection did not open\n");
            ok = false;
        }
        // Done with several accounts has to have switched the key editor to adding multiple keys;
        // any other mode counts as a failure.
        if (blf->viewModel() && blf->viewModel()->mode() == FunctionKeyEditorViewModel::Mode::addMultiple)
            ok = shootBoth(&window, blf->popover(), out, QStringLiteral("functionkeyeditor-add-several.png")) && ok;
        else
            ok = false;
        blf->dismiss();
    }
    // Contacts of the user's own address book suggested under the quick dial's number field.
    QTemporaryDir cards;
    // Each card has a first or last name beginning with "an": Anna, Anton and Anders. The wait
    // below expects exactly three suggestions, one for each card even though the second has two
    // numbers, so a change here needs that count adjusted.
    const std::pair<const char *, QByteArray> entries[] = {
        {"1.vcf", "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:201\r\n"},
        {"2.vcf", "UID:anton\r\nN:Weber;Anton;;;\r\nTEL;TYPE=cell:0171 555 0202\r\nTEL;TYPE=work:202\r\n"},
        {"3.vcf", "UID:bernd\r\nN:Anders;Bernd;;;\r\nTEL:203\r\n"}};
    for (const auto &[name, body] : entries) {
        // The file is closed at the end of each round, so the cards are completely written before
        // the address book is made from the folder.
        QFile card(cards.filePath(QString::fromLatin1(name)));
        if (card.open(QIODevice::WriteOnly))
            card.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
    }
    VCardFolderAddressBook book(cards.path());
    TVXContactSearch search(&book);
    if (auto *quickDial = popover(2)) {
        QuickDialFunctionKeyEditorViewController *number = quickDial->quickDialViewController();
        TVXSuggestionsWindowController *list = number ? number->suggestionsWindowController() : nullptr;
        bool shown = false;
        if (number) {
            // The sources have to be set before the typing, as it is the typed text that is looked
            // up in them. The search and its address book are declared outside this block and so
            // outlive its use of them.
            number->setSources(&search, nullptr);
            number->numberField()->clear();
            number->numberField()->setFocus();
            QTest::keyClicks(number->numberField(), QStringLiteral("an"));
            // The suggestions may come some time after the keystrokes, so poll for the full list.
            // Here list is set, because number is.
            shown = TestSupport::waitUntil([&] { return list->isShown() && list->menu()->items().size() == 3; }, 5000);
            if (shown)
                QTest::keyClick(number->numberField(), Qt::Key_Down);
        }
        if (shown) {
            TestSupport::waitUntilPainted(quickDial->popover());
            ok = shootAll({&window, quickDial->popover(), list->window()}, out,
                          QStringLiteral("functionkeyeditor-popover-quickdial.png")) &&
                 ok;
        } else {
            std::fprintf(stderr, "the quick dial's suggestions did not open\n");
            ok = false;
        }
        quickDial->dismiss();
    }

    // An unsaved rename: closing asks first.
    model->functionKeyViewModels()[1]->setName(QStringLiteral("Sam (mobile)"));
    // The changed name has to reach the window as its modified state before the save question is
    // asked.
    TestSupport::waitUntil([&] { return window.isWindowModified(); }, 5000);
    window.askShouldSave();
    if (TVXAlertWindow *sheet = TestSupport::waitForSheet(&window)) {
        ok = shoot(&window, out, QStringLiteral("functionkeyeditor-save-question.png")) && ok;
        // The question is rejected so that it is gone before the next wait for a sheet on the same
        // window.
        sheet->reject();
    } else {
        ok = false;
    }
    // The question does not block: the sheet is picked up and photographed after this call. The
    // answer is of no use here, so the callback does nothing.
    content->askForPhone(model->phoneNames(), [](std::optional<QString>) {});
    if (TVXAlertWindow *sheet = TestSupport::waitForSheet(&window)) {
        ok = shoot(&window, out, QStringLiteral("functionkeyeditor-copy-to-phone.png")) && ok;
        sheet->reject();
    } else {
        ok = false;
    }
    // The rename above was not saved; the modified mark is taken off before the window is
    // destroyed on return.
    window.setWindowModified(false);
    return ok ? 0 : 1;
}
