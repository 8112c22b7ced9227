/*
 * Prepares request arguments in stages: absent entries are dropped, values become text, and the
 * resulting items are joined into an encoded query. text() is the one place that decides how a
 * value looks, so headers and query items agree. Maps are walked in key order, which makes the
 * output the same for equal input.
 */
#include "APIHelper.h"

#include <QUrl>

namespace {

// Only an invalid QVariant is an absent optional: a present text that happens to be a null QString is the empty
// text, and is sent.
bool isPresent(const QVariant &value)
{
    return value.isValid();
}

// Characters a query name or value keeps as they are besides the unreserved ones; "&", "=", "+" and "#" are
// encoded so that no value can add items or end the query.
const QByteArray QueryKeep = QByteArrayLiteral("!$'()*,/:;?@");

} // namespace

std::optional<QVariantMap> APIHelper::rejectNil(const QVariantMap &source)
{
    QVariantMap result;
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        if (isPresent(it.value()))
            result.insert(it.key(), it.value());
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QMap<QString, QString> APIHelper::rejectNilHeaders(const QVariantMap &source)
{
    QMap<QString, QString> result;
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        if (isPresent(it.value()))
            result.insert(it.key(), text(it.value()));
    }
    return result;
}

std::optional<QVariantMap> APIHelper::convertBoolToString(const std::optional<QVariantMap> &source)
{
    if (!source)
        return std::nullopt;
    QVariantMap result = *source;
    for (auto it = result.begin(); it != result.end(); ++it) {
        // Only top-level Booleans change here; those inside a list stay Booleans until text()
        // reaches them.
        if (it.value().userType() == QMetaType::Bool)
            it.value() = it.value().toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return result;
}

std::optional<QList<URLQueryItem>> APIHelper::mapValuesToQueryItems(const QVariantMap &source)
{
    QList<URLQueryItem> items;
    for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
        if (isPresent(it.value()))
            items.append({it.key(), text(it.value())});
    }
    if (items.isEmpty())
        return std::nullopt;
    return items;
}

// Calls itself for list elements, so nested lists come out flat: [1, [2, true]] gives "1,2,true".
// Commas inside a text are not escaped at this stage.
QString APIHelper::text(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant &element : value.toList()) {
            // Skipping absent elements here keeps them from leaving an empty place such as "1,,2".
            if (isPresent(element))
                texts.append(text(element));
        }
        return texts.join(QLatin1Char(','));
    }
    // A type that QVariant cannot turn into text, such as a map, gives the empty text.
    default:
        return value.toString();
    }
}

QString APIHelper::queryString(const QList<URLQueryItem> &items)
{
    QStringList parts;
    for (const auto &item : items) {
        // Name and value are encoded separately, so the "=" between them is the only bare one:
        // name "q" with value "a&b c" gives q=a%26b%20c. The encoded bytes are plain ASCII, which
        // is why fromLatin1() loses nothing.
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(item.name, QueryKeep) + '=' +
                                         QUrl::toPercentEncoding(item.value, QueryKeep)));
    }
    return parts.join(QLatin1Char('&'));
}
