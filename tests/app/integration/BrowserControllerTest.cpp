// The call-response browser: the decision table, the placeholders with hostile numbers, the windows following the
// stored lists, and the editors' checks.
#include "Settings.h"
#include "TVXBrowserConfigListModel.h"
#include "TVXBrowserController.h"
#include "TVXEditBrowserConfigWindowControllers.h"
#include "TVXNumberNormaliser.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A window that records what it is told.
class RecordingWindow : public TVXBrowserWindowProtocol {
public:
    // The log is borrowed: the window test passes the address of its local list, which has to
    // outlive each window made with it.
    explicit RecordingWindow(const QVariantMap &config, QStringList *log) : m_config(config), m_log(log) {}
    QVariantMap config() const override { return m_config; }
    // The stored record is replaced as well as logged, so later "show" and "close" entries carry
    // the ID of the new record. The constructor logs nothing, so a "config" entry means an open
    // window was handed a changed record.
    void setConfig(const QVariantMap &config) override
    {
        m_config = config;
        m_log->append(QStringLiteral("config ") + config.value(QStringLiteral("ID")).toString());
    }
    // The fully encoded form keeps percent escapes in the log, so a comparison sees the URL as it
    // would be requested.
    void updateURL(const QUrl &url) override { m_log->append(QStringLiteral("url ") + url.toString(QUrl::FullyEncoded)); }
    void showWindow() override { m_log->append(QStringLiteral("show ") + m_config.value(QStringLiteral("ID")).toString()); }
    void closeWindow() override { m_log->append(QStringLiteral("close ") + m_config.value(QStringLiteral("ID")).toString()); }

private:
    QVariantMap m_config;
    QStringList *m_log;
};

QVariantMap callResponse(const QString &id, int state, int direction, const QString &filter = {},
                         const QString &pattern = QStringLiteral("http://127.0.0.1/find?n=$(callerid)"), bool external = false)
{
    return {{QStringLiteral("ID"), id},
            {QStringLiteral("name"), id},
            {QStringLiteral("URL"), QStringLiteral("http://127.0.0.1/")},
            {QStringLiteral("callResponseURL"), pattern},
            {QStringLiteral("callState"), state},
            {QStringLiteral("callDirection"), direction},
            {QStringLiteral("callerIDFilter"), filter},
            {QStringLiteral("showInMenu"), 1},
            {QStringLiteral("openInBrowser"), external ? 1 : 0}};
}

} // namespace

// Each row becomes a record and goes through the static decision function, so no controller,
// window or settings are involved. State, direction and filter must all agree before a row opens:
// an incoming RINGING call from 0301234 passes state 1, direction 0 and filter "0*", while
// +49301234 fails on the filter alone.
TEST(BrowserController, DecisionTable)
{
    struct Row {
        // 0 opens nothing, 1 goes with ringing or ringback, 2 with a connected or conference call,
        // 3 with hangup.
        int state;
        // 0 takes both directions, 1 incoming calls, 2 outgoing calls.
        int direction;
        // An empty filter lets every number through, even an empty one. Otherwise the whole number
        // has to match, with * for a run of characters and ? for exactly one: "12?" takes 123 but
        // neither 12 nor 1234.
        const char *filter;
        const char *callState;
        // True for an outgoing call, where this side is the caller.
        bool isCaller;
        const char *number;
        bool opens;
    };
    const Row rows[] = {
        {0, 0, "", "RINGING", false, "0301", false}, // never by itself
        {1, 0, "", "RINGING", false, "0301", true},  // incoming ringing
        {1, 0, "", "RINGBACK", true, "0301", true},  // outgoing ringback
        {1, 2, "", "RINGING", false, "0301", false}, // outgoing only
        {1, 2, "", "RINGBACK", true, "0301", true},
        {1, 1, "", "RINGBACK", true, "0301", false}, // incoming only
        {1, 0, "", "CONNECTED", false, "0301", false},
        {2, 0, "", "CONNECTED", false, "0301", true},
        {2, 0, "", "CONFERENCE_ACTIVE", true, "0301", true},
        {2, 0, "", "HANGUP", true, "0301", false},
        {3, 0, "", "HANGUP", false, "0301", true},
        {7, 0, "", "PARKED", false, "0301", true}, // any other value: every state
        {7, 9, "", "PARKED", true, "0301", true},  // any other direction: both
        {1, 0, "0*", "RINGING", false, "0301234", true},
        {1, 0, "0*", "RINGING", false, "+49301234", false},
        {1, 0, "12?", "RINGING", false, "123", true},
        {1, 0, "12?", "RINGING", false, "1234", false},
        {1, 0, "12?", "RINGING", false, "12", false},
        {1, 0, "2002", "RINGING", false, "2002", true},
        {1, 0, "2002", "RINGING", false, "20021", false},
        {1, 0, "*5", "RINGING", false, "12345", true},
        {1, 0, "*", "RINGING", false, "", false}, // a filter and no number
        {1, 0, "", "RINGING", false, "", true},
    };
    for (const Row &r : rows) {
        // All rows share the one expectation below, so the streamed values are what tells a
        // failing row from the others.
        const QVariantMap config = callResponse(QStringLiteral("A"), r.state, r.direction, QString::fromLatin1(r.filter));
        EXPECT_EQ(TVXBrowserController::shouldOpenBrowserForConfig(config, QString::fromLatin1(r.callState), r.isCaller,
                                                                   QString::fromLatin1(r.number)),
                  r.opens)
            << r.state << " " << r.direction << " " << r.filter << " " << r.callState << " " << r.number;
    }
    // A long hostile filter against a long number ends at once (no exponential backtracking).
    EXPECT_FALSE(TVXBrowserController::callerIDMatches(QString(4000, QLatin1Char('*')) + QStringLiteral("1"),
                                                       QString(4000, QLatin1Char('0'))));
}

// The function returns an optional: the filled-in string, or nothing when a placeholder cannot be
// made. Plain $(callerid) needs no normaliser, which is why a null one will do throughout this
// test.
TEST(BrowserController, PlaceholdersAreFilledInEncoded)
{
    // Two placeholders in one pattern, since replacing just the first would leave the second in
    // the URL.
    const QString twice = QStringLiteral("http://h/a?x=$(callerid)&y=$(callerid)");
    EXPECT_EQ(TVXBrowserController::replacePlaceholdersInString(twice, QStringLiteral("0301"), nullptr),
              QStringLiteral("http://h/a?x=0301&y=0301"));
    // A pattern without a placeholder comes back unchanged and the number is ignored.
    EXPECT_EQ(TVXBrowserController::replacePlaceholdersInString(QStringLiteral("http://h/"), QStringLiteral("1"), nullptr),
              QStringLiteral("http://h/"));
    // Without a normaliser the national and canonical forms cannot be made.
    EXPECT_FALSE(TVXBrowserController::replacePlaceholdersInString(QStringLiteral("http://h/$(calleridNational)"),
                                                                   QStringLiteral("0301"), nullptr));
    EXPECT_FALSE(TVXBrowserController::replacePlaceholdersInString(QStringLiteral("http://h/$(calleridCanonical)"),
                                                                   QStringLiteral("0301"), nullptr));
    // Hostile numbers stay inside their query value.
    const struct {
        // The "+" has to become %2B because many servers read a bare plus in a query as a space.
        // The "$(callerid)" row shows that an inserted number is not expanded a second time.
        const char *number;
        const char *filled;
    } hostile[] = {
        {"+49 30 1234", "http://h/a?x=%2B49%2030%201234"},           {"1&admin=1#frag", "http://h/a?x=1%26admin%3D1%23frag"},
        {"../../etc/passwd", "http://h/a?x=..%2F..%2Fetc%2Fpasswd"}, {"$(callerid)", "http://h/a?x=%24%28callerid%29"},
        {"\"><script>", "http://h/a?x=%22%3E%3Cscript%3E"},
    };
    for (const auto &h : hostile) {
        const auto filled = TVXBrowserController::replacePlaceholdersInString(QStringLiteral("http://h/a?x=$(callerid)"),
                                                                              QString::fromUtf8(h.number), nullptr);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(filled) << h.number;
        EXPECT_EQ(*filled, QString::fromLatin1(h.filled)) << h.number;
        // Parsing the result again checks its structure and not just its text: a bare "#" in the
        // number would have started a fragment and cut the query short.
        const QUrl url(*filled);
        EXPECT_EQ(url.host(), QStringLiteral("h"));
        EXPECT_EQ(url.path(), QStringLiteral("/a"));
        EXPECT_FALSE(url.hasFragment());
    }
}

// Follows a call from the stored records through the decision and the placeholders to a window or
// the external opener, then changes the stored lists and checks which windows react. The log is
// compared whole, so an unexpected window or an extra update fails the test too.
TEST(BrowserController, WindowsFollowCallsAndTheStoredLists)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("browser.conf")));
    // Declared before the controller, so it still exists while the controller is being destroyed.
    QStringList log;
    TVXBrowserController controller(
        nullptr, &settings, [&log](const QVariantMap &config) { return std::make_unique<RecordingWindow>(config, &log); });
    QList<QUrl> external;
    // Collects the URLs of records marked openInBrowser instead of passing them to the desktop.
    // The callback in the second argument is not used here.
    controller.setURLOpener([&external](const QUrl &url, std::function<void()>) { external.append(url); });
    const QVariantMap ringing = callResponse(QStringLiteral("R"), 1, 1);
    const QVariantMap outside = callResponse(QStringLiteral("X"), 2, 0, {}, QStringLiteral("https://crm/$(callerid)"), true);
    // This record and the next both match a ringing call, yet neither may open: the national form
    // cannot be made here, and a javascript URL is refused.
    const QVariantMap national = callResponse(QStringLiteral("N"), 1, 0, {}, QStringLiteral("http://h/$(calleridNational)"));
    const QVariantMap script = callResponse(QStringLiteral("J"), 1, 0, {}, QStringLiteral("javascript:alert($(callerid))"));
    settings.setValue(QStringLiteral("BrowserCallResponseURLs"), QVariantList{ringing, outside, national, script});
    const QVariantMap bookmark{{QStringLiteral("ID"), QStringLiteral("B")},
                               {QStringLiteral("name"), QStringLiteral("Wiki")},
                               {QStringLiteral("URL"), QStringLiteral("http://wiki/")}};
    settings.setValue(QStringLiteral("BrowserBookmarks"), QVariantList{bookmark});

    // An incoming call, so the number filled in is callerNumber, 0301234, and not calledNumber,
    // 2001.
    const QVariantMap call{{QStringLiteral("id"), QStringLiteral("c1")},
                           {QStringLiteral("caller"), false},
                           {QStringLiteral("callerNumber"), QStringLiteral("0301234")},
                           {QStringLiteral("calledNumber"), QStringLiteral("2001")},
                           {QStringLiteral("state"), QStringLiteral("RINGING")}};
    controller.receiveCallState(call);
    // The same state again opens (reloads) again.
    controller.receiveCallState(call);
    // The second report reuses the window of R: it is shown and loaded again, and windowIDs()
    // further down lists R once.
    EXPECT_EQ(log,
              (QStringList{"show R", "url http://127.0.0.1/find?n=0301234", "show R", "url http://127.0.0.1/find?n=0301234"}));
    QVariantMap connected = call;
    connected.insert(QStringLiteral("state"), QStringLiteral("CONNECTED"));
    // R is bound to ringing, so the connected state reaches just X, whose URL goes to the opener
    // and not to a window.
    controller.receiveCallState(connected);
    EXPECT_EQ(external, (QList<QUrl>{QUrl(QStringLiteral("https://crm/0301234"))}));

    // A bookmark's window, and edits: the changed record goes to its window, the other window stays.
    log.clear();
    controller.showBrowserWindow(bookmark);
    QVariantMap renamed = bookmark;
    renamed.insert(QStringLiteral("name"), QStringLiteral("Wiki 2"));
    settings.setValue(QStringLiteral("BrowserBookmarks"), QVariantList{renamed});
    // Showing a bookmark logs no "url" entry. The renamed record is matched to its window by the
    // unchanged ID, and R, from the other list, hears nothing.
    EXPECT_EQ(log, (QStringList{"show B", "config B"}));
    EXPECT_EQ(controller.windowIDs(), (QStringList{"B", "R"}));
    // Deleting a record closes its window.
    log.clear();
    // The new list keeps X alone. N and J vanish as well but had no window, so R gives the single
    // "close" entry, and B stays because its own list did not change.
    settings.setValue(QStringLiteral("BrowserCallResponseURLs"), QVariantList{outside});
    EXPECT_EQ(log, (QStringList{"close R"}));
    EXPECT_EQ(controller.windowIDs(), (QStringList{"B"}));
}

// One model serves all rows, so each row sets all four fields again and nothing carries over from
// the row before. save() succeeds exactly when the mask of invalid fields is 0.
TEST(BrowserEditors, FieldChecks)
{
    TVXEditCallResponseURLViewModel model;
    model.setConfig({{QStringLiteral("ID"), QStringLiteral("X")}});
    struct Row {
        const char *name;
        const char *url;
        const char *pattern;
        const char *filter;
        // Field flags joined by OR: the row with ftp and file URLs expects both bits at once, so
        // checking does not stop at the first error.
        int invalid;
    };
    using M = TVXEditCallResponseURLViewModel;
    // A name of blanks counts as empty, the scheme must be in lower case, and a filter may hold
    // digits, * and ? with blanks around them.
    const Row rows[] = {
        {"CRM", "https://crm/", "https://crm/?n=$(callerid)", "", 0},
        {"  ", "https://crm/", "https://crm/", "", M::NameField},
        {"CRM", "HTTPS://crm/", "https://crm/", "", M::DefaultURLField},
        {"CRM", "ftp://crm/", "file:///etc/passwd", "", M::DefaultURLField | M::CallResponseURLField},
        {"CRM", "https://crm/", "javascript:alert(1)", "", M::CallResponseURLField},
        {"CRM", "https://crm/", "https://crm/", "030-12", M::CallerIDFilterField},
        {"CRM", "https://crm/", "https://crm/", "03a", M::CallerIDFilterField},
        {"CRM", "https://crm/", "https://crm/", " 03*? ", 0},
    };
    for (const Row &r : rows) {
        model.setName(QString::fromLatin1(r.name));
        model.setDefaultURL(QString::fromLatin1(r.url));
        model.setCallResponseURL(QString::fromLatin1(r.pattern));
        model.setCallerIDFilter(QString::fromLatin1(r.filter));
        EXPECT_EQ(model.save(), r.invalid == 0) << r.name << r.url << r.pattern << r.filter;
        EXPECT_EQ(model.invalidFields(), r.invalid) << r.name << r.url << r.pattern << r.filter;
    }
    // Depends on the last row being a valid one: its filter " 03*? " is stored trimmed. The ID set
    // at the start survives every save.
    EXPECT_EQ(model.config().value(QStringLiteral("callerIDFilter")), QVariant(QStringLiteral("03*?")));
    EXPECT_EQ(model.config().value(QStringLiteral("ID")), QVariant(QStringLiteral("X")));
    // Typing in a field hides its error.
    model.setName(QString());
    EXPECT_FALSE(model.save());
    // Setting the name clears its error without another save(). The other fields still hold the
    // valid values of the last row, so the whole mask drops to 0.
    model.setName(QStringLiteral("C"));
    EXPECT_EQ(model.invalidFields(), 0);

    TVXEditBookmarkViewModel bookmark;
    bookmark.setConfig({{QStringLiteral("ID"), QStringLiteral("B")}});
    bookmark.setName(QStringLiteral(" Door "));
    bookmark.setUrl(QStringLiteral("Http://door/cam.jpg"));
    EXPECT_FALSE(bookmark.save());
    EXPECT_TRUE(bookmark.invalidURL());
    bookmark.setUrl(QStringLiteral("http://door/cam.jpg"));
    bookmark.setIsRurerure(true);
    EXPECT_TRUE(bookmark.save());
    EXPECT_EQ(bookmark.config().value(QStringLiteral("name")), QVariant(QStringLiteral("Door")));
    // The flag is set as a bool but stored as the integer 1.
    EXPECT_EQ(bookmark.config().value(QStringLiteral("isRurerure")), QVariant(1));
}

// The model works on a settings key, so the final check reads the settings directly to show that
// the changes were stored.
TEST(BrowserEditors, ListModelAddsEditsAndRemovesInPlace)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("list.conf")));
    TVXBrowserConfigListModel list(&settings, QStringLiteral("BrowserBookmarks"));
    const QVariantMap a = TVXBrowserConfigListModel::newRecord();
    EXPECT_EQ(a.value(QStringLiteral("ID")).toString().size(), 36);
    EXPECT_EQ(a.value(QStringLiteral("ID")).toString(), a.value(QStringLiteral("ID")).toString().toUpper());
    QVariantMap first = a;
    first.insert(QStringLiteral("name"), QStringLiteral("A"));
    QVariantMap second = TVXBrowserConfigListModel::newRecord();
    second.insert(QStringLiteral("name"), QStringLiteral("B"));
    list.addRecord(first);
    list.addRecord(second);
    // Stops here on a wrong count, since the steps below address rows by index.
    ASSERT_EQ(list.rowCount(), 2);
    QVariantMap edited = first;
    edited.insert(QStringLiteral("name"), QStringLiteral("A2"));
    EXPECT_TRUE(list.replaceRecord(first, edited));
    EXPECT_EQ(list.record(0), edited); // same place, same ID
    // The row now holds the edited record. It has the same ID as the old one, yet the old one is
    // no longer found, so the search does not go by ID alone.
    EXPECT_FALSE(list.replaceRecord(first, edited));
    list.removeRecord(0);
    EXPECT_EQ(settings.arrayForKey(QStringLiteral("BrowserBookmarks")), QVariantList{second});
}
