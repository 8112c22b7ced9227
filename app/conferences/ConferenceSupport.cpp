/*
 * Small stateless helpers for conference code: finding the REST facade, translating texts, telling
 * users from groups, wording a failed participant and converting server times. Most pass straight
 * on to another class; participantError does the real work, rebuilding an error around a new text.
 */
#include "ConferenceSupport.h"

#include "ClientContext.h"
#include "TVXJavaMillisValueTransformer.h"
#include "TVXRESTAPI.h"

#include <QCoreApplication>

namespace ConferenceSupport {

TVXRESTAPI *rest()
{
    TVXRESTAPI *api = ClientContext::program().service<TVXRESTAPI>();
    // The shared instance serves when the program's context holds none.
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

Error participantError(const QString &participant, const Error &error)
{
    // The few words of why, for inside the sentence: "Not found." reads as "not found".
    const auto inSentence = [](QString words) {
        words = words.trimmed();
        while (words.endsWith(QLatin1Char('.')))
            words.chop(1);
        // Lowers the first letter only if a small one follows, so "Not found" becomes "not found"
        // but "HTTP error" keeps its capitals.
        if (words.size() > 1 && words.at(0).isUpper() && words.at(1).isLower())
            words[0] = words.at(0).toLower();
        return words;
    };
    QString reason = inSentence(error.localizedFailureReason());
    if (reason.isEmpty())
        reason = inSentence(error.description());
    // The generic phrase explains nothing, so it is left out just like an empty reason.
    QString said = reason.isEmpty() || reason == QLatin1String("an error occurred")
                       ? text("%1 could not be added.").arg(participant)
                       : text("%1 could not be added (%2).").arg(participant, reason);
    const QString server = error.localizedRecoverySuggestion().trimmed();
    // The server's text is added only if it differs from the reason by more than case and closing
    // full stops.
    if (!server.isEmpty() && inSentence(server).compare(reason, Qt::CaseInsensitive) != 0)
        said += QStringLiteral("\n") + server;
    // Works on a copy in which only the recovery suggestion is replaced.
    QVariantMap info = error.userInfo();
    info.insert(Error::LocalizedRecoverySuggestionKey, said);
    return Error(error.domain(), error.code(), error.description(), info);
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
