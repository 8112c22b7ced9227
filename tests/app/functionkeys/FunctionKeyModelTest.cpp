// The key record: defaults, the fill order, the view-state table, the avatar as shown and the drag forms.
#include "TVXDragAndDrop.h"
#include "YXIFunctionKey.h"
#include "YXPConstants.h"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

// Takes a QVariant instead of a bool so that the view-state table can also pass text or a number
// as the setting.
QVariantMap userState(const QVariant &dnd)
{
    return {{YXPUserStateKeyDoNotDisturbSetting, dnd}, {YXPUserStateKeyChatPresence, YXPChatPresenceAvailable}};
}

// Pure red has unequal colour parts (255, 0, 0), so an image left unconverted cannot pass for
// grey.
QImage red()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// One pixel is enough because the test image is filled with a single colour. The image must not be
// null.
bool isGrey(const QImage &image)
{
    const QColor c = image.pixelColor(1, 1);
    return c.red() == c.green() && c.green() == c.blue();
}

} // namespace

TEST(FunctionKeyModel, NewKeyHasTheDefaults)
{
    YXIFunctionKey key;
    // The invalid state is why the view state reads Other, although the type already counts as a
    // busy lamp.
    EXPECT_EQ(key.state(), YXPFunctionKeyStateInvalid);
    EXPECT_EQ(key.type(), YXPFunctionKeyTypeBusyLampField);
    EXPECT_EQ(key.viewState(), TVXFunctionKeyViewStateOther);
    EXPECT_TRUE(key.isBLF());
    EXPECT_TRUE(key.isBLFOrQuickDial());
    EXPECT_TRUE(key.avatarImageForDisplay().isNull());
    // A new key carries a full default user state, unlike a key filled from a record without one,
    // whose user state is empty.
    EXPECT_EQ(key.userState().size(), 6);
    EXPECT_EQ(key.userState().value(YXPUserStateKeyTelephonyState), YXPTelephonyStateUnavailable);
    EXPECT_EQ(key.userState().value(YXPUserStateKeyDoNotDisturbSetting), QVariant(false));
    EXPECT_EQ(key.position(), 0);
    EXPECT_FALSE(key.redirectSettings());
    EXPECT_FALSE(key.callInfo());
}

TEST(FunctionKeyModel, ViewStateTable)
{
    // An invalid QVariant means that the entry is left out of the record. An empty QString is
    // still a valid QVariant, so it tests a state that is present but blank.
    struct Case {
        QVariant state; // invalid: absent
        QVariant dnd;   // invalid: no user state
        TVXFunctionKeyViewState expected;
    };
    // Do not disturb wins over the key's own state, but only as a real boolean: active with true
    // gives DoNotDisturb, while active with the text "true" or the number 1 stays Active.
    const Case cases[] = {
        {YXPFunctionKeyStateInactive, false, TVXFunctionKeyViewStateInactive},
        {YXPFunctionKeyStateUnavailable, false, TVXFunctionKeyViewStateUnavailable},
        {YXPFunctionKeyStateFlashy, false, TVXFunctionKeyViewStateFlashy},
        {YXPFunctionKeyStateActive, false, TVXFunctionKeyViewStateActive},
        {YXPFunctionKeyStateQueuePause, false, TVXFunctionKeyViewStateQueuePause},
        {YXPFunctionKeyStateInvalid, false, TVXFunctionKeyViewStateOther},
        {QString(), false, TVXFunctionKeyViewStateOther},
        {QStringLiteral("active"), false, TVXFunctionKeyViewStateOther}, // exact text only
        {QVariant(), QVariant(), TVXFunctionKeyViewStateOther},
        {YXPFunctionKeyStateActive, true, TVXFunctionKeyViewStateDoNotDisturb},
        {YXPFunctionKeyStateInactive, true, TVXFunctionKeyViewStateDoNotDisturb},
        {YXPFunctionKeyStateActive, QStringLiteral("true"), TVXFunctionKeyViewStateActive}, // text does not count
        {YXPFunctionKeyStateActive, 1, TVXFunctionKeyViewStateActive},
        {YXPFunctionKeyStateInactive, QVariant(), TVXFunctionKeyViewStateInactive},
    };
    for (const Case &c : cases) {
        QVariantMap record{{YXPFunctionKeyKeyID, QStringLiteral("k")}};
        if (c.state.isValid())
            record.insert(YXPFunctionKeyKeyState, c.state);
        if (c.dnd.isValid())
            record.insert(YXPFunctionKeyKeyUserState, userState(c.dnd));
        // A new key for each row, so that nothing carries over from the row before.
        YXIFunctionKey key;
        key.fill(record);
        EXPECT_EQ(key.viewState(), c.expected) << c.state.toString().toStdString() << " " << c.dnd.toString().toStdString();
    }
}

TEST(FunctionKeyModel, FillReplacesEveryPropertyAndEmptiesAbsentOnes)
{
    YXIFunctionKey key;
    // Sets each property checked below to something other than empty or zero, so that the second
    // fill has something to clear.
    key.fill({{YXPFunctionKeyKeyID, QStringLiteral("fk9")},
              {YXPFunctionKeyKeyName, QStringLiteral("Robin")},
              {YXPFunctionKeyKeyPosition, 7},
              {YXPFunctionKeyKeyType, YXPFunctionKeyTypeQuickDial},
              {YXPFunctionKeyKeyState, YXPFunctionKeyStateActive},
              {YXPFunctionKeyKeyEmail, QStringLiteral("r@example.org")},
              {YXPFunctionKeyKeyFax, QStringLiteral("9")},
              {YXPFunctionKeyKeyHomePhoneNumber, QStringLiteral("1")},
              {YXPFunctionKeyKeyMobilePhoneNumber, QStringLiteral("2")},
              {YXPFunctionKeyKeyPhoneNumber, QStringLiteral("3")},
              {YXPFunctionKeyKeyPhoneNumber2, QStringLiteral("4")},
              {YXPFunctionKeyKeyInternalPhoneNumber, QStringLiteral("5")},
              {YXPFunctionKeyKeyImageHash, QStringLiteral("h")},
              {YXPFunctionKeyKeyChatID, QStringLiteral("r@localhost")},
              {YXPFunctionKeyKeyUserState, userState(false)}});
    // Call info is set apart from the record, to show later that a fill leaves it alone.
    key.setCallInfo(QVariantList{QVariantMap{}});
    EXPECT_EQ(key.position(), 7);
    EXPECT_EQ(key.fax(), "9");
    EXPECT_EQ(key.internalPhoneNumber(), "5");

    int changes = 0;
    // Connected only after the first fill, so the count starts with the second one.
    QObject::connect(&key, &YXIFunctionKey::changed, [&] { ++changes; });
    key.fill({{YXPFunctionKeyKeyID, QStringLiteral("fk9")}}); // everything else missing
    EXPECT_EQ(changes, 1);                                    // one announcement per fill
    EXPECT_EQ(key.name(), "");
    EXPECT_EQ(key.position(), 0);
    EXPECT_EQ(key.email(), "");
    EXPECT_EQ(key.imageHash(), "");
    EXPECT_EQ(key.chatID(), "");
    EXPECT_EQ(key.state(), ""); // no value reads as empty text
    // A missing type becomes empty too and does not fall back to the busy lamp of a new key, so
    // the key is then neither a busy lamp nor a quick dial.
    EXPECT_EQ(key.type(), "");
    EXPECT_FALSE(key.isBLFOrQuickDial());
    EXPECT_FALSE(key.hasUserState());
    EXPECT_TRUE(key.userState().isEmpty());
    EXPECT_EQ(key.viewState(), TVXFunctionKeyViewStateOther);
    EXPECT_TRUE(key.callInfo()); // not the fill's to touch

    // The same record once more: fill compares with what the key holds and stays silent when
    // nothing differs.
    key.fill({{YXPFunctionKeyKeyID, QStringLiteral("fk9")}});
    EXPECT_EQ(changes, 1); // nothing changed, nothing announced
}

TEST(FunctionKeyModel, AvatarForDisplay)
{
    struct Case {
        QString type;
        QString state;
        bool dnd;
        bool image;
        // None expects no picture, Same the key's own image untouched, Grey a colourless copy of
        // the same size.
        enum { None, Same, Grey } expected;
    };
    // Only a busy lamp with an image shows one. It turns grey when the key is unavailable or its
    // user does not want to be disturbed, so an active key with do not disturb set is grey; a
    // quick dial shows nothing even with an image.
    const Case cases[] = {
        {YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyStateInactive, false, true, Case::Same},
        {YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyStateUnavailable, false, false, Case::None},
        {YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyStateUnavailable, false, true, Case::Grey},
        {YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyStateActive, true, true, Case::Grey},
        {YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyStateActive, false, false, Case::None},
        {YXPFunctionKeyTypeQuickDial, YXPFunctionKeyStateInactive, false, true, Case::None},
    };
    for (const Case &c : cases) {
        YXIFunctionKey key;
        key.fill(
            {{YXPFunctionKeyKeyType, c.type}, {YXPFunctionKeyKeyState, c.state}, {YXPFunctionKeyKeyUserState, userState(c.dnd)}});
        // The picture is set on its own because the record passed to fill carries none.
        if (c.image)
            key.setImage(red());
        const QImage shown = key.avatarImageForDisplay();
        switch (c.expected) {
        case Case::None:
            EXPECT_TRUE(shown.isNull()) << c.state.toStdString();
            break;
        case Case::Same:
            // An equal cache key shows that the image was handed out as it is, without conversion.
            EXPECT_EQ(shown.cacheKey(), key.image().cacheKey());
            break;
        case Case::Grey:
            // Stops here on a null image, since the pixel check below needs a real one.
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown.size(), key.image().size());
            EXPECT_TRUE(isGrey(shown));
            break;
        }
    }
}

TEST(FunctionKeyModel, PasteboardForms)
{
    const QString plain = QStringLiteral("text/plain");
    const QString keyID = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    // The offered types and the text are listed separately because they can disagree: a separator
    // offers no types, yet asking it for text still gives its name.
    struct Case {
        QString type;
        QString internalNumber;
        QStringList types;
        std::optional<QString> text;
    };
    // A busy lamp gives its internal number as text, here "2002", and never falls back to its
    // name: without a number there is no text, though the plain type is still offered. The other
    // types give "Reception".
    const Case cases[] = {
        {YXPFunctionKeyTypeBusyLampField, QStringLiteral("2002"), {plain, keyID}, QStringLiteral("2002")},
        {YXPFunctionKeyTypeBusyLampField, QString(), {plain, keyID}, std::nullopt},
        {YXPFunctionKeyTypeQuickDial, QStringLiteral("2002"), {plain, keyID}, QStringLiteral("Reception")},
        {YXPFunctionKeyTypeSeparator, QString(), {}, QStringLiteral("Reception")},
        {YXPFunctionKeyTypeForwardCallBusy, QString(), {}, QStringLiteral("Reception")},
    };
    for (const Case &c : cases) {
        YXIFunctionKey key;
        key.fill({{YXPFunctionKeyKeyID, QStringLiteral("fk4")},
                  {YXPFunctionKeyKeyName, QStringLiteral("Reception")},
                  {YXPFunctionKeyKeyType, c.type},
                  {YXPFunctionKeyKeyInternalPhoneNumber, c.internalNumber}});
        EXPECT_EQ(key.writableTypesForPasteboard(), c.types) << c.type.toStdString();
        // The ID form is answered for each key type, even those that offer nothing for dragging.
        EXPECT_EQ(key.pasteboardPropertyListForType(keyID), std::optional<QString>(QStringLiteral("fk4")));
        EXPECT_EQ(key.pasteboardPropertyListForType(plain), c.text) << c.type.toStdString();
        EXPECT_EQ(key.pasteboardPropertyListForType(QStringLiteral("image/png")), std::nullopt);
        // The caller owns the returned object, hence the unique_ptr. It is null when the key
        // offers no types, which is how a switch or separator refuses to be dragged.
        std::unique_ptr<QMimeData> data(key.mimeData());
        EXPECT_EQ(bool(data), !c.types.isEmpty());
        if (data) {
            EXPECT_EQ(data->data(keyID), "fk4");
            // A busy lamp without a number still yields drag data, with the key's ID but no text
            // in it.
            EXPECT_EQ(data->hasText(), bool(c.text));
        }
    }
}
