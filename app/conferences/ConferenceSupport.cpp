#include "ConferenceSupport.h"

#include "Attribute.h"
#include "Block.h"
#include "ClientContext.h"
#include "TVXJavaMillisValueTransformer.h"
#include "TVXRESTAPI.h"

#include <QCoreApplication>
#include <algorithm>

namespace ConferenceSupport {

TVXRESTAPI *rest()
{
    TVXRESTAPI *api = ClientContext::program().service<TVXRESTAPI>();
    return api ? api : TVXRESTAPI::sharedRESTAPI();
}

QString text(const char *english)
{
    return QCoreApplication::translate(TranslationContext, english);
}

bool isUser(const Account &account)
{
    return account.type() == Account::Type::user || account.type() == Account::Type::remoteUser;
}

QDateTime dateFromMillis(qint64 millis)
{
    return TVXJavaMillisValueTransformer::dateFromMillis(millis);
}

qint64 millisFromDate(const QDateTime &date)
{
    return TVXJavaMillisValueTransformer::reverseTransformedValue(date).toLongLong();
}

QStringList sortedPhoneNumbers(QStringList numbers)
{
    std::stable_sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    return numbers;
}

namespace {

template <typename Accept>
QStringList attributeValues(const Contact &contact, Accept accept)
{
    QStringList values;
    for (const auto &block : contact.blocks()) {
        if (!block)
            continue;
        for (const auto &attribute : block->attributes()) {
            if (attribute && accept(attribute->displayKey()) && attribute->value() && !attribute->value()->isEmpty())
                values.append(*attribute->value());
        }
    }
    return values;
}

} // namespace

QStringList allPhoneNumbers(const Contact &contact)
{
    return sortedPhoneNumbers(attributeValues(contact, [](const Attribute::DisplayKey &key) {
        return key == Attribute::DisplayKey::phoneNumber || key == Attribute::DisplayKey::privatePhoneNumber ||
               key == Attribute::DisplayKey::officePhoneNumber || key == Attribute::DisplayKey::mobilePhoneNumber;
    }));
}

QStringList allEMailAddresses(const Contact &contact)
{
    return attributeValues(contact, [](const Attribute::DisplayKey &key) { return key == Attribute::DisplayKey::email; });
}

std::function<QString(const ContactSummary &)> summaryTitleFormatter(const ContactList &list)
{
    int name = -1, surname = -1, company = -1;
    if (const auto &schema = list.summaryBlockSchema()) {
        const auto &attributes = schema->attributes();
        for (int i = 0; i < int(attributes.size()); ++i) {
            if (!attributes[size_t(i)])
                continue;
            const auto &key = attributes[size_t(i)]->displayKey();
            if (key == Attribute::DisplayKey::name && name < 0)
                name = i;
            else if (key == Attribute::DisplayKey::surname && surname < 0)
                surname = i;
            else if (key == Attribute::DisplayKey::company && company < 0)
                company = i;
        }
    }
    if (name < 0 || surname < 0)
        return [](const ContactSummary &summary) { return summary.summaryValues().join(QLatin1Char(' ')); };
    return [name, surname, company](const ContactSummary &summary) {
        const QStringList &values = summary.summaryValues();
        QString title = (values.value(name).trimmed() + QLatin1Char(' ') + values.value(surname).trimmed()).trimmed();
        const QString companyName = company >= 0 ? values.value(company).trimmed() : QString();
        if (!companyName.isEmpty())
            title += QStringLiteral(" (") + companyName + QLatin1Char(')');
        return title;
    };
}

} // namespace ConferenceSupport
