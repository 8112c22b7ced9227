// The grid's column arithmetic, the tile's tool-tip texts and the key view's state logic, on the offscreen platform.
#include "ClientContext.h"
#include "ServiceRegistry.h"
#include "ShellServices.h"
#include "TVXAlertWindow.h"
#include "TVXDesktopOpener.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyToolTipTexts.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace Texts = TVXFunctionKeyToolTipTexts;
using Columns = TVXFunctionKeysViewController::Columns;

// Walks two tables through the column arithmetic, then checks the separators drawn between the
// columns. The expected values fix these rules: the height decides how many keys stack in a
// column, the number of keys then decides the columns, and the width is shared out after one point
// for each separator, rounded down and held between 160 and 320. For 20 keys in 700x300 that is 3
// columns and (700 - 2) / 3 = 232.67, so 232.
TEST(FunctionKeyGrid, ColumnsTable)
{
    struct Case {
        int items;
        QSizeF size;
        int count;
        qreal width;
    };
    // The rows with 7 and 8 keys mark the step at height 300: seven still fit one column, the
    // eighth opens a second. Their raw widths, 700 and (700 - 1) / 2 = 349, both end at the upper
    // limit of 320. Ten keys at height 30 get a column each, and (700 - 9) / 10 = 69 is raised to
    // 160, so that grid is wider than its view.
    const Case cases[] = {
        {20, {700, 300}, 3, 232}, {30, {500, 130}, 10, 160}, // 49 raised to the narrowest column
        {0, {700, 300}, 1, 160},                             // no keys
        {5, {320, 400}, 1, 320},                             // up to 320 points one column as wide as the panel
        {5, {200, 400}, 1, 200},  {3, {1000, 300}, 1, 320},  // lowered to the widest column
        {10, {700, 30}, 10, 160},                            // lower than one tile: one row, never a division by zero
        {7, {700, 300}, 1, 320},  {8, {700, 300}, 2, 320},
    };
    for (const Case &c : cases) {
        const Columns columns(c.items, c.size);
        // The streamed key count and size name the failing row, as the loop gives each row the
        // same source line.
        EXPECT_EQ(columns.count, c.count) << c.items << " " << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(columns.width, c.width) << c.items << " " << c.size.width() << "x" << c.size.height();
    }
    // Fitted to a narrow place: only the columns of a readable width, row by row, never sideways.
    const struct {
        // Here the width of the view, not its height, sets the number of columns. With a readable
        // width of 263, a view of 600 has room for (600 + 1) / (263 + 1) = 2.27, so 2 columns of
        // (600 - 1) / 2 = 299. With a readable width of 100 the lower limit of 160 takes over:
        // (700 + 1) / (160 + 1) = 4.35 gives 4 columns of (700 - 3) / 4 = 174. The upper limit of
        // 320 does not hold here, as the column of 348 shows.
        int items;
        QSizeF size;
        qreal readable;
        int count;
        qreal width;
    } fitted[] = {
        {7, {348, 200}, 263, 1, 348},  // a call window's consult tab: one column as wide as the tab
        {7, {600, 200}, 263, 2, 299},  // two readable columns
        {1, {900, 200}, 263, 1, 899},  // never more columns than keys
        {30, {900, 130}, 263, 3, 299}, // no sideways scrolling however low the view
        {5, {200, 400}, 263, 1, 200},  // narrower than readable: the one column the view has
        {5, {700, 300}, 100, 4, 174},  // never below the grid's narrowest column
    };
    for (const auto &c : fitted) {
        const Columns columns = Columns::fitting(c.items, c.size, c.readable);
        EXPECT_EQ(columns.count, c.count) << c.items << " " << c.size.width();
        EXPECT_EQ(columns.width, c.width) << c.items << " " << c.size.width();
        EXPECT_TRUE(columns.vertical);
        // The columns and the separators between them, without one after the last, must fit the
        // view: 4 * 175 - 1 = 699 within 700. The readable width is allowed as an alternative
        // bound for a view narrower than that, such as the one of 200.
        EXPECT_LE(columns.count * (columns.width + 1) - 1, std::max(c.size.width(), c.readable));
    }

    TVXFunctionKeysCollectionViewBackgroundView background;
    background.setColumns(Columns(20, {700, 300}));
    // Separators stand between columns, so three columns have two: the first at 232, the second
    // after one more separator and column at 232 + 1 + 232 = 465. A single column has none.
    EXPECT_EQ(background.separatorPositions(), (QList<qreal>{232, 465}));
    background.setColumns(Columns(0, {700, 300}));
    EXPECT_TRUE(background.separatorPositions().isEmpty());
}

// Pins how a call becomes one tool-tip line: the description, else the number, else "Unknown",
// then a tab and the duration. Minutes are not carried into hours, so 3725 seconds read 62:05.
// Without a usable duration the line is empty, which callInfo relies on to drop the call.
TEST(FunctionKeyToolTips, CallLines)
{
    struct Case {
        QVariantMap call;
        QString line;
    };
    // An invalid QVariant leaves its key out of the map, so the table can tell a missing value
    // from an empty one. Both must lead to the same fallback text.
    const auto call = [](const QVariant &duration, const QVariant &description, const QVariant &number) {
        QVariantMap m;
        if (duration.isValid())
            m.insert(YXPCallInfoKeyDuration, duration);
        if (description.isValid())
            m.insert(YXPCallInfoKeyDescription, description);
        if (number.isValid())
            m.insert(YXPCallInfoKeyNumber, number);
        return m;
    };
    const Case cases[] = {
        {call(75, "Anna", "201"), "Anna\t1:15"},
        {call(3725, "Anna", "201"), "Anna\t62:05"},
        {call(0, "", "201"), "201\t0:00"},
        {call(9, "", ""), "Unknown\t0:09"},
        {call(60, QVariant(), QVariant()), "Unknown\t1:00"},
        {call(600, "Anna", "201"), "Anna\t10:00"},
        {call(QVariant(), "Anna", "201"), ""},
        {call("75", "Anna", "201"), ""}, // a duration must be an integer
    };
    for (const Case &c : cases)
        EXPECT_EQ(Texts::callLine(c.call), c.line) << c.line.toStdString();

    // Three inputs that look alike must stay apart: no list gives no text, an empty list gives the
    // error with the hint to retry, and a list without a single usable call gives no text either.
    EXPECT_EQ(Texts::callInfo(std::nullopt), std::nullopt);
    EXPECT_EQ(Texts::callInfo(QVariantList{}),
              std::optional<QString>("Error\nCould not load the key's calls from the telephone server. Point at the key again "
                                     "to retry."));
    EXPECT_EQ(Texts::callInfo(QVariantList{QStringLiteral("x")}), std::nullopt);
    // The middle call has no duration, so it is left out together with its blank line. The calls
    // that remain are separated by one blank line.
    EXPECT_EQ(Texts::callInfo(QVariantList{call(75, "Anna", "201"), call(QVariant(), "B", "2"), call(5, "", "7")}),
              std::optional<QString>("Anna\t1:15\n\n7\t0:05"));
}

// Pins the line for one call diversion: the called number, a tab, an arrow and the destination. A
// phone number is shown as it is, whereas a mailbox ID is looked up in the setting's own list of
// mailboxes to show a name. Without a called number there is no line.
TEST(FunctionKeyToolTips, RedirectLines)
{
    const auto setting = [](const QVariant &called, const QVariant &type, const QVariant &destination,
                            const QVariant &mailboxes) {
        QVariantMap m;
        if (called.isValid())
            m.insert(YXPRedirectSettingKeyCalledNumber, called);
        if (type.isValid())
            m.insert(YXPRedirectSettingKeyDestinationType, type);
        if (destination.isValid())
            m.insert(YXPRedirectSettingKeyDestination, destination);
        if (mailboxes.isValid())
            m.insert(YXPRedirectSettingKeyMailboxes, mailboxes);
        return m;
    };
    // The first mailbox has no name on purpose: finding the ID is not enough, and mb0 must fall
    // back to "Mailbox" just as the unknown mb9 does.
    const QVariantList mailboxes{QVariantMap{{YXPMailboxKeyID, "mb0"}},
                                 QVariantMap{{YXPMailboxKeyID, "mb1"}, {YXPMailboxKeyName, "Sales"}}};
    struct Case {
        QVariantMap setting;
        QString line;
    };
    const Case cases[] = {
        {setting("30", YXPRedirectSettingDestinationTypePhoneNumber, "0171", QVariant()), "30\t\u2794 0171"},
        {setting("30", YXPRedirectSettingDestinationTypePhoneNumber, QVariant(), QVariant()), "30\t\u2794 ???"},
        {setting("30", YXPRedirectSettingDestinationTypeVoicemail, "mb1", mailboxes), "30\t\u2794 Sales"},
        {setting("30", QVariant(), "mb1", mailboxes), "30\t\u2794 Sales"},
        {setting("30", YXPRedirectSettingDestinationTypeVoicemail, "mb9", mailboxes), "30\t\u2794 Mailbox"},
        {setting("30", YXPRedirectSettingDestinationTypeVoicemail, "mb0", mailboxes), "30\t\u2794 Mailbox"},
        {setting("30", YXPRedirectSettingDestinationTypeVoicemail, "mb1", QVariant()), "30\t\u2794 Mailbox"},
        {setting(QVariant(), YXPRedirectSettingDestinationTypePhoneNumber, "0171", QVariant()), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Texts::redirectLine(c.setting), c.line) << c.line.toStdString();
    // As with the calls, an empty list means an error to show and no list means nothing to show,
    // so callers must not replace one by the other.
    EXPECT_EQ(Texts::redirectSettings(QVariantList{}),
              std::optional<QString>("Error\nCould not load the key's call diversions from the telephone server. Point at the "
                                     "key again to retry."));
    EXPECT_EQ(Texts::redirectSettings(std::nullopt), std::nullopt);
}

// Covers the text shown for a call that can be grabbed and the escaping of names in both HTML
// builders. The caller is taken from the first call of the list, and there is none when that call
// has no description, even if it has a number.
TEST(FunctionKeyToolTips, CallerAndEscaping)
{
    const QVariantMap anna{{YXPCallInfoKeyDescription, "Anna"}, {YXPCallInfoKeyNumber, "201"}};
    const QVariantMap second{{YXPCallInfoKeyDescription, "Ben"}, {YXPCallInfoKeyNumber, "202"}};
    const auto caller = Texts::callGrabbing(QVariantList{anna, second});
    ASSERT_TRUE(caller);
    EXPECT_EQ(Texts::callerHTML(*caller), "<b>Anna</b>\n201");
    // Without a name the number stands alone, with neither an empty bold element nor a leading
    // line break.
    EXPECT_EQ(Texts::callerHTML({QString(), "201"}), "201");
    EXPECT_FALSE(Texts::callGrabbing(QVariantList{QVariantMap{{YXPCallInfoKeyNumber, "201"}}}));
    EXPECT_FALSE(Texts::callGrabbing(QVariantList{}));
    // Server text is shown as text, never as markup.
    EXPECT_EQ(Texts::callerHTML({"<img src=x>", "1"}), "<b>&lt;img src=x&gt;</b>\n1");
    // The list builder needs its own check for escaping, since it splits its input at the tab and
    // sets it in markup of its own. The second argument ends up as a width attribute in that
    // markup.
    EXPECT_TRUE(Texts::listHTML("<i>a</i>\t1:00", 120).contains("&lt;i&gt;a&lt;/i&gt;"));
    EXPECT_TRUE(Texts::listHTML("a\t1:00", 120).contains("width=\"120\""));
}

// Follows one view through its states to check what each change starts and takes down, then
// compares the images and lamp texts for combinations of type and state, and last the chat style
// and the presence icons.
TEST(FunctionKeyView, StateLogic)
{
    TVXFunctionKeyView view;
    view.resize(220, 36);
    view.setState(TVXFunctionKeyViewStateFlashy);
    // An assertion rather than an expectation, because the next line dereferences the timer.
    ASSERT_TRUE(view.ringingAnimationTimer());
    EXPECT_TRUE(view.ringingAnimationTimer()->isActive());
    EXPECT_EQ(view.customToolTip(), view.callGrabbingToolTip());
    // Called directly, so the step of the animation is checked without waiting for the timer or
    // running an event loop.
    view.ringingAnimationTimerFired();
    EXPECT_EQ(view.ringingAnimationCounter(), 1);

    // Leaving the ringing state must remove the timer, put the counter back to 0 so that the next
    // ringing starts from the first step, and take away the tool tip for grabbing the call.
    view.setState(TVXFunctionKeyViewStateActive); // 2 -> 3
    EXPECT_FALSE(view.ringingAnimationTimer());
    EXPECT_EQ(view.ringingAnimationCounter(), 0);
    EXPECT_EQ(view.customToolTip(), nullptr);
    // The tag stands for the registered tool tip with the calls, and 0 means none is registered.
    // It exists in the active state and goes when the key turns inactive.
    const int tag = view.callInfoToolTipTag();
    EXPECT_NE(tag, 0);
    view.setState(TVXFunctionKeyViewStateActive); // twice: one registration
    EXPECT_EQ(view.callInfoToolTipTag(), tag);
    view.setState(TVXFunctionKeyViewStateInactive);
    EXPECT_EQ(view.callInfoToolTipTag(), 0);

    struct Case {
        QString type;
        int state;
        QStringList images;
        QString lampToolTip;
    };
    // The images are listed from left to right as head, middle and tail, with an icon as a fourth
    // where the type has one. A view without a type looks like a busy lamp. The lamp's states 5
    // and 9 share one image and have no text. For the switches, state 2 has a head of its own but
    // still the "off" icon, so head and icon must not be derived from one on/off flag.
    const Case cases[] = {
        {QString(), 0, {"phone_status_available", "blf_middle", "blf_tail"}, "Available for call"},
        {YXPFunctionKeyTypeBusyLampField, 6, {"phone_status_dnd", "blf_middle", "blf_tail"}, "Not available for call"},
        {YXPFunctionKeyTypeBusyLampField, 1, {"phone_status_offline", "blf_middle", "blf_tail"}, "Not available for call"},
        {YXPFunctionKeyTypeBusyLampField, 5, {"phone_status_alien", "blf_middle", "blf_tail"}, ""},
        {YXPFunctionKeyTypeBusyLampField, 9, {"phone_status_alien", "blf_middle", "blf_tail"}, ""},
        {YXPFunctionKeyTypeQuickDial, 3, {"phone_status_alien", "blf_middle", "blf_tail"}, ""},
        {YXPFunctionKeyTypeParkAndOrbit,
         3,
         {"functionkey_on_head", "functionkey_middle", "functionkey_tail", "functionkey_icon_on_park"},
         ""},
        {YXPFunctionKeyTypeParkAndOrbit,
         2,
         {"functionkey_standby_head", "functionkey_middle", "functionkey_tail", "functionkey_icon_off_park"},
         ""},
        {YXPFunctionKeyTypeForwardCallBusy,
         0,
         {"functionkey_off_head", "functionkey_middle", "functionkey_tail", "functionkey_icon_off_umleitung"},
         ""},
        {YXPFunctionKeyTypeSeparator, 3, {"functionkey_on_head", "functionkey_middle", "functionkey_tail"}, ""},
    };
    for (const Case &c : cases) {
        // A new view for each row keeps the type, state and tool tips of one row from affecting
        // the next.
        TVXFunctionKeyView v;
        v.setType(c.type);
        v.setState(c.state);
        EXPECT_EQ(v.imageNames(), c.images) << c.type.toStdString() << " " << c.state;
        EXPECT_EQ(v.stringForToolTip(), c.lampToolTip) << c.type.toStdString() << " " << c.state;
        // Comparing names alone would pass for an image that does not exist, so the head image is
        // also loaded.
        EXPECT_FALSE(functionKeyImage(c.images.first()).isNull()) << c.images.first().toStdString();
    }
    // The chat style changes the tail for a lamp but not for a quick dial, so setting the type
    // afterwards must bring back the plain tail. value(2) gives an empty string for a list that is
    // too short, which fails the comparison instead of stopping the program.
    TVXFunctionKeyView chat;
    chat.setStyle(TVXFunctionKeyView::ChatBubbleStyle);
    EXPECT_EQ(chat.sizeHint(), QSize(57, 36));
    EXPECT_EQ(chat.imageNames().value(2), "blf_tail_chat");
    chat.setType(YXPFunctionKeyTypeQuickDial);
    EXPECT_EQ(chat.imageNames().value(2), "blf_tail");

    // Two presences share the available icon. Unavailable and any unknown text give an empty name,
    // so a presence the table does not know shows no icon.
    for (const auto &[presence, image] :
         std::initializer_list<std::pair<QString, QString>>{{YXPChatPresenceAvailable, "icon_bubble_available"},
                                                            {YXPChatPresenceFreeForChat, "icon_bubble_available"},
                                                            {YXPChatPresenceExtendedAway, "icon_bubble_away"},
                                                            {YXPChatPresenceDoNotDisturb, "icon_bubble_dnd"},
                                                            {YXPChatPresenceUnavailable, ""},
                                                            {"SOMETHING", ""}})
        EXPECT_EQ(TVXFunctionKeyView::chatPresenceImageName(presence), image) << presence.toStdString();
}

// Checks that the menus are brought up to date from the key when they open, and that the tick
// advances the durations kept in the key. The menu entries are not read before menuWillOpen has
// run: after each change of the key or of the registered chat it has to run again.
TEST(FunctionKeyTile, MenusAndDurationTick)
{
    TVXFunctionKeyCollectionViewItem tile;
    const YXIFunctionKeyRef key = YXIFunctionKey::make();
    key->fill({{YXPFunctionKeyKeyID, "fk1"},
               {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField},
               {YXPFunctionKeyKeyState, YXPFunctionKeyStateActive},
               {YXPFunctionKeyKeyMobilePhoneNumber, "0170"}});
    tile.setRepresentedObject(key);
    using T = TVXFunctionKeyCollectionViewItem;
    tile.menuWillOpen(tile.BLFMenu());
    EXPECT_FALSE(T::itemWithTag(tile.BLFMenu(), T::GrabCallTag)->isVisible());
    EXPECT_FALSE(T::itemWithTag(tile.BLFMenu(), T::EmailTag)->isEnabled()); // no e-mail
    EXPECT_FALSE(T::itemWithTag(tile.BLFMenu(), T::ChatTag)->isEnabled());  // no chat ID
    // With a chat ID the chat entry works only where the program has a chat.
    struct Chat : ChatControllerProtocol {
        QStringList started;
        void startChatWith(const QString &jid, const QString &, bool) override { started << jid; }
        void sendFile(const QUrl &, const QString &) override {}
        int newMessagesCount() const override { return 0; }
    } chat;
    key->setChatID(QStringLiteral("robin@localhost"));
    tile.menuWillOpen(tile.BLFMenu());
    EXPECT_FALSE(T::itemWithTag(tile.BLFMenu(), T::ChatTag)->isEnabled()); // no chat in this program
    ServiceRegistry::setChatController(&chat);
    tile.menuWillOpen(tile.BLFMenu());
    // Both conditions are now met, a chat ID on the key and a registered chat. The assertion stops
    // the test here if the entry stayed disabled, since triggering it would then say nothing about
    // the chat.
    ASSERT_TRUE(T::itemWithTag(tile.BLFMenu(), T::ChatTag)->isEnabled());
    T::itemWithTag(tile.BLFMenu(), T::ChatTag)->trigger();
    EXPECT_EQ(chat.started, QStringList{"robin@localhost"});
    // The chat is a local object and the registry outlives this test, so its address must not stay
    // registered.
    ServiceRegistry::setChatController(nullptr);
    key->setChatID(QString());
    tile.menuWillOpen(tile.callSubmenu());
    QStringList shown;
    // Collects the visible entries as tag and text. The key has a mobile number and no other, so
    // just the entry with tag 205 shows, with the number as its text. Once that number is cleared,
    // the entry with tag 201 is the one left visible.
    for (QAction *item : tile.callSubmenu()->actions())
        if (item->isVisible())
            shown << QString::number(item->data().toInt()) + ":" + item->text();
    EXPECT_EQ(shown, QStringList{"205:0170"});
    key->setMobilePhoneNumber(QString());
    tile.menuWillOpen(tile.callSubmenu());
    shown.clear();
    for (QAction *item : tile.callSubmenu()->actions())
        if (item->isVisible())
            shown << QString::number(item->data().toInt());
    EXPECT_EQ(shown, QStringList{"201"});

    // The third call has no duration, to check that the tick counts it from 0.
    key->setCallInfo(QVariantList{QVariantMap{{YXPCallInfoKeyDuration, 10}}, QVariantMap{{YXPCallInfoKeyDuration, 59}},
                                  QVariantMap{{YXPCallInfoKeyDescription, "x"}}});
    tile.updateCallDuration();
    QList<qint64> durations;
    for (const QVariant &call : *key->callInfo())
        durations << call.toMap().value(YXPCallInfoKeyDuration).toLongLong();
    // Each tick adds one second: 10 becomes 11, 59 becomes 60 and the missing duration becomes 1.
    // The new values are written back to the key's own list, and the tool tip is built from them.
    EXPECT_EQ(durations, (QList<qint64>{11, 60, 1}));
    EXPECT_TRUE(tile.callInfoToolTipContent()->contains("0:11"));

    // A non-busy-lamp key has no context menu; hovering a ringing lamp shows the grab image.
    key->setType(YXPFunctionKeyTypeQuickDial);
    EXPECT_FALSE(tile.isBLF());
    EXPECT_TRUE(tile.isBLFOrQuickDial());
}

// The e-mail entry opens the mail program with the key's address as the address only, and tells when none opened it.
TEST(FunctionKeyTile, EmailAddressesFromTheServerOpenOnlyAsAddresses)
{
    QStringList opened;
    // Takes the place of the desktop, so no mail program starts. The URL is recorded fully
    // encoded, because a decoded form could show %3F as a plain question mark and hide the
    // difference this test is about.
    DesktopEffects desktop{{}, [&](const QUrl &url, std::function<void()>) { opened << url.toString(QUrl::FullyEncoded); }};
    ClientContext::program().setService(&desktop);
    struct Case {
        QString address;
        QString opened; // empty: nothing opens
    };
    // A question mark or hash sign must be encoded, as it would otherwise end the address and
    // begin a query or fragment, through which a server could add fields such as an attachment.
    // Line breaks, spaces, an empty address and one of 412 characters open nothing at all.
    const Case cases[] = {
        {"robin@example.org", "mailto:robin@example.org"},
        {"o'neil+desk@example.org", "mailto:o'neil+desk@example.org"},
        {"robin@example.org?attach=/etc/passwd", "mailto:robin@example.org%3Fattach=/etc/passwd"},
        {"robin@example.org#x", "mailto:robin@example.org%23x"},
        {"robin@example.org\r\nBcc: eve@example.org", ""},
        {"robin @example.org", ""},
        {"", ""},
        {QString(400, QLatin1Char('a')) + "@example.org", ""},
    };
    TVXFunctionKeyCollectionViewItem tile;
    for (const Case &c : cases) {
        // Cleared for each row, so that a row expecting nothing cannot see the URL of the row
        // before.
        opened.clear();
        tile.sendEmail(c.address);
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened}) << c.address.toStdString();
    }
    // Through the menu: the entry carries the key's address.
    const YXIFunctionKeyRef key = YXIFunctionKey::make();
    // Repeats the check along the path a user takes: the key's address reaches the entry when the
    // menu opens, and triggering the entry must apply the same encoding as the direct call.
    key->fill({{YXPFunctionKeyKeyID, "fk1"},
               {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField},
               {YXPFunctionKeyKeyEmail, "sam@example.org?body=hi"}});
    tile.setRepresentedObject(key);
    tile.menuWillOpen(tile.BLFMenu());
    opened.clear();
    TVXFunctionKeyCollectionViewItem::itemWithTag(tile.BLFMenu(), TVXFunctionKeyCollectionViewItem::EmailTag)->trigger();
    EXPECT_EQ(opened, QStringList{"mailto:sam@example.org%3Fbody=hi"});

    // No mail program took it: the user is told.
    desktop.openURL = [](const QUrl &, std::function<void()> failed) { failed(); };
    // The replaced function reports failure at once. It takes effect without a new registration
    // because the service was registered as a pointer to this same object.
    tile.sendEmail(QStringLiteral("robin@example.org"));
    TVXAlertWindow *alert = TestSupport::waitForSheet(nullptr);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), TVXDesktopOpener::mailNotOpenedError().description());
    // Closes the alert so that it does not stay open into the tests that follow.
    alert->reject();
    // The registered object is local and its first function captured a local list, so the program
    // must let go of it before the test ends.
    ClientContext::program().setService<DesktopEffects>(nullptr);
}

// Fixes the geometry of the painted tile at 300x36 and checks that hit testing and tool tips agree
// with it. As the parts are painted, nothing but these rectangles tells a click on one from a
// click on another, so layout and partAt must change together.
TEST(FunctionKeyView, PaintedTileLayoutHitTestingAndToolTips)
{
    using Part = TVXFunctionKeyView::Part;
    struct Case {
        QString type;
        TVXFunctionKeyTileContent content;
        QRect name, number, menu, transfer, redirect, doNotDisturb;
    };
    TVXFunctionKeyTileContent lamp;
    lamp.busyLamp = true;
    lamp.name = QStringLiteral("Robin Berg");
    lamp.number = QStringLiteral("2002");
    TVXFunctionKeyTileContent badges = lamp;
    badges.redirect = true;
    badges.doNotDisturb = true;
    TVXFunctionKeyTileContent transfer = lamp;
    transfer.transferButton = true;
    TVXFunctionKeyTileContent quickDial;
    quickDial.name = QStringLiteral("Sales");
    TVXFunctionKeyTileContent quickDialNumber = quickDial;
    quickDialNumber.number = QStringLiteral("0301");
    TVXFunctionKeyTileContent park;
    park.name = QStringLiteral("Park");
    park.number = QStringLiteral("1"); // a switch shows one line
    // Parts are centred in the height of 36: one line of 14 starts at (36 - 14) / 2 = 11, while
    // name and number together start at 4 and 19. A lamp's text starts at 48, behind the avatar,
    // and is 209 wide. Badges or the transfer button take 30 from it, leaving 179, so the text
    // ends at 48 + 179 = 227, before the first badge at 232.
    const Case cases[] = {
        {YXPFunctionKeyTypeBusyLampField, lamp, {48, 4, 209, 14}, {48, 19, 209, 13}, {278, 11, 14, 14}, {}, {}, {}},
        {YXPFunctionKeyTypeBusyLampField,
         badges,
         {48, 4, 179, 14},
         {48, 19, 179, 13},
         {278, 11, 14, 14},
         {},
         {247, 12, 12, 12},
         {232, 12, 12, 12}},
        {YXPFunctionKeyTypeBusyLampField,
         transfer,
         {48, 4, 179, 14},
         {48, 19, 179, 13},
         {278, 11, 14, 14},
         {248, 7, 26, 22},
         {},
         {}},
        {YXPFunctionKeyTypeQuickDial, quickDial, {16, 11, 274, 14}, {}, {}, {}, {}, {}},
        {YXPFunctionKeyTypeQuickDial, quickDialNumber, {16, 4, 274, 14}, {16, 19, 274, 13}, {}, {}, {}, {}},
        {YXPFunctionKeyTypeParkAndOrbit, park, {36, 11, 254, 14}, {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        TVXFunctionKeyView view;
        view.resize(300, 36);
        view.setType(c.type);
        view.setTileContent(c.content);
        const TVXFunctionKeyView::Layout layout = view.tileLayout();
        const std::string what = c.type.toStdString() + " " + c.content.name.toStdString();
        EXPECT_EQ(layout.name, c.name) << what;
        EXPECT_EQ(layout.number, c.number) << what;
        EXPECT_EQ(layout.menuButton, c.menu) << what;
        EXPECT_EQ(layout.transferButton, c.transfer) << what;
        EXPECT_EQ(layout.redirect, c.redirect) << what;
        EXPECT_EQ(layout.doNotDisturb, c.doNotDisturb) << what;
        // The avatar belongs to busy lamps alone, which is why the text of the other types starts
        // further left.
        EXPECT_EQ(layout.avatar.isEmpty(), !c.content.busyLamp) << what;
        // The diversion badge has its rich tool tip exactly while it shows.
        EXPECT_EQ(view.redirectToolTipTag() != 0, c.content.redirect) << what;
        // A part that is not shown has an empty rectangle, whose centre is no meaningful point to
        // test, so the hit tests are limited to parts that are there.
        if (!c.menu.isEmpty()) {
            EXPECT_EQ(view.partAt(c.menu.center()), Part::MenuButton) << what;
        }
        if (!c.redirect.isEmpty()) {
            EXPECT_EQ(view.partAt(c.redirect.center()), Part::Redirect) << what;
        }
        if (!c.doNotDisturb.isEmpty()) {
            EXPECT_EQ(view.partAt(c.doNotDisturb.center()), Part::DoNotDisturb) << what;
            EXPECT_EQ(view.plainToolTipAt(c.doNotDisturb.center()), "Do not disturb") << what;
        }
        EXPECT_EQ(view.partAt(c.name.center()), Part::Name) << what;
        EXPECT_TRUE(view.plainToolTipAt(c.name.center()).isEmpty()) << what; // short enough to show whole
        // The point lies to the right of the view, which is 300 wide, and must not be counted to
        // the nearest part.
        EXPECT_EQ(view.partAt(QPoint(400, 10)), Part::None) << what;
    }

    // Narrowed, the name is elided and its tool tip shows it whole.
    TVXFunctionKeyView view;
    view.resize(300, 36);
    view.setState(TVXFunctionKeyViewStateInactive);
    view.setTileContent(badges);
    // The content is set before the view shrinks, so the layout has to follow the new width by
    // itself. The positions below are read from it again instead of being reused from the table.
    view.resize(160, 36);
    EXPECT_EQ(view.partAt(view.tileLayout().redirect.center()), Part::Redirect);
    const QPoint name = view.tileLayout().name.center();
    EXPECT_NE(view.displayedName(), badges.name);
    EXPECT_EQ(view.plainToolTipAt(name), badges.name);
    EXPECT_EQ(view.plainToolTipAt(QPoint(4, 18)), "Available for call"); // the lamp

    // A press on the disclosure asks for the menu; anywhere else it does not.
    int menus = 0;
    QObject::connect(&view, &TVXFunctionKeyView::menuButtonPressed, [&] { ++menus; });
    // One press on the disclosure and one on the name must give a count of exactly 1. sendEvent
    // delivers at once, so the count is final after the loop.
    for (const QPoint &at : {view.tileLayout().menuButton.center(), name}) {
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(menus, 1);
}

// Follows the data from the key through the tile to the content the view paints, first for a
// ringing lamp with a diversion, then for the same key turned into a park key.
TEST(FunctionKeyTile, FeedsThePaintedView)
{
    TVXFunctionKeyCollectionViewItem tile;
    tile.view()->resize(300, 36);
    const YXIFunctionKeyRef key = YXIFunctionKey::make();
    QVariantMap userState{{YXPUserStateKeyChatPresence, YXPChatPresenceAway}, {YXPUserStateKeyRedirectAlwaysActive, true}};
    key->fill({{YXPFunctionKeyKeyID, "fk1"},
               {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField},
               {YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy},
               {YXPFunctionKeyKeyName, "Robin"},
               {YXPFunctionKeyKeyInternalPhoneNumber, "2002"},
               {YXPFunctionKeyKeyPhoneNumber, "0301"},
               {YXPFunctionKeyKeyUserState, userState}});
    tile.setRepresentedObject(key);
    TVXFunctionKeyTileContent content = tile.view()->tileContent();
    EXPECT_TRUE(content.busyLamp);
    EXPECT_EQ(content.name, "Robin");
    EXPECT_EQ(content.number, "2002"); // a busy lamp shows the internal number
    EXPECT_EQ(content.chatPresence, YXPChatPresenceAway);
    EXPECT_TRUE(content.redirect);
    EXPECT_TRUE(content.ringing);
    EXPECT_FALSE(content.transferButton);
    EXPECT_TRUE(tile.view()->findChildren<QWidget *>().isEmpty()); // painted, no child widgets

    // The transfer button appears on request, not as a result of the key's state. The real button
    // must lie exactly on the painted one, or clicks would miss what the user sees.
    tile.setShowBlindTransferButton(true);
    EXPECT_TRUE(tile.view()->tileContent().transferButton);
    EXPECT_EQ(tile.blindTransferButton()->geometry(), tile.view()->tileLayout().transferButton);

    // The key is refilled without being handed to the tile again, so the tile has to notice the
    // change itself. The request for a transfer button is still set and must have no effect for
    // this type.
    key->fill({{YXPFunctionKeyKeyID, "fk1"},
               {YXPFunctionKeyKeyType, YXPFunctionKeyTypeParkAndOrbit},
               {YXPFunctionKeyKeyName, "Park"},
               {YXPFunctionKeyKeyPhoneNumber, "0301"}});
    // The content was copied into a local variable, so it is fetched again to see the new state.
    content = tile.view()->tileContent();
    EXPECT_FALSE(content.busyLamp);
    EXPECT_EQ(content.number, "0301");
    EXPECT_FALSE(content.transferButton); // only busy lamps and quick dials transfer
    EXPECT_TRUE(tile.blindTransferButton()->isHidden());
    // The tool tip registered for the lamp's diversion must not be left behind once the key shows
    // none.
    EXPECT_EQ(tile.view()->redirectToolTipTag(), 0);
}
