/*
 * Converts a contact row to a property-list dictionary and back. Writing fills one map with the
 * four fields and hands it to PropertyList. Reading goes the opposite way under size and depth
 * limits, then checks the type of each field before it builds the ContactSummary, so a wrong or
 * absent field gives a null pointer instead of a half-filled row. Both directions take their key
 * names from ContactSummary, which keeps them in step.
 */
#include "ContactSummaryPropertyList.h"

#include "PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

namespace ContactSummaryPropertyList {

namespace {

// A dragged row is small; a megabyte of it is not a row.
constexpr qint64 MaxBytes = 256 * 1024;
// Written data nests three levels deep: the root dictionary, an array or the additional values,
// and the strings in them.
constexpr int MaxDepth = 4;

QString key(ContactSummary::CodingKeys codingKey)
{
    return ContactSummary::stringValue(codingKey);
}

// Builds a QVariantList instead of wrapping the QStringList, because stringsOf() accepts that
// variant type alone.
QVariantList toList(const QStringList &strings)
{
    QVariantList list;
    for (const QString &s : strings)
        list.append(s);
    return list;
}

// The strings of an array of strings; none when anything else is in it.
std::optional<QStringList> stringsOf(const QVariant &value)
{
    // An absent key arrives here as an invalid QVariant and is refused, while an empty array gives
    // an empty list.
    if (value.userType() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &element : value.toList()) {
        // toString() would turn a number 5 into "5", so the type is checked first.
        if (element.userType() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

} // namespace

std::optional<QByteArray> propertyListData(const ContactSummary &summary)
{
    QVariantMap additional;
    for (auto it = summary.additionalValues().constBegin(); it != summary.additionalValues().constEnd(); ++it)
        additional.insert(it.key(), it.value());
    QVariantMap map;
    map.insert(key(ContactSummary::CodingKeys::additionalValues), additional);
    map.insert(key(ContactSummary::CodingKeys::id), summary.id());
    map.insert(key(ContactSummary::CodingKeys::phoneNumberValues), toList(summary.phoneNumberValues()));
    map.insert(key(ContactSummary::CodingKeys::summaryValues), toList(summary.summaryValues()));
    return PropertyList::write(map);
}

// Keys other than the four are ignored. An id stored as the number 7 is refused; the string "7" is
// accepted.
ContactSummary::Ptr fromPropertyListData(const QByteArray &data)
{
    PropertyList::Limits limits;
    limits.maxBytes = MaxBytes;
    limits.maxDepth = MaxDepth;
    const PropertyList::ReadResult read = PropertyList::read(data, limits);
    if (!read.value || read.value->userType() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = read.value->toMap();

    const QVariant additional = map.value(key(ContactSummary::CodingKeys::additionalValues));
    const QVariant id = map.value(key(ContactSummary::CodingKeys::id));
    if (additional.userType() != QMetaType::QVariantMap || id.userType() != QMetaType::QString)
        return nullptr;
    QMap<QString, QString> additionalValues;
    const QVariantMap additionalMap = additional.toMap();
    for (auto it = additionalMap.constBegin(); it != additionalMap.constEnd(); ++it) {
        if (it.value().userType() != QMetaType::QString)
            return nullptr;
        additionalValues.insert(it.key(), it.value().toString());
    }
    const auto phoneNumbers = stringsOf(map.value(key(ContactSummary::CodingKeys::phoneNumberValues)));
    const auto summaryValues = stringsOf(map.value(key(ContactSummary::CodingKeys::summaryValues)));
    if (!phoneNumbers || !summaryValues)
        return nullptr;
    return std::make_shared<ContactSummary>(additionalValues, id.toString(), *phoneNumbers, *summaryValues);
}

} // namespace ContactSummaryPropertyList
