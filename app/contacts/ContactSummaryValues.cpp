/*
 * Turns address-book rows and contacts into display strings, and carries a row through drag data
 * and back. summaryTitleFormatter looks the columns up once per page and returns a closure that
 * holds only their indexes, so it does not depend on the page afterwards. The phone and e-mail
 * collectors share valuesOf. propertyListData and contactSummaryFromPropertyListData take their
 * keys from the same helper and have to change together: a field added to one but not the other is
 * lost or refused.
 */
#include "ContactSummaryValues.h"

#include "PropertyList.h"

#include <QVariantMap>
#include <algorithm>

namespace ContactSummaryValues {

namespace {

QString joined(const ContactSummary &row)
{
    return row.summaryValues().join(QLatin1Char(' '));
}

std::optional<int> columnOf(const Block &schema, const Attribute::DisplayKey &key)
{
    // A null attribute is passed over but still counted, since the index is used on the row's
    // summaryValues. Of several columns with the same key the first wins.
    for (std::size_t i = 0; i < schema.attributes().size(); ++i)
        if (schema.attributes()[i] && schema.attributes()[i]->displayKey() == key)
            return int(i);
    return std::nullopt;
}

QString named(const ContactSummary &row, int nameColumn, int surnameColumn, std::optional<int> companyColumn)
{
    // value() gives an empty string for a row shorter than its schema, so no index needs a check.
    // With surname "Berg" alone the title is "Berg"; with name "Anna" and company "Acme" it is
    // "Anna (Acme)"; with the company alone, "Acme"; with all three blank, the joined row.
    const QString n = row.summaryValues().value(nameColumn).trimmed();
    const QString s = row.summaryValues().value(surnameColumn).trimmed();
    const QString c = companyColumn ? row.summaryValues().value(*companyColumn).trimmed() : QString();
    QString person;
    if (!n.isEmpty() && !s.isEmpty())
        person = s + QStringLiteral(", ") + n;
    else
        person = n.isEmpty() ? s : n;
    if (person.isEmpty())
        return c.isEmpty() ? joined(row) : c;
    return c.isEmpty() ? person : person + QStringLiteral(" (") + c + QLatin1Char(')');
}

QStringList valuesOf(const Contact &contact, const QList<Attribute::DisplayKey> &keys)
{
    // Values come in the contact's own block and attribute order, whatever the order of the keys.
    // Nothing is trimmed, so a value of blanks alone is kept.
    QStringList values;
    for (const auto &block : contact.blocks()) {
        if (!block)
            continue;
        for (const auto &attribute : block->attributes())
            if (attribute && keys.contains(attribute->displayKey()) && attribute->value() && !attribute->value()->isEmpty())
                values.append(*attribute->value());
    }
    return values;
}

QVariantList listOf(const QStringList &strings)
{
    QVariantList list;
    for (const QString &s : strings)
        list.append(s);
    return list;
}

// The strings of an array of strings; none when anything else is in it.
std::optional<QStringList> stringsOf(const QVariant &value)
{
    // The types are compared exactly because toList() and toString() convert: a number 5 would
    // pass as "5". A missing field arrives as an invalid variant and is refused here too, while an
    // empty array gives an empty list.
    if (value.userType() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &item : value.toList()) {
        if (item.userType() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

// The drag data's keys are the model's coding keys.
QString key(ContactSummary::CodingKeys codingKey)
{
    return ContactSummary::stringValue(codingKey);
}

} // namespace

TitleFormatter summaryTitleFormatter(const ContactList &page)
{
    const Block *schema = page.summaryBlockSchema().get();
    const std::optional<int> name = schema ? columnOf(*schema, Attribute::DisplayKey::name) : std::nullopt;
    const std::optional<int> surname = schema ? columnOf(*schema, Attribute::DisplayKey::surname) : std::nullopt;
    if (!name || !surname)
        return joined;
    // The schema cannot be null here: without one, name is none and the function has returned.
    const std::optional<int> company = columnOf(*schema, Attribute::DisplayKey::company);
    return [n = *name, s = *surname, company](const ContactSummary &row) { return named(row, n, s, company); };
}

QStringList sortedPhoneNumbers(QStringList numbers)
{
    // Length counts every character, blanks and "+" included: "0301", "110", "0299" becomes "110",
    // "0299", "0301".
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    return numbers;
}

QStringList allPhoneNumbers(const Contact &contact)
{
    return sortedPhoneNumbers(
        valuesOf(contact, {Attribute::DisplayKey::phoneNumber, Attribute::DisplayKey::privatePhoneNumber,
                           Attribute::DisplayKey::officePhoneNumber, Attribute::DisplayKey::mobilePhoneNumber}));
}

QStringList allEMailAddresses(const Contact &contact)
{
    return valuesOf(contact, {Attribute::DisplayKey::email});
}

QByteArray propertyListData(const ContactSummary &summary)
{
    QVariantMap additional;
    for (auto it = summary.additionalValues().begin(); it != summary.additionalValues().end(); ++it)
        additional.insert(it.key(), it.value());
    const QVariantMap record{{key(ContactSummary::CodingKeys::id), summary.id()},
                             {key(ContactSummary::CodingKeys::summaryValues), listOf(summary.summaryValues())},
                             {key(ContactSummary::CodingKeys::phoneNumberValues), listOf(summary.phoneNumberValues())},
                             {key(ContactSummary::CodingKeys::additionalValues), additional}};
    return PropertyList::write(record).value_or(QByteArray());
}

ContactSummary::Ptr contactSummaryFromPropertyListData(const QByteArray &data)
{
    // Checked before parsing, so oversized data costs no work; exactly MaxDragDataBytes still
    // passes.
    if (data.isEmpty() || data.size() > MaxDragDataBytes)
        return nullptr;
    PropertyList::Limits limits;
    limits.maxBytes = MaxDragDataBytes;
    limits.maxDepth = MaxDragDataDepth;
    const PropertyList::ReadResult read = PropertyList::read(data, limits);
    if (!read.value || read.value->userType() != QMetaType::QVariantMap)
        return nullptr;
    // Field by field, as the model decodes: all four present, each of its own type.
    const QVariantMap record = read.value->toMap();
    const QVariant id = record.value(key(ContactSummary::CodingKeys::id));
    const QVariant additionalValues = record.value(key(ContactSummary::CodingKeys::additionalValues));
    if (id.userType() != QMetaType::QString || additionalValues.userType() != QMetaType::QVariantMap)
        return nullptr;
    // One value that is not a string refuses the whole record; no entry is dropped silently.
    QMap<QString, QString> additional;
    const QVariantMap map = additionalValues.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().userType() != QMetaType::QString)
            return nullptr;
        additional.insert(it.key(), it.value().toString());
    }
    const auto summaryValues = stringsOf(record.value(key(ContactSummary::CodingKeys::summaryValues)));
    const auto phoneNumberValues = stringsOf(record.value(key(ContactSummary::CodingKeys::phoneNumberValues)));
    if (!summaryValues || !phoneNumberValues)
        return nullptr;
    // Phone numbers go before summary values. Both are string lists, so swapping them would
    // compile unnoticed.
    return std::make_shared<ContactSummary>(additional, id.toString(), *phoneNumberValues, *summaryValues);
}

} // namespace ContactSummaryValues
