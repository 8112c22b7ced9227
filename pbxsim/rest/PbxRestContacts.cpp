#include "PbxRestContacts.h"

#include <QStringList>
#include <algorithm>

using json = nlohmann::json;

namespace PbxRestContacts {

namespace {

QString text(const json &value)
{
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

bool matchesTerms(const json &contact, const QStringList &terms)
{
    QStringList values;
    for (const auto &block : contact.value("blocks", json::array()))
        for (const auto &attribute : block.value("attributes", json::array()))
            values.append(text(attribute.value("value", json())));
    values.append(text(contact.value("primaryInternalNumber", json())));
    for (const QString &term : terms) {
        const bool found =
            std::any_of(values.begin(), values.end(), [&](const QString &v) { return v.contains(term, Qt::CaseInsensitive); });
        if (!found)
            return false;
    }
    return true;
}

bool tagged(const json &contact, const QStringList &tags)
{
    if (tags.isEmpty())
        return true;
    for (const auto &tag : contact.value("tags", json::array()))
        if (tags.contains(text(tag.value("id", json()))) || tags.contains(text(tag.value("name", json()))))
            return true;
    return false;
}

json columnValues(const json &contact, const json &schema)
{
    json values = json::array();
    for (const auto &column : schema.value("attributes", json::array()))
        values.push_back(valueOf(contact, column.value("displayKey", "")).toStdString());
    return values;
}

} // namespace

json contactPage(const json &data, const QMap<QString, QString> &query)
{
    const QStringList terms = query.value(QStringLiteral("searchTerms")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList tags = query.value(QStringLiteral("tags")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const json scheme = data.value("contactsScheme", json::object());
    const json summarySchema = scheme.value("summaryBlock", json::object());
    const json phoneSchema = scheme.value("phoneNumbersBlock", json::object());

    // Pointers into the model's own list (value() would hand out a copy).
    static const json none = json::array();
    const json &contacts = data.contains("contacts") && data.at("contacts").is_array() ? data.at("contacts") : none;
    std::vector<const json *> matches;
    for (const auto &contact : contacts)
        if (contact.is_object() && tagged(contact, tags) && matchesTerms(contact, terms))
            matches.push_back(&contact);

    const QString sort = query.value(QStringLiteral("sort"), QStringLiteral("familyname")).toLower();
    const auto sortKey = [&](const json &contact) {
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

} // namespace PbxRestContacts
