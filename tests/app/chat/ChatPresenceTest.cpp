// The presence values the views bind to, and the session's idle time: D-Bus first, the X11 screensaver extension
// of a real virtual X server when the bus has none.
#include "TVXChatAutomaticAway.h"
#include "TVXChatPresenceValueTransformers.h"
#include "TVXTheme.h"
#include "XvfbServer.h"
#include "YXPConstants.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
// Last: Xlib's macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(ChatPresence, TransformersGiveTextAndBubble)
{
    TVXRegisterThemeImages();
    // The presence is a QVariant so that the table can also hold values that are no presence at
    // all; an invalid text means that no text is given.
    struct Case {
        QVariant presence;
        QVariant text;
        const char *image;
    };
    // Available and free for chat share one text and bubble, as do away and extended away.
    // Everything unrecognized falls back to grey without a text: an invalid value, an empty
    // string, the number 42, and the word "available", which is not the constant's own value.
    const Case cases[] = {
        {YXPChatPresenceAvailable, QStringLiteral("Available for chat"), "icon_bubble_available"},
        {YXPChatPresenceFreeForChat, QStringLiteral("Available for chat"), "icon_bubble_available"},
        {YXPChatPresenceAway, QStringLiteral("Not available for chat"), "icon_bubble_away"},
        {YXPChatPresenceExtendedAway, QStringLiteral("Not available for chat"), "icon_bubble_away"},
        {YXPChatPresenceDoNotDisturb, QStringLiteral("Do not disturb"), "icon_bubble_dnd"},
        {YXPChatPresenceUnavailable, QVariant(), "icon_bubble_grey"},
        {QVariant(), QVariant(), "icon_bubble_grey"},
        {QStringLiteral("available"), QVariant(), "icon_bubble_grey"},
        {QStringLiteral(""), QVariant(), "icon_bubble_grey"},
        {42, QVariant(), "icon_bubble_grey"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.presence.toString().toStdString());
        EXPECT_EQ(TVXChatPresenceValueTransformer::transformedValue(c.presence), c.text);
        // The name lookup takes a string, so the invalid variant arrives here as an empty one and
        // 42 as "42".
        EXPECT_EQ(TVXChatStatusImageValueTransformer::imageNameForPresence(c.presence.toString()), QString::fromLatin1(c.image));
        const QVariant image = TVXChatStatusImageValueTransformer::transformedValue(c.presence);
        // Ends the whole test, not just this case, if the type is wrong; the value taken out below
        // is only meaningful for a QImage.
        ASSERT_EQ(image.userType(), QMetaType::QImage);
        EXPECT_FALSE(image.value<QImage>().isNull());
    }
    // The four bubbles differ from each other.
    QList<QImage> bubbles;
    // The null string stands for the grey bubble. A braced list needs one type throughout, hence
    // QString().
    for (const QString &presence : {YXPChatPresenceAvailable, YXPChatPresenceAway, YXPChatPresenceDoNotDisturb, QString()})
        bubbles.append(TVXChatStatusImageValueTransformer::imageForPresence(presence));
    // Starting j at i + 1 compares each pair once and no image with itself: six pairs for four
    // bubbles.
    for (int i = 0; i < bubbles.size(); ++i)
        for (int j = i + 1; j < bubbles.size(); ++j)
            EXPECT_NE(bubbles[i], bubbles[j]) << i << " " << j;
}

TEST(ChatPresence, FirstIdleSourceThatKnowsWins)
{
    using Idle = std::optional<qint64>;
    // An empty optional means the source does not know; zero is a real answer, the user being
    // active right now.
    const TVXChatAutomaticAway::IdleSource none = [] { return Idle(); };
    const TVXChatAutomaticAway::IdleSource zero = [] { return Idle(0); };
    const TVXChatAutomaticAway::IdleSource five = [] { return Idle(5000); };
    // Counts the calls, to show that sources after the first answer are not even asked.
    int asked = 0;
    const TVXChatAutomaticAway::IdleSource counted = [&] {
        ++asked;
        return Idle(7);
    };
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({five, counted}), Idle(5000));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({none, counted}), Idle(7));
    EXPECT_EQ(asked, 1);
    // Zero must win over 5000: the choice goes by whether there is a value, not by whether it is
    // nonzero.
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({zero, five}), Idle(0));
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({none, none}), Idle());
    // A source with nothing to call is passed over like one that does not know.
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({{}, five}), Idle(5000));
    EXPECT_EQ(TVXChatAutomaticAway::firstIdleTime({}), Idle());
}

TEST(ChatPresence, X11ScreensaverExtensionGivesTheIdleTime)
{
    EXPECT_FALSE(TVXChatAutomaticAway::x11IdleTime(QByteArrayLiteral(":4711")).has_value());
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(640, 480)}, &error)) << error.toStdString();
    const QByteArray display = xvfb.displayName().toLatin1();
    // Without a value the test is skipped from here on, including the session bus part below.
    const std::optional<qint64> before = TVXChatAutomaticAway::x11IdleTime(display);
    if (!before)
        GTEST_SKIP() << "the virtual X server has no screensaver extension";
    EXPECT_GE(*before, 0);

    // Input through the server's own test extension restarts the idle time: afterwards it is no longer than the
    // time since just before the input.
    Display *input = XOpenDisplay(display.constData());
    ASSERT_NE(input, nullptr);
    QElapsedTimer sinceInput;
    // Started before the input, and read only after the idle time was fetched, so that elapsed is
    // an upper limit for it.
    sinceInput.start();
    XTestFakeRelativeMotionEvent(input, 5, 5, CurrentTime);
    // Xlib buffers requests. This sends the motion and waits until the server has handled it;
    // otherwise the query below, which knows only the display's name, could still see the old idle
    // time.
    XSync(input, False);
    const std::optional<qint64> after = TVXChatAutomaticAway::x11IdleTime(display);
    const qint64 elapsed = sinceInput.elapsed();
    XCloseDisplay(input);
    ASSERT_TRUE(after.has_value());
    // One millisecond of slack for rounding between two separate clocks: with 4 elapsed, an idle
    // time of 5 still passes.
    EXPECT_LE(*after, elapsed + 1);

    // With no screensaver service on the session bus, the session's idle time is the display's.
    qputenv("DISPLAY", display);
    // No bus can be reached at this address, so the session's value below has to come from
    // DISPLAY.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvanex-bus");
    EXPECT_FALSE(TVXChatAutomaticAway::dbusIdleTime().has_value());
    EXPECT_TRUE(TVXChatAutomaticAway::sessionIdleTime().has_value());
    // Let go of the display before its server stops.
    EXPECT_FALSE(TVXChatAutomaticAway::x11IdleTime(QByteArrayLiteral(":4711")).has_value());
}
