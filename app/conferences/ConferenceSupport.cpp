#include "ConferenceSupport.h"

#include "ClientContext.h"
#include "TVXJavaMillisValueTransformer.h"
#include "TVXRESTAPI.h"

#include <QCoreApplication>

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

} // namespace ConferenceSupport
