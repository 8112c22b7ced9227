/*
 * Turns values into the kinds a script may receive, walking nested data recursively: value()
 * decides one value and calls record() and list() for containers, which call value() for each
 * entry. The origin travels down unchanged, so numbers deep inside a server record follow the
 * server rule too. An empty optional means no value, and the containers drop such entries instead
 * of failing as a whole.
 */
#include "ScriptValueConverter.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <limits>

namespace ScriptValueConverter {

namespace {

constexpr double MaxUnsigned = 4294967295.0;
constexpr double MinSigned = -2147483648.0;

// A number of a server record by its value alone.
std::optional<QVariant> serverNumber(double number)
{
    // Refuses infinities, NaN and fractions before any cast, since casting a double that does not
    // fit the integer type is undefined: 3.0 goes on, 3.5 stops here.
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    if (number >= 0 && number <= MaxUnsigned)
        return QVariant(static_cast<uint>(number));
    if (number >= MinSigned && number < 0)
        return QVariant(static_cast<int>(number));
    return std::nullopt;
}

std::optional<QVariant> serverInteger(qint64 number)
{
    // The range is tested at 64 bits before narrowing; 4294967296 cast straight to uint would
    // become 0.
    if (number >= 0 && number <= static_cast<qint64>(MaxUnsigned))
        return QVariant(static_cast<uint>(number));
    if (number >= static_cast<qint64>(MinSigned) && number < 0)
        return QVariant(static_cast<int>(number));
    return std::nullopt;
}

} // namespace

std::optional<QVariant> value(const QVariant &v, Origin origin)
{
    const int type = v.userType();
    // Only numbers and flags are settled here; text, dates and containers of a server record fall
    // through to the switch shared by both origins.
    if (origin == Origin::Server) {
        switch (type) {
        case QMetaType::Bool:
            return QVariant(static_cast<uint>(v.toBool() ? 1 : 0));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::LongLong:
            return serverInteger(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::ULongLong:
            return v.toULongLong() <= static_cast<qulonglong>(MaxUnsigned) ? std::optional<QVariant>(QVariant(v.toUInt()))
                                                                           : std::nullopt;
        case QMetaType::Double:
        case QMetaType::Float:
            return serverNumber(v.toDouble());
        default:
            break;
        }
    }
    switch (type) {
    case QMetaType::UInt:
        return v;
    case QMetaType::QString:
        return v;
    case QMetaType::QDateTime: {
        const QDateTime date = v.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        // The result is a 64-bit integer, a kind the application rules do not accept, so
        // converting an already converted date again gives no value.
        return QVariant(date.toMSecsSinceEpoch());
    }
    case QMetaType::Int:
        return v;
    case QMetaType::Bool:
        return v;
    case QMetaType::QVariantMap:
        return QVariant(record(v.toMap(), origin));
    case QMetaType::QVariantHash: {
        QVariantMap map;
        // The copy is needed because toHash() returns a temporary, and begin and end must come
        // from the same hash.
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return QVariant(record(map, origin));
    }
    case QMetaType::QVariantList:
        return QVariant(list(v.toList(), origin));
    case QMetaType::QStringList: {
        // Strings are wrapped one by one so that the result is a list of variants like any other
        // list, not a string list.
        QVariantList strings;
        for (const QString &s : v.toStringList())
            strings.append(s);
        return QVariant(strings);
    }
    default:
        return std::nullopt;
    }
}

QVariantList list(const QVariantList &values, Origin origin)
{
    QVariantList converted;
    converted.reserve(values.size());
    for (const QVariant &element : values)
        if (auto item = value(element, origin))
            converted.append(*item);
    return converted;
}

// A nested record that loses all its fields is still a value and stays as an empty record.
QVariantMap record(const QVariantMap &values, Origin origin)
{
    QVariantMap converted;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (auto field = value(it.value(), origin))
            converted.insert(it.key(), *field);
    return converted;
}

} // namespace ScriptValueConverter
