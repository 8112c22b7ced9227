// Saves pictures of the contacts windows as PNG files in the folder given as the argument: the server address book
// with a page of contacts, a contact's detail popover viewing and editing, the suggestions under a dial field,
// the question of adding a caller who is in the book already and a contact of the user's own book opened for
// editing. Run it on an X server (scripts/screenshots starts a virtual one).
#include "ClientContext.h"
#include "ContactsServices.h"
#include "PbxRestContacts.h"
#include "PbxRestModel.h"
#include "SystemAddressBook.h"
#include "TVXAddressBookViewController.h"
#include "TVXAddressBookViewModel.h"
#include "TVXAlertViewController.h"
#include "TVXContactDetailViewController.h"
#include "TVXContactDetailViewModel.h"
#include "TVXContactSearch.h"
#include "TVXPopover.h"
#include "TVXSuggestionsViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXTheme.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

QPixmap grabScreenRect(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
}

} // namespace

// The detail's default portrait and telephone states are images of the function keys, as in the program.
static void initFunctionKeyImages()
{
    Q_INIT_RESOURCE(functionkeys_images);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TVXRegisterThemeImages();
    initFunctionKeyImages();
    TVXApplyTheme();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    bool ok = true;

    // A page as the server builds it, from the simulator's own page builder over its sample data.
    PbxRestModel model;
    nlohmann::json data = model.data;
    for (int i = 0; i < 14; ++i) {
        nlohmann::json copy = data["contacts"][std::size_t(i % 5)];
        copy["id"] = "x-" + std::to_string(i);
        const char *given[] = {"Lena", "Tom", "Mira", "Paul", "Ida", "Jonas", "Eva"};
        copy["blocks"][0]["attributes"][0]["value"] = given[i % 7];
        data["contacts"].push_back(copy);
    }
    model.data = data;

    TVXAddressBookViewController window;
    // The middle one of three pages: both paging rows show.
    const auto list = ContactList::decode(PbxRestContacts::contactPage(
        model.data, {{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("pagesize"), QStringLiteral("8")}}));
    window.viewModel()->setTags(*Tag::decodeList(model.data["tags"]));
    window.viewModel()->setContactList(list);
    window.move(40, 40);
    window.show();
    ok &= TestSupport::waitUntilPainted(&window) &&
          TestSupport::saveWindowPicture(&window, out + QStringLiteral("/addressbook-window.png"));

    // The detail of Anton Weber: viewing, then editing.
    auto contact = Contact::decode(model.data["contacts"][1]);
    TVXContactDetailPopover detail(&window);
    detail.setContact(contact);
    detail.showRelativeTo(window.tableView()->viewport(), window.tableView()->visualRect(window.viewModel()->index(4, 3)),
                          Qt::RightEdge);
    ok &= TestSupport::waitUntilPainted(&detail);
    QApplication::processEvents();
    ok &= TestSupport::savePicture(grabScreenRect(detail.frameGeometry()), out + QStringLiteral("/contact-detail.png"));
    detail.detailViewController()->viewModel()->edit();
    detail.updateContentSize();
    TestSupport::waitUntilPainted(&detail);
    QApplication::processEvents();
    ok &= TestSupport::savePicture(grabScreenRect(detail.frameGeometry()), out + QStringLiteral("/contact-detail-editing.png"));
    detail.close();

    // The question when a caller is in the book already, inside the popover.
    TVXPopover question(&window);
    auto *alert = new TVXAlertViewController(
        {QCoreApplication::translate("TVXCallListViewController",
                                     "The Address Book Already Contains an Entry for Phone Number %1")
             .arg(QStringLiteral("0307654321")),
         QCoreApplication::translate("TVXCallListViewController",
                                     "Do you want to view the existing contact or create a new entry anyway?"),
         {QCoreApplication::translate("TVXCallListViewController", "View Existing Contact"),
          QCoreApplication::translate("TVXCallListViewController", "Create New Contact")},
         TVXAlertStyle::question});
    question.setContentView(alert);
    question.showRelativeTo(window.tableView()->viewport(), window.tableView()->visualRect(window.viewModel()->index(2, 3)),
                            Qt::RightEdge);
    ok &= TestSupport::waitUntilPainted(&question);
    QApplication::processEvents();
    ok &= TestSupport::savePicture(grabScreenRect(question.frameGeometry()), out + QStringLiteral("/add-caller-question.png"));
    question.close();
    window.hide();

    // Suggestions under a dial field, from a vCard folder.
    QTemporaryDir folder;
    const auto card = [&](const char *name, const QByteArray &body) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
    };
    card("1.vcf", "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:0301234567\r\nTEL;TYPE=cell:01715550100\r\n");
    card("2.vcf", "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:2002\r\n");
    card("3.vcf", "UID:hanna\r\nN:Anders;Hanna;;;\r\nORG:Example GmbH\r\nTEL;TYPE=home:030555\r\n");
    VCardFolderAddressBook book(folder.path());
    TVXContactSearch search(&book);
    TVXThemeWindow bar;
    bar.setTitle(QStringLiteral("Quick Access Bar"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Name or number"));
    auto *suggestions = new TVXSuggestionsViewController(content);
    layout->addWidget(field);
    layout->addWidget(suggestions);
    suggestions->setSources(&search, nullptr);
    suggestions->setSuggestionsTextField(field);
    bar.setContentView(content);
    bar.resize(320, 90);
    bar.move(200, 60);
    bar.show();
    bar.activateWindow();
    field->setFocus();
    TestSupport::waitUntilPainted(&bar);
    for (const QChar c : QStringLiteral("an")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    ok &= TestSupport::waitUntil([&] { return suggestions->suggestionsWindowController()->isShown(); });
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &down);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(field, &right);
    QWidget *popup = suggestions->suggestionsWindowController()->window();
    TestSupport::waitUntilPainted(popup);
    QApplication::processEvents();
    QRect area = bar.frameGeometry().united(popup->frameGeometry());
    if (auto *submenu = suggestions->suggestionsWindowController()->menu()->submenu(); submenu && submenu->isVisible())
        area = area.united(submenu->frameGeometry());
    ok &= TestSupport::savePicture(grabScreenRect(area.adjusted(-10, -10, 10, 10)), out + QStringLiteral("/suggestions.png"));
    suggestions->suggestionsWindowController()->cancelSuggestions();
    bar.hide();

    // A contact of the user's own address book opened for editing, as after adding a caller to it.
    ClientContext::program().setService<SystemAddressBook>(&book);
    ContactsServices::openSystemContact(ClientContext::program(), QStringLiteral("anna"), true);
    QWidget *editor = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("SystemContactWindow") && widget->isVisible())
            editor = widget;
    ok &= editor && TestSupport::waitUntilPainted(editor) &&
          TestSupport::saveWindowPicture(editor, out + QStringLiteral("/system-contact-editing.png"));
    ClientContext::program().setService<SystemAddressBook>(nullptr);
    return ok ? 0 : 1;
}
