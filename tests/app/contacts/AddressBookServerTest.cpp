// The server address book window's model and the contact detail against the simulator's REST side over HTTPS, with
// the real connection manager logged in to the loopback chat server.
#include "ContactLookup.h"
#include "ContactsConstants.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "RESTFacadeFixture.h"
#include "ServiceRegistry.h"
#include "TVXAddCallerToAddressBook.h"
#include "TVXAddressBookPhoneNumberFormatter.h"
#include "TVXAddressBookViewController.h"
#include "TVXAddressBookViewModel.h"
#include "TVXAlertViewController.h"
#include "TVXContactDetailViewController.h"
#include "TVXContactDetailViewModel.h"
#include "TVXContactSearch.h"
#include "TVXNumberNormaliser.h"
#include "TVXSuggestionsViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "VCardFolderAddressBook.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// n contacts "Person 000" ... in the "Customers" tag, with office numbers.
void addPeople(PbxRestModel &model, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::string number = QStringLiteral("030 77%1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        model.data["contacts"].push_back(
            {{"id", "p-" + std::to_string(i)},
             {"editable", true},
             {"tags", nlohmann::json::array({model.data["tags"][0]})},
             {"blocks",
              {{{"name", "Name"},
                {"attributes",
                 {{{"displayKey", "NAME"}, {"name", "firstname"}, {"value", "Person"}},
                  {{"displayKey", "SURNAME"},
                   {"name", "lastname"},
                   {"value", QStringLiteral("Zz%1").arg(i, 3, 10, QLatin1Char('0')).toStdString()}}}}},
               {{"name", "Phone"},
                {"attributes", {{{"displayKey", "OFFICE_PHONE_NUMBER"}, {"name", "office"}, {"value", number}}}}}}}});
    }
}

class AddressBookServerTest : public RESTFacadeTest {
protected:
    // A model that has loaded its first page after the connection.
    std::unique_ptr<TVXAddressBookViewModel> loaded()
    {
        auto model = std::make_unique<TVXAddressBookViewModel>(api);
        model->connectionStateDidChange();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return model->isEnabled(); }, 30000));
        return model;
    }
    // Logs out, waits for the disconnection, logs in again.
    void reconnect()
    {
        manager->logout();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
        ASSERT_TRUE(loginAndWait().isFulfilled());
    }
    // The window shown with the first of three pages (the sample's 5 contacts and 120 people).
    std::unique_ptr<TVXAddressBookViewController> shownWindowOfPeople()
    {
        addPeople(restModel, 120);
        auto window = std::make_unique<TVXAddressBookViewController>(api);
        window->resize(640, 300);
        window->show();
        TVXAddressBookViewModel *model = window->viewModel();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return model->isEnabled() && model->rowCount() == 51; }, 30000));
        return window;
    }
    int contactPageRequests() const
    {
        return int(requestLog().filter(QRegularExpression(QStringLiteral("^GET /contacts$"))).size());
    }
};

} // namespace

TEST_F(AddressBookServerTest, PagesShowBackAndForwardRowsAndFamilyNameOrder)
{
    addPeople(restModel, 120); // with the sample's 5: 125 contacts, 3 pages
    auto model = loaded();
    struct Case {
        int page;
        bool back, forward;
        int rows;
    };
    for (const Case &c : {Case{0, false, true, 51}, Case{1, true, true, 52}, Case{2, true, false, 26}}) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(settle(model->loadContactsPage(c.page)).isFulfilled());
        EXPECT_EQ(model->page(), c.page);
        EXPECT_EQ(model->totalPages(), 3);
        EXPECT_EQ(model->rowCount(), c.rows);
        EXPECT_EQ(model->pagingOfRow(0) == TVXAddressBookViewModel::BackRow, c.back);
        EXPECT_EQ(model->pagingOfRow(c.rows - 1) == TVXAddressBookViewModel::ForwardRow, c.forward);
        EXPECT_FALSE(model->flags(model->index(c.back ? 0 : c.rows - 1, 0)) & Qt::ItemIsSelectable);
    }
    // Family names ascending: the sample's Anders, Berger, Only, Schulz, Weber come before the "Zz" people.
    ASSERT_TRUE(settle(model->loadContactsPage(0)).isFulfilled());
    QStringList surnames;
    for (int row = 0; row < 5; ++row)
        surnames.append(model->data(model->index(row, 1), Qt::DisplayRole).toString());
    EXPECT_EQ(surnames, (QStringList{"Anders", "Berger", "Only", "Schulz", "Weber"}));
    // The titles: the server's field keys and the book's own "phone", in the program's English.
    EXPECT_EQ(model->columnTitle(0), QStringLiteral("First Name"));
    EXPECT_EQ(model->columnTitle(2), QStringLiteral("Company"));
    EXPECT_EQ(model->columnTitle(3), QStringLiteral("Phone"));
}

TEST_F(AddressBookServerTest, SearchWaitsForThePauseAndOneCharacterSendsNothing)
{
    auto model = loaded();
    rest->clearRequests();
    model->search(QStringLiteral("w"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 0 && !model->isLoading(); }));
    EXPECT_EQ(contactPageRequests(), 0);
    EXPECT_EQ(model->columnTitle(0), QString()); // an empty page has no schema
    // A burst of keystrokes: one request, for the last text.
    for (const char *text : {"we", "web", "webe"})
        model->search(QString::fromLatin1(text));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 1; }));
    EXPECT_EQ(contactPageRequests(), 1);
    QString terms;
    for (const auto &item : rest->requests().last().queryItems)
        if (item.first == QLatin1String("searchTerms"))
            terms = item.second;
    EXPECT_EQ(terms, QStringLiteral("webe"));
    // Blanks only send nothing; clearing the field reloads everything.
    model->search(QStringLiteral("   "));
    model->search(QString());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 5; }));
}

TEST_F(AddressBookServerTest, OnlyTheNewestAnswerIsShown)
{
    auto model = loaded();
    // The first search answers slowly, the second at once: the first's late answer is dropped.
    PbxRestServer::Fault slow;
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/contacts");
    slow.delayMs = 1500;
    slow.times = 1;
    rest->injectFault(slow);
    model->search(QStringLiteral("Anna"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isLoading(); }));
    model->search(QStringLiteral("Weber"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isLoading(); }, 30000));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Weber"));
    // A server failure is reported; the page on display stays.
    QSignalSpy errors(model.get(), &TVXAddressBookViewModel::errorOccurred);
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/contacts"), 503));
    model->loadContactsPage(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return errors.count() == 1; }, 30000));
    EXPECT_EQ(model->rowCount(), 1);
    rest->clearInjections();
}

TEST_F(AddressBookServerTest, RowsCallTheirNumbersDragAndDelete)
{
    auto model = loaded();
    // Schulz: internal number 210 first, then the office number; a fax is never offered.
    int schulz = -1, onlyFax = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString surname = model->data(model->index(row, 1), Qt::DisplayRole).toString();
        if (surname == QLatin1String("Schulz"))
            schulz = row;
        if (surname == QLatin1String("Only"))
            onlyFax = row;
    }
    ASSERT_GE(schulz, 0);
    ASSERT_GE(onlyFax, 0);
    EXPECT_EQ(model->data(model->index(schulz, 3), Qt::DisplayRole).toString(), QStringLiteral("210"));
    const auto items = model->callItemsForRow(schulz);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].number, QStringLiteral("210"));
    EXPECT_EQ(items[0].image, QStringLiteral("phone_icon_intern"));
    EXPECT_EQ(items[1].image, QStringLiteral("phone_icon_business"));
    EXPECT_TRUE(model->callItemsForRow(onlyFax).isEmpty());

    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(schulz, 0)}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->text(), QStringLiteral("210"));
    EXPECT_FALSE(drag->data(QStringLiteral("com.tolvanex.contactSummary")).isEmpty());

    // Under "folder/users" nothing is deleted or added; with all contacts a delete goes to page 0.
    const int users = 2; // "Customers", then "folder/users"
    model->selectTag(users);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 1; }));
    EXPECT_FALSE(model->canAddContact());
    EXPECT_FALSE(model->canDeleteRow(0));
    model->selectTag(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 5; }));
    EXPECT_TRUE(model->canDeleteRow(0));
    const QString first = model->data(model->index(0, 0), TVXAddressBookViewModel::ContactIDRole).toString();
    ASSERT_TRUE(model->deleteRow(0));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 4; }));
    EXPECT_EQ(restModel.data["contacts"].size(), 4U);
    EXPECT_NE(model->data(model->index(0, 0), TVXAddressBookViewModel::ContactIDRole).toString(), first);
}

TEST_F(AddressBookServerTest, DetailSavesReloadsAndKeepsEditsWhenTheSaveFails)
{
    auto model = loaded();
    QSignalSpy reloaded(model.get(), &TVXAddressBookViewModel::contactListChanged);
    TVXContactDetailViewModel detail(api);
    const auto contact = settle(api->getContact(QStringLiteral("c-2")));
    ASSERT_TRUE(contact.isFulfilled());
    detail.setContact(*contact.value());
    EXPECT_EQ(detail.state(), TVXContactDetailViewModel::Viewing);
    EXPECT_EQ(detail.displayName(), QStringLiteral("Anton Weber"));
    // Viewing: rows for the values only, the fax without a call button, the page's address with "http://".
    QStringList buttons;
    for (const auto &row : detail.rows())
        if (!row.header)
            buttons.append(QString::number(int(row.button)));
    EXPECT_EQ(buttons, (QStringList{"1", "1", "0", "2", "3"}));
    EXPECT_EQ(TVXContactDetailViewModel::browserURL(QStringLiteral("www.weber.example")).toString(),
              QStringLiteral("http://www.weber.example"));
    EXPECT_TRUE(TVXContactDetailViewModel::browserURL(QStringLiteral("file:///etc/passwd")).isEmpty());
    EXPECT_TRUE(TVXContactDetailViewModel::browserURL(QStringLiteral("javascript:alert(1)")).isEmpty());
    EXPECT_EQ(TVXContactDetailViewModel::mailURL(QStringLiteral("a@b.example?cc=x@y&body=hi")).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:a@b.example%3Fcc%3Dx@y%26body%3Dhi"));

    // Editing shows every attribute; a failed save goes back to editing with the edits.
    detail.edit();
    EXPECT_EQ(detail.state(), TVXContactDetailViewModel::Editing);
    EXPECT_GT(detail.rows().size(), 6);
    detail.setLastName(QStringLiteral("Webster"));
    QSignalSpy errors(&detail, &TVXContactDetailViewModel::errorOccurred);
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("PUT"), QStringLiteral("/contacts/c-2"), 500));
    detail.save();
    EXPECT_EQ(detail.state(), TVXContactDetailViewModel::Loading);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return errors.count() == 1; }, 30000));
    EXPECT_EQ(detail.state(), TVXContactDetailViewModel::Editing);
    EXPECT_EQ(detail.lastName(), QStringLiteral("Webster"));
    rest->clearInjections();
    // Saved: the server has it, the detail shows the re-read contact and the address book reloads its page.
    reloaded.clear();
    detail.save();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return detail.state() == TVXContactDetailViewModel::Viewing; }, 30000));
    EXPECT_EQ(detail.displayName(), QStringLiteral("Anton Webster"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reloaded.count() >= 1; }));
    EXPECT_EQ(model->data(model->index(4, 1), Qt::DisplayRole).toString(), QStringLiteral("Webster"));
}

TEST_F(AddressBookServerTest, ServerSuggestionsPutTheInternalNumberFirst)
{
    const auto page = settle(api->getContacts(std::nullopt, QStringLiteral("Schulz"), 0));
    ASSERT_TRUE(page.isFulfilled());
    const auto suggestions = TVXSuggestionsViewController::suggestionsFromContactList(**page.value(), QStringLiteral("Schulz"));
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions[0].title(), QStringLiteral("Schulz Hannah (Example GmbH)"));
    ASSERT_EQ(suggestions[0].phoneNumbers.size(), 2);
    EXPECT_EQ(suggestions[0].phoneNumbers[0].number, QStringLiteral("210"));
    EXPECT_EQ(suggestions[0].phoneNumbers[0].icon, QStringLiteral("phone_icon_intern"));
    EXPECT_EQ(suggestions[0].phoneNumbers[1].icon, QStringLiteral("phone_icon_business"));
    EXPECT_EQ(suggestions[0].value(), QStringLiteral("210"));
}

TEST_F(AddressBookServerTest, AddingACallerAsksAboutADuplicateAndFilesANewContactUnderTheFirstTag)
{
    TVXAddCallerToAddressBook add(api);
    struct Case {
        const char *number;
        std::optional<QString> duplicate;
    };
    for (const Case &c :
         {Case{"030 7654321", QStringLiteral("c-2")}, Case{"0301119999", std::nullopt}, Case{"7", std::nullopt}}) {
        const auto found = settle(add.existingContactID(QString::fromLatin1(c.number)));
        ASSERT_TRUE(found.isFulfilled()) << c.number;
        EXPECT_EQ(*found.value(), c.duplicate) << c.number;
    }
    // A new contact: the name in the surname, the number in the first phone attribute, the first tag not "folder/users".
    const auto made = settle(add.newContact(QStringLiteral("0301119999"), QStringLiteral("Jo Caller")));
    ASSERT_TRUE(made.isFulfilled());
    const Contact::Ptr contact = *made.value();
    ASSERT_EQ(contact->tags().size(), 1U);
    EXPECT_EQ(contact->tags()[0]->name(), QStringLiteral("Customers"));
    EXPECT_FALSE(contact->id());
    QStringList filled;
    for (const auto &block : contact->blocks())
        for (const auto &attribute : block->attributes())
            if (attribute->value() && !attribute->value()->isEmpty())
                filled.append(attribute->displayKey().rawValue() + QLatin1Char('=') + *attribute->value());
    EXPECT_EQ(filled, (QStringList{"SURNAME=Jo Caller", "OFFICE_PHONE_NUMBER=0301119999"}));
    // Only "folder/users" left: creating fails.
    const nlohmann::json tags = restModel.data["tags"];
    restModel.data["tags"].erase(0);
    EXPECT_TRUE(settle(add.newContact(QStringLiteral("0301119999"), std::nullopt)).isRejected());
    restModel.data["tags"] = tags;

    // The whole run: the question inside the popover; "Create New Contact" opens the new contact for editing.
    QWidget anchor;
    anchor.resize(200, 30);
    anchor.show();
    QSignalSpy asked(&add, &TVXAddCallerToAddressBook::questionShown);
    add.addToTolvanexAddressBook(QStringLiteral("030 7654321"), QStringLiteral("---"), &anchor);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return asked.count() == 1; }, 30000));
    auto *question = qobject_cast<TVXAlertViewController *>(add.popover()->contentView());
    ASSERT_TRUE(question);
    question->completionHandler(TVXAlertSecondButtonReturn);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return add.popover()->contact() != nullptr; }, 30000));
    EXPECT_EQ(add.popover()->detailViewController()->viewModel()->state(), TVXContactDetailViewModel::Editing);
}

// A run started while an earlier one still waits for the server has a popover of its own: the earlier run's late
// answer (a duplicate found) reaches neither the new popover nor anything else.
TEST_F(AddressBookServerTest, AnEarlierRunsLateAnswerDoesNotReachTheNewRunsPopover)
{
    TVXAddCallerToAddressBook add(api);
    QWidget anchor;
    anchor.resize(200, 30);
    anchor.show();
    // The second run's tags come late, so the first run's search is answered before the second run ends.
    PbxRestServer::Fault slowTags;
    slowTags.method = QStringLiteral("GET");
    slowTags.path = QStringLiteral("/contacts/tags");
    slowTags.delayMs = 1000;
    rest->injectFault(slowTags);
    QSignalSpy asked(&add, &TVXAddCallerToAddressBook::questionShown);
    add.addToTolvanexAddressBook(QStringLiteral("030 7654321"), QStringLiteral("Dana Dup"), &anchor);
    QPointer<TVXContactDetailPopover> first = add.popover();
    add.addToTolvanexAddressBook(QStringLiteral("0301119999"), QStringLiteral("Jo Caller"), &anchor);
    QPointer<TVXContactDetailPopover> second = add.popover();
    ASSERT_NE(first, second);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second && second->contact(); }, 30000));
    rest->clearInjections();
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_EQ(asked.count(), 0);
    EXPECT_EQ(second->contentView(), second->detailViewController());
    EXPECT_EQ(second->detailViewController()->viewModel()->state(), TVXContactDetailViewModel::Editing);
    QStringList filled;
    for (const auto &block : second->contact()->blocks())
        for (const auto &attribute : block->attributes())
            if (attribute->value() && !attribute->value()->isEmpty())
                filled.append(attribute->displayKey().rawValue() + QLatin1Char('=') + *attribute->value());
    EXPECT_EQ(filled, (QStringList{"SURNAME=Jo Caller", "OFFICE_PHONE_NUMBER=0301119999"}));
    second->close();
}

// Server numbers are offered as dial strings of the address book's source (4), which keeps "*" and "#".
TEST_F(AddressBookServerTest, ServerNumbersAreDialStringsOfTheAddressBooksSource)
{
    const auto numbers = manager->numberNormaliser();
    ASSERT_TRUE(numbers);
    const QString stored = QStringLiteral("0301234567#12");
    const QString dial = numbers->dialStringForPhoneNumber(stored, TVXPhoneNumberSourceContact);
    ASSERT_FALSE(dial.isEmpty());
    ASSERT_NE(dial, numbers->dialStringForPhoneNumber(stored, TVXPhoneNumberSourceExternalText)); // the sources differ here
    for (auto &contact : restModel.data["contacts"])
        if (contact["id"] == "c-2")
            for (auto &block : contact["blocks"])
                for (auto &attribute : block["attributes"])
                    if (attribute["displayKey"] == "OFFICE_PHONE_NUMBER")
                        attribute["value"] = stored.toStdString();
    const auto page = settle(api->getContacts(std::nullopt, QStringLiteral("Weber"), 0));
    ASSERT_TRUE(page.isFulfilled());
    const auto suggestions = TVXSuggestionsViewController::suggestionsFromContactList(**page.value(), QStringLiteral("Weber"));
    ASSERT_EQ(suggestions.size(), 1);
    QStringList offered;
    for (const auto &number : suggestions[0].phoneNumbers)
        offered.append(number.number);
    EXPECT_TRUE(offered.contains(dial)) << offered.join(QLatin1Char(',')).toStdString();
}

// A dial-field shape over both address books: the server is asked once for the last text typed, and a server row
// gets no picture, not even that of a contact of the user's own book of the same title.
TEST_F(AddressBookServerTest, SuggestionsAskTheServerOnceAndGiveServerRowsNoPortrait)
{
    QTemporaryDir dir;
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QFile file(dir.filePath(QStringLiteral("schulz.vcf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Titled as the server's row is: "Schulz Hannah (Example GmbH)".
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:local\r\nN:Hannah;Schulz;;;\r\nORG:Example GmbH\r\nTEL:0309999\r\n"
                   "PHOTO;ENCODING=b;TYPE=PNG:" +
                   png.toBase64() + "\r\nEND:VCARD\r\n");
    }
    VCardFolderAddressBook book(dir.path());
    TVXContactSearch search(&book);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *controller = new TVXSuggestionsViewController(&window);
    layout->addWidget(field);
    layout->addWidget(controller);
    controller->setSources(&search, api);
    controller->setSuggestionsTextField(field);
    window.show();
    field->setFocus();
    rest->clearRequests();
    for (const QChar c : QStringLiteral("sch")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    TVXSuggestionsWindowController *popup = controller->suggestionsWindowController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popup->menu()->items().size() == 2; }, 30000));
    const auto imageOf = [&](const QString &number) {
        for (const auto &item : popup->menu()->items())
            if (item.value() == number)
                return item.image;
        return QImage();
    };
    const QString local =
        manager->numberNormaliser()->dialStringForPhoneNumber(QStringLiteral("0309999"), TVXPhoneNumberSourceExternalText);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !imageOf(local).isNull(); }));
    EXPECT_TRUE(imageOf(QStringLiteral("210")).isNull());
    QStringList terms;
    for (const auto &request : rest->requests())
        for (const auto &item : request.queryItems)
            if (item.first == QLatin1String("searchTerms"))
                terms.append(item.second);
    EXPECT_EQ(terms, QStringList{QStringLiteral("sch")});
}

// The window: the paging rows' buttons turn pages as buttons do, Forward goes to the top at once, and a double click
// that began on a paging row turns one page and opens nothing, whatever row has come under the pointer since.
TEST_F(AddressBookServerTest, ThePagingButtonsTurnPagesAndADoubleClickOnThemOpensNothing)
{
    const auto shown = shownWindowOfPeople();
    TVXAddressBookViewController &window = *shown;
    TVXAddressBookViewModel *model = window.viewModel();
    ASSERT_EQ(model->rowCount(), 51);
    QWidget *viewport = window.tableView()->viewport();
    const auto click = [&](TVXAddressBookItemDelegate::PagingAction action) {
        const QRect button = window.pagingButtonRect(action);
        EXPECT_FALSE(button.isEmpty());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
    };

    window.tableView()->scrollToBottom();
    ASSERT_GT(window.tableView()->verticalScrollBar()->value(), 0);
    click(TVXAddressBookItemDelegate::Forward);
    EXPECT_EQ(window.tableView()->verticalScrollBar()->value(), 0); // at once, before the page comes
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->page() == 1 && !model->isLoading(); }, 30000));
    EXPECT_EQ(model->pagingOfRow(0), TVXAddressBookViewModel::BackRow);
    EXPECT_TRUE(window.tableView()->selectionModel()->selectedRows().isEmpty());

    // A double click on Back: the first click turns the page, a contact row comes under the pointer, the second
    // click does nothing more.
    const QPoint back = window.pagingButtonRect(TVXAddressBookItemDelegate::Back).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, back);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, back);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->page() == 0 && !model->isLoading(); }, 30000));
    ASSERT_TRUE(model->contactSummaryForRow(window.tableView()->rowAt(back.y())));
    rest->clearRequests();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, back);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, back);
    ASSERT_TRUE(settle(model->loadContactsPage(0)).isFulfilled()); // what the double click asked has been answered
    EXPECT_EQ(contactPageRequests(), 1);
    EXPECT_FALSE(window.contactDetailPopover()->isVisible());
    EXPECT_EQ(model->page(), 0);

    // A double click on Forward while the page is still being fetched: one page, nothing opened.
    PbxRestServer::Fault slow;
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/contacts");
    slow.delayMs = 500;
    slow.times = 1;
    rest->injectFault(slow);
    rest->clearRequests();
    const QPoint forward = window.pagingButtonRect(TVXAddressBookItemDelegate::Forward).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, forward);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, forward);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, forward);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, forward);
    EXPECT_EQ(model->pagingOfRow(window.tableView()->rowAt(forward.y())), TVXAddressBookViewModel::ForwardRow);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->page() == 1 && !model->isLoading(); }, 30000));
    EXPECT_EQ(contactPageRequests(), 1);
    EXPECT_FALSE(window.contactDetailPopover()->isVisible());

    // From the last page, "First Page" goes to page 0; Back and First Page do not scroll.
    ASSERT_TRUE(settle(model->loadContactsPage(2)).isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 26; }));
    click(TVXAddressBookItemDelegate::FirstPage);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->page() == 0 && model->rowCount() == 51; }, 30000));
}

// Add without a tag beeps and asks nothing; a contact that cannot be loaded closes its popover and shows the error.
TEST_F(AddressBookServerTest, AddWithoutATagAsksNothingAndAFailedLoadClosesThePopover)
{
    TVXAddressBookViewController window(api);
    window.show();
    TVXAddressBookViewModel *model = window.viewModel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isEnabled() && model->rowCount() == 5; }, 30000));
    EXPECT_FALSE(window.addButton()->isEnabled());
    rest->clearRequests();
    window.addContact();
    ASSERT_TRUE(settle(model->loadContactsPage(0)).isFulfilled()); // a later request has been answered
    EXPECT_FALSE(requestLog().join(QLatin1Char('\n')).contains(QLatin1String("/contacts/scheme")));
    EXPECT_FALSE(window.contactDetailPopover()->isVisible());

    // With a tag: the new contact opens for editing in that tag.
    window.tagPopUpButton()->setCurrentIndex(1);
    emit window.tagPopUpButton()->activated(1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.addButton()->isEnabled() && !model->isLoading(); }, 30000));
    window.addContact();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.contactDetailPopover()->contact() != nullptr; }, 30000));
    EXPECT_TRUE(window.contactDetailPopover()->isVisible());
    ASSERT_EQ(window.contactDetailPopover()->contact()->tags().size(), 1U);
    EXPECT_EQ(window.contactDetailPopover()->contact()->tags()[0]->name(), QStringLiteral("Customers"));
    window.contactDetailPopover()->close();

    // A contact the server fails to give: the popover closes, the error is shown.
    QSignalSpy errors(model, &TVXAddressBookViewModel::errorOccurred);
    const QString id = model->contactSummaryForRow(0)->id();
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/contacts/") + id, 500));
    window.showPopoverForRow(0);
    EXPECT_TRUE(window.contactDetailPopover()->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return errors.count() == 1; }, 30000));
    EXPECT_FALSE(window.contactDetailPopover()->isVisible());
    rest->clearInjections();
}

// The tag, search text and page survive a lost connection; the next connection loads page 0 of them again, and a
// selected tag the server no longer has is dropped then.
TEST_F(AddressBookServerTest, ALostConnectionKeepsThePageAndAVanishedTagIsDroppedAtTheReload)
{
    auto model = loaded();
    model->selectTag(1); // "Customers"
    model->search(QStringLiteral("We"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 1 && !model->isLoading(); }, 30000));
    const QString tagID = *model->selectedTag()->id();
    const auto lastQuery = [&] {
        QMap<QString, QString> query;
        for (const auto &item : rest->requests().last().queryItems)
            query.insert(item.first, item.second);
        return query;
    };

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(model->rowCount(), 1); // the page on display stays
    rest->clearRequests();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isEnabled(); }, 30000));
    EXPECT_EQ(model->selectedTagIndex(), 1);
    EXPECT_EQ(lastQuery().value(QStringLiteral("searchTerms")), QStringLiteral("We"));
    EXPECT_EQ(lastQuery().value(QStringLiteral("tags")), tagID);
    EXPECT_EQ(model->page(), 0);

    // The tag is gone at the next connection: all contacts, the pop-up on its first item.
    restModel.data["tags"].erase(0);
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    rest->clearRequests();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isEnabled(); }, 30000));
    EXPECT_FALSE(model->selectedTag());
    EXPECT_EQ(model->selectedTagIndex(), 0);
    EXPECT_FALSE(lastQuery().contains(QStringLiteral("tags")));
    EXPECT_EQ(lastQuery().value(QStringLiteral("searchTerms")), QStringLiteral("We"));
}

// Every load asks with the search field's text as it is, blanks included; blanks alone start no load.
TEST_F(AddressBookServerTest, LoadsAskWithTheFieldsText)
{
    auto model = loaded();
    model->search(QStringLiteral("Weber"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 1 && !model->isLoading(); }, 30000));
    rest->clearRequests();
    model->search(QStringLiteral("  "));
    ASSERT_TRUE(settle(model->loadContactsPage(0)).isFulfilled());
    ASSERT_EQ(contactPageRequests(), 1); // the pause's load never came
    QString terms;
    for (const auto &item : rest->requests().last().queryItems)
        if (item.first == QLatin1String("searchTerms"))
            terms = item.second;
    EXPECT_EQ(terms, QStringLiteral("  "));
}

// Copying a row into the user's own address book runs the spinner while the contact is fetched, and files the
// names, the company and the numbers with their kinds, the internal number first.
TEST_F(AddressBookServerTest, AddToContactsSpinsAndFilesTheContactWithItsKindsOfNumbers)
{
    QTemporaryDir dir;
    VCardFolderAddressBook book(dir.path());
    DispatchQueue queue(QStringLiteral("com.tolvanex.ContactLookup"));
    QStringList opened;
    ServiceRegistry::setContactLookupFactory([&](std::shared_ptr<const TVXNumberNormaliser> normaliser) {
        return std::shared_ptr<ContactLookupProtocol>(ContactLookup::make(
            std::move(normaliser), &book, &queue, [&](const QString &identifier, bool, bool) { opened.append(identifier); }));
    });
    ASSERT_NO_FATAL_FAILURE(reconnect());
    ASSERT_TRUE(manager->contactLookup());
    auto model = loaded();
    int schulz = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, 1), Qt::DisplayRole).toString() == QLatin1String("Schulz"))
            schulz = row;
    ASSERT_GE(schulz, 0);
    PbxRestServer::Fault slow;
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/contacts/") + model->contactSummaryForRow(schulz)->id();
    slow.delayMs = 300;
    slow.times = 1;
    rest->injectFault(slow);
    QSignalSpy loading(model.get(), &TVXAddressBookViewModel::loadingChanged);
    ASSERT_TRUE(model->addToContacts(schulz));
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened.size() == 1; }, 30000));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(loading.count(), 2);
    std::optional<VCardContact> filed;
    book.enumerate([&](const VCardContact &contact) {
        filed = contact;
        return false;
    });
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->contact.identifier, opened.first());
    EXPECT_EQ(filed->contact.fullName(), QStringLiteral("Hannah Schulz"));
    EXPECT_EQ(filed->contact.organizationName, QStringLiteral("Example GmbH"));
    EXPECT_EQ(filed->contact.phoneNumbers.value(0), QStringLiteral("210"));
    EXPECT_EQ(filed->contact.phoneLabels.value(0), QStringLiteral("main"));
    EXPECT_TRUE(filed->contact.phoneLabels.contains(QStringLiteral("work")));
    EXPECT_FALSE(model->addToContacts(-1)); // no contact row: nothing
    ServiceRegistry::setContactLookupFactory(nullptr);
}

// A number edited in the detail is stored in canonical form once its field is left, and so is saved.
TEST_F(AddressBookServerTest, NumbersEditedInTheDetailAreStoredInCanonicalForm)
{
    const auto numbers = manager->numberNormaliser();
    ASSERT_TRUE(numbers);
    const QString typed = QStringLiteral("(030) 7654-999");
    const QString canonical = numbers->canonicalPhoneNumberForPhoneNumber(typed, TVXPhoneNumberSourceContact);
    ASSERT_FALSE(canonical.isEmpty());
    ASSERT_NE(canonical, TVXAddressBookPhoneNumberFormatter::filterString(typed));

    TVXContactDetailViewController view(api);
    const auto contact = settle(api->getContact(QStringLiteral("c-2")));
    ASSERT_TRUE(contact.isFulfilled());
    view.setRepresentedObject(*contact.value());
    view.viewModel()->edit();
    int phoneRow = -1;
    const auto &rows = view.viewModel()->rows();
    for (int i = 0, field = 0; i < rows.size(); ++i) {
        if (rows[i].header)
            continue;
        if (rows[i].phoneNumber && phoneRow < 0)
            phoneRow = field;
        ++field;
    }
    ASSERT_GE(phoneRow, 0);
    QLineEdit *value = view.valueFields().value(phoneRow);
    ASSERT_TRUE(value);
    value->setText(typed);
    EXPECT_EQ(value->text(), TVXAddressBookPhoneNumberFormatter::filterString(typed)); // while typed: filtered only
    emit value->editingFinished();
    EXPECT_EQ(value->text(), canonical);

    // A number still being typed when Done is pressed is stored the same way.
    QLineEdit *other = nullptr;
    for (int i = 0, field = 0; i < rows.size(); ++i) {
        if (rows[i].header)
            continue;
        if (rows[i].phoneNumber && field != phoneRow && !other)
            other = view.valueFields().value(field);
        ++field;
    }
    ASSERT_TRUE(other);
    other->setText(QStringLiteral("030 1112 22"));
    const QString otherCanonical =
        numbers->canonicalPhoneNumberForPhoneNumber(QStringLiteral("030 1112 22"), TVXPhoneNumberSourceContact);
    view.viewModel()->save();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.viewModel()->state() == TVXContactDetailViewModel::Viewing; }, 30000));
    QStringList stored;
    for (const auto &c : restModel.data["contacts"])
        if (c["id"] == "c-2")
            for (const auto &block : c["blocks"])
                for (const auto &attribute : block["attributes"])
                    if (attribute.contains("value") && attribute["value"].is_string())
                        stored.append(QString::fromStdString(attribute["value"].get<std::string>()));
    EXPECT_TRUE(stored.contains(canonical)) << stored.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(stored.contains(otherCanonical)) << stored.join(QLatin1Char(',')).toStdString();
}

// A closed window holds no rows, and a load asked meanwhile reads nothing; shown again it reads the page it showed,
// with the same tag and search term, and the same contacts selected.
TEST_F(AddressBookServerTest, AClosedWindowLetsItsRowsGoAndShowsTheSamePageWhenReopened)
{
    const auto opened = shownWindowOfPeople();
    TVXAddressBookViewController &window = *opened;
    TVXAddressBookViewModel *model = window.viewModel();
    ASSERT_EQ(model->rowCount(), 51);
    model->selectTag(1); // "Customers"
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isLoading(); }, 30000));
    rest->clearRequests();
    window.searchField()->setText(QStringLiteral("Person"));
    // The search's load, after its pause.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contactPageRequests() == 1 && !model->isLoading(); }, 30000));
    ASSERT_EQ(model->totalPages(), 3);
    ASSERT_TRUE(settle(model->loadContactsPage(1)).isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->page() == 1 && !model->isLoading(); }, 30000));
    const auto rows = [&] {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out.append(model->index(row, 1).data().toString());
        return out;
    };
    const auto selected = [&] {
        QStringList out;
        for (const QModelIndex &row : window.tableView()->selectionModel()->selectedRows())
            out.append(row.data(TVXAddressBookViewModel::ContactIDRole).toString());
        return out;
    };
    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 52);
    window.tableView()->selectRow(7);
    const QStringList chosen = selected();
    ASSERT_EQ(chosen.size(), 1);

    window.hide();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isReleased(); }));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->contactList(), nullptr);
    rest->clearRequests();
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ContactsConstants::DidSaveContactNotification));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(contactPageRequests(), 0);
    EXPECT_EQ(model->rowCount(), 0);

    window.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->rowCount() == 52 && !model->isLoading(); }, 30000));
    EXPECT_EQ(contactPageRequests(), 1);
    EXPECT_EQ(model->page(), 1);
    EXPECT_EQ(model->selectedTagIndex(), 1);
    EXPECT_EQ(model->searchTerm(), QStringLiteral("Person"));
    EXPECT_EQ(rows(), shown);
    EXPECT_EQ(selected(), chosen);
}
