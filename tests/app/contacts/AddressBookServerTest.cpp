// The server address book window's model and the contact detail against the simulator's REST side over HTTPS, with
// the real connection manager logged in to the loopback chat server.
#include "ContactsConstants.h"
#include "NotificationCenter.h"
#include "RESTFacadeFixture.h"
#include "TVXAddCallerToAddressBook.h"
#include "TVXAddressBookViewModel.h"
#include "TVXAlertViewController.h"
#include "TVXContactDetailViewController.h"
#include "TVXContactDetailViewModel.h"
#include "TVXSuggestionsViewController.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>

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
