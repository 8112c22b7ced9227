// The call list's row items for contacts (open the contact, add to the user's address book, add to the server's)
// with the contacts module's lookup over a vCard folder and the simulator's REST side, the real connection manager
// logged in to the loopback chat server; offscreen widgets.
#include "ClientContext.h"
#include "ContactsConstants.h"
#include "ContactsModule.h"
#include "ListsConstants.h"
#include "RESTFacadeFixture.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAddCallerToAddressBook.h"
#include "TVXCallListViewController.h"
#include "TVXContactDetailViewModel.h"
#include "TVXFaxListViewController.h"
#include "TVXListModel.h"
#include "TVXTableView.h"
#include "TVXVoicemailListViewController.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>

using TestSupport::waitUntil;

namespace {

class ListRowContactsTest : public RESTFacadeTest {
protected:
    void beforeLogin() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile card(folder.filePath(QStringLiteral("vera.vcf")));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vera\r\nN:Anders;Vera;;;\r\nTEL;TYPE=work:+4930987654\r\nEND:VCARD\r\n");
        card.close();
        ClientContext::program().settings()->setValue(QString::fromLatin1(ContactsConstants::AddressBookFolderKey),
                                                      folder.path());
        // The module as the program installs it: the lookup made at each login, the add-caller service.
        ContactsModule().install(ClientContext::program());
        // cl1 from Vera's number, cl2 to 2002 (nobody's): both recent, cl1 the newer.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        sim->model().callList[0].insert(YXPCallListEntryKeyStartTime, now.addSecs(-600));
        sim->model().callList[1].insert(YXPCallListEntryKeyStartTime, now.addSecs(-900));
    }

    int rowOf(TVXCallListViewController &list, const QString &id)
    {
        for (int row = 0; row < list.arrangedModel()->rowCount(); ++row)
            if (list.arrangedModel()->entryAt(row)->ID() == id)
                return row;
        return -1;
    }

    // The user's address book: one folder for the process, as the program makes its address book once, on first use.
    static QTemporaryDir &addressBookFolder()
    {
        static QTemporaryDir dir;
        return dir;
    }
    QTemporaryDir &folder = addressBookFolder();
};

QWidget *shownTopLevel(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

TEST_F(ListRowContactsTest, RowItemsOpenAddOrFileTheCallerByWhatTheAddressBooksHold)
{
    ASSERT_TRUE(ContactLookupInjectable().contactLookup());
    TVXCallListViewController list(manager.get(), Settings::standard());
    list.resize(700, 300);
    list.show();
    ASSERT_TRUE(waitUntil([&] { return list.entries().size() == 2; }, 30000));
    QAction *open = list.menuItemWithTag(ListsConstants::OpenContactTag);
    QAction *add = list.menuItemWithTag(ListsConstants::AddToContactsTag);
    QAction *file = list.menuItemWithTag(ListsConstants::AddToAddressBookTag);
    ASSERT_TRUE(open && add && file);

    // Vera's number opens her contact; 2002 offers adding. The server's book takes either number while connected.
    struct Case {
        const char *entry;
        bool known;
        QString data; // of the item shown: the contact's identifier or the number
        QString number;
    };
    for (const Case &c : {Case{"cl1", true, QStringLiteral("vera"), QStringLiteral("+4930987654")},
                          Case{"cl2", false, QStringLiteral("2002"), QStringLiteral("2002")}}) {
        list.setClickedRow(rowOf(list, QString::fromLatin1(c.entry)));
        ASSERT_GE(list.clickedRow(), 0) << c.entry;
        list.menuWillOpen();
        QAction *shown = c.known ? open : add;
        QAction *hidden = c.known ? add : open;
        ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); })) << c.entry;
        EXPECT_FALSE(hidden->isVisible()) << c.entry;
        EXPECT_EQ(shown->data().toString(), c.data) << c.entry;
        EXPECT_TRUE(shown->isEnabled()) << c.entry;
        EXPECT_EQ(file->data().toString(), c.number) << c.entry;
        EXPECT_TRUE(file->isEnabled()) << c.entry;
    }

    // Open Contact on Vera's row shows her contact.
    list.setClickedRow(rowOf(list, QStringLiteral("cl1")));
    list.menuWillOpen();
    ASSERT_TRUE(waitUntil([&] { return open->isVisible(); }));
    open->trigger();
    QWidget *contact = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (contact = shownTopLevel(QStringLiteral("SystemContactWindow"))) != nullptr; }));
    EXPECT_EQ(contact->windowTitle(), QStringLiteral("Vera Anders"));
    contact->close();

    // Add to Contacts on 2002's row writes a new card with the number.
    list.setClickedRow(rowOf(list, QStringLiteral("cl2")));
    list.menuWillOpen();
    ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
    add->trigger();
    const auto cardWith = [&](const QByteArray &text) {
        for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
            QFile card(folder.filePath(name));
            if (card.open(QIODevice::ReadOnly) && card.readAll().contains(text))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return cardWith("2002"); }));
    // The caller's name split as the contact builder splits it: given and family name.
    EXPECT_TRUE(cardWith("N:Miller;Robin;"));
    // The new contact opens for editing: the name as the caller's row split it, changed and saved into the card.
    QWidget *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = shownTopLevel(QStringLiteral("SystemContactWindow"))) != nullptr; }));
    auto *family = editor->findChild<QLineEdit *>(QStringLiteral("familyNameField"));
    ASSERT_TRUE(family);
    EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("givenNameField"))->text(), QStringLiteral("Robin"));
    EXPECT_EQ(family->text(), QStringLiteral("Miller"));
    family->setText(QStringLiteral("Miller-Okafor"));
    auto *buttons = editor->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    buttons->button(QDialogButtonBox::Save)->click();
    EXPECT_TRUE(waitUntil([&] { return cardWith("Miller-Okafor"); }));
    EXPECT_TRUE(waitUntil([&] { return !shownTopLevel(QStringLiteral("SystemContactWindow")); }));

    // Add to Address Book on 2002's row: the popover beside the row opens a new contact with the number for editing.
    auto *adder = ClientContext::program().service<TVXAddCallerToAddressBook>();
    ASSERT_TRUE(adder);
    list.menuWillOpen();
    ASSERT_TRUE(file->isEnabled());
    file->trigger();
    list.setClickedRow(-1);
    ASSERT_TRUE(waitUntil([&] { return adder->popover() && adder->popover()->contact(); }, 30000));
    EXPECT_TRUE(adder->popover()->isVisible());
    EXPECT_EQ(adder->popover()->detailViewController()->viewModel()->state(), TVXContactDetailViewModel::Editing);
    QStringList filled;
    for (const auto &block : adder->popover()->contact()->blocks())
        for (const auto &attribute : block->attributes())
            if (attribute->value() && !attribute->value()->isEmpty())
                filled.append(attribute->displayKey().rawValue() + QLatin1Char('=') + *attribute->value());
    EXPECT_TRUE(filled.contains(QStringLiteral("SURNAME=Robin Miller"))) << filled.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(filled.contains(QStringLiteral("OFFICE_PHONE_NUMBER=2002"))) << filled.join(QLatin1Char(' ')).toStdString();
    adder->popover()->close();

    // A menu opened below the rows takes the selected row's caller: the popover shows beside that row.
    list.setClickedRow(-1);
    list.tableView()->selectRow(rowOf(list, QStringLiteral("cl2")));
    list.menuWillOpen();
    ASSERT_TRUE(file->isEnabled());
    file->trigger();
    ASSERT_TRUE(waitUntil([&] { return adder->popover() && adder->popover()->contact(); }, 30000));
    EXPECT_TRUE(adder->popover()->isVisible());
    adder->popover()->close();
    list.tableView()->clearSelection();

    // Without a connection the server's book is not offered.
    manager->logout();
    ASSERT_TRUE(waitUntil([&] { return manager->connectionState() != TVXConnectionStateConnected; }, 30000));
    list.setClickedRow(rowOf(list, QStringLiteral("cl2")));
    list.menuWillOpen();
    EXPECT_FALSE(file->isEnabled());
    list.setClickedRow(-1);
}

// The voicemail and fax lists name their sender as the call list names its callers: by the user's address book for
// a record whose server side carries only the number (Vera's), by the server's description for a number the book
// does not hold.
TEST_F(ListRowContactsTest, VoicemailAndFaxSendersAreNamedByTheAddressBookAsCallersAre)
{
    ASSERT_TRUE(ContactLookupInjectable().contactLookup());
    const QString vera = QStringLiteral("+4930987654");
    const QString sam = QStringLiteral("+4930111222");
    const QString samsName = QStringLiteral("Sam Ortiz");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PbxModel &server = sim->model();
    server.callList[0].insert(YXPCallListEntryKeyCallerNumber, vera);
    server.callList[0].insert(YXPCallListEntryKeyCallDescription, vera);
    server.callList[1].insert(YXPCallListEntryKeyCalledNumber, sam);
    server.callList[1].insert(YXPCallListEntryKeyCallDescription, samsName);

    QVariantMap voicemail = server.voicemailList.first();
    voicemail.insert(YXPVoicemailListEntryKeyCallerNumber, vera);
    voicemail.insert(YXPVoicemailListEntryKeyCallDescription, vera);
    voicemail.insert(YXPVoicemailListEntryKeyStartTime, now.addSecs(-600));
    QVariantMap fromSam = voicemail;
    fromSam.insert(YXPVoicemailListEntryKeyID, QStringLiteral("vm2"));
    fromSam.insert(YXPVoicemailListEntryKeyCallerNumber, sam);
    fromSam.insert(YXPVoicemailListEntryKeyCallDescription, samsName);
    server.voicemailList = {voicemail, fromSam};

    QVariantMap fax = server.faxList.first();
    fax.insert(YXPFaxListEntryKeyCallerNumber, vera);
    fax.insert(YXPFaxListEntryKeyCallDescription, vera);
    fax.insert(YXPFaxListEntryKeyReceptionTime, now.addSecs(-600));
    QVariantMap faxFromSam = fax;
    faxFromSam.insert(YXPFaxListEntryKeyID, QStringLiteral("fax2"));
    faxFromSam.insert(YXPFaxListEntryKeyCallerNumber, sam);
    faxFromSam.insert(YXPFaxListEntryKeyCallDescription, samsName);
    server.faxList = {fax, faxFromSam};

    TVXCallListViewController calls(manager.get(), Settings::standard());
    TVXVoicemailListViewController voicemails(manager.get(), Settings::standard());
    TVXFaxListViewController faxes(manager.get(), Settings::standard());
    const QMap<QString, QString> expected{{vera, QStringLiteral("Vera Anders")}, {sam, samsName}};
    const auto shownNames = [](const TVXListViewController &list) {
        QMap<QString, QString> names; // the sender's number -> the row's name
        for (const TVXListEntryPtr &entry : list.entries())
            if (!entry->ID().startsWith(QLatin1String("mon"))) // the recordings are named by the server alone
                names.insert(entry->remoteNumber(), TVXListModel::text(*entry, TVXListModel::Column::Name));
        return names;
    };
    for (const TVXListViewController *list :
         {static_cast<const TVXListViewController *>(&calls), static_cast<const TVXListViewController *>(&voicemails),
          static_cast<const TVXListViewController *>(&faxes)})
        EXPECT_TRUE(waitUntil([&] { return shownNames(*list) == expected; }, 30000))
            << list->objectName().toStdString() << ": "
            << QStringList(shownNames(*list).values()).join(QLatin1Char(',')).toStdString();
}
