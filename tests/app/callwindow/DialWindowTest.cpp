// The dial window with its links, the number formatters and the get-call-state command's record, on the offscreen
// platform with a recording stand-in for call placing.
#include "CallTestDoubles.h"
#include "ClientContext.h"
#include "DialURLs.h"
#include "PhoneNumberFormatter.h"
#include "PlaceCall.h"
#include "TVXCallWindowController.h"
#include "TVXGetCallStateCommand.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// Each link goes through the parser for its own scheme and then through dialRequest(), so the two
// routes must agree on whether there is a number to dial and whether it is dialled at once.
TEST(DialURLs, TelAndCalltoLinks)
{
    const struct {
        const char *url;
        // No value means the link is refused as a whole, and dialRequest() must then return
        // nothing as well.
        std::optional<QString> number;
        bool immediate;
    } table[] = {
        {"tel:+1-23-456;ext=5", QStringLiteral("+1-23-456"), false},
        {"tel:123;phone-context=+45", QStringLiteral("+45-123"), false},
        {"tel:123;phone-context=example.com", std::nullopt, false},
        // The context ends the reading: a later x-immediate is not seen.
        {"tel:123;phone-context=example.com;x-immediate", std::nullopt, false},
        {"tel:+123;phone-context=+45", QStringLiteral("+123"), false},
        {"tel:123;x-immediate", QStringLiteral("123"), true},
        {"tel:123;x-immediate=no", QStringLiteral("123"), true},
        {"tel://123", QStringLiteral("123"), false},
        {"tel:123;a=b=c", QStringLiteral("123"), false},
        {"tel:123;isub=7;foo", QStringLiteral("123"), false},
        {"tel:%2B49%2030%20123", QStringLiteral("+49 30 123"), false},
        {"tel:123%3Bx-immediate", QStringLiteral("123;x-immediate"), false},
        {"callto:123+type=phone", QStringLiteral("123"), false},
        {"callto:123+type=fax", std::nullopt, false},
        {"callto:123+type", std::nullopt, false},
        {"callto:123+type=phone=x", std::nullopt, false},
        {"callto:+123+type=fax", QStringLiteral("+123+type=fax"), false},
        {"callto://2002+name=x", QStringLiteral("2002"), false},
        {"callto:%2B4930", QStringLiteral("+4930"), false},
    };
    for (const auto &row : table) {
        const QString url = QString::fromUtf8(row.url);
        // Starts as the opposite of what the row expects, so a parser that leaves the flag
        // untouched fails. For the refused "tel:123;phone-context=example.com" it starts true and
        // must come back false.
        bool immediate = !row.immediate;
        // The callto: parser has no flag to fill in, so for those rows immediate keeps its wrong
        // starting value and is not compared below.
        const auto number = url.startsWith(QLatin1String("tel:")) ? DialURLs::phoneNumberFromTelURI(url, &immediate)
                                                                  : DialURLs::phoneNumberFromCalltoURI(url);
        EXPECT_EQ(number, row.number) << row.url;
        if (url.startsWith(QLatin1String("tel:"))) {
            EXPECT_EQ(immediate, row.immediate) << row.url;
        }
        const auto request = DialURLs::dialRequest(url);
        EXPECT_EQ(request.has_value(), row.number.has_value()) << row.url;
        if (request) {
            EXPECT_EQ(request->immediate, row.immediate) << row.url;
        }
    }
    // Only the schemes in their own spelling; never an empty number; callto: is never immediate.
    for (const char *url : {"TEL:123", "Callto:123", "tel:", "callto:", "tel:;x-immediate", "sip:123", "123"})
        EXPECT_FALSE(DialURLs::dialRequest(QString::fromUtf8(url))) << url;
}

// The phone formatter keeps digits, plus a plus sign that comes before them: "  +1 (2) 3  " gives
// "+123", but "1+2" gives "12". The DTMF one also keeps * and # and raises the letters it accepts
// to capitals, so " d e " ends as "D".
TEST(NumberFormatters, KeepWhatTheFieldsTake)
{
    const PhoneNumberFormatter phone;
    const DTMFFormatter dtmf;
    const struct {
        const CleaningFormatter *formatter;
        QVariant value;
        // No value is expected where the input is not text: the number 123 is refused, not turned
        // into "123".
        std::optional<QString> text;
    } table[] = {
        {&phone, QStringLiteral("  +1 (2) 3  "), QStringLiteral("+123")},
        {&phone, QStringLiteral("00 1"), QStringLiteral("001")},
        {&phone, QStringLiteral("1+2"), QStringLiteral("12")},
        {&phone, QStringLiteral("\n+\t"), QStringLiteral("+")},
        {&phone, QStringLiteral("\u0663\u0664"), QStringLiteral("\u0663\u0664")}, // other decimal digits stay
        {&phone, 123, std::nullopt},
        {&phone, QVariant(), std::nullopt},
        {&dtmf, QStringLiteral("12a*#x"), QStringLiteral("12A*#")},
        {&dtmf, QStringLiteral(" d e "), QStringLiteral("D")},
        {&dtmf, 5, std::nullopt},
    };
    for (const auto &row : table) {
        EXPECT_EQ(row.formatter->stringForObjectValue(row.value), row.text) << row.value.toString().toStdString();
        QVariant object;
        // The way back from text to value does no cleaning. The spaces around " anything " must
        // survive, whichever formatter the row names.
        EXPECT_TRUE(row.formatter->getObjectValue(&object, QStringLiteral(" anything ")));
        EXPECT_EQ(object, QVariant(QStringLiteral(" anything ")));
    }

    // As a field's validator: typing is free, the text is cleaned when editing ends.
    QLineEdit field;
    PhoneNumberFormatter validator;
    // The line edit does not take ownership of its validator, so a local object will do here.
    field.setValidator(&validator);
    QTest::keyClicks(&field, QStringLiteral("+49 (30) 1-2"));
    EXPECT_EQ(field.text(), QStringLiteral("+49 (30) 1-2"));
    // On Return, QLineEdit calls a validator's fixup() only when validate() has not found the text
    // acceptable. The brackets, spaces and hyphen must therefore be let through while typing
    // without counting as acceptable, or they would stay in the field.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), QStringLiteral("+493012"));
}

TEST(DialWindow, ShowsLinksAndDialsOnlyWhenAsked)
{
    RecordingPlaceCall placing;
    // From here on calls are recorded in placing.placed instead of being placed, which lets the
    // test count them and look at their arguments.
    ClientContext::program().setService<PlaceCallProtocol>(&placing);
    QStringList recent;
    TVXCallWindowController controller;
    controller.setRecentCallRecorder([&](const QString &number) { recent.append(number); });

    // Without the immediate flag the number is only shown, hyphens included, and nothing is placed
    // until the user acts.
    controller.showNumber(QStringLiteral("+1-23-456"), false);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.dialField()->text(), QStringLiteral("+1-23-456"));
    EXPECT_TRUE(placing.placed.isEmpty());

    controller.showNumber(QStringLiteral(" 2002 "), true);
    // Stops the test here if no call was recorded, because the at(0) calls that follow need an
    // element.
    ASSERT_EQ(placing.placed.size(), 1);
    EXPECT_EQ(placing.placed.at(0).number, QStringLiteral("2002"));
    EXPECT_EQ(placing.placed.at(0).source, TVXPhoneNumberSourceDialField);
    EXPECT_FALSE(placing.placed.at(0).phoneID);
    // The recorder gets the trimmed number, the same text that was placed, and not " 2002 " as
    // passed in.
    EXPECT_EQ(recent, QStringList{QStringLiteral("2002")});

    // Return in the field dials; an empty field or an empty number does nothing.
    controller.dialField()->setText(QStringLiteral("2003"));
    QTest::keyClick(controller.dialField(), Qt::Key_Return);
    EXPECT_EQ(placing.placed.size(), 2);
    // Blanks alone count as empty. Both counts stay at 2, for 2002 and 2003, so a refused attempt
    // leaves no recent entry either.
    controller.dialField()->setText(QStringLiteral("   "));
    controller.dial();
    controller.showNumber(QString(), true);
    EXPECT_EQ(placing.placed.size(), 2);
    EXPECT_EQ(recent.size(), 2);

    // Shown again (New Call…), the whole text is selected for typing over.
    controller.window()->hide();
    controller.dialField()->setText(QStringLiteral("2004"));
    controller.showWindow();
    // Polled instead of read once, as the selection need not be in place yet when showWindow()
    // returns.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return controller.dialField()->selectedText() == QStringLiteral("2004"); }));
    // The context is shared by the whole program while placing is local to this test, so the
    // pointer is taken out before placing goes away.
    ClientContext::program().setService<PlaceCallProtocol>(nullptr);
}

TEST(GetCallStateCommand, ArgumentsAndScriptRecord)
{
    // Refused before the server is asked (no module is needed for these).
    const TVXGetCallStateCommand command;
    bool resumed = false;
    const auto resume = [&](const std::optional<QVariantMap> &) { resumed = true; };
    // A null QString still makes a QVariant of string type, so it counts as text with no value.
    // The QVariant() two lines on holds no type at all and is reported as not text.
    EXPECT_EQ(command.performDefaultImplementation(QString(), resume), TVXGetCallStateCommand::ErrorMissingValue);
    EXPECT_EQ(command.performDefaultImplementation(42, resume), TVXGetCallStateCommand::ErrorNotText);
    EXPECT_EQ(command.performDefaultImplementation(QVariant(), resume), TVXGetCallStateCommand::ErrorNotText);
    // QVariant can convert a number, or a list with a single string, to a string. The command must
    // therefore look at the type held and not at whether a conversion would work.
    EXPECT_EQ(command.performDefaultImplementation(QStringList{QStringLiteral("1")}, resume),
              TVXGetCallStateCommand::ErrorNotText);
    // A refusal is told by the return code alone; running the callback too would answer the same
    // command twice.
    EXPECT_FALSE(resumed);

    // Converted as every server record handed to scripts: flags and whole numbers 0 and up as unsigned codes, negative
    // ones as integers, dates as dates (milliseconds); fractions, data and what scripts cannot hold are left out.
    const QDateTime when(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
    // Filtering also reaches inside containers. The invalid entry of peerNames is dropped and the
    // list closes up from three entries to two, while nested loses both its members and still
    // stays, as an empty map.
    const QVariantMap record = TVXGetCallStateCommand::scriptRecord({
        {QStringLiteral("id"), QStringLiteral("17")},
        {QStringLiteral("caller"), true},
        {QStringLiteral("duration"), 1500},
        {QStringLiteral("offset"), -5},
        {QStringLiteral("timestamp"), when},
        {QStringLiteral("peerNames"), QVariantList{QStringLiteral("SIP/2001"), QVariant(), 3}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), QVariant()}, {QStringLiteral("b"), 1.5}}},
        {QStringLiteral("nil"), QVariant()},
        {QStringLiteral("data"), QByteArray("x")},
        {QStringLiteral("size"), QSize(1, 2)},
    });
    // QVariant's == converts numbers: the kinds are compared too.
    const struct {
        const char *key;
        QVariant value;
    } fields[] = {{"id", QStringLiteral("17")},
                  {"caller", 1u},
                  {"duration", 1500u},
                  {"offset", -5},
                  {"timestamp", when.toMSecsSinceEpoch()},
                  {"peerNames", QVariantList{QStringLiteral("SIP/2001"), 3u}},
                  {"nested", QVariantMap()}};
    for (const auto &field : fields) {
        const QVariant value = record.value(QString::fromLatin1(field.key));
        EXPECT_EQ(value, field.value) << field.key;
        // An int 1500 would pass the comparison above against 1500u, so only this check shows that
        // the value became unsigned.
        EXPECT_EQ(value.userType(), field.value.userType()) << field.key;
    }
    // The type check in the loop sees just the outer list, so the number inside needs its own. It
    // is at index 1 because the invalid entry before it was dropped; value(1) gives an invalid
    // QVariant if the list is too short, which fails without a crash.
    EXPECT_EQ(record.value(QStringLiteral("peerNames")).toList().value(1).userType(), int(QMetaType::UInt));
    // Asks for the key itself, since value() returns an invalid QVariant both for a missing key
    // and for one stored without a value.
    for (const char *left : {"nil", "data", "size"})
        EXPECT_FALSE(record.contains(QString::fromLatin1(left))) << left;
}
