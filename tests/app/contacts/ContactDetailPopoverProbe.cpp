// The contact detail popover under the X server's own pointer and keyboard (XTest) on the display in DISPLAY: it
// takes no focus from the window that shows it, and closes on Escape there, on a click elsewhere in that window and
// on a click in another window of the program; clicks into it and the arrow keys of the showing window leave it.
// Prints each step it checked; exits 0 when all held. ContactDetailPopoverX11Test runs it on a virtual X server.
#include "ProbeInput.h"
#include "ProbeSupport.h"
#include "TVXContactDetailViewController.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <X11/keysym.h>

namespace {

using Probe::check;

Contact::Ptr sampleContact()
{
    const auto attribute = [](const char *key, const char *value) {
        return std::make_shared<Attribute>(std::nullopt, Attribute::DisplayKey(QString::fromLatin1(key)), std::nullopt,
                                           QString::fromLatin1(key).toLower(), QString::fromUtf8(value));
    };
    return std::make_shared<Contact>(
        std::nullopt,
        std::vector<Block::Ptr>{std::make_shared<Block>(std::vector<Attribute::Ptr>{
            attribute("NAME", "Anna"), attribute("SURNAME", "Berg"), attribute("OFFICE_PHONE_NUMBER", "030 1234567")})},
        true, QStringLiteral("c-1"), std::nullopt, std::nullopt, std::nullopt, std::vector<Tag::Ptr>{});
}

} // namespace

int main(int argc, char **argv)
{
    Probe::Application application(argc, argv);
    ProbeInput input;
    if (!input.openOrReport())
        return 2;

    QWidget book;
    book.setWindowTitle(QStringLiteral("Address Book"));
    auto *layout = new QVBoxLayout(&book);
    auto *list = new QListWidget;
    list->addItems({QStringLiteral("Anna Berg"), QStringLiteral("Bernd Anders"), QStringLiteral("Carla Dorn")});
    layout->addWidget(list);
    auto *search = new QLineEdit;
    layout->addWidget(search);
    book.setGeometry(60, 60, 320, 400);
    book.show();
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.setGeometry(700, 400, 240, 200);
    other.show();
    book.activateWindow();
    list->setFocus();
    list->setCurrentRow(0);
    check(TestSupport::waitUntil([&] { return book.isActiveWindow() && QApplication::focusWidget() == list; }, 10000),
          "the address book has the keyboard focus");

    TVXContactDetailPopover popover(&book);
    const auto showPopover = [&] {
        popover.setContact(sampleContact());
        popover.showRelativeTo(list->viewport(), list->visualItemRect(list->item(0)), Qt::RightEdge);
        return TestSupport::waitUntil(
            [&] { return popover.isVisible() && popover.windowHandle() && popover.windowHandle()->isExposed(); }, 10000);
    };

    check(showPopover(), "the popover shows beside the row");
    check(TestSupport::waitUntil([&] { return book.isActiveWindow() && QApplication::focusWidget() == list; }, 2000),
          "it took no focus");
    input.tap(XK_Down);
    check(popover.isVisible() && list->currentRow() == 1, "Down in the list moves the row and leaves the popover");
    input.tap(XK_Escape);
    check(TestSupport::waitUntil([&] { return !popover.isVisible(); }, 5000), "Escape in the address book closes it");

    check(showPopover(), "shown again");
    input.click(popover.detailViewController()->nameDisplayTextField());
    check(TestSupport::waitUntil([&] { return QApplication::activeWindow() != nullptr; }, 2000) && popover.isVisible(),
          "a click into the popover leaves it open");
    input.click(search);
    check(TestSupport::waitUntil([&] { return !popover.isVisible(); }, 5000), "a click elsewhere in the address book closes it");

    check(showPopover(), "shown again");
    input.click(&other);
    check(TestSupport::waitUntil([&] { return !popover.isVisible(); }, 5000), "a click in another window closes it");

    book.activateWindow();
    check(TestSupport::waitUntil([&] { return book.isActiveWindow(); }, 10000), "the address book has the keyboard again");
    check(showPopover(), "shown again");
    other.activateWindow();
    check(TestSupport::waitUntil([&] { return !popover.isVisible(); }, 5000), "another window taking the keyboard closes it");
    return Probe::exitCode();
}
