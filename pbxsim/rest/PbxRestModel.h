#pragma once

#include "PbxModel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

class PbxNumberPlan;
class PbxSimulator;

// One REST request as the model sees it.
struct PbxRestCall {
    QString method;
    QStringList segments;           // the path below "/rest", split at "/" and percent-decoded
    QMap<QString, QString> query;   // decoded
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    QString header(const char *name) const { return headers.value(QString::fromLatin1(name).toLower()); }
};

struct PbxRestReply {
    int status = 200;
    QByteArray body;
    QString contentType = QStringLiteral("application/json");
};

// The simulated server's REST data and its answers: users, accounts, permissions, contacts and tags, function-key
// sets, managed conferences, redirects, call services, phone and number configuration, groups, voicemail boxes and
// mobile phones. The users are the server's one store of users (users()): served as users, as the directory's user
// accounts, as the users a group may be assigned, as the key editor's colleagues, with their numbers among the
// server's numbers and in their number configurations, and, for a user without assignments of its own, with its
// internal number (service 1). The redirects are the RPC side's redirect settings. The rest is kept as the JSON
// records the server sends. The REST login hands out tokens for the nonce
// exchange: "Internal" checks user + ":" + SHA-512(user + nonce + SHA-512(password)), "ActiveDirectory" the
// Base64 of user + nonce + password. Used on the main thread only.
class PbxRestModel {
public:
    PbxRestModel();
    ~PbxRestModel();
    PbxRestModel(const PbxRestModel &) = delete;
    PbxRestModel &operator=(const PbxRestModel &) = delete;

    // Back to the sample data, with no session and no open nonce.
    void reset();

    // Serves the data that the RPC side also serves from the simulator's own model, so that a change made over
    // one is seen over the other: the users (the simulator's store, so the RPC side's user SharedUserID is this
    // side's, with its name), the mobile phones of that user (a change over REST sends the RPC change event), its
    // picture (an upload over REST is the RPC side's avatar, announced with its hash), its redirect settings (a change
    // over REST is announced over RPC), and its function keys: the
    // RPC side's keys become the key set "0" (with their colleagues' accounts, when missing), which from then on is
    // the one set of keys both sides show (see announceFunctionKeySet). The RPC side's key search finds the address
    // book's contacts, as GET /contacts does, by the RPC side's number plan.
    void share(PbxSimulator *simulator);
    static constexpr qint64 SharedUserID = PbxModel::OwnUserID;
    // After a change of the stored key set "0" of the shared user: the RPC side's function keys become that set,
    // announced (functionKeysChanged), so the client's keys window follows a save from the editor. A key keeps its
    // lamp, user state and call information while its kind and target stay (a busy-lamp key takes them over from
    // a key of the same colleague); a new key starts at rest.
    void announceFunctionKeySet(const std::string &set);
    // The local demo: the shared user logs in as login, with the RPC side's name ("First Family") and internal
    // number (external: subscriber + number), on the RPC side's phones; the colleagues of the user's busy-lamp keys
    // are users of the server (after share).
    void adoptSharedUser(const QString &login, const QString &name, const QString &number, const QString &subscriber,
                         const QStringList &phoneIDs);
    // The same with the RPC side's user as the simulator's model has it; unshared, the RPC side's users become this
    // side's.
    void adoptSharedUser(const QString &login, const PbxModel &rpc);

    // The server's users: the simulator's once shared, else this model's own (the sample's after reset).
    PbxUsers &users();
    const PbxUsers &users() const;
    // The directory (GET /accounts) by name: every user's account and the other accounts of "accounts" (groups,
    // remote accounts).
    nlohmann::json accounts() const;
    // A user's record as GET /users/{id} answers it; null for none.
    nlohmann::json userRecord(qint64 id) const;

    // The records by collection (see RestSample.json for the shape; the users are users()); tests may change them
    // directly.
    nlohmann::json data;
    // The answer of GET /login: "Internal" or "ActiveDirectory".
    QString loginType = QStringLiteral("Internal");
    // Login name -> password of the users that may log in.
    QMap<QString, QString> passwords;
    int tokenLifetimeMs = 60 * 60 * 1000;
    // Refuse requests whose "X-Version" is not "2".
    bool requireVersionHeader = true;

    PbxRestReply handle(const PbxRestCall &call);

    // Ends every session: the next request with an old token gets 401.
    void expireTokens();
    QStringList tokens() const { return m_tokens.keys(); }
    // The login of the user a token belongs to, or empty.
    QString userOfToken(const QString &token) const;

    static PbxRestReply error(int status, const QString &message);

    // Plain values (numbers, texts, lists and maps of them) between the RPC model's maps and JSON, whole numbers kept.
    static nlohmann::json jsonOf(const QVariant &value);
    static QVariant variantOf(const nlohmann::json &value);
    // A user of the store and its JSON record (every field), as the server keeps it.
    static nlohmann::json storedUser(const PbxUser &user);
    static PbxUser userFromStore(const nlohmann::json &record);

private:
    struct Session {
        QString login;
        QDeadlineTimer expiry;
    };
    struct Route {
        QString method;
        QStringList pattern; // "{name}" segments match any non-empty segment
        bool open = false;   // answered without a token
        std::function<PbxRestReply(const PbxRestCall &, const QMap<QString, QString> &, const QString &login)> answer;
    };
    void addRoutes();
    void route(const char *method, const char *path, decltype(Route::answer) answer, bool open = false);
    PbxRestReply login(const PbxRestCall &call);
    bool checkSecret(const QString &secret, const QString &nonce, QString *login) const;
    qint64 userIDOf(const QString &login) const;
    // The key editor's defaults for the user of login: the other users to watch, the user's own numbers.
    nlohmann::json editDefaults(const QString &login) const;
    // The RPC side's number plan, the simulator's own when none is shared.
    PbxNumberPlan numberPlan() const;
    // The shared user's picture uploaded (empty: removed) as the RPC side's avatar, announced.
    void showAvatar(const std::string &user, const QByteArray &image);
    // The RPC side's keys as the shared user's key set "0"; with addToDirectory, the colleagues of its busy-lamp keys
    // that the directory ("accounts") lacks join it.
    void adoptFunctionKeys(bool addToDirectory = false);
    // The account of the colleague a busy-lamp key (an RPC key record) watches, by its internal number: the user's or
    // the directory's; else a new user as the key knows the colleague when asked, else one known only as a key's
    // target (m_colleagueNumbers). Its id.
    qint64 colleagueAccount(const QVariantMap &key, bool addToDirectory);
    // The redirect settings of the user (RPC records): the simulator's once shared, else this model's own.
    QVariantList &redirectSettings();
    // The mobile phones of a user (the REST records), and storing them back.
    nlohmann::json fmcPhones(const std::string &user);
    void setFmcPhones(const std::string &user, const nlohmann::json &phones);

    QPointer<PbxSimulator> m_simulator;
    PbxUsers m_users = PbxUsers::sample();
    QVariantList m_redirectSettings = PbxModel::sample().redirectSettings;
    // Busy-lamp targets outside the directory: account id -> internal number.
    QMap<qint64, QString> m_colleagueNumbers;

    std::vector<Route> m_routes;
    QHash<QString, Session> m_tokens;
    QHash<QString, QDeadlineTimer> m_nonces;
};
