/*
 * Holds one function key's data and works out what a tile and a drag need from it. Most setters go
 * through assign(), which ignores equal values and marks the key dirty; announce() then emits
 * changed(), at once for a single setter or at the end of fill() for a whole record. The image,
 * redirect settings and call information bypass that path with signals of their own. View state,
 * avatar and drag data are computed from the stored values on each call, so nothing has to be kept
 * in step.
 */
#include "YXIFunctionKey.h"

#include "TVXDragAndDrop.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QMimeData>

namespace {

const QString PlainTextType = QStringLiteral("text/plain");

// A text entry of a server record: text as it is, a number as its digits, anything else (or nothing) empty.
QString text(const QVariantMap &record, const QString &key)
{
    // A missing key gives an invalid variant, which lands in the default branch just as a boolean
    // or a double does.
    const QVariant v = record.value(key);
    switch (v.userType()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    default:
        return {};
    }
}

// A key present with an unusable value gives an empty text, not none. Both read alike through
// state() and type(), but assign() sees them as different and emits changed().
std::optional<QString> optionalText(const QVariantMap &record, const QString &key)
{
    if (!record.contains(key))
        return std::nullopt;
    return text(record, key);
}

} // namespace

YXIFunctionKey::YXIFunctionKey()
    : m_state(YXPFunctionKeyStateInvalid), m_type(YXPFunctionKeyTypeBusyLampField),
      m_userState(QVariantMap{{YXPUserStateKeyAvatarHash, QString()},
                              {YXPUserStateKeyChatPresence, QString()},
                              {YXPUserStateKeyChatPresenceMessage, QString()},
                              {YXPUserStateKeyDoNotDisturbSetting, false},
                              {YXPUserStateKeyRedirectAlwaysActive, false},
                              {YXPUserStateKeyTelephonyState, YXPTelephonyStateUnavailable}})
{
}

YXIFunctionKeyRef YXIFunctionKey::make()
{
    // With deleteLater the key lives on until control is back in the event loop, so the last
    // reference may be dropped from within one of the key's own signals.
    return YXIFunctionKeyRef(new YXIFunctionKey, &QObject::deleteLater);
}

template <typename T>
void YXIFunctionKey::assign(T &member, const T &value)
{
    // Has to return before the dirty flag is set, or refilling from an unchanged record would emit
    // changed().
    if (member == value)
        return;
    member = value;
    m_dirty = true;
    announce();
}

void YXIFunctionKey::announce()
{
    if (m_filling || !m_dirty)
        return;
    // Cleared before the emit: a slot that refills this key with equal values would otherwise find
    // the flag still set and emit again, without end.
    m_dirty = false;
    emit changed();
}

void YXIFunctionKey::setID(const QString &ID)
{
    assign(m_ID, ID);
}
void YXIFunctionKey::setName(const QString &name)
{
    assign(m_name, name);
}
void YXIFunctionKey::setState(const std::optional<QString> &state)
{
    assign(m_state, state);
}
void YXIFunctionKey::setType(const std::optional<QString> &type)
{
    assign(m_type, type);
}
void YXIFunctionKey::setChatID(const QString &chatID)
{
    assign(m_chatID, chatID);
}
void YXIFunctionKey::setUserState(const std::optional<QVariantMap> &userState)
{
    assign(m_userState, userState);
}
void YXIFunctionKey::setImageHash(const QString &hash)
{
    assign(m_imageHash, hash);
}
void YXIFunctionKey::setPosition(qint64 position)
{
    assign(m_position, position);
}
void YXIFunctionKey::setEmail(const QString &email)
{
    assign(m_email, email);
}
void YXIFunctionKey::setPhoneNumber(const QString &number)
{
    assign(m_phoneNumber, number);
}
void YXIFunctionKey::setPhoneNumber2(const QString &number)
{
    assign(m_phoneNumber2, number);
}
void YXIFunctionKey::setMobilePhoneNumber(const QString &number)
{
    assign(m_mobilePhoneNumber, number);
}
void YXIFunctionKey::setHomePhoneNumber(const QString &number)
{
    assign(m_homePhoneNumber, number);
}
void YXIFunctionKey::setInternalPhoneNumber(const QString &number)
{
    assign(m_internalPhoneNumber, number);
}
void YXIFunctionKey::setFax(const QString &fax)
{
    assign(m_fax, fax);
}
// Emits nothing, so a holder that shows contact information has to read it again itself.
void YXIFunctionKey::setContactInfo(const std::optional<QVariantMap> &contactInfo)
{
    m_contactInfo = contactInfo;
}

// Copies of one QImage share a cacheKey(); an equal picture decoded a second time has another key
// and does emit.
void YXIFunctionKey::setImage(const QImage &image)
{
    // Images are compared by identity: the same downloaded image handed again changes nothing.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    emit imageChanged();
}

// Emits even when the list equals the old one, unlike the setters built on assign().
void YXIFunctionKey::setRedirectSettings(const std::optional<QVariantList> &settings)
{
    m_redirectSettings = settings;
    emit redirectSettingsChanged();
}

void YXIFunctionKey::setCallInfo(const std::optional<QVariantList> &callInfo)
{
    m_callInfo = callInfo;
    emit callInfoChanged();
}

bool YXIFunctionKey::isBLF() const
{
    return type() == YXPFunctionKeyTypeBusyLampField;
}

bool YXIFunctionKey::isBLFOrQuickDial() const
{
    return isBLF() || type() == YXPFunctionKeyTypeQuickDial;
}

bool YXIFunctionKey::isDoNotDisturb() const
{
    const QVariant dnd = userState().value(YXPUserStateKeyDoNotDisturbSetting);
    // toBool() alone would turn a text such as "no" into true.
    return dnd.userType() == QMetaType::Bool && dnd.toBool();
}

TVXFunctionKeyViewState YXIFunctionKey::viewState() const
{
    // Tested first, so it hides the state: an active key in do-not-disturb shows as
    // do-not-disturb, whatever its type.
    if (isDoNotDisturb())
        return TVXFunctionKeyViewStateDoNotDisturb;
    const QString s = state();
    if (s == YXPFunctionKeyStateInactive)
        return TVXFunctionKeyViewStateInactive;
    if (s == YXPFunctionKeyStateUnavailable)
        return TVXFunctionKeyViewStateUnavailable;
    if (s == YXPFunctionKeyStateFlashy)
        return TVXFunctionKeyViewStateFlashy;
    if (s == YXPFunctionKeyStateActive)
        return TVXFunctionKeyViewStateActive;
    if (s == YXPFunctionKeyStateQueuePause)
        return TVXFunctionKeyViewStateQueuePause;
    return TVXFunctionKeyViewStateOther;
}

QImage YXIFunctionKey::avatarImageForDisplay() const
{
    if (!isBLF())
        return {};
    if (state() == YXPFunctionKeyStateUnavailable || isDoNotDisturb())
        return m_image.isNull() ? QImage() : tvx_grayscaleImage(m_image);
    return m_image;
}

void YXIFunctionKey::fill(const QVariantMap &record)
{
    // Until this is false again the setters store values but hold back changed(), so its slots
    // don't see a half-filled key.
    m_filling = true;
    setID(text(record, YXPFunctionKeyKeyID));
    setChatID(text(record, YXPFunctionKeyKeyChatID));
    setEmail(text(record, YXPFunctionKeyKeyEmail));
    setFax(text(record, YXPFunctionKeyKeyFax));
    setHomePhoneNumber(text(record, YXPFunctionKeyKeyHomePhoneNumber));
    setImageHash(text(record, YXPFunctionKeyKeyImageHash));
    setInternalPhoneNumber(text(record, YXPFunctionKeyKeyInternalPhoneNumber));
    setMobilePhoneNumber(text(record, YXPFunctionKeyKeyMobilePhoneNumber));
    setName(text(record, YXPFunctionKeyKeyName));
    setPhoneNumber(text(record, YXPFunctionKeyKeyPhoneNumber));
    setPhoneNumber2(text(record, YXPFunctionKeyKeyPhoneNumber2));
    setPosition(record.value(YXPFunctionKeyKeyPosition).toInt());
    // None replaces the constructor's defaults here: after a record without a type the key no
    // longer counts as busy-lamp.
    setState(optionalText(record, YXPFunctionKeyKeyState));
    setType(optionalText(record, YXPFunctionKeyKeyType));
    const QVariant userState = record.value(YXPFunctionKeyKeyUserState);
    setUserState(userState.userType() == QMetaType::QVariantMap ? std::optional<QVariantMap>(userState.toMap()) : std::nullopt);
    m_filling = false;
    announce();
}

QStringList YXIFunctionKey::writableTypesForPasteboard() const
{
    if (!isBLFOrQuickDial())
        return {};
    return {PlainTextType, QString::fromLatin1(TVXFunctionKeyIDPasteboardType)};
}

// Does not test the kind of key; mimeData() gets its types from writableTypesForPasteboard(),
// which does. As plain text a busy-lamp key gives its internal number and a quick-dial key its
// name.
std::optional<QString> YXIFunctionKey::pasteboardPropertyListForType(const QString &type) const
{
    if (type == QLatin1String(TVXFunctionKeyIDPasteboardType))
        return m_ID;
    if (type == PlainTextType) {
        if (!isBLF())
            return m_name;
        if (m_internalPhoneNumber.isEmpty())
            return std::nullopt;
        return m_internalPhoneNumber;
    }
    return std::nullopt;
}

QMimeData *YXIFunctionKey::mimeData() const
{
    const QStringList types = writableTypesForPasteboard();
    if (types.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // A type without a value is left out: a busy-lamp key with no internal number is dragged with
    // its ID alone. The caller owns the returned object.
    for (const QString &type : types)
        if (const auto value = pasteboardPropertyListForType(type)) {
            if (type == PlainTextType)
                data->setText(*value);
            else
                data->setData(type, value->toUtf8());
        }
    return data;
}
