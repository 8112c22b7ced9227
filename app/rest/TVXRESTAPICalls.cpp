// The facade calls: contacts and tags, users, avatar, function keys, phones and accounts.
#include "TVXRESTAPI.h"

#include "Response.h"
#include "TolvanexAPIClientAPI.h"
#include "TransportRequestBuilder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

// Called inside each operation instead of being captured, so the lambdas below hold only their own
// arguments.
DefaultAPI &api()
{
    return DefaultAPI::shared();
}

// Goes out with each contact list request and is not open to callers: they reach further contacts
// through page alone.
constexpr qint64 ContactPageSize = 50;

// A created contact answered without a body.
bool isEmptyAnswer(const Error &error)
{
    // An error from which no ErrorResponse can be read yields false and so stays a failure. Domain
    // and code must both match.
    const auto response = ErrorResponse::from(error);
    return response && response->error.is(TransportDecodableRequestBuilderError::Domain,
                                          TransportDecodableRequestBuilderError::emptyDataResponse);
}

} // namespace

// Marks the errors of uploadAvatar, which does not go through the generated client. Their code is
// the HTTP status when one arrived, otherwise the number of the QNetworkReply error.
const QString TVXRESTAPI::UploadErrorDomain = QStringLiteral("Tolvanex_Client.AvatarUpload");

// --- Contacts and tags ---

Promise<Tag::List> TVXRESTAPI::getTags()
{
    // The request is handed over as a callable, not as a promise already under way, so gated
    // decides whether and when it goes out. The other gated calls follow the same pattern.
    return gated<Tag::List>([] { return api().getTagList(); });
}

Promise<ContactList::Ptr> TVXRESTAPI::getContacts(const std::optional<QString> &tag, const std::optional<QString> &searchTerm,
                                                  qint64 page)
{
    // One user-perceived character: an empty page without asking, connected or not.
    if (searchTerm && !searchTerm->isEmpty()) {
        // The first boundary lies behind the first grapheme, so it equals the size only when there
        // is no second one. Comparing size() with 1 would not do: "e" with a combining accent has
        // size 2 and its first boundary at 2, so it counts as one character, while "ab" has size 2
        // and its boundary at 1 and is searched for.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *searchTerm);
        if (finder.toNextBoundary() == searchTerm->size())
            return Promise<ContactList::Ptr>::fulfilled(
                std::make_shared<ContactList>(std::vector<std::shared_ptr<ContactSummary>>{}));
    }
    // An empty tag is treated like an absent one and sets no filter. An empty search term, in
    // contrast, is passed on as it is.
    std::optional<QStringList> tags;
    if (tag && !tag->isEmpty())
        tags = QStringList{*tag};
    // Captured by value, because the operation may run after this method has returned and the
    // caller's references are gone.
    return gated<ContactList::Ptr>([tags, searchTerm, page] {
        // The same sort order goes with each page, so that consecutive pages continue one list.
        return api().getContactList(std::nullopt, tags, searchTerm, page, ContactPageSize, QStringLiteral("familyname"),
                                    QStringLiteral("ASC"));
    });
}

Promise<Contact::Ptr> TVXRESTAPI::getContact(const QString &contactID)
{
    return gated<Contact::Ptr>([contactID] { return api().getContact(contactID); });
}

Promise<void> TVXRESTAPI::putContact(const Contact::Ptr &contact)
{
    // The ID becomes part of the request path, so a contact without one is rejected before
    // anything is sent. The dereference in the operation below relies on this check.
    if (!contact || !contact->id() || contact->id()->isEmpty())
        return Promise<void>::rejected(RESTErrors::toError(RESTError::unspecified));
    // The contact is shared, not copied, and its ID is read only when the operation runs. The
    // caller must leave the ID in place until the promise settles.
    return gated<void>([contact] { return api().putContact(*contact->id(), contact); });
}

Promise<void> TVXRESTAPI::postContact(const Contact::Ptr &contact)
{
    // The empty then() drops the returned contact and turns the result into void. recover() sits
    // behind gated, so it sees only the final outcome: a creation answered without a body becomes
    // a success there, and each other error is passed on unchanged.
    return gated<void>([contact] { return api().postContact(contact).then([](const Contact::Ptr &) {}); })
        .recover([](const Error &error) {
            return isEmptyAnswer(error) ? Promise<void>::fulfilled() : Promise<void>::rejected(error);
        });
}

Promise<void> TVXRESTAPI::deleteContact(const QString &contactID)
{
    return gated<void>([contactID] { return api().deleteContact(contactID); });
}

Promise<Contact::Ptr> TVXRESTAPI::getEmptyContact()
{
    // The contact is built inside the operation, so a repeat after 401 repeats both.
    return gated<Contact::Ptr>([] {
        // Nothing is created on the server here. The detail blocks come from the scheme, the tag
        // list starts empty, and the result is a local object that can be filled in and given to
        // postContact.
        return api().getScheme().then([](const ContactsScheme::Ptr &scheme) {
            return std::make_shared<Contact>(std::nullopt, scheme->detailBlocks(), true, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::vector<std::shared_ptr<Tag>>{});
        });
    });
}

// --- Users, avatar, function keys, phones and accounts ---

Promise<User::Ptr> TVXRESTAPI::getUser(qint64 userID)
{
    return gated<User::Ptr>([userID] { return api().getUser(userID); });
}

Promise<User::Ptr> TVXRESTAPI::getCurrentUser()
{
    return gated<User::Ptr>([] { return api().usersMeGet(); });
}

Promise<qint64> TVXRESTAPI::currentUserID()
{
    // A user without an ID fulfils the promise with -1 instead of rejecting it, so callers have to
    // test for that value themselves.
    return getCurrentUser().then([](const User::Ptr &user) { return user->id().value_or(-1); });
}

// A record without an ID goes to the user path with -1, which the server refuses.
Promise<void> TVXRESTAPI::putUser(const User::Ptr &user)
{
    // Only a null record is refused locally.
    if (!user)
        return Promise<void>::rejected(RESTErrors::toError(RESTError::unspecified));
    return gated<void>([user] { return api().putUser(user->id().value_or(-1), user); });
}

Promise<User::List> TVXRESTAPI::getUsers()
{
    return gated<User::List>([] { return api().getUsers(); });
}

Promise<PhoneNumberAssignment::List> TVXRESTAPI::listPhoneNumberAssignments(qint64 userID)
{
    return gated<PhoneNumberAssignment::List>([userID] { return api().listPhoneNumberAssignment(userID); });
}

Promise<Account::List> TVXRESTAPI::getAccounts()
{
    return gated<Account::List>([] { return api().getAccountsList(); });
}

Promise<FunctionKey::List> TVXRESTAPI::getFunctionKeys(const QString &fkSetID)
{
    return gated<FunctionKey::List>([fkSetID] { return api().getFunctionKeys(fkSetID); });
}

Promise<void> TVXRESTAPI::updateFunctionKeySet(const QString &fkSetID, const FunctionKey::List &functionKeys)
{
    // Both arguments are copied into the operation, since the references may no longer be valid
    // when it runs.
    return gated<void>([fkSetID, functionKeys] { return api().updateFunctionKeySet(fkSetID, functionKeys); });
}

Promise<QStringList> TVXRESTAPI::getPhonesForFunctionKeySet(const QString &fkSetID)
{
    return gated<QStringList>([fkSetID] { return api().getPhonesForFunctionKeySet(fkSetID); });
}

Promise<void> TVXRESTAPI::putFunctionKeySetOnPhone(const QString &fkSetID, const QString &phone)
{
    return gated<void>([fkSetID, phone] { return api().putFunctionKeySetOnPhone(fkSetID, phone); });
}

Promise<EditFunctionKey::Ptr> TVXRESTAPI::getEditFunctionKeyDefaults()
{
    return gated<EditFunctionKey::Ptr>([] { return api().getEditFunctionKeyDefaults(); });
}

// Sends the raw image bytes with a PUT built by hand. It uses neither gated nor api(), so address,
// headers, certificate decision and error mapping are all settled here.
Promise<void> TVXRESTAPI::uploadAvatar(qint64 userID, const QByteArray &imageData)
{
    // User 7 gives the base path followed by /users/7/avatar.
    const QUrl url(QStringLiteral("%1/users/%2/avatar").arg(TolvanexAPIClientAPI::basePath()).arg(userID));
    QNetworkRequest request(url);
    // The generated client's custom headers have to be copied over one by one, because this
    // request does not pass through that client.
    const auto headers = TolvanexAPIClientAPI::customHeaders();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    // A session of its own, kept until the answer is in.
    auto *network = new QNetworkAccessManager;
    QNetworkReply *reply = network->put(request, imageData);
    // Fetched once, so the whole upload is judged by the manager in force when it began.
    const auto trustManager = TolvanexAPIClientAPI::serverTrustPolicyManager();
    // Connecting after put() is early enough, since the reply emits its signals from the event
    // loop.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, trustManager](const QList<QSslError> &errors) { judgeServerTrust(reply, trustManager, errors); });
    // The copy captured below and the one returned share one outcome: settling the first is what
    // the caller sees in the second.
    Promise<void> promise;
    QObject::connect(reply, &QNetworkReply::finished, network, [promise, reply, network] {
        // The attribute is invalid when no HTTP answer arrived, which makes the status 0. So 204
        // without an error fulfils, 413 rejects with code 413, and a refused connection rejects
        // with code 1, the number of ConnectionRefusedError.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
            promise.fulfill();
        else
            promise.reject(Error(UploadErrorDomain, status ? status : int(reply->error()), reply->errorString()));
        // Comes last, because status, error and error text are read from the reply above.
        deleteReplyLater(reply, network);
    });
    return promise;
}
