/*
 * Searches the address book held in the server's JSON data, for a REST page and for the RPC side's
 * key search. contactPage and searchKeys both split the search with termsOf and keep the contacts
 * that matchesTerms accepts, so a search text is read the same way on both sides. The page adds a
 * tag filter, sorting and paging, while the key search drops contacts without a number. Values are
 * read through valueOf by the display keys that the scheme in the same data lists as columns. No
 * state is kept between calls, and the data is only read.
 */
#include "PbxRestContacts.h"

#include "YXPConstants.h"

#include <QStringList>
#include <algorithm>

using json = nlohmann::json;

namespace PbxRestContacts {

namespace {

QString text(const json &value)
{
    // A missing, null or non-text value counts as empty, so callers can pass value(name, json())
    // without checking the type first.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The contact's first non-empty value under a display key.
QString valueOf(const json &contact, const std::string &displayKey)
{
    for (const auto &block : contact.value("blocks", json::array()))
        for (const auto &attribute : block.value("attributes", json::array()))
            if (attribute.value("displayKey", "") == displayKey && !text(attribute.value("value", json())).isEmpty())
                return text(attribute["value"]);
    return {};
}

// The search's terms: its blank-separated words, or the whole search when it is written as one phone number.
QStringList termsOf(const QString &search)
{
    // The number check comes before the split: a number written in groups, such as "030 12 34",
    // would otherwise become three terms that could each match a different value.
    if (PbxNumberPlan::isNumber(search))
        return {search.trimmed()};
    return search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool termFound(const QString &value, const QString &term, const PbxNumberPlan &plan)
{
    return value.contains(term, Qt::CaseInsensitive) || plan.matches(value, term);
}

bool matchesTerms(const json &contact, const QStringList &terms, const PbxNumberPlan &plan)
{
    QStringList values;
    for (const auto &block : contact.value("blocks", json::array()))
        for (const auto &attribute : block.value("attributes", json::array()))
            values.append(text(attribute.value("value", json())));
    values.append(text(contact.value("primaryInternalNumber", json())));
    // Every term must be found, but each may be found in a different value: "max 214" fits a
    // contact with Max as its name and 214 in a number. Without terms the loop does not run and
    // the contact fits.
    for (const QString &term : terms) {
        const bool found = std::any_of(values.begin(), values.end(), [&](const QString &v) { return termFound(v, term, plan); });
        if (!found)
            return false;
    }
    return true;
}

// The contact's phone numbers, in the order of the scheme's phone-number block.
QStringList numbersOf(const json &contact, const json &phoneSchema)
{
    QStringList numbers;
    for (const auto &column : phoneSchema.value("attributes", json::array())) {
        const QString number = valueOf(contact, column.value("displayKey", ""));
        if (!number.isEmpty())
            numbers.append(number);
    }
    return numbers;
}

bool tagged(const json &contact, const QStringList &tags)
{
    if (tags.isEmpty())
        return true;
    // One matching tag is enough, by ID or by name. contactPage leaves empty entries out of tags,
    // so a tag without a name cannot match by its empty text.
    for (const auto &tag : contact.value("tags", json::array()))
        if (tags.contains(text(tag.value("id", json()))) || tags.contains(text(tag.value("name", json()))))
            return true;
    return false;
}

json columnValues(const json &contact, const json &schema)
{
    // One entry per column, empty text included, so that value i belongs to column i of the schema
    // sent along.
    json values = json::array();
    for (const auto &column : schema.value("attributes", json::array()))
        values.push_back(valueOf(contact, column.value("displayKey", "")).toStdString());
    return values;
}

} // namespace

json contactPage(const json &data, const QMap<QString, QString> &query, const PbxNumberPlan &plan)
{
    const QStringList terms = termsOf(query.value(QStringLiteral("searchTerms")));
    const QStringList tags = query.value(QStringLiteral("tags")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const json scheme = data.value("contactsScheme", json::object());
    const json summarySchema = scheme.value("summaryBlock", json::object());
    const json phoneSchema = scheme.value("phoneNumbersBlock", json::object());

    // Pointers into the model's own list (value() would hand out a copy).
    static const json none = json::array();
    const json &contacts = data.contains("contacts") && data.at("contacts").is_array() ? data.at("contacts") : none;
    std::vector<const json *> matches;
    for (const auto &contact : contacts)
        if (contact.is_object() && tagged(contact, tags) && matchesTerms(contact, terms, plan))
            matches.push_back(&contact);

    const QString sort = query.value(QStringLiteral("sort"), QStringLiteral("familyname")).toLower();
    const auto sortKey = [&](const json &contact) {
        // Starts as family name, given name, company; the swap gives given, family, company, and
        // the move gives company, family, given. The ID goes last, so contacts with equal names
        // still have a fixed order. Any other sort name keeps the family-name order.
        QStringList key{valueOf(contact, "SURNAME"), valueOf(contact, "NAME"), valueOf(contact, "COMPANY")};
        if (sort == QLatin1String("givenname"))
            key.swapItemsAt(0, 1);
        else if (sort == QLatin1String("company"))
            key.move(2, 0);
        key.append(text(contact.value("id", json())));
        for (QString &part : key)
            part = part.toCaseFolded();
        return key;
    };
    const bool descending = query.value(QStringLiteral("sortdirection")).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    std::stable_sort(matches.begin(), matches.end(), [&](const json *a, const json *b) {
        const QStringList ka = sortKey(*a), kb = sortKey(*b);
        return descending ? kb < ka : ka < kb;
    });

    bool ok = false;
    // Text that is not a number converts to 0, so a missing or bad page is the first page; ok is
    // only looked at for the page size below.
    const qint64 page = std::max<qint64>(0, query.value(QStringLiteral("page")).toLongLong(&ok));
    qint64 pagesize = query.value(QStringLiteral("pagesize")).toLongLong(&ok);
    if (!ok || pagesize < 1)
        pagesize = 50;
    json rows = json::array();
    for (qint64 i = page * pagesize; i < qint64(matches.size()) && i < (page + 1) * pagesize; ++i) {
        const json &contact = *matches[std::size_t(i)];
        json additional = json::object();
        const QString internal = text(contact.value("primaryInternalNumber", json()));
        if (!internal.isEmpty())
            additional["INTERNAL_NUMBER"] = internal.toStdString();
        rows.push_back({{"id", contact.value("id", "")},
                        {"summaryValues", columnValues(contact, summarySchema)},
                        {"phoneNumberValues", columnValues(contact, phoneSchema)},
                        {"additionalValues", additional}});
    }
    // totalPages rounds up: 101 matches at 50 a page give 150 / 50 = 3, and no match gives 49 / 50
    // = 0. A page past the end has no rows but still carries this metadata.
    json metadata{{"page", page},
                  {"pagesize", pagesize},
                  {"sort", sort.toStdString()},
                  {"sortdirection", descending ? "DESC" : "ASC"},
                  {"totalPages", (qint64(matches.size()) + pagesize - 1) / pagesize}};
    json list{{"contacts", rows}, {"metadata", metadata}};
    if (scheme.contains("summaryBlock"))
        list["summaryBlockSchema"] = summarySchema;
    if (scheme.contains("phoneNumbersBlock"))
        list["phoneNumbersBlockSchema"] = phoneSchema;
    return list;
}

QVariantList searchKeys(const json &data, const QString &search, const PbxNumberPlan &plan)
{
    const QStringList terms = termsOf(search);
    // An empty search finds nothing here, whereas contactPage without terms leaves the list
    // unfiltered by them.
    if (terms.isEmpty())
        return {};
    const json phoneSchema = data.value("contactsScheme", json::object()).value("phoneNumbersBlock", json::object());
    QVariantList keys;
    for (const auto &contact : data.value("contacts", json::array())) {
        if (!contact.is_object() || !matchesTerms(contact, terms, plan))
            continue;
        const QStringList numbers = numbersOf(contact, phoneSchema);
        // Falls back from the first number in the scheme's columns to the internal number. A
        // search for one number then replaces it by the first number that fits, so the key dials
        // what was searched.
        QString number = numbers.value(0, text(contact.value("primaryInternalNumber", json())));
        if (terms.size() == 1 && PbxNumberPlan::isNumber(terms.first())) {
            for (const QString &candidate : numbers) {
                if (termFound(candidate, terms.first(), plan)) {
                    number = candidate;
                    break;
                }
            }
        }
        if (number.isEmpty())
            continue;
        QString name = (valueOf(contact, "NAME") + QLatin1Char(' ') + valueOf(contact, "SURNAME")).trimmed();
        if (name.isEmpty())
            name = valueOf(contact, "COMPANY");
        // The position is the count of keys so far, so contacts skipped above leave no gap.
        keys.append(QVariantMap{{YXPFunctionKeyKeyID, QStringLiteral("contact-") + text(contact.value("id", json()))},
                                {YXPFunctionKeyKeyType, YXPFunctionKeyTypeQuickDial},
                                {YXPFunctionKeyKeyName, name},
                                {YXPFunctionKeyKeyPosition, int(keys.size())},
                                {YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive},
                                {YXPFunctionKeyKeyPhoneNumber, number}});
    }
    return keys;
}

} // namespace PbxRestContacts
