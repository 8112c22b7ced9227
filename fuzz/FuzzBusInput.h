#pragma once

// Fuzz input for commands called over the session bus: the bytes before the first '<' are bus values (variants of
// text, numbers, data, lists, records and nested variants, as a caller on the bus may send); the rest is a server
// record (an XML-RPC <value>).
#include "XMPPJabberRPCModule.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDomDocument>
#include <QStringList>
#include <optional>

namespace FuzzBus {

// Reads a value from the front of input; depth keeps the nesting small. Records take their keys from recordKeys
// (numbers when empty).
inline QVariant value(QByteArray &input, int depth, const QStringList &recordKeys = {})
{
    if (input.isEmpty())
        return {};
    const int tag = quint8(input[0]) % 9;
    const int length = input.size() > 1 ? quint8(input[1]) % 32 : 0;
    input.remove(0, 2);
    const QByteArray bytes = input.left(length);
    input.remove(0, length);
    switch (depth > 4 ? tag % 3 : tag) {
    case 0:
        return QString::fromUtf8(bytes);
    case 1:
        return bytes.toInt();
    case 2:
        return bytes;
    case 3:
        return QVariant::fromValue(QDBusVariant(value(input, depth + 1, recordKeys)));
    case 4: {
        QVariantList list;
        for (int i = 0; i < length % 4; ++i)
            list.append(value(input, depth + 1, recordKeys));
        return list;
    }
    case 5:
        return QString::fromUtf8(bytes).split(QLatin1Char(','));
    case 6: {
        QVariantMap map;
        const int count = length % (recordKeys.isEmpty() ? 4 : recordKeys.size() + 1);
        for (int i = 0; i < count; ++i)
            map.insert(recordKeys.isEmpty() ? QString::number(i) : recordKeys.at(i % recordKeys.size()),
                       value(input, depth + 1, recordKeys));
        return map;
    }
    case 7:
        return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/") + QString::fromLatin1(bytes.toHex())));
    default:
        return bytes.toDouble();
    }
}

// The content of a bus variant, as DesktopSession hands it on.
inline QVariant unwrap(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

inline bool carried(const QVariant &value)
{
    QDBusArgument argument;
    argument << QDBusVariant(value);
    return argument.currentSignature() == QLatin1String("v");
}

inline bool carriedAsRecord(const QVariantMap &record)
{
    QDBusArgument argument;
    argument << record;
    return argument.currentSignature() == QLatin1String("a{sv}");
}

// The bus part of the input.
inline QByteArray busBytes(const QByteArray &input)
{
    const int split = input.indexOf('<');
    return split < 0 ? input : input.left(split);
}

// The server record of the input, when it is an XML-RPC value.
inline std::optional<QVariant> serverValue(const QByteArray &input)
{
    const int split = input.indexOf('<');
    if (split < 0)
        return std::nullopt;
    QDomDocument document;
    if (!document.setContent(input.mid(split), true) || document.documentElement().tagName() != QLatin1String("value"))
        return std::nullopt;
    return XMPPJabberRPCModule::readValue(document.documentElement());
}

} // namespace FuzzBus
