// The shared user's key set: one set of keys behind both interfaces. REST holds each key with every setting the
// editor knows; the RPC side shows the same keys with their lamps, and keeps the lamp, the user's state and the call
// information of a key whose target an edit left alone.
#include "PbxModel.h"
#include "PbxRestModel.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

#include <algorithm>
#include <functional>
#include <optional>

using json = nlohmann::json;

namespace {

// The id of the one set that both sides show: announceFunctionKeySet ignores other sets, and
// adoptFunctionKeys fills only this one.
constexpr const char *SharedSet = "0";

// REST kind and RPC kind, for the kinds both interfaces name; the forwarding kinds go by their condition.
const std::pair<const char *, const char *> Kinds[] = {
    {"BUSYLAMPFIELD", "BUSY_LAMP_FIELD"},
    {"QUICKDIAL", "QUICK_DIAL"},
    {"FORWARDNUMBER", "FORWARD_NUMBER_UNCONDITIONAL"},
    {"GROUPLOGIN", "GROUP_LOGIN"},
    {"DONOTDISTURB", "DO_NOT_DISTURB"},
    {"COMPLETIONOFCALLSTOBUSYSUBSCRIBER", "COMPLETION_OF_CALLS_TO_BUSY_SUBSCRIBER"},
    {"PARKANDORBIT", "PARK_AND_ORBIT"},
    {"SIGNALNUMBER", "SIGNAL_NUMBER"},
    {"MODULEACTIVATION", "MODULE_ACTIVATION"},
    {"SEPARATOR", "SEPARATOR"},
};
// The first entry is also what rpcKind falls back to for a condition it does not find, so its
// place matters.
const std::pair<const char *, const char *> ForwardConditions[] = {
    {"ALWAYS", "FORWARD_CALL_UNCONDITIONAL"},
    {"BUSY", "FORWARD_CALL_BUSY"},
    {"TIMEOUT", "FORWARD_CALL_NO_RESPONSE"},
};

std::string text(const json &record, const char *field)
{
    // find() instead of value(): a field of another type gives empty text here, where value() with
    // a text default would throw.
    const auto found = record.find(field);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The RPC kind of a REST key; kinds the RPC side has no name for keep their REST name.
QString rpcKind(const json &key)
{
    const std::string kind = text(key, "functionKeyType");
    if (kind == "FORWARD") {
        const std::string condition = text(key, "forwardType");
        for (const auto &[rest, rpc] : ForwardConditions)
            if (condition == rest)
                return QString::fromLatin1(rpc);
        return QString::fromLatin1(ForwardConditions[0].second);
    }
    for (const auto &[rest, rpc] : Kinds)
        if (kind == rest)
            return QString::fromLatin1(rpc);
    return QString::fromStdString(kind);
}

// The REST form of an RPC key: its kind with the setting the kind needs.
json restKind(const QString &rpc)
{
    // The reverse of rpcKind: FORWARD_CALL_BUSY becomes kind FORWARD with forwardType BUSY. A kind
    // in neither table passes unchanged, and rpcKind hands it back unchanged too.
    for (const auto &[rest, rpcName] : ForwardConditions)
        if (rpc == QLatin1String(rpcName))
            return {{"functionKeyType", "FORWARD"}, {"forwardType", rest}};
    for (const auto &[rest, rpcName] : Kinds)
        if (rpc == QLatin1String(rpcName))
            return {{"functionKeyType", rest}};
    return {{"functionKeyType", rpc.toStdString()}};
}

// Ids are compared as JSON values, so the number 214 does not find an account whose id is the text
// "214". The pointer is into accounts and holds only until that array changes.
json *findAccount(json &accounts, const json &id)
{
    for (auto &account : accounts)
        if (account.is_object() && account.value("accountId", json()) == id)
            return &account;
    return nullptr;
}

// A key's position: the REST one when it is a place in the grid, else its index in the set.
int positionOf(const json &key, int index)
{
    // Accepted are whole numbers from 0 to 100000; -1, 2.5, "3" or 100001 give the index instead.
    // The range is checked on 64 bits, before the cast to int.
    const json position = key.value("position", json());
    return position.is_number_integer() && position.get<qint64>() >= 0 && position.get<qint64>() <= 100000
               ? int(position.get<qint64>())
               : index;
}

} // namespace

// Finds the account id for the colleague an RPC key watches: a user with the number, then a
// directory account of type USER, then, unless the directory is to be extended, an id given out
// earlier. Failing these it makes a new id, which is remembered in m_colleagueNumbers or, with
// addToDirectory, entered as a new user.
qint64 PbxRestModel::colleagueAccount(const QVariantMap &key, bool addToDirectory)
{
    // The internal number identifies the colleague; a key without one is known by its phone
    // number.
    const QString number = key.value(YXPFunctionKeyKeyInternalPhoneNumber, key.value(YXPFunctionKeyKeyPhoneNumber)).toString();
    if (const PbxUser *user = users().withNumber(number))
        return user->id;
    json &accounts = data["accounts"];
    if (!accounts.is_array())
        accounts = json::array();
    for (const auto &account : accounts)
        if (account.is_object() && account.value("type", json()) == "USER" &&
            account.value("primaryInternalPhoneNumber", json()) == number.toStdString() &&
            account.value("accountId", json()).is_number_integer())
            return account["accountId"].get<qint64>();
    for (auto it = m_colleagueNumbers.cbegin(); it != m_colleagueNumbers.cend(); ++it)
        if (it.value() == number && !addToDirectory)
            return it.key();
    // The number itself where it is free, else the next free id.
    const auto taken = [&](qint64 id) {
        // An id already given to this same number does not count as taken, so a colleague
        // remembered as 214 under number "214" becomes user 214 when the directory is extended.
        return users().find(id) || findAccount(accounts, id) ||
               (m_colleagueNumbers.contains(id) && m_colleagueNumbers.value(id) != number);
    };
    bool numeric = false;
    qint64 id = number.toLongLong(&numeric);
    // Number "214" gets id 214 if that is free. If it is taken, or the number is no positive whole
    // number, the id is one above the highest among users, accounts and remembered colleagues:
    // with 7, 230 and 215 in use it is 231.
    if (!numeric || id <= 0 || taken(id)) {
        id = 1;
        for (const PbxUser &user : users().all())
            id = std::max(id, user.id + 1);
        for (const auto &account : accounts)
            if (account.is_object() && account.value("accountId", json()).is_number_integer())
                id = std::max(id, account["accountId"].get<qint64>() + 1);
        for (auto it = m_colleagueNumbers.cbegin(); it != m_colleagueNumbers.cend(); ++it)
            id = std::max(id, it.key() + 1);
    }
    if (!addToDirectory) {
        m_colleagueNumbers.insert(id, number);
        return id;
    }
    // From here on the id belongs to a user, and announceFunctionKeySet looks there before it asks
    // the remembered numbers.
    m_colleagueNumbers.remove(id);
    // A user of the server from then on, as the key knows the colleague.
    PbxUser colleague;
    colleague.id = id;
    colleague.setName(key.value(YXPFunctionKeyKeyName).toString());
    colleague.internalNumber = number;
    // Only a key with an internal number of its own has an external one in its phone number;
    // otherwise that field already served as the internal number above.
    if (key.contains(YXPFunctionKeyKeyInternalPhoneNumber))
        colleague.externalNumber = key.value(YXPFunctionKeyKeyPhoneNumber).toString();
    colleague.mobileNumber = key.value(YXPFunctionKeyKeyMobilePhoneNumber).toString();
    colleague.email = key.value(YXPFunctionKeyKeyEmail).toString();
    colleague.chatID = key.value(YXPFunctionKeyKeyChatID).toString();
    colleague.avatarHash = key.value(YXPFunctionKeyKeyImageHash).toString();
    users().add(colleague);
    return id;
}

// Rebuilds the shared set from the simulator's RPC keys, replacing what REST held for it, and then
// the set's keyOrder. Without a simulator it leaves the data as it is.
void PbxRestModel::adoptFunctionKeys(bool addToDirectory)
{
    if (!m_simulator)
        return;
    json keys = json::array();
    json order = json::array();
    const std::string owner = std::to_string(SharedUserID);
    for (const QVariant &k : std::as_const(m_simulator->model().functionKeys)) {
        const QVariantMap rpc = k.toMap();
        const QString kind = rpc.value(YXPFunctionKeyKeyType).toString();
        json key = restKind(kind);
        key["id"] = rpc.value(YXPFunctionKeyKeyID).toString().toStdString();
        key["name"] = rpc.value(YXPFunctionKeyKeyName).toString().toStdString();
        key["position"] = rpc.value(YXPFunctionKeyKeyPosition).toInt();
        key["accountId"] = owner;
        const QString number = rpc.value(YXPFunctionKeyKeyPhoneNumber).toString();
        if (kind == YXPFunctionKeyTypeBusyLampField)
            key["blfAccountId"] = colleagueAccount(rpc, addToDirectory);
        else if (kind == YXPFunctionKeyTypeQuickDial)
            key["directCallTargetnumber"] = number.toStdString();
        else if (kind == YXPFunctionKeyTypeParkAndOrbit)
            key["poNumber"] = number.toStdString();
        // The id is read before key is moved from.
        order.push_back(key["id"]);
        keys.push_back(std::move(key));
    }
    data["functionKeys"][SharedSet] = keys;
    json *set = nullptr;
    for (auto &s : data["functionKeySets"])
        if (s.is_object() && s.value("id", json()) == SharedSet)
            set = &s;
    if (!set) {
        data["functionKeySets"].push_back({{"id", SharedSet}, {"name", "Default"}});
        // Taken after the push_back, which may move the array's elements and so invalidate earlier
        // pointers.
        set = &data["functionKeySets"].back();
    }
    (*set)["keyOrder"] = order;
}

// The way back from adoptFunctionKeys: builds the RPC keys from the REST set, replaces the model's
// list and call information, and broadcasts the new list. Call it after the set in data was
// changed.
void PbxRestModel::announceFunctionKeySet(const std::string &set)
{
    if (!m_simulator || set != SharedSet || !data["functionKeys"][set].is_array())
        return;
    PbxModel &model = m_simulator->model();
    // The keys as they were. Lamps and user states are taken from this copy, since the model's
    // list is replaced at the end.
    const QVariantList before = model.functionKeys;
    const auto previous = [&before](const std::function<bool(const QVariantMap &)> &match) -> std::optional<QVariantMap> {
        for (const QVariant &k : before)
            if (match(k.toMap()))
                return k.toMap();
        return std::nullopt;
    };
    QMap<QString, QVariantList> callInfo;
    QVariantList derived;
    int index = 0;
    for (const auto &key : data["functionKeys"][set]) {
        // Counted before the check for objects, so the fallback position is the key's place in the
        // stored array.
        const int at = index++;
        if (!key.is_object())
            continue;
        const QString id = QString::fromStdString(text(key, "id"));
        const QString kind = rpcKind(key);
        const auto same = previous([&](const QVariantMap &k) { return k.value(YXPFunctionKeyKeyID).toString() == id; });
        // What the key had: the key itself while its kind (and target) stayed; a busy-lamp key of a colleague takes
        // over what another key of that colleague had; else a key at rest.
        std::optional<QVariantMap> base;
        QVariantMap target;
        if (kind == YXPFunctionKeyTypeBusyLampField) {
            const json accountID = key.value("blfAccountId", json());
            const PbxUser *user = accountID.is_number_integer() ? users().find(accountID.get<qint64>()) : nullptr;
            // The number comes from the user store, else from the directory, else from the ids
            // given out by colleagueAccount. An unknown id leaves it empty, and an empty number
            // matches no earlier key.
            QString number;
            if (user)
                number = user->internalNumber;
            else if (const json *account = findAccount(data["accounts"], accountID))
                number = QString::fromStdString(text(*account, "primaryInternalPhoneNumber"));
            else if (accountID.is_number_integer())
                number = m_colleagueNumbers.value(accountID.get<qint64>());
            const auto colleague = [&number](const QVariantMap &k) {
                return !number.isEmpty() && k.value(YXPFunctionKeyKeyType).toString() == YXPFunctionKeyTypeBusyLampField &&
                       k.value(YXPFunctionKeyKeyInternalPhoneNumber).toString() == number;
            };
            if (same && colleague(*same))
                base = same;
            else
                base = previous(colleague);
            const QVariantMap atRest = PbxModel::userStateRecord(YXPTelephonyStateAvailable, YXPChatPresenceUnavailable);
            if (user) {
                // The user's numbers, address, picture and chat address.
                target = PbxModel::busyLampKey(id, *user, 0, {}, atRest);
                // These belong to the key and are set further down, or carried over from base;
                // left in target they would overwrite what base holds, such as the lamp state.
                for (const QString &own : {YXPFunctionKeyKeyID, YXPFunctionKeyKeyType, YXPFunctionKeyKeyName,
                                           YXPFunctionKeyKeyPosition, YXPFunctionKeyKeyState})
                    target.remove(own);
            } else {
                target = {{YXPFunctionKeyKeyInternalPhoneNumber, number}, {YXPFunctionKeyKeyUserState, atRest}};
            }
        } else if (same && same->value(YXPFunctionKeyKeyType).toString() == kind) {
            base = same;
        }
        if (kind == YXPFunctionKeyTypeQuickDial)
            target.insert(YXPFunctionKeyKeyPhoneNumber, QString::fromStdString(text(key, "directCallTargetnumber")));
        else if (kind == YXPFunctionKeyTypeParkAndOrbit)
            target.insert(YXPFunctionKeyKeyPhoneNumber, QString::fromStdString(text(key, "poNumber")));
        QVariantMap record = base.value_or(target);
        // The call information moves from the id of the key it came from to this key's id.
        if (base && kind == YXPFunctionKeyTypeBusyLampField)
            callInfo.insert(id, model.functionKeyCallInfo.value(base->value(YXPFunctionKeyKeyID).toString()));
        // The new target overwrites numbers and addresses, but a base keeps its user state, since
        // the one in target is only the state at rest.
        for (auto it = target.cbegin(); it != target.cend(); ++it)
            if (!base || it.key() != YXPFunctionKeyKeyUserState)
                record.insert(it.key(), it.value());
        record.insert(YXPFunctionKeyKeyID, id);
        record.insert(YXPFunctionKeyKeyType, kind);
        record.insert(YXPFunctionKeyKeyName, QString::fromStdString(text(key, "name")));
        record.insert(YXPFunctionKeyKeyPosition, positionOf(key, at));
        if (!base)
            record.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive);
        derived.append(record);
    }
    // Stable, so keys that share a position keep the order of the set.
    std::stable_sort(derived.begin(), derived.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(YXPFunctionKeyKeyPosition).toInt() < b.toMap().value(YXPFunctionKeyKeyPosition).toInt();
    });
    // A key without calls got an empty list above; such entries are dropped.
    for (auto it = callInfo.begin(); it != callInfo.end();)
        it = it->isEmpty() ? callInfo.erase(it) : std::next(it);
    model.functionKeys = derived;
    model.functionKeyCallInfo = callInfo;
    m_simulator->broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged"), derived);
}
