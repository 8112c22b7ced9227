// The quick access bar on the offscreen platform: the frame's rows and part switches, the dial field, and against
// the loopback server and the simulator its status, redirect and button parts.
#include "AvatarLoader.h"
#include "ClientContext.h"
#include "ConnectionTestFixture.h"
#include "ContactSummaryValues.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "RecordValues.h"
#include "Settings.h"
#include "ShellServices.h"
#include "TVXCacheManager.h"
#include "TVXDialSuggestionsModel.h"
#include "TVXDialViewController.h"
#include "TVXFunctionKeyController.h"
#include "TVXHighlightView.h"
#include "TVXMouseOverButton.h"
#include "TVXQABButtonsViewController.h"
#include "TVXQABRedirectViewController.h"
#include "TVXQABStatusViewController.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXQuickAccessBarViewModels.h"
#include "TVXTheme.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

namespace {

// A part of a fixed minimum width with a plain view.
class FixedPart : public TVXQABSubviewViewContoller {
public:
    // The id also serves as the second constructor argument. setMinWidth() gives the row layout
    // the number it adds up, so the width passed here alone decides where a row breaks in the
    // frame test.
    FixedPart(const QString &id, qreal width) : TVXQABSubviewViewContoller(id, id) { setMinWidth(width); }

protected:
    QWidget *loadView() override
    {
        // The fixed height of 67 is the row height behind the expectations below: one row is 67
        // high, and two rows with the 2-point separator between them are 136.
        auto *w = new QWidget;
        w->setFixedHeight(67);
        return w;
    }
};

// Stands in for the telephone side and keeps each call as one string, so a test can compare
// number, source and phone at once. A call on no particular phone ends in "-": "2002 3 -" against
// "2002 3 SIP/2001-soft".
class RecordingPlaceCall : public PlaceCallProtocol {
public:
    QStringList calls;
    void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &phone) override
    {
        // Chained arg() calls fill the lowest numbered marker left, so the order of the calls
        // fixes which value lands where.
        calls << QStringLiteral("%1 %2 %3").arg(number).arg(int(source)).arg(phone.value_or(QStringLiteral("-")));
    }
    void PlaceCallbackCall(const QString &entry, const std::optional<QString> &) override { calls << "callback " + entry; }
    void PlaceCallWithFunctionKey(const QString &keyID) override { calls << "key " + keyID; }
};

// The user's redirect settings over the server's interface, as the lists' controller keeps them.
class ServerRedirects : public QObject, public RedirectSettingsControllerProtocol, public YXPRedirectEventsDelegate {
public:
    // The object adds itself to the module's delegates for its whole life and takes itself out in
    // the destructor, so the module must outlive it.
    explicit ServerRedirects(XMPPYXPModule *module) : m_module(module) { module->addDelegate(this, nullptr); }
    ~ServerRedirects() override { m_module->removeDelegate(this); }
    void load()
    {
        // The reply comes later and its callback uses this object, so the object has to live until
        // then. The error is not looked at: a result that is no list becomes an empty list, and
        // observers are told either way.
        m_module->getRedirectSettings(QString(), QString(), QString(), QString(), [this](const QVariant &r, const Error &) {
            settings = r.toList();
            post();
        });
    }
    QVariantList redirectSettings() const override { return settings; }
    // Only passes the setting on. The list kept here is left as it was until the module reports
    // the new one through redirectSettingsChanged(), so a change shows here once the server has
    // confirmed it.
    void setRedirectSetting(const QVariantMap &setting) override { m_module->setRedirectSetting(setting); }
    void redirectSettingsChanged(const QVariantList &list) override
    {
        // The list is replaced before the notification goes out, because an observer that calls
        // redirectSettings() in response must already get the new one.
        settings = list;
        post();
    }
    QVariantList settings;

private:
    void post()
    {
        // The notification names only the event and carries no list; whoever receives it reads
        // redirectSettings().
        NotificationCenter::defaultCenter()->post(
            QString::fromLatin1(RedirectSettingsControllerProtocol::RedirectSettingsDidChangeNotification));
    }
    XMPPYXPModule *m_module;
};

// Adds to the connection fixture what the bar's parts need: a settings store and a recorder for
// placed calls. Services that only some tests need are registered by those tests.
class QuickAccessBarTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        // The store is a file in the test's own temporary directory, so each test starts with no
        // saved values and sees just the default registered next. That default shows the button
        // titles, which is why the buttons test starts with 66-point buttons.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("bar.conf")));
        settings->registerDefaults({{QStringLiteral("QABButtonsShowText"), true}});
        ClientContext::program().setService<PlaceCallProtocol>(&placing);
    }
    void TearDown() override
    {
        // The context is shared by the whole program while the registered objects are members of
        // this fixture or locals of a test. Clearing the entries here also covers a test that an
        // ASSERT ended before its own clean-up.
        ClientContext::program().setService<PlaceCallProtocol>(nullptr);
        ClientContext::program().setService<RedirectSettingsControllerProtocol>(nullptr);
        ClientContext::program().setService<ChatPresenceProtocol>(nullptr);
        ClientContext::program().setService<RecentCallsProtocol>(nullptr);
        ConnectionTest::TearDown();
    }
    // Declared before the settings so that it is destroyed after them: the store goes first, then
    // the directory that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    RecordingPlaceCall placing;
};

} // namespace

TEST(QuickAccessBarFrame, RowsBreakAtTheSumOfMinimumWidths)
{
    // The parts are declared before the bar, so the bar, which is handed their addresses, is
    // destroyed first. The last part has a minimum width of 0 but still costs a 2-point separator
    // in its row.
    FixedPart a(QStringLiteral("a"), 200), b(QStringLiteral("b"), 100), c(QStringLiteral("c"), 50), d(QStringLiteral("d"), 0);
    TVXQuickAccessBarView bar;
    bar.setContentViewControllers({&a, &b, &c, &d});
    TVXQABRowLayout *layout = bar.rowLayout();
    // 200 + 2 + 100 + 2 + 50 + 2 + 0 = 356.
    EXPECT_EQ(layout->rowsForWidth(356), (QList<int>{0, 0, 0, 0}));
    // Only the last part and its separator leave the first row, which then needs 200 + 2 + 100 + 2
    // + 50 = 354.
    EXPECT_EQ(layout->rowsForWidth(355), (QList<int>{0, 0, 0, 1})); // one point less: the last part moves down
    // 302 is exactly 200 + 2 + 100, so two parts stay. The second row holds 50 + 2 + 0 = 52.
    EXPECT_EQ(layout->rowsForWidth(302), (QList<int>{0, 0, 1, 1}));
    // One point less no longer holds the second part. It starts the second row, which needs 100 +
    // 2 + 50 + 2 + 0 = 154 and so takes the remaining parts without a third row.
    EXPECT_EQ(layout->rowsForWidth(301), (QList<int>{0, 1, 1, 1}));
    EXPECT_EQ(layout->heightForWidth(356), 67);
    EXPECT_EQ(layout->heightForWidth(301), 67 + 2 + 67);

    bar.resize(356, 67);
    // Called by hand after each resize, so the geometry and the separators read below belong to
    // the new width.
    bar.relayout();
    EXPECT_EQ(layout->separators().size(), 3);
    // The third part starts after 200 + 2 + 100 + 2 = 304 points.
    EXPECT_EQ(c.view()->geometry(), QRect(304, 0, 50, 67));
    // QRect::right() is x + width - 1, so 355 is the last column of a bar 356 points wide.
    EXPECT_EQ(d.view()->geometry().right(), 355); // the row's last part reaches the right edge
    bar.resize(355, 136);
    bar.relayout();
    const QList<QWidget *> separators = layout->separators();
    // The number stays at three when the row breaks: the separator between the third and fourth
    // part becomes the horizontal one between the rows.
    ASSERT_EQ(separators.size(), 3);
    EXPECT_TRUE(separators.last()->inherits("TVXQABHorizontalSeparatorView") ||
                separators.first()->inherits("TVXQABHorizontalSeparatorView"));
    for (QWidget *s : separators)
        if (s->inherits("TVXQABHorizontalSeparatorView")) {
            // The line is inset by 3 points on both sides, 355 - 2 * 3 = 349, and lies directly
            // under the first row, which ends at 67.
            EXPECT_EQ(s->geometry(), QRect(3, 67, 349, 2));
        }
    EXPECT_EQ(d.view()->y(), 69);

    // Hiding a part in the middle closes the gap and leaves no separator for it.
    b.setHidden(true);
    // Without the hidden part the row needs 200 + 2 + 50 + 2 + 0 = 254, so it fits. Two separators
    // remain for three parts, and the third part moves up to 200 + 2 = 202.
    bar.resize(356, 67);
    bar.relayout();
    EXPECT_EQ(layout->separators().size(), 2);
    EXPECT_TRUE(b.view()->isHidden());
    EXPECT_EQ(c.view()->x(), 202);
}

TEST_F(QuickAccessBarTest, PartsFollowTheirHiddenKeysAndTheMenu)
{
    TVXQuickAccessBarViewController bar(settings.get());
    QStringList identifiers;
    for (auto *part : bar.contentViewControllers())
        identifiers << part->identifier() + (part->isHidden() ? "*" : "");
    // A "*" would mark a hidden part. None is expected, since no Hidden key has been stored yet.
    EXPECT_EQ(identifiers, (QStringList{"VXQABStatusViewController", "VXQABDialViewController", "VXQABRedirectViewController",
                                        "VXQABButtonsViewController", "VXQABLogoViewController"}));
    bar.menuWillOpen();
    QStringList items;
    for (QAction *item : bar.selectSubviewsMenu()->actions())
        items << item->text() + (item->isChecked() ? "+" : "");
    // The status part is missing from the menu and so cannot be switched off there. A part's place
    // in the menu is therefore one less than its place in the bar: the dial part is item 0 here
    // and controller 1 below.
    EXPECT_EQ(items, (QStringList{"Dial+", "Redirection+", "Buttons+", "Logo+"}));

    QAction *dial = bar.selectSubviewsMenu()->actions().at(0);
    // Choosing an item flips the part's state. The key written is the part's identifier followed
    // by "Hidden", so a part's identifier is also part of the saved settings.
    bar.selectSubviews(dial);
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("VXQABDialViewControllerHidden")));
    EXPECT_TRUE(bar.contentViewControllers().at(1)->isHidden());
    // The check marks are brought up to date when the menu is about to open. The action fetched
    // earlier is used again afterwards, so the menu must keep its items and not rebuild them.
    bar.menuWillOpen();
    EXPECT_FALSE(dial->isChecked());
    bar.selectSubviews(dial);
    EXPECT_FALSE(bar.contentViewControllers().at(1)->isHidden());
    // The setting is changed directly, without the menu: the part has to follow the stored value
    // whoever writes it.
    settings->setValue(QStringLiteral("VXQABLogoViewControllerHidden"), true);
    EXPECT_TRUE(bar.contentViewControllers().at(4)->isHidden());
    settings->removeObject(QStringLiteral("VXQABLogoViewControllerHidden")); // absent counts as shown
    EXPECT_FALSE(bar.contentViewControllers().at(4)->isHidden());

    // The whole bar fits one row of the bar window's default width.
    bar.view()->resize(1280, 200);
    // The view is given 200 points of height, far more than a row needs, so the row count is
    // judged by heightForWidth(), where 67 means a single row.
    bar.view()->relayout();
    EXPECT_EQ(bar.view()->rowLayout()->heightForWidth(1280), 67);
}

TEST_F(QuickAccessBarTest, DialFieldDialsAndTakesDrops)
{
    QStringList recent;
    struct RecordingRecentCalls : RecentCallsProtocol {
        QStringList *recent;
        explicit RecordingRecentCalls(QStringList *r) : recent(r) {}
        // An entry is kept as number, slash, name. A number dialled without a chosen name leaves
        // the part after the slash empty, as in "0301234567/".
        void addRecentCallEntryWithNumber(const QString &n, const QString &name) override { *recent << n + "/" + name; }
        void fillRecentCallsMenu(QMenu *) override {}
    } recentCalls(&recent);
    ClientContext &context = ClientContext::program();
    context.setService<RecentCallsProtocol>(&recentCalls);
    int beeps = 0;
    // The first function stands for the system beep and counts it; the second effect is left
    // empty.
    DesktopEffects desktop{[&] { ++beeps; }, {}};
    context.setService(&desktop);
    // Two phones, so the phones menu further down must have two items, in this order.
    UserPhones phones{[] { return QStringList{"SIP/2001", "SIP/2001-soft"}; }};
    context.setService(&phones);
    TVXQABDialViewController part;
    EXPECT_EQ(part.minWidth(), 200);
    TVXDialViewController *dial = part.dialViewController();
    ASSERT_TRUE(dial);
    part.view()->resize(300, 67);

    // The blanks around the number must be gone both from the call and from the recent calls
    // entry. The 3 is the source value of calls from the dial field; drops below report other
    // values.
    dial->searchField()->setText(QStringLiteral(" 0301234567 "));
    dial->returnPressed();
    EXPECT_EQ(placing.calls, QStringList{"0301234567 3 -"});
    EXPECT_EQ(recent, QStringList{"0301234567/"});

    placing.calls.clear();
    dial->searchField()->setText(QStringLiteral("Rob"));
    // With a suggestion chosen whose number differs from the typed text, Return only moves the
    // number into the field, so the user sees what will be dialled.
    dial->setSelectedSuggestion(TVXDialSuggestion{QStringLiteral("Robin Miller"), QStringLiteral("2002")});
    dial->returnPressed(); // the number into the field, no call yet
    EXPECT_EQ(dial->searchField()->text(), "2002");
    EXPECT_TRUE(placing.calls.isEmpty());
    // Now the field already holds the chosen number, so the same key dials, and the suggestion's
    // name goes along into the recent calls.
    dial->setSelectedSuggestion(TVXDialSuggestion{QStringLiteral("Robin Miller"), QStringLiteral("2002")});
    dial->returnPressed();
    EXPECT_EQ(placing.calls, QStringList{"2002 3 -"});
    EXPECT_EQ(recent.last(), "2002/Robin Miller");

    // The phones menu, rebuilt before it opens; its items dial on their phone.
    EXPECT_EQ(dial->dialButton()->menuDelay(), 0.5);
    // This call fills the menu, so the items can be read only after it. The field still holds
    // "2002", which is the number the item then dials.
    dial->menuNeedsUpdate();
    ASSERT_EQ(dial->phonesMenu()->actions().size(), 2);
    placing.calls.clear();
    dial->phonesMenu()->actions().at(1)->trigger();
    EXPECT_EQ(placing.calls, QStringList{"2002 3 SIP/2001-soft"});

    placing.calls.clear();
    // The choice is dropped along with the text, so neither the field nor a suggestion has a
    // number to offer.
    dial->setSelectedSuggestion(std::nullopt);
    dial->searchField()->clear();
    dial->returnPressed();
    EXPECT_EQ(beeps, 0); // Return on an empty field does nothing
    // The first argument names no phone. With true as the second an empty field beeps, where
    // Return on the same empty field stayed silent.
    dial->dial(std::nullopt, true);
    EXPECT_EQ(beeps, 1); // the button beeps
    EXPECT_TRUE(placing.calls.isEmpty());

    // A pasted wall of digits: the field keeps a bounded part, and neither Return nor the button dials it.
    const auto recentBefore = recent.size();
    // The field cuts the text to 256 characters at most, and what is left is still too long to
    // dial. Both ways of dialling now beep, Return too although it is silent on an empty field, so
    // the count goes from 1 to 3.
    dial->searchField()->setText(QString(120000, QLatin1Char('7')));
    EXPECT_LE(dial->searchField()->text().size(), 256);
    dial->returnPressed();
    dial->dial(std::nullopt, true);
    EXPECT_EQ(beeps, 3);
    EXPECT_TRUE(placing.calls.isEmpty());
    EXPECT_EQ(recent.size(), recentBefore); // nothing added to the recent calls
    // 64 digits are still dialled in full, so the limit for dialling may not be set below that.
    dial->searchField()->setText(QString(64, QLatin1Char('7')));
    dial->returnPressed();
    EXPECT_EQ(placing.calls, QStringList{QString(64, QLatin1Char('7')) + " 3 -"});
    placing.calls.clear();
    dial->searchField()->clear();

    dial->setRedialButtonHidden(true);
    EXPECT_TRUE(dial->isRedialButtonHidden());
    // The button is hidden by position: a trailing distance of minus its own width moves it out at
    // the edge, and 8 is the distance while it shows.
    EXPECT_EQ(dial->redialButtonTrailingConstant(), -dial->redialButton()->width());
    dial->setRedialButtonHidden(false);
    EXPECT_EQ(dial->redialButtonTrailingConstant(), 8);

    // Drops.
    TVXQABDialView *target = dial->dialView();
    QMimeData empty;
    empty.setText(QString());
    EXPECT_EQ(target->draggingEntered(&empty, Qt::CopyAction), Qt::IgnoreAction);
    QMimeData key;
    // The drag carries both a key's id and a text. The id wins: the call below is for "fk1" with
    // source 5, not for "2002".
    key.setData(QString::fromLatin1(TVXFunctionKeyIDPasteboardType), "fk1");
    key.setText(QStringLiteral("2002"));
    EXPECT_EQ(target->draggingEntered(&key, Qt::CopyAction), Qt::CopyAction);
    EXPECT_TRUE(target->performDragOperation(&key));
    EXPECT_EQ(placing.calls.last(), "fk1 5 -");
    QMimeData entry;
    // The entry has a description but no id. The description is enough to accept the drag and to
    // title the highlight, while the id is needed only on the drop, which is why entering succeeds
    // and performing fails.
    entry.setData(QString::fromLatin1(TVXCallListEntryPasteboardType),
                  *PropertyList::write(QVariantMap{{YXPCallListEntryKeyCallDescription, QStringLiteral("Jordan Lee")}}));
    EXPECT_EQ(target->draggingEntered(&entry, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(target->highlightView()->title(), "Call Jordan Lee");
    EXPECT_FALSE(target->performDragOperation(&entry)); // no "id": nothing
    QMimeData contact;
    // The summary supplies the name and the plain text supplies the number. The title puts the
    // first name before the last and leaves the company out.
    contact.setData(
        QString::fromLatin1(TVXContactSummaryPasteboardType),
        ContactSummaryValues::propertyListData(ContactSummary(
            {}, QStringLiteral("c-1"), {}, {QStringLiteral("Lee"), QStringLiteral("Jordan"), QStringLiteral("ACME")})));
    contact.setText(QStringLiteral("0301234567"));
    EXPECT_EQ(target->draggingEntered(&contact, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(target->highlightView()->title(), "Call Jordan Lee");
    EXPECT_TRUE(target->performDragOperation(&contact));
    EXPECT_EQ(placing.calls.last(), "0301234567 0 -");
    QMimeData broken;
    // A summary that cannot be read, with no text beside it, is turned down when the drag enters,
    // before any drop can happen.
    broken.setData(QString::fromLatin1(TVXContactSummaryPasteboardType), "not a property list");
    EXPECT_EQ(target->draggingEntered(&broken, Qt::CopyAction), Qt::IgnoreAction);
    // These objects are locals of the test, so the context must let go of them before the function
    // returns.
    context.setService<RecentCallsProtocol>(nullptr);
    context.setService<DesktopEffects>(nullptr);
    context.setService<UserPhones>(nullptr);
}

// Typing a name or part of a number offers the numbers of the user's keys; the list follows the keyboard.
TEST_F(QuickAccessBarTest, DialFieldSuggestsTheNumbersOfTheUsersKeys)
{
    TVXFunctionKeyController controller(manager.get());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // The keys arrive some time after the login. Waiting for all seven matters because the
    // expected rows below assume the complete set.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.functionKeys().size() == 7; }));
    QStringList recent;
    struct RecordingRecentCalls : RecentCallsProtocol {
        QStringList *recent;
        explicit RecordingRecentCalls(QStringList *r) : recent(r) {}
        void addRecentCallEntryWithNumber(const QString &n, const QString &name) override { *recent << n + "/" + name; }
        void fillRecentCallsMenu(QMenu *) override {}
    } recentCalls(&recent);
    ClientContext::program().setService<RecentCallsProtocol>(&recentCalls);
    TVXQABDialViewController part;
    TVXDialViewController *dial = part.dialViewController();
    // The model finds its names and numbers in this controller's function keys, so what can be
    // suggested follows the keys it holds at the moment.
    dial->suggestionsModel()->setFunctionKeyController(&controller);
    part.view()->resize(320, 67);
    // The field is really shown because the test checks the visibility of the list that pops up
    // from it.
    part.view()->show();
    QLineEdit *field = dial->searchField();
    QAbstractItemView *list = dial->suggestions()->popup();
    const auto rows = [&] {
        QStringList out;
        for (int i = 0; i < dial->suggestionsModel()->rowCount(); ++i)
            out << dial->suggestionsModel()->index(i).data().toString();
        return out;
    };
    const auto type = [&](const QString &text) {
        // Text is typed as key events after clearing the field. QLineEdit::setText() does not emit
        // textEdited(), so setting the text would not count as typing.
        field->clear();
        QTest::keyClicks(field, text);
    };

    // A typed text, the rows it must offer in order, and the number chosen without touching the
    // list; no value means that nothing is chosen.
    struct Case {
        QString typed;
        QStringList rows;
        std::optional<QString> chosen;
    };
    // Digits match anywhere in a number. "200" is found in +491701112002, which ends in 2002, but
    // not in +49301234002, which ends in 4002, so only two of Robin Miller's three numbers appear.
    // Names match regardless of case, as "RECEP" shows.
    const Case cases[] = {
        // A name: all its numbers, the first chosen.
        {"rob", {"Robin Miller  2002", "Robin Miller  +49301234002", "Robin Miller  +491701112002"}, "2002"},
        // Digits: every number that holds them (spaces and plus signs aside), none chosen.
        {"200",
         {"Robin Miller  2002", "Robin Miller  +491701112002", "Sam Carter  2003", "Kim Novak  2006", "Lee Park  2007"},
         std::nullopt},
        {"RECEP", {"Reception  100"}, "100"},
        {"r", {}, std::nullopt},      // one character offers nothing
        {"do not", {}, std::nullopt}, // a switch key has no number to offer
        {"zz", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        type(c.typed);
        EXPECT_EQ(rows(), c.rows) << c.typed.toStdString();
        EXPECT_EQ(list->isVisible(), !c.rows.isEmpty()) << c.typed.toStdString();
        EXPECT_EQ(dial->suggestedPhoneNumber(), c.chosen) << c.typed.toStdString();
    }

    // Return on a chosen name puts its number into the field; the next Return dials it under the name.
    type(QStringLiteral("sam"));
    ASSERT_TRUE(list->isVisible());
    // While the list is open the key goes to the list, as the popup has the keyboard. Once it has
    // closed, the next Return goes to the field.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(field->text(), "2003");
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(placing.calls.isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(placing.calls, QStringList{"2003 3 -"});
    EXPECT_EQ(recent, QStringList{"2003/Sam Carter"});

    // Down chooses another number; Escape closes the list and forgets the choice, so Return dials the text.
    placing.calls.clear();
    type(QStringLiteral("robin"));
    // The first row is chosen as soon as a name is typed, so one step down lands on the second
    // number.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dial->suggestedPhoneNumber(), QStringLiteral("+49301234002"));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(dial->suggestedPhoneNumber(), std::nullopt);
    // Moving through the list does not write into the field; the typed text is still there after
    // Escape.
    EXPECT_EQ(field->text(), "robin");

    // Digits typed in full dial as they are, though the list offers longer numbers.
    type(QStringLiteral("200"));
    // Nothing is chosen for digits, so Return takes the field's own text even though the list is
    // open, and one Return is enough.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(placing.calls, QStringList{"200 3 -"});
    EXPECT_FALSE(list->isVisible());

    // Offline there are no keys, so nothing is offered.
    manager->logout();
    // The keys go away some time after the logout, so the test waits for the empty list before
    // typing again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.functionKeys().isEmpty(); }));
    type(QStringLiteral("sam"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(list->isVisible());
    ClientContext::program().setService<RecentCallsProtocol>(nullptr);
}

TEST_F(QuickAccessBarTest, StatusFollowsTheUserAndEditsOnlyWhenConnected)
{
    // Records each presence in the order it was set, to be compared with the menu's items later.
    struct RecordingChat : ChatPresenceProtocol {
        QStringList set;
        void setChatPresence(const QString &presence) override { set << presence; }
    } chat;
    ClientContext::program().setService<ChatPresenceProtocol>(&chat);
    TVXQABStatusViewController status(nullptr, manager.get());
    status.view();
    EXPECT_TRUE(status.chatStatusLabel()->isReadOnly());
    EXPECT_FALSE(status.openPrimaryPhoneMenuButton()->isEnabled());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_FALSE(status.chatStatusLabel()->isReadOnly());
    EXPECT_TRUE(status.openChatStatusMenuButton()->isEnabled());
    // The state is set by hand while the login stays as it is, which shows that editing depends on
    // the connection state alone. It is put back to connected before the server's events are used.
    manager->setConnectionState(TVXConnectionStateInitializing);
    EXPECT_TRUE(status.chatStatusLabel()->isReadOnly()); // not in state 4
    EXPECT_FALSE(status.openChatStatusMenuButton()->isEnabled());
    manager->setConnectionState(TVXConnectionStateConnected);
    EXPECT_EQ(status.nameLabel()->text(), sim->model().userName());

    // The third argument switches do not disturb on, which is what shows the icon checked below.
    QVariantMap state = PbxModel::userStateRecord(YXPTelephonyStateRinging, YXPChatPresenceAway, true);
    state.insert(YXPUserStateKeyChatPresenceMessage, QStringLiteral("Back at 3"));
    // The simulator's model gets the same state as the event, so that later changes made on the
    // server start from what the client was told.
    sim->model().userState = state;
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return status.chatStatusLabel()->text() == "Back at 3"; }));
    // The label's text is the user's message, and its placeholder is the name of the presence,
    // which shows when there is no message.
    EXPECT_EQ(status.chatStatusLabel()->placeholderText(), "Away");
    EXPECT_FALSE(status.DNDImageView()->isHidden());
    EXPECT_TRUE(status.redirectImageView()->isHidden());
    EXPECT_EQ(status.chatStatusImageView()->toolTip(), "Not available for chat");

    // Setting the text sends nothing by itself; the call after it sends what the field holds.
    status.chatStatusLabel()->setText(QStringLiteral("In a meeting"));
    status.setChatPresenceMessage();
    const QString setMessage = QStringLiteral("yxp.v30.requests.userState.setChatPresenceMessage");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(setMessage).isEmpty(); }));
    // The server's user-state event brings the message back.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return manager->userState().value(YXPUserStateKeyChatPresenceMessage) == "In a meeting"; }));
    EXPECT_EQ(status.chatStatusLabel()->text(), "In a meeting");
    const auto sent = sim->requests(setMessage);
    // Exactly one request: the event that brings the message back must not make the part send it
    // again.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).parameters.value(0), "In a meeting");

    // A change of the user's state that keeps the message leaves what the user is typing; a new message replaces it.
    status.chatStatusLabel()->setText(QStringLiteral("Out for lun"));
    // Starting from the manager's state keeps the message at "In a meeting", so only do not
    // disturb and the telephone state differ in the event.
    state = manager->userState();
    state.insert(YXPUserStateKeyDoNotDisturbSetting, false);
    state.insert(YXPUserStateKeyTelephonyState, YXPTelephonyStateActive);
    sim->model().userState = state;
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    // The icon going away shows that the event has arrived. Only then does the unchanged text
    // prove that typing was left alone.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return status.DNDImageView()->isHidden(); }));
    EXPECT_EQ(status.chatStatusLabel()->text(), "Out for lun");
    state.insert(YXPUserStateKeyChatPresenceMessage, QStringLiteral("Back at 4"));
    sim->model().userState = state;
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return status.chatStatusLabel()->text() == "Back at 4"; }));

    struct Case {
        QString state;
        QString image;
    };
    // A state that is unknown or empty falls back to the unavailable image, so a value the client
    // does not know still gets a picture.
    for (const Case &c :
         {Case{YXPTelephonyStateActive, "phonestatus_active"}, Case{YXPTelephonyStateQueuePause, "phonestatus_queuepause"},
          Case{YXPTelephonyStateUnavailable, "phonestatus_unavailable"}, Case{"SOMETHING", "phonestatus_unavailable"},
          Case{QString(), "phonestatus_unavailable"}})
        EXPECT_EQ(TVXQABStatusViewController::phoneStatusImageName(c.state), c.image) << c.state.toStdString();
    EXPECT_TRUE(TVXQABStatusViewController::chatStatusImage(QString()).isNull());
    EXPECT_FALSE(TVXQABStatusViewController::chatStatusImage(YXPChatPresenceDoNotDisturb).isNull());

    // The chat status menu's items set the presence through the chat.
    QStringList offered;
    // Each item carries its presence as data. Triggering all of them must give the same list in
    // the same order, so an item sets its own presence, and exactly once.
    for (QAction *item : status.chatStatusMenu()->actions()) {
        offered << item->data().toString();
        item->trigger();
    }
    EXPECT_EQ(chat.set, offered);
    EXPECT_TRUE(offered.contains(YXPChatPresenceAvailable) && offered.contains(YXPChatPresenceUnavailable));

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_TRUE(status.chatStatusLabel()->isReadOnly());
    EXPECT_EQ(status.chatStatusLabel()->placeholderText(), QStringLiteral("Not connected")); // said, not blank
    EXPECT_TRUE(status.DNDImageView()->isHidden());

    // A program without a chat offers no chat status menu, also when connected.
    ClientContext::program().setService<ChatPresenceProtocol>(nullptr);
    // A new controller is made after the chat service is gone. The phone menu must still work, so
    // the missing chat takes away only its own button.
    TVXQABStatusViewController chatless(nullptr, manager.get());
    chatless.view();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_FALSE(chatless.openChatStatusMenuButton()->isEnabled());
    EXPECT_TRUE(chatless.openPrimaryPhoneMenuButton()->isEnabled());
}

// The user's picture shows as the 42-point round avatar, made at the screen's pixel density (also run on a scale-2
// screen): a landscape picture loses its sides instead of being squeezed, and without a picture the placeholder shows.
TEST_F(QuickAccessBarTest, StatusShowsTheUsersPictureRoundAtTheScreensDensity)
{
    QTemporaryDir cacheDir;
    TVXCacheManager cache(cacheDir.path());
    manager->avatarLoader()->setCacheManager(&cache);
    const QImage landscape = TestSupport::landscapePicture(QSize(100, 50));
    const QByteArray png = TestSupport::pngData(landscape);
    // The picture is stored under the hash that the user's state names later, so it can be taken
    // from the cache. Storing does not finish at once, hence the wait until it can be read back.
    cache.setImageData(png, QStringLiteral("avatar-me"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !cache.imageForHash(QStringLiteral("avatar-me")).isNull(); }));

    TVXQABStatusViewController status(nullptr, manager.get());
    QWidget *view = status.view();
    view->resize(300, 67);
    view->show();
    QLabel *avatar = status.avatarImageView();
    const qreal ratio = avatar->devicePixelRatioF();
    // The check makes sure that a run meant for a dense screen really has that density; without
    // the variable any ratio is accepted.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) // the run on a dense screen
        ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    // Pixels divided by the pixmap's ratio give points: 84 pixels at ratio 2 are 42 points. With
    // no pixmap the result is an invalid size, so the comparison fails without using a null
    // pointer.
    const auto shownPoints = [&] {
        const QPixmap *shown = avatar->pixmap();
        return shown ? QSizeF(shown->size()) / shown->devicePixelRatio() : QSizeF();
    };
    EXPECT_EQ(shownPoints(), QSizeF(42, 42)) << "the placeholder";
    ASSERT_TRUE(loginAndWait().isFulfilled());
    QVariantMap state = PbxModel::userStateRecord(YXPTelephonyStateActive, YXPChatPresenceAvailable);
    state.insert(YXPUserStateKeyAvatarHash, QStringLiteral("avatar-me"));
    sim->model().userState = state;
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !status.viewModel()->avatar().isNull(); }));

    ASSERT_TRUE(avatar->pixmap());
    const QPixmap shown = *avatar->pixmap();
    // At ratio 2 the pixmap must have 84 by 84 pixels. A 42-pixel picture scaled up by the label
    // would have the right size in points but look blurred.
    EXPECT_EQ(shown.size(), QSize(42, 42) * ratio) << "drawn at the screen's density, ratio " << ratio;
    EXPECT_EQ(shown.devicePixelRatio(), ratio);
    EXPECT_FALSE(avatar->hasScaledContents());
    const QImage pixels = shown.toImage();
    const int middle = shown.width() / 2;
    EXPECT_EQ(pixels.pixelColor(middle, middle), QColor(Qt::blue));
    // Filling the square from a 100 by 50 picture keeps the middle 50 columns and drops 25 on each
    // side, so no red of the sides may show at the left edge.
    EXPECT_EQ(pixels.pixelColor(1, middle).red(), 0) << "the picture's sides are cut, not squeezed in";
    // The corner lies outside the circle and must be fully transparent.
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0) << "round";
    const QImage onScreen = view->grab().toImage();
    // The grabbed image is measured in pixels and the label's geometry in points, so the centre is
    // scaled before the pixel is read.
    const QPoint centre = avatar->geometry().center() * onScreen.devicePixelRatio();
    EXPECT_EQ(onScreen.pixelColor(centre), QColor(Qt::blue));
}

TEST_F(QuickAccessBarTest, RedirectListsTheAlwaysRedirectsAndSwitchesThemOnTheServer)
{
    // The simulator's own list is kept and put back at the end of the test.
    QVariantList redirects = sim->model().redirectSettings;
    // Builds a switched-off redirect of the "always" type. Each one lists a single mailbox, "mb1".
    const auto always = [](const QString &called, const QString &type, const QString &destination) {
        return QVariantMap{
            {YXPRedirectSettingKeyType, YXPRedirectSettingTypeAlways},
            {YXPRedirectSettingKeyCalledNumber, called},
            {YXPRedirectSettingKeyEnabled, false},
            {YXPRedirectSettingKeyDestinationType, type},
            {YXPRedirectSettingKeyDestination, destination},
            {YXPRedirectSettingKeyMailboxes, QVariantList{QVariantMap{{YXPMailboxKeyID, "mb1"}, {YXPMailboxKeyName, "Alex"}}}}};
    };
    // Two of the four settings are left out of the list: the one with an empty destination and the
    // one for a busy line. The mailbox "mb9" is not among the known ones, so its row says
    // "Mailbox" in place of a name.
    sim->model().redirectSettings = {always("2001", YXPRedirectSettingDestinationTypePhoneNumber, "0170"),
                                     always("2099", YXPRedirectSettingDestinationTypeVoicemail, "mb9"),
                                     always("2098", YXPRedirectSettingDestinationTypePhoneNumber, ""),
                                     QVariantMap{{YXPRedirectSettingKeyType, YXPRedirectSettingTypeBusy},
                                                 {YXPRedirectSettingKeyCalledNumber, "2001"},
                                                 {YXPRedirectSettingKeyDestination, "0171"}}};
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ServerRedirects source(manager->YXPModule());
    ClientContext::program().setService<RedirectSettingsControllerProtocol>(&source);
    source.load();
    TVXQABRedirectViewController part(nullptr, manager.get());
    part.view();
    // The settings are requested before the part exists and the reply may come after it, so the
    // test waits until the part has its two rows.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return part.arrangedObjects().size() == 2; }));
    // One painted row per listed setting, in the list view the part shows.
    QListView *list = part.tableView();
    ASSERT_EQ(list->model(), part.rowsModel());
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        rows << list->model()->index(i, 0).data().toString();
    EXPECT_EQ(rows, (QStringList{"2001 \u2794 0170", "2099 \u2794 Mailbox"}));
    EXPECT_TRUE(part.isEnabled());
    const QModelIndex first = list->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(first.flags() & Qt::ItemIsEnabled);

    // A click on the row's check box switches it on and stores it.
    list->resize(300, 67);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    // The place of the check box depends on the style. The option describes the row as it is
    // drawn, with check box and text, so that the style returns the rectangle to click.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(first);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = first.data().toString();
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    // Read directly after the click: the row shows the new state without waiting for the server.
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    const QString set = QStringLiteral("yxp.v30.requests.redirect.setRedirectSetting");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(set).isEmpty(); }));
    // The first parameter is the whole setting, not just the switch; the called number tells which
    // redirect is meant.
    const QVariantMap stored = sim->requests(set).at(0).parameters.value(0).toMap();
    EXPECT_EQ(stored.value(YXPRedirectSettingKeyCalledNumber), "2001");
    EXPECT_EQ(stored.value(YXPRedirectSettingKeyEnabled), true);
    // A value that is not a redirect setting gives an empty text.
    EXPECT_TRUE(TVXQABRedirectViewController::transformedValue(QStringLiteral("x")).isEmpty());

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_FALSE(part.isEnabled());
    // The rows stay in the list after the logout and only lose their enabled flag, so the user
    // still sees the last known redirects.
    EXPECT_FALSE(list->model()->index(0, 0).flags() & Qt::ItemIsEnabled);
    // Offline a click changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    // Still the one request from the first click, so the click made offline sent nothing.
    EXPECT_EQ(sim->requests(set).size(), 1);
    sim->model().redirectSettings = redirects;
}

TEST_F(QuickAccessBarTest, ButtonsFollowWindowsCountsAndTheTitleSwitch)
{
    TVXRegisterThemeImages(); // as the program does at launch
    QStringList toggled;
    // The function takes the place of opening a window: it notes the window's id and reports
    // success. It refers to a local list, so it is taken out again at the end of the test.
    ClientContext::program().setWindowToggle([&](const QString &id) {
        toggled << id;
        return true;
    });
    TVXQABButtonsViewController buttons(settings.get(), nullptr, manager.get());
    QWidget *view = buttons.view();
    view->resize(int(buttons.minWidth()), 67);
    view->show();

    // The toolbar glyphs are drawn in the theme's label colour (light on the dark bar), every opaque pixel.
    for (int index = 0; QToolButton *button = buttons.button(index); ++index) {
        const QImage glyph = button->icon().pixmap(button->iconSize()).toImage();
        ASSERT_FALSE(glyph.isNull()) << button->objectName().toStdString();
        int opaque = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                // Partly transparent edge pixels are skipped, because their colour can shift
                // slightly when it is rounded with the alpha value.
                if (pixel.alpha() < 255)
                    continue;
                ++opaque;
                EXPECT_EQ(pixel.rgb(), tvx_labelColor().rgb()) << button->objectName().toStdString();
            }
        // Without this check a blank glyph would pass, as it has no pixel of the wrong colour.
        EXPECT_GT(opaque, 0) << button->objectName().toStdString();
        // Stops at the first button that fails, since every wrong pixel reports its own failure.
        if (HasFailure())
            break;
    }

    // A button shows the accent while its window is open, and only in its 32-point image square at the top; its
    // title lies below that square.
    const auto accentPixels = [](QToolButton *button, const QRect &area) {
        const QImage image = button->grab().toImage();
        const QColor accent = tvx_selectedControlColor();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as accent when each channel is less than 12 away from it; the
                // comparison adds 1 or 0 to the count.
                count += std::abs(c.red() - accent.red()) < 12 && std::abs(c.green() - accent.green()) < 12 &&
                         std::abs(c.blue() - accent.blue()) < 12;
            }
        return count;
    };
    QToolButton *keys = buttons.button(QStringLiteral("functionKeysButton"));
    // The square is centred and starts 5 points down. On a 66-point button it covers columns 17 to
    // 48 and rows 5 to 36, which leaves the title below it.
    const QRect square(keys->width() / 2 - 16, 5, 32, 32);
    // No accent before the window opens, so what is counted afterwards comes from the checked
    // state.
    EXPECT_EQ(accentPixels(keys, keys->rect()), 0);
    settings->setValue(QStringLiteral("VXFunctionKeysWindowVisible"), true);
    EXPECT_TRUE(keys->isChecked());
    EXPECT_GT(accentPixels(keys, square), 20);
    // Equal counts for the whole button and for the square mean that no accent pixel lies outside
    // the square.
    EXPECT_EQ(accentPixels(keys, keys->rect()), accentPixels(keys, square));
    // Rows that show the label colour: the glyph's and the title's.
    const auto lightRows = [](QToolButton *button) {
        const QImage image = button->grab().toImage();
        QList<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::abs(image.pixelColor(x, y).red() - tvx_labelColor().red()) < 8 &&
                    image.pixelColor(x, y).red() == image.pixelColor(x, y).blue()) {
                    rows << y;
                    break;
                }
        return rows;
    };
    const QList<int> rows = lightRows(buttons.button(QStringLiteral("callListButton")));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_GE(rows.last(), 41);                                            // the title
    EXPECT_GE(rows.first(), 5);                                            // the image, from 5 points down
    settings->removeObject(QStringLiteral("VXFunctionKeysWindowVisible")); // removed: off
    EXPECT_FALSE(buttons.button(QStringLiteral("functionKeysButton"))->isChecked());
    buttons.button(QStringLiteral("callListButton"))->click();
    EXPECT_EQ(toggled, QStringList{"VXCallListViewControllerWindow"});

    manager->setPermissions({});
    // The signal is sent by hand so that the buttons look at the emptied permissions; the login
    // that follows brings the real ones.
    emit manager->loginDataChanged();
    EXPECT_FALSE(buttons.button(QStringLiteral("chatButton"))->isEnabled()); // without the chat permission
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return buttons.button(QStringLiteral("chatButton"))->isEnabled(); }));

    // The counts cover the hidden badge, the smallest visible number, and a three-digit number
    // that must be shown in full.
    for (const int count : {0, 1, 250}) {
        sim->broadcastEvent("yxp.v30.events.call.newMessageWaitingIndicationEvent",
                            QVariantMap{{YXPMessageWaitingIndicationInfoKeyVoicemailboxID, "1"},
                                        {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, count}});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->newMessagesCount() == uint(count); }));
        // The manager may know the count before the label has changed, so the label gets its own
        // wait. The result is not checked here because the next line tests the same condition and
        // reports the count.
        TestSupport::waitUntil([&] { return buttons.messageWaitingIndicationLabel()->isHidden() == (count == 0); });
        EXPECT_EQ(buttons.messageWaitingIndicationLabel()->isHidden(), count == 0) << count;
        if (count) {
            EXPECT_EQ(buttons.messageWaitingIndicationLabel()->text(), QString::number(count));
        }
    }
    // A click on the badge reaches the voicemail button under it.
    QLabel *badge = buttons.messageWaitingIndicationLabel();
    // childAt() passes over widgets that are transparent for the mouse, so getting the button at
    // the badge's centre shows that the badge does not catch the click.
    EXPECT_EQ(view->childAt(badge->geometry().center()), buttons.button(QStringLiteral("voicemailListButton")));

    EXPECT_EQ(buttons.buttonWidth(), 66);
    buttons.hideText();
    EXPECT_EQ(buttons.buttonWidth(), 44);
    EXPECT_EQ(buttons.badgeTop(), 10);
    EXPECT_EQ(buttons.button(0)->width(), 44);
    EXPECT_EQ(buttons.button(0)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // The check marks are set as the menu is about to open. The first two items show opposite
    // states, so exactly one of them is checked.
    buttons.menuWillOpen();
    EXPECT_TRUE(buttons.contextMenu()->actions().at(1)->isChecked()); // "Hide Text" on
    EXPECT_FALSE(buttons.contextMenu()->actions().at(0)->isChecked());
    buttons.showText();
    EXPECT_EQ(buttons.badgeTop(), 2);
    // This name by itself does not grant the chat.
    EXPECT_FALSE(TVXQABButtonsViewController::hasChatPermission(QStringLiteral("instant_messaging")));
    ClientContext::program().setWindowToggle({});
}
