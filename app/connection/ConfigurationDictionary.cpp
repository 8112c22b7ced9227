/*
 * Turns an untyped dictionary of account and softphone entries into five typed settings and can
 * write them to the store. Each call of settings() makes one Reader, whose getters look up a key,
 * check its type and range, and fall back to a default when the entry is absent or rejected.
 * Rejections pass through skip(), which logs the key and notes it for the caller. The map and
 * store variants both build on settings() but pass no skipped list, so their rejections show only
 * in the log.
 */
#include "ConfigurationDictionary.h"

#include "ConnectionSettingsKeys.h"
#include "Log.h"
#include "Settings.h"
#include "YXPConstants.h"

#include <cmath>

namespace ConfigurationDictionary {
namespace {

// Tests the stored type, not convertibility: QVariant would also convert a Boolean or a numeric
// string to a number.
bool isInteger(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Reads one dictionary: a skipped entry is noted and logged by its key and the reason.
class Reader {
public:
    // Keeps a reference and a pointer, no copies: both must outlive the reader. skipped may be
    // null.
    Reader(const QVariantMap &dictionary, QStringList *skipped) : m_dictionary(dictionary), m_skipped(skipped) {}

    QString string(const char *key, int maxLength)
    {
        const QVariant value = m_dictionary.value(QString::fromLatin1(key));
        if (!value.isValid())
            return {};
        if (value.userType() != QMetaType::QString) {
            wrongType(key, value, "a string");
            return {};
        }
        const QString text = value.toString();
        // Counts UTF-16 units; exactly maxLength still passes. A longer text is dropped whole,
        // since a cut name would be a different name.
        if (text.size() > maxLength) {
            skip(key, QStringLiteral("longer than %1 characters").arg(maxLength));
            return {};
        }
        return text;
    }

    int port(const char *key)
    {
        const QVariant value = m_dictionary.value(QString::fromLatin1(key));
        if (!value.isValid())
            return DefaultServerPort;
        // Whole numbers of any width, and a real number's whole part; compared before any conversion.
        double number = 0;
        // Read as unsigned, because toLongLong() would turn values above the signed range
        // negative.
        if (value.userType() == QMetaType::ULongLong)
            number = double(value.toULongLong());
        else if (isInteger(value))
            number = double(value.toLongLong());
        else if (value.userType() == QMetaType::Double && std::isfinite(value.toDouble()))
            number = std::trunc(value.toDouble());
        else {
            wrongType(key, value, "a number");
            return DefaultServerPort;
        }
        // Tested after truncation, so 0.5 also gives the default without being noted as skipped.
        if (number == 0)
            return DefaultServerPort;
        // 65535.9 was truncated to 65535 and passes; 70000 is skipped. The range check comes
        // before the cast to int, which a huge double would overflow.
        if (number < 1 || number > 65535) {
            skip(key, QStringLiteral("not a port number"));
            return DefaultServerPort;
        }
        return int(number);
    }

    bool boolean(const char *key, bool fallback)
    {
        const QVariant value = m_dictionary.value(QString::fromLatin1(key));
        if (!value.isValid())
            return fallback;
        // No conversion: a 1 or the string "true" is skipped and gives the fallback.
        if (value.userType() != QMetaType::Bool) {
            wrongType(key, value, "a Boolean");
            return fallback;
        }
        return value.toBool();
    }

    int natType(const char *key)
    {
        const QVariant value = m_dictionary.value(QString::fromLatin1(key));
        if (!value.isValid())
            return DefaultNATType;
        if (value.userType() != QMetaType::QString) {
            wrongType(key, value, "a string");
            return DefaultNATType;
        }
        // The server's values, by their index; any other text ("yes" too) is the default.
        static const QStringList types{YXPSoftPhoneNATTypeDefault, YXPSoftPhoneNATTypeYes, YXPSoftPhoneNATTypteNo};
        // The position in the list is the stored number, so its order must not change. An unknown
        // text gives -1 and becomes the default without being noted as skipped.
        const int index = int(types.indexOf(value.toString()));
        return index < 0 ? DefaultNATType : index;
    }

private:
    void wrongType(const char *key, const QVariant &value, const char *expected)
    {
        skip(key, QStringLiteral("%1 instead of %2").arg(QString::fromLatin1(value.typeName()), QString::fromLatin1(expected)));
    }
    void skip(const char *key, const QString &reason)
    {
        TVX_LOG_WARNING("Configuration entry '{}' skipped: {}", key, reason);
        if (m_skipped)
            m_skipped->append(QString::fromLatin1(key));
    }

    const QVariantMap &m_dictionary;
    QStringList *m_skipped;
};

} // namespace

QList<Setting> settings(const QVariantMap &dictionary, Source source, QStringList *skipped)
{
    Reader reader(dictionary, skipped);
    using namespace ConnectionSettingsKeys;
    // A braced list is evaluated left to right, so skipped keys are appended in this order.
    return {
        {QString::fromLatin1(UserName), reader.string(LoginIDKey, MaxLoginIDLength)},
        {QString::fromLatin1(ServerName), reader.string(ServerNameKey, MaxServerNameLength)},
        {QString::fromLatin1(ServerPort), reader.port(ServerPortKey)},
        {QString::fromLatin1(SIPEnabled), reader.boolean(SoftPhoneEnabledKey, defaultSoftPhoneEnabled(source))},
        {QString::fromLatin1(SIPNATType), reader.natType(SoftPhoneNATTypeKey)},
    };
}

QVariantMap settingsFromDictionary(const QVariantMap &dictionary, Source source)
{
    QVariantMap values;
    for (const Setting &setting : settings(dictionary, source))
        values.insert(setting.key, setting.value);
    return values;
}

// Writes all five settings each time: an entry missing from the dictionary replaces the stored
// value with its default, or with an empty string for the two names. store must not be null.
QVariantMap apply(const QVariantMap &dictionary, Source source, Settings *store)
{
    QVariantMap written;
    for (const Setting &setting : settings(dictionary, source)) {
        store->setValue(setting.key, setting.value);
        written.insert(setting.key, setting.value);
    }
    store->sync();
    return written;
}

} // namespace ConfigurationDictionary
