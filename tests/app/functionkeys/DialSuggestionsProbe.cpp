// Types into the dial field with the X server's own keyboard (XTest) on the display in DISPLAY, the window holding
// the real keyboard focus: the contacts' pop-up opens under the field without taking the focus, Down and Up move
// through it, Escape closes and reopens it, Return puts the chosen number into the field and the next Return dials,
// and a click elsewhere in the window closes it. Prints each step it checked; exits 0 when all held.
// DialSuggestionsX11Test runs it on a virtual X server.
#include "ClientContext.h"
#include "PlaceCall.h"
#include "ProbeInput.h"
#include "ProbeSupport.h"
#include "TVXContactSearch.h"
#include "TVXDialViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <X11/keysym.h>

namespace {

using Probe::check;

class RecordingPlaceCall : public PlaceCallProtocol {
public:
    QStringList calls;
    void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &) override
    {
        calls << number + QLatin1Char(' ') + QString::number(int(source));
    }
    void PlaceCallbackCall(const QString &, const std::optional<QString> &) override {}
    void PlaceCallWithFunctionKey(const QString &) override {}
};

void writeCard(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile card(dir.filePath(name));
    if (card.open(QIODevice::WriteOnly))
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    Probe::Application application(argc, argv);
    ProbeInput input;
    if (!input.openOrReport())
        return 2;
    RecordingPlaceCall placing;
    ClientContext::program().setService<PlaceCallProtocol>(&placing);

    QTemporaryDir cards;
    writeCard(cards, QStringLiteral("1.vcf"), "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:201\r\n");
    writeCard(cards, QStringLiteral("2.vcf"), "UID:anton\r\nN:Weber;Anton;;;\r\nTEL:202\r\n");
    writeCard(cards, QStringLiteral("3.vcf"), "UID:bernd\r\nN:Anders;Bernd;;;\r\nTEL:203\r\n");
    VCardFolderAddressBook book(cards.path());
    TVXContactSearch search(&book);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Dial"));
    auto *layout = new QVBoxLayout(&window);
    auto *dial = new TVXDialViewController;
    dial->setSources(&search, nullptr);
    layout->addWidget(dial);
    layout->addStretch();
    window.setGeometry(100, 100, 360, 240);
    window.show();
    window.activateWindow();
    dial->searchField()->setFocus();
    check(TestSupport::waitUntil([&] { return window.isActiveWindow() && QApplication::focusWidget() == dial->searchField(); },
                                 10000),
          "the dial field has the keyboard focus");

    TVXSuggestionsWindowController *popup = dial->suggestionsWindowController();
    QLineEdit *field = dial->searchField();
    input.tap(XK_a);
    input.tap(XK_n);
    check(TestSupport::waitUntil([&] { return popup->isShown() && popup->menu()->items().size() == 3; }, 10000),
          "typing \"an\" shows the three contacts under the field");
    check(popup->window()->geometry().top() >= field->mapToGlobal(QPoint(0, field->height())).y(),
          "the pop-up hangs below the field");
    check(window.isActiveWindow() && QApplication::focusWidget() == field, "the pop-up took no focus");

    input.tap(XK_Escape);
    check(!popup->isShown() && QApplication::focusWidget() == field, "Escape closes the pop-up; the field keeps the focus");
    input.tap(XK_Escape);
    check(TestSupport::waitUntil([&] { return popup->isShown(); }, 10000), "Escape again searches and reopens it");

    input.tap(XK_Down);
    check(popup->menu()->selectedRow() == 0 && field->text() == QStringLiteral("Anna Berg (Acme)") &&
              field->selectedText() == QStringLiteral("na Berg (Acme)"),
          "Down selects the first row and completes the field after the typed part");
    input.tap(XK_Down);
    check(popup->menu()->selectedRow() == 1 && field->text() == QStringLiteral("Anton Weber"), "Down again: the second row");
    input.tap(XK_Up);
    check(popup->menu()->selectedRow() == 0 && field->text() == QStringLiteral("Anna Berg (Acme)"), "Up: the first row again");
    check(dial->suggestedPhoneNumber() == std::optional<QString>(QStringLiteral("201")),
          "the chosen contact's number is offered");

    input.tap(XK_Return);
    check(field->text() == QStringLiteral("201") && !popup->isShown() && placing.calls.isEmpty(),
          "Return puts the number into the field and closes the pop-up, without a call");
    input.tap(XK_Return);
    check(placing.calls == QStringList{QStringLiteral("201 3")}, "the next Return dials the number");

    // A click elsewhere in the window closes the pop-up and is swallowed; the field keeps the focus.
    field->clear();
    input.tap(XK_b);
    input.tap(XK_e);
    check(TestSupport::waitUntil([&] { return popup->isShown(); }, 10000), "typing \"be\" shows the pop-up again");
    input.click(window.mapToGlobal(QPoint(window.width() / 2, window.height() - 20)));
    check(TestSupport::waitUntil([&] { return !popup->isShown(); }, 5000), "a click elsewhere in the window closes it");
    check(QApplication::focusWidget() == field && field->text() == QStringLiteral("be"), "the field keeps its text and focus");

    ClientContext::program().setService<PlaceCallProtocol>(nullptr);
    return Probe::exitCode();
}
