// Runs the real program's contacts: callers named from the user's address book, the server's address book window, and
// contact suggestions under the bar's dial field.
#include "ProgramDesk.h"
#include "RestServerFixture.h"
#include "SettingsKeys.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <X11/keysym.h>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Vera Anders's card with a Berlin number, under another given name when one is given.
QByteArray verasCard(const QByteArray &givenName = "Vera")
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:vera\r\nN:Anders;" + givenName +
           ";;;\r\nTEL;TYPE=work:030 1234567\r\nEND:VCARD\r\n";
}

QString verasCardPath(const QString &home)
{
    return home + QStringLiteral("/data/contacts/vera.vcf");
}

// Vera Anders in the user's own address book (the home's vCard folder): the card written, in place when it is there.
void writeVerasCard(const QString &home, const QByteArray &givenName = "Vera")
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(verasCardPath(home)).path()));
    QFile card(verasCardPath(home));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write(verasCard(givenName));
}

// The rows of the dial field's last suggestion list logged after from (each batch is logged with the whole list).
QStringList suggestedRows(const Program &program, int from)
{
    const int at = program.log.lastIndexOf("Suggested contacts: ");
    if (at < from)
        return {};
    const int end = program.log.indexOf('\n', at);
    QString line = QString::fromUtf8(program.log.mid(at + 20, end - at - 20)).trimmed();
    if (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    return line.split(QStringLiteral(" | "));
}

// Leaves the address book window open for the next launch.
void openAddressBookAtLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(QStringLiteral("VXAddressBookViewControllerWindowVisible"), true);
    settings.sync();
}

} // namespace

// The user's own address book is a folder of vCards and the server's address book is the simulator's over HTTPS: a
// call from a number of a vCard names the caller in the call window, and the address book window (left open) shows
// page 0 of the server's book.
TEST_F(ProgramTest, CallersAreNamedFromTheAddressBookAndTheAddressBookWindowShowsTheServersContacts)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    ASSERT_NO_FATAL_FAILURE(writeVerasCard(desk.home));
    openAddressBookAtLaunch(desk.home);
    Program program(desk.home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    const QString call = sim->scriptIncomingCall(QStringLiteral("00301234567"), {QStringLiteral("SIP/2001")});
    const QByteArray named = "Call " + call.toUtf8() + " is shown as Vera Anders.";
    EXPECT_TRUE(program.waitForLog(named.constData())) << program.log.toStdString();
    sim->scriptRingOut(call);

    // The address book window asked for the tags and page 0 of all contacts.
    const auto askedPageZero = [&] {
        for (const auto &request : rest.server()->requests())
            if (request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String("/contacts")))
                for (const auto &item : request.queryItems)
                    if (item.first == QLatin1String("page") && item.second == QLatin1String("0"))
                        return true;
        return false;
    };
    EXPECT_TRUE(TestSupport::waitUntil(askedPageZero, 30000)) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The bar's dial field suggests contacts of the user's own address book (a vCard folder) and of the server's (the
// simulator's over HTTPS) while the user types a name: Down chooses one, Return puts its number into the field and
// the next Return dials it on the server.
TEST_F(ProgramTest, DialFieldSuggestsContactsOfBothAddressBooksAndDialsTheChosenNumber)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    ASSERT_NO_FATAL_FAILURE(writeVerasCard(desk.home));
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    // "an": no key's name, Vera Anders of the vCard folder and the server's Anna, Anton and Bernd (family name first). The list
    // is complete once both address books answered (each batch is logged with the whole list).
    const auto suggestedList = [&](int from) { return suggestedRows(program, from); };
    const auto both = [&](const QStringList &rows) {
        return rows.filter(QStringLiteral("Vera Anders")).size() == 1 && rows.filter(QStringLiteral("Weber Anton")).size() == 1;
    };
    QStringList rows;
    ASSERT_TRUE(typeIntoDialField(input, program, {XK_a, XK_n}, [&](int mark) { return both(rows = suggestedList(mark)); }))
        << program.log.toStdString();
    EXPECT_FALSE(program.logContains("The dial field offers")) << program.log.toStdString();
    const int vera = int(std::find_if(rows.begin(), rows.end(),
                                      [](const QString &row) { return row.startsWith(QLatin1String("Vera Anders <")); }) -
                         rows.begin());
    ASSERT_LT(vera, rows.size()) << rows.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i <= vera; ++i)
        input.tapKey(XK_Down);
    const QString placed = callTheOfferedNumber(input, *sim); // Vera's
    ASSERT_FALSE(placed.isEmpty()) << program.log.toStdString();
    EXPECT_TRUE(placed.endsWith(QLatin1String("301234567"))) << placed.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Vera's card edited while the program runs, as editors save: replaced (written beside it and renamed over it), then
// rewritten in place. The dial field's suggestions and the next caller from her number follow each edit.
TEST_F(ProgramTest, ACardReplacedOrRewrittenInPlaceNamesTheSuggestionsAndTheNextCaller)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    ASSERT_NO_FATAL_FAILURE(writeVerasCard(desk.home));
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    const auto offers = [&](int from, const char *name) {
        const QString row = QString::fromLatin1(name) + QStringLiteral(" <");
        const QStringList rows = suggestedRows(program, from);
        return std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return r.startsWith(row); });
    };
    // An edit is seen once the program's lookup hears of the address book's change.
    const auto edited = [&](const std::function<void()> &edit) {
        const int mark = int(program.log.size());
        edit();
        return TestSupport::waitUntil([&] { return program.log.indexOf("Contact store did change.", mark) > 0; }, 15000);
    };
    const auto callerShownAs = [&](const char *name) {
        const QString call = sim->scriptIncomingCall(QStringLiteral("00301234567"), {QStringLiteral("SIP/2001")});
        const QByteArray shown = "Call " + call.toUtf8() + " is shown as " + name + ".";
        const bool named = program.waitForLog(shown.constData(), 30000);
        sim->scriptRingOut(call);
        return named;
    };

    ASSERT_TRUE(typeIntoDialField(input, program, {XK_v, XK_e}, [&](int mark) { return offers(mark, "Vera Anders"); }))
        << program.log.toStdString();

    // Replaced as an editor saves: a new file renamed over the card.
    ASSERT_TRUE(edited([&] {
        QSaveFile card(verasCardPath(desk.home));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write(verasCard("Veronika"));
        ASSERT_TRUE(card.commit());
    })) << program.log.toStdString();
    int mark = int(program.log.size());
    input.tapKey(XK_r); // "ver"
    EXPECT_TRUE(TestSupport::waitUntil([&] { return offers(mark, "Veronika Anders"); }, 15000)) << program.log.toStdString();
    EXPECT_FALSE(offers(mark, "Vera Anders"));

    // Rewritten in place: the same file, another name.
    ASSERT_TRUE(edited([&] { writeVerasCard(desk.home, "Verena"); })) << program.log.toStdString();
    mark = int(program.log.size());
    for (const unsigned long key : {XK_BackSpace, XK_r}) // "ver" again
        input.tapKey(key);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return offers(mark, "Verena Anders"); }, 15000)) << program.log.toStdString();
    EXPECT_FALSE(offers(mark, "Veronika Anders"));
    input.tapKey(XK_Escape);

    // The caller from her number, named by the card as it is now, before and after another edit in place.
    EXPECT_TRUE(callerShownAs("Verena Anders")) << program.log.toStdString();
    ASSERT_TRUE(edited([&] { writeVerasCard(desk.home, "Vanessa"); })) << program.log.toStdString();
    EXPECT_TRUE(callerShownAs("Vanessa Anders")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Digits typed into the bar's dial field find the server's contacts by their numbers, written with blanks in the
// book: "0305550" suggests Bernd Anders (030 5550400) and the fax of Telefax AG (030 5550500).
TEST_F(ProgramTest, DialFieldSuggestsTheServersContactsByTheDigitsOfTheirNumbers)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    const auto suggests = [&](int from, const char *number) {
        const int at = program.log.lastIndexOf("Suggested contacts: ");
        return at >= from && program.log.mid(at, program.log.indexOf('\n', at) - at).contains(number);
    };
    EXPECT_TRUE(typeIntoDialField(*desk.input, program, {XK_0, XK_3, XK_0, XK_5, XK_5, XK_5, XK_0}, [&](int mark) {
        return suggests(mark, "Anders Bernd <+49305550400>") && suggests(mark, "Only Fax (Telefax AG) <+49305550500>");
    })) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// Typing on past the numbers of the suggested contacts leaves no stale list: once the searches for 030555099 have
// ended without a contact, the pop-up of 0305550 is gone, and Return dials what was typed.
TEST_F(ProgramTest, DialFieldDropsTheSuggestionsOnceTheTypedNumberMatchesNoContact)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(desk.xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();

    const auto popUpShown = [&] { return !desk.xvfb.shownWindows(QStringLiteral("Suggestions")).isEmpty(); };
    ASSERT_TRUE(typeIntoDialField(*desk.input, program, {XK_0, XK_3, XK_0, XK_5, XK_5, XK_5, XK_0}, [&](int mark) {
        return suggestedRows(program, mark).size() >= 2 && popUpShown();
    })) << program.log.toStdString();

    const int mark = int(program.log.size());
    desk.input->tapKey(XK_9);
    desk.input->tapKey(XK_9);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("No contacts suggested.", mark) > 0; }, 15000))
        << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !popUpShown(); }, 5000)) << "the list of 0305550 is still shown";
    EXPECT_LT(program.log.indexOf("Suggested contacts: ", mark), 0) << program.log.toStdString();

    desk.input->tapKey(XK_Return);
    const QString placed = placedCallNumber(*sim);
    EXPECT_TRUE(placed.endsWith(QLatin1String("30555099"))) << placed.toStdString() << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The contact detail popover of the address book window closes as the program's popovers do: on Escape and on a
// click elsewhere in the window.
TEST_F(ProgramTest, TheContactDetailPopoverClosesOnEscapeAndOnAClickElsewhere)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    openAddressBookAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    QList<QRect> shown;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(QStringLiteral("Address Book"))).size() == 1; }))
        << program.log.toStdString();
    const auto pageShown = [&] {
        for (const auto &request : rest.server()->requests())
            if (request.method == QLatin1String("GET") && request.path.endsWith(QLatin1String("/contacts")))
                return true;
        return false;
    };
    ASSERT_TRUE(TestSupport::waitUntil(pageShown, 30000)) << program.log.toStdString();
    const QRect window = shown.first();

    // A double click on the first row (below the title bar, the tag and search bar and the table's header).
    const auto doubleClick = [&](QPoint at) { input.doubleClick(at, 1); };
    const auto openDetail = [&]() -> std::optional<QPoint> {
        for (const int top : {100, 108, 116, 92, 126}) {
            const int mark = int(program.log.size());
            const QPoint row(std::max(window.x(), 0) + 60, window.y() + top);
            doubleClick(row);
            if (TestSupport::waitUntil([&] { return program.log.indexOf("Contact detail shown.", mark) > 0; }, 3000))
                return row;
        }
        return std::nullopt;
    };
    const std::optional<QPoint> row = openDetail();
    ASSERT_TRUE(row) << program.log.toStdString();
    int mark = int(program.log.size());
    input.tapKey(XK_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Contact detail hidden.", mark) > 0; }, 10000))
        << program.log.toStdString();

    mark = int(program.log.size());
    doubleClick(*row);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Contact detail shown.", mark) > 0; }, 10000))
        << program.log.toStdString();
    mark = int(program.log.size());
    input.press(QPoint(std::max(window.x(), 0) + 60, window.bottom() - 8), 1); // the table's empty part
    input.release(1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Contact detail hidden.", mark) > 0; }, 10000))
        << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague chosen by name in the bar's dial field is named in the call window (the server names its users in
// the call's record), not shown as the internal number.
TEST_F(ProgramTest, AColleagueCalledFromTheDialFieldIsNamedInTheCallWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    openQuickAccessBarAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();
    const std::optional<QRect> bar = shownQuickAccessBar(xvfb, program);
    ASSERT_TRUE(bar) << program.log.toStdString();
    ASSERT_TRUE(typeIntoDialField(input, program, {XK_r, XK_o}, [&](int mark) {
        return program.log.indexOf("The dial field offers", mark) > 0;
    })) << program.log.toStdString();
    const QString placed = callTheOfferedNumber(input, *sim); // Robin Miller's
    ASSERT_FALSE(placed.isEmpty()) << program.log.toStdString();
    EXPECT_TRUE(placed.endsWith(QLatin1String("2002"))) << placed.toStdString();
    EXPECT_TRUE(program.waitForLog(" is shown as Robin Miller.")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains(" is shown as 2002.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The address book window's menu opens over any part of a contact's row, the first row's top included (the
// table's header above it took a click there for the row above), and its Delete removes that contact on the server
// and loads page 0 again.
TEST_F(ProgramTest, TheAddressBooksFirstRowHasItsMenuAndItsDeleteRemovesTheContact)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    XvfbServer &xvfb = desk.xvfb;
    TrayStandIn &input = *desk.input;
    LoopbackRestServer rest;
    ASSERT_NO_FATAL_FAILURE(serveRestUser(desk, rest, *sim));
    openAddressBookAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    std::optional<QRect> window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bool(window = settledWindow(xvfb, QStringLiteral("Address Book"))); }))
        << program.log.toStdString();
    const auto requested = [&](const QString &method, const QString &path, int from) {
        const auto requests = rest.server()->requests();
        for (int i = from; i < requests.size(); ++i)
            if (requests[i].method == method && requests[i].path == path)
                return i;
        return -1;
    };
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return requested(QStringLiteral("GET"), QStringLiteral("/rest/contacts"), 0) >= 0; }));

    // Home selects the first row (Bernd Anders, first by family name): its top is where the selection's colour begins.
    const int x = window->x() + 60;
    const auto selectedTop = [&]() -> std::optional<int> {
        const QImage shown = xvfb.grab(QRect(x, window->y(), 1, window->height()));
        for (int y = 0; y < shown.height(); ++y) {
            const QColor c = shown.pixelColor(0, y);
            if (c.red() > 200 && c.green() > 110 && c.green() < 200 && c.blue() < 110)
                return window->y() + y;
        }
        return std::nullopt;
    };
    std::optional<int> top;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QPoint below(x, window->bottom() - 20);
            input.press(below, 1);
            input.release(1);
            input.tapKey(XK_Home);
            return TestSupport::waitUntil([&] { return bool(top = selectedTop()); }, 2000);
        },
        30000))
        << program.log.toStdString();

    const int mark = int(program.log.size());
    const QPoint atTheTop(x, *top + 2);
    input.moveTo(atTheTop);
    input.press(atTheTop, 3);
    input.release(3);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Address book menu shown.", mark) >= 0; }, 10000))
        << "no menu over the first row's top";
    const int before = int(rest.server()->requests().size());
    ASSERT_TRUE(highlightMenuItem(program, input, "Address book menu", QStringLiteral("delete"), XK_Up));
    ASSERT_TRUE(chooseHighlightedMenuItem(program, input, "Address book menu", QStringLiteral("delete")));
    int deleted = -1;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (deleted = requested(QStringLiteral("DELETE"), QStringLiteral("/rest/contacts/c-4"), before)) >= 0;
    })) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return requested(QStringLiteral("GET"), QStringLiteral("/rest/contacts"), deleted) >= 0;
    })) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
