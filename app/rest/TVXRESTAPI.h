#pragma once

#include "DefaultAPI.h"
#include "Promise.h"
#include "RESTError.h"
#include "ServiceProtocols.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// The application's one entry to the server's REST interface. Every call is refused with RESTError::notConnected
// unless the connection manager is connected (state 2), logs in over REST first when no "authToken" custom header
// is held, runs one REST operation, and after an HTTP 401 drops the token, logs in again and runs the call once
// more. The token lives only in TolvanexAPIClientAPI's custom headers; it is removed whenever the connection state
// leaves 2. Main thread only.
class TVXRESTAPI : public QObject, public RESTAPIProtocol {
    Q_OBJECT
public:
    static constexpr const char *TokenHeader = "authToken";
    static constexpr const char *VersionHeader = "X-Version";

    // The one facade, made on first use.
    static TVXRESTAPI *sharedRESTAPI();

    TVXRESTAPI();
    ~TVXRESTAPI() override;

    // --- Set-up and login ---

    // Points the REST client at the server: base path, "X-Version" when absent, the trust manager when none.
    // RESTError::missingBaseURL when no base path can be formed.
    std::optional<Error> updateAPIClientIfNeeded();
    // The nonce exchange with password, or the stored password when none is given; keeps the token.
    Promise<void> login(const std::optional<QString> &password = std::nullopt);

    // The REST base path for a server name and the server's web-server configuration; none without a server name.
    static std::optional<QString> basePath(const std::optional<QString> &serverName,
                                           const std::optional<QVariantMap> &webServerConfiguration);
    // The secret answering nonce: reversible Base64 for "ActiveDirectory", the salted SHA-512 form otherwise.
    static QString loginSecret(const QString &loginType, const QString &userName, const QString &nonce, const QString &password);

    // --- The request procedure ---

    // Shared by the attempts of one call: set once the call has retried.
    using RetryMark = std::shared_ptr<bool>;
    static RetryMark newRetryMark() { return std::make_shared<bool>(false); }

    // Runs operation after the token step; one new login and one repeat after a 401. No connection check.
    // With a token held the operation starts at once, without waiting a turn of the event loop.
    template <typename T>
    Promise<T> request(std::function<Promise<T>()> operation, RetryMark mark = newRetryMark())
    {
        Promise<T> attempt = hasToken() ? operation() : tokenStep().then([operation] { return operation(); });
        return attempt.recover([this, operation, mark](const Error &error) {
            if (takeRetry(error, mark))
                return request<T>(operation, mark);
            return Promise<T>::rejected(error);
        });
    }

    // The connection gate, then request().
    template <typename T>
    Promise<T> gated(std::function<Promise<T>()> operation)
    {
        if (!isConnected())
            return Promise<T>::rejected(RESTErrors::toError(RESTError::notConnected));
        return request<T>(std::move(operation));
    }

    static bool isConnected();
    static bool hasToken();

    // --- Contacts and tags ---

    Promise<Tag::List> getTags();
    // A search term of one character gives an empty list at once; pages of 50 sorted by family name.
    Promise<ContactList::Ptr> getContacts(const std::optional<QString> &tag, const std::optional<QString> &searchTerm,
                                          qint64 page);
    Promise<Contact::Ptr> getContact(const QString &contactID);
    // A contact without ID is refused (RESTError::unspecified) without a request.
    Promise<void> putContact(const Contact::Ptr &contact);
    // A success answer without body counts as success.
    Promise<void> postContact(const Contact::Ptr &contact);
    Promise<void> deleteContact(const QString &contactID);
    // A new editable contact with the blocks of the address-book scheme.
    Promise<Contact::Ptr> getEmptyContact();

    // --- Users, avatar, function keys, phones and accounts ---

    Promise<User::Ptr> getUser(qint64 userID);
    Promise<User::Ptr> getCurrentUser();
    // The logged-in user's ID; -1 when the record has none.
    Promise<qint64> currentUserID();
    // A user without ID is refused (RESTError::unspecified) without a request.
    Promise<void> putUser(const User::Ptr &user);
    Promise<User::List> getUsers();
    Promise<PhoneNumberAssignment::List> listPhoneNumberAssignments(qint64 userID);
    Promise<Account::List> getAccounts();
    Promise<FunctionKey::List> getFunctionKeys(const QString &fkSetID);
    Promise<void> updateFunctionKeySet(const QString &fkSetID, const FunctionKey::List &functionKeys);
    Promise<QStringList> getPhonesForFunctionKeySet(const QString &fkSetID);
    Promise<void> putFunctionKeySetOnPhone(const QString &fkSetID, const QString &phone);
    Promise<EditFunctionKey::Ptr> getEditFunctionKeyDefaults();
    // PUT of the image bytes to {basePath}/users/{userID}/avatar over a session of its own, with the custom
    // headers and the installed trust manager; no gate, no login, no retry. Fails with the transport's error.
    Promise<void> uploadAvatar(qint64 userID, const QByteArray &imageData);

    // --- Managed conferences (the conference requests proper go straight to the REST client after
    // currentUserID(): only that request logs in and retries after a 401) ---

    // Pages sorted by start time, newest first, from page on, appended to collected; another page follows while a
    // page holds at least fullPageCount summaries and fewer than maximumCount are collected. Any failure rejects.
    Promise<ManagedConferenceSummary::List> getManagedConferenceSummaries(qint64 page, ManagedConferenceSummary::List collected,
                                                                          qint64 fullPageCount, qint64 maximumCount);
    // Under the current user; on 404 under every user of the server, one at a time, until one answers.
    Promise<ManagedConference::Ptr> getManagedConference(qint64 conferenceID);
    // The ids of the users of GET /users, in answer order, users without an id left out.
    Promise<QList<qint64>> getUserIDs();
    Promise<void> postManagedConference(const ManagedConference::Ptr &conference);
    // A conference without ID is refused (RESTError::unspecified) without a request.
    Promise<void> putManagedConference(const ManagedConference::Ptr &conference);
    Promise<void> deleteManagedConference(qint64 conferenceID);
    // The server chooses the phone: no "phoneName".
    Promise<void> startManagedConference(qint64 conferenceID);
    Promise<ConferenceConfiguration::Ptr> getConferenceConfiguration();
    Promise<PhoneNumber::Ptr> getPhoneNumber(qint64 phoneNumberID);

    // "mailto:" with every recipient percent-encoded in the path set of RFC 3986 (so "?" and "#" never pass),
    // joined by ",", then "?subject=" with the subject encoded so that it stays one query value. None when the
    // text is not a valid URL.
    static std::optional<QUrl> mailtoURL(const QStringList &recipients, const QString &subject);

    // The error of a search that ran out of candidates (the owner search with no user ids).
    static const QString EmptySequenceDomain;
    static Error emptySequenceError();

    // The error domain of a failed avatar upload; the code is the HTTP status, or the QNetworkReply error without one.
    static const QString UploadErrorDomain;

private:
    void connectionStateDidChange();
    // Logs in when no token is held.
    Promise<void> tokenStep();
    // For a first 401 of a call: drops the token, marks the call and answers true.
    static bool takeRetry(const Error &error, const RetryMark &mark);
};
