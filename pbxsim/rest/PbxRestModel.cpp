/*
 * Answers the simulated server's REST requests from one JSON document, data, beside a user store
 * and redirect settings. addRoutes fills a table of method, path pattern and handler at
 * construction; handle takes the first entry that fits, checks the token unless the route is open,
 * and calls the handler. GET /login issues a nonce, POST /login trades it with a secret for a
 * token, and the other routes need that token. Once share has connected a simulator, users,
 * redirects and the shared user's mobile phones are read from and written to its model, and the
 * shared key set is kept in step with it.
 */
#include "PbxRestModel.h"

#include "PbxRestContacts.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <set>

using json = nlohmann::json;

// The sample data is a resource of this static library: register it before the first read.
static void initSampleResource()
{
    // Q_INIT_RESOURCE has to be used outside a namespace, so this function stands before the
    // unnamed one.
    Q_INIT_RESOURCE(PbxRest);
}

namespace {

// In milliseconds: 5 * 60 * 1000 = 300000, the time a client has between GET /login and POST
// /login.
constexpr int NonceLifetimeMs = 5 * 60 * 1000;

using Params = QMap<QString, QString>;

PbxRestReply ok(const json &value, int status = 200)
{
    // The status is a parameter because errors use this too: error() sends its message and the
    // key-set check its list of rejections through here.
    return {status, QByteArray::fromStdString(value.dump()), QStringLiteral("application/json")};
}

PbxRestReply noContent()
{
    return {204, {}, {}};
}

PbxRestReply notFound()
{
    return PbxRestModel::error(404, QStringLiteral("Not found"));
}

PbxRestReply badRequest(const QString &message)
{
    return PbxRestModel::error(400, message);
}

bool parseBody(const PbxRestCall &call, json &out)
{
    // The last argument turns exceptions off: malformed or empty text yields a discarded value,
    // and the function returns false. Valid JSON of any kind passes, so callers check for object,
    // list or text themselves.
    out = json::parse(call.body.constData(), call.body.constData() + call.body.size(), nullptr, false);
    return !out.is_discarded();
}

std::optional<qint64> number(const QString &text)
{
    // Path ids go through this: "12" gives 12, while "12a" and "" give no value, which lets a
    // handler tell a bad id from id 0.
    bool isNumber = false;
    const qint64 value = text.toLongLong(&isNumber);
    return isNumber ? std::optional<qint64>(value) : std::nullopt;
}

std::string key(qint64 id)
{
    // Object members in data are named by text, so per-user records are found under the id as
    // text: those of user 7 under "7".
    return std::to_string(id);
}

// The element of array whose member field equals value.
json *find(json &array, const char *field, const json &value)
{
    // Reading an absent member of data gives null, which is treated like an empty list here.
    if (!array.is_array())
        return nullptr;
    for (auto &element : array) {
        // The values are compared as JSON: the number 5 does not match the text "5", so text ids
        // must be passed as text and numeric ids as numbers. The returned pointer stays good only
        // until the array grows or shrinks.
        if (element.is_object() && element.contains(field) && element[field] == value)
            return &element;
    }
    return nullptr;
}

// Removes the first match only and tells whether there was one; the loop ends there because
// erasing invalidates its iterator.
bool erase(json &array, const char *field, const json &value)
{
    if (!array.is_array())
        return false;
    for (auto it = array.begin(); it != array.end(); ++it) {
        if (it->is_object() && it->contains(field) && (*it)[field] == value) {
            array.erase(it);
            return true;
        }
    }
    return false;
}

// The next free integer id of a collection.
qint64 nextID(const json &array, const char *field)
{
    // One above the highest: 1, 2 and 7 give 8, an empty list gives 1. Gaps are not filled, and
    // elements with a missing or non-integer id are passed over.
    qint64 next = 1;
    for (const auto &element : array) {
        if (element.is_object() && element.contains(field) && element[field].is_number_integer())
            next = std::max(next, element[field].get<qint64>() + 1);
    }
    return next;
}

// The next free "prefix-N" id of a collection.
std::string nextTextID(const json &array, const char *field, const std::string &prefix)
{
    // Takes the lowest free number, so gaps are filled: with "t-1" and "t-3" the next is "t-2".
    // The cast only serves find's signature; the array is not changed.
    for (qint64 n = 1;; ++n) {
        const std::string candidate = prefix + std::to_string(n);
        if (!find(const_cast<json &>(array), field, candidate))
            return candidate;
    }
}

// The field each key kind needs and whose value makes two keys of the kind the same; kinds not listed need
// nothing and never repeat. An empty field: every key of the kind is the same (only one may exist).
struct FunctionKeyRule {
    const char *kind;
    // The member of the key that is checked and compared, or empty when the kind alone decides.
    const char *field;
    // With true, a key whose field is blank is rejected as CORRUPT. With false, a missing field
    // counts as a value of its own, so two keys without it repeat each other.
    bool required;
};
constexpr FunctionKeyRule FunctionKeyRules[] = {
    {"BUSYLAMPFIELD", "blfAccountId", true},
    {"QUICKDIAL", "directCallTargetnumber", true},
    {"FORWARDNUMBER", "redirectNumberIds", true},
    {"FORWARD", "forwardType", false},
    {"GROUPLOGIN", "groupIds", true},
    {"DONOTDISTURB", "", false},
    {"COMPLETIONOFCALLSTOBUSYSUBSCRIBER", "", false},
    {"PARKANDORBIT", "poNumber", true},
    {"SIGNALNUMBER", "displayNumberId", true},
    {"MODULEACTIVATION", "activateModuleIds", true},
    {"ADDRESSBOOK", "addressbookRequest", false},
    {"PHONECALLLIST", "callListRequest", false},
    {"PHONEDTMF", "dtmf", true},
    {"PHONEGENERICURL", "genericURL", true},
};

// Null, text of blanks only and an empty list are blank. A number is not, so 0 counts as a given
// account id.
bool isBlankValue(const json &value)
{
    if (value.is_null())
        return true;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed().isEmpty();
    if (value.is_array())
        return value.empty();
    return false;
}

// The rejections of a key list as the server reports them: position = index in the list sent.
json functionKeySetErrors(const json &keys)
{
    json errors = json::array();
    auto reject = [&errors](size_t position, const std::string &field, const char *type) {
        errors.push_back({{"errorField", field}, {"functionKeyErrorType", type}, {"position", position}});
    };
    // Signatures met so far. The first of several equal keys passes and the later ones are
    // reported: equal quick dials at 1 and 4 give one DUPLICATE, at 4.
    std::set<std::string> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
        const json &k = keys[i];
        if (!k.is_object() || !k.contains("functionKeyType") || !k["functionKeyType"].is_string()) {
            reject(i, "functionKeyType", "CORRUPT");
            continue;
        }
        const std::string kind = k["functionKeyType"].get<std::string>();
        const FunctionKeyRule *rule = nullptr;
        for (const auto &r : FunctionKeyRules)
            if (kind == r.kind)
                rule = &r;
        if (!rule)
            continue;
        // An empty field leaves value null, so each DONOTDISTURB key has the signature
        // "DONOTDISTURB|null" and the second one is a duplicate.
        const std::string field = rule->field;
        const json value = field.empty() ? json() : k.value(field, json());
        if (rule->required && isBlankValue(value)) {
            reject(i, field, "CORRUPT");
            continue;
        }
        // dump() keeps the JSON type visible: the number 100 and the text "100" give different
        // signatures and are not duplicates.
        std::string signature = kind + "|" + value.dump();
        // Address-book keys may share a request as long as their folder names differ.
        if (kind == "ADDRESSBOOK")
            signature += "|" + k.value("addressBookFolderName", json()).dump();
        if (!seen.insert(signature).second)
            reject(i, field.empty() ? "functionKeyType" : field, "DUPLICATE");
    }
    return errors;
}

bool contains(const std::string &haystack, const QString &needle)
{
    return QString::fromStdString(haystack).contains(needle, Qt::CaseInsensitive);
}

bool anyStringContains(const json &value, const QString &needle)
{
    if (value.is_string())
        return contains(value.get<std::string>(), needle);
    // Goes down into lists and objects; of an object its values are searched, not its member
    // names.
    if (value.is_structured()) {
        for (const auto &element : value) {
            if (anyStringContains(element, needle))
                return true;
        }
    }
    return false;
}

// Page `page` (from 0) of size pagesize.
json pageOf(const json &all, qint64 page, qint64 pagesize)
{
    json out = json::array();
    const qint64 begin = page * pagesize;
    for (qint64 i = begin; i < qint64(all.size()) && i < begin + pagesize; ++i)
        out.push_back(all[size_t(i)]);
    return out;
}

// Replaces *stored by the request's JSON object, keeping the stored identifier; 404 when nothing is stored.
PbxRestReply replaceRecord(json *stored, const PbxRestCall &call, const char *idField)
{
    // Checked before the body, so a missing record is 404 even when the body is malformed.
    if (!stored)
        return notFound();
    json record;
    if (!parseBody(call, record) || !record.is_object())
        return badRequest(QStringLiteral("Malformed record"));
    // The request replaces the record as a whole: members it leaves out are gone. Only the id is
    // carried over, whatever the request says, so that references to it, such as a set's keyOrder,
    // still fit.
    record[idField] = (*stored)[idField];
    *stored = record;
    return noContent();
}

// Appends the request's JSON object to array under the identifier id; 201 with the stored record.
PbxRestReply appendRecord(json &array, const PbxRestCall &call, const char *idField, const json &id)
{
    json record;
    if (!parseBody(call, record) || !record.is_object())
        return badRequest(QStringLiteral("Malformed record"));
    // An id sent by the client is overwritten. The push_back below also turns a null array, from a
    // member not there yet, into a list.
    record[idField] = id;
    array.push_back(record);
    return ok(record, 201);
}

QString sha512Hex(const QByteArray &data)
{
    // toHex() writes lower-case digits; checkSecret relies on that when it tries the upper-case
    // form beside it.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha512).toHex());
}

// Plain values between the RPC model's maps and the REST model's JSON.
json toJson(const QVariant &value)
{
    // The four whole-number types become one 64-bit kind, lists and maps are converted element by
    // element, and a value of a type not named here is sent as its text.
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        json out = json::array();
        for (const QVariant &element : value.toList())
            out.push_back(toJson(element));
        return out;
    }
    case QMetaType::QVariantMap: {
        json out = json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out[it.key().toStdString()] = toJson(it.value());
        return out;
    }
    default:
        return value.isNull() ? json() : json(value.toString().toStdString());
    }
}

QVariant toVariant(const json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Tested before is_number(), which is also true for whole numbers and would turn an id into a
    // double.
    if (value.is_number_integer())
        return qlonglong(value.get<qint64>());
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_array()) {
        QVariantList out;
        for (const auto &element : value)
            out.append(toVariant(element));
        return out;
    }
    if (value.is_object()) {
        QVariantMap out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return out;
    }
    // JSON null ends here and becomes an invalid QVariant.
    return {};
}

// A mobile phone's members that the RPC interface names differently: REST name, RPC name.
const std::pair<const char *, const char *> FmcRenames[] = {{"id", "fmcId"}, {"fmcSchedule", "schedules"}};

json rename(json record, bool toRpc)
{
    // Works on its own copy of the record. Towards RPC, {"id": "fmc-1", "delay": 5} becomes
    // {"fmcId": "fmc-1", "delay": "5"}; the other direction restores it.
    for (const auto &[rest, rpc] : FmcRenames) {
        const char *from = toRpc ? rest : rpc;
        const char *to = toRpc ? rpc : rest;
        if (record.contains(from)) {
            record[to] = record[from];
            record.erase(from);
        }
    }
    // RPC sends the delay as text, REST as a whole number of seconds.
    if (auto delay = record.find("delay"); delay != record.end()) {
        if (toRpc && delay->is_number_integer())
            *delay = std::to_string(delay->get<long long>());
        else if (!toRpc && delay->is_string()) {
            // Text that is not a whole number stays as it is instead of becoming 0.
            const QString text = QString::fromStdString(delay->get<std::string>());
            bool ok = false;
            const qlonglong seconds = text.toLongLong(&ok);
            if (ok)
                *delay = seconds;
        }
    }
    return record;
}

json loadSample()
{
    initSampleResource();
    QFile file(QStringLiteral(":/pbxsim/rest/RestSample.json"));
    // Without the resource the model starts from an empty object.
    if (!file.open(QIODevice::ReadOnly))
        return json::object();
    const QByteArray text = file.readAll();
    // Text that is not JSON gives a discarded value rather than an exception.
    return json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// A user as the REST side serves it: the store's fields over the user's other settings.
json userJson(const PbxUser &user)
{
    // Settings first, the store's fields after them: a setting with the same name as a field is
    // overwritten.
    json record = toJson(user.settings);
    record["id"] = user.id;
    record["login"] = user.login.toStdString();
    record["firstName"] = user.firstName.toStdString();
    record["familyName"] = user.familyName.toStdString();
    record["email"] = user.email.toStdString();
    record["language"] = user.language.toStdString();
    return record;
}

// A user record sent over REST into user (whose id stays): the store's fields, the rest as its settings.
void readUser(const json &record, PbxUser &user)
{
    const std::pair<const char *, QString PbxUser::*> fields[] = {{"login", &PbxUser::login},
                                                                  {"firstName", &PbxUser::firstName},
                                                                  {"familyName", &PbxUser::familyName},
                                                                  {"email", &PbxUser::email},
                                                                  {"language", &PbxUser::language}};
    // A text field the record leaves out keeps its value in user, but the settings are replaced as
    // a whole, so a setting left out is gone. take() removes each field from the map, which keeps
    // it from being stored a second time as a setting.
    QVariantMap settings = toVariant(record).toMap();
    settings.remove(QStringLiteral("id"));
    for (const auto &[name, field] : fields) {
        const QString key = QString::fromLatin1(name);
        if (settings.contains(key))
            user.*field = settings.take(key).toString();
    }
    user.settings = settings;
}

// A user's account in the directory.
json accountJson(const PbxUser &user)
{
    // Serves both the directory and the busy-lamp choices; editDefaults and the directory's sort
    // read these members by name, so a renamed member has to be renamed there too.
    return {{"accountId", user.id},
            {"displayInformation", user.directoryName().toStdString()},
            {"federationname", ""},
            {"firstname", user.firstName.toStdString()},
            {"lastname", user.familyName.toStdString()},
            {"local", true},
            {"primaryInternalPhoneNumber", user.internalNumber.toStdString()},
            {"type", "USER"}};
}

// A user's internal or external number among the server's numbers.
json numberJson(const PbxUser &user, bool external)
{
    // assignedServiceId is set for both numbers, so the "assigned" filter of /phonenumbers counts
    // a user's numbers as assigned.
    return {{"assignedServiceId", 1},
            {"assignedUserAccountId", user.id},
            {"id", external ? user.externalNumberID : user.internalNumberID},
            {"number", (external ? user.externalNumber : user.internalNumber).toStdString()},
            {"type", external ? "EXTERNAL" : "INTERNAL"}};
}

// The numbers a user may signal, the external one first.
json signalNumbers(const PbxUser &user)
{
    // The order matters: editDefaults offers the first entry as the default number to signal.
    json out = json::array();
    if (!user.externalNumber.isEmpty())
        out.push_back({{"id", user.externalNumberID}, {"number", user.externalNumber.toStdString()}, {"type", "EXTERNAL"}});
    if (!user.internalNumber.isEmpty())
        out.push_back({{"id", user.internalNumberID}, {"number", user.internalNumber.toStdString()}, {"type", "INTERNAL"}});
    return out;
}

// A user's number configuration: its numbers from the store, the signalled one as the user chose it (stored), else
// the external one.
json numberConfiguration(const PbxUser &user, const json &stored)
{
    const json possible = signalNumbers(user);
    // 0 stands for no number here and below: such an internal or signalled number is left out of
    // the answer, while primaryExternalNumberId is sent even as 0.
    const qint64 external = user.externalNumber.isEmpty() ? 0 : user.externalNumberID;
    const qint64 internal = user.internalNumber.isEmpty() ? 0 : user.internalNumberID;
    qint64 signalling = external ? external : internal;
    const json chosen = stored.is_object() ? stored.value("signalingNumberId", json()) : json();
    // The stored choice counts only while it is one of the user's numbers. With external id 12 and
    // internal id 11, a stored 11 is used, while a stored 99 is ignored and 12 stays.
    for (const auto &number : possible)
        if (chosen.is_number_integer() && number["id"] == chosen)
            signalling = chosen.get<qint64>();
    json config{{"possibleSignalnumbers", possible}, {"primaryExternalNumberId", external}};
    if (internal)
        config["primaryInternalNumberId"] = internal;
    if (signalling)
        config["signalingNumberId"] = signalling;
    return config;
}

// A redirect setting of the RPC side as the REST side serves it; its id names the line and the trigger.
json redirectionJson(const QVariantMap &setting)
{
    const std::string type = setting.value(YXPRedirectSettingKeyType).toString().toStdString();
    // A destination type other than the phone number is shown as a mailbox.
    const auto destination = [](const QString &rpcType) {
        return rpcType == YXPRedirectSettingDestinationTypePhoneNumber ? "PHONENUMBER" : "MAILBOX";
    };
    // The id is built, not stored: called number id 7 and type BUSY give "r-7-busy". It names one
    // setting only as long as no two settings share line and trigger.
    return {{"enabled", setting.value(YXPRedirectSettingKeyEnabled).toBool()},
            {"groupNumber", !setting.value(YXPRedirectSettingKeyGroupID).toString().isEmpty()},
            {"id", "r-" + setting.value(YXPRedirectSettingKeyCalledNumberID).toString().toStdString() + "-" +
                       QString::fromStdString(type).toLower().toStdString()},
            {"lastMailboxDestination",
             {{"mailboxId", setting.value(YXPRedirectSettingKeyLastDestinationMailbox).toString().toStdString()},
              {"redirectDestinationType", "MAILBOX"}}},
            {"lastPhoneNumberDestination",
             {{"phoneNumber", setting.value(YXPRedirectSettingKeyLastDestinationNumber).toString().toStdString()},
              {"redirectDestinationType", "PHONENUMBER"}}},
            {"phoneNumber", setting.value(YXPRedirectSettingKeyCalledNumber).toString().toStdString()},
            {"redirectDestination",
             {{"redirectDestinationType", destination(setting.value(YXPRedirectSettingKeyDestinationType).toString())}}},
            {"redirectTrigger", {{"redirectTriggerType", type}}}};
}

// A redirection sent over REST into the RPC side's setting it names: switched, its destination and the last ones.
void readRedirection(const json &redirection, QVariantMap &setting)
{
    // Called number, trigger and group are not read from the request, so the id that
    // redirectionJson builds stays the same after a change.
    setting.insert(YXPRedirectSettingKeyEnabled, redirection.value("enabled", false));
    const json last = redirection.value("lastPhoneNumberDestination", json::object());
    const json lastMailbox = redirection.value("lastMailboxDestination", json::object());
    // A last number or mailbox that is missing or not text keeps the setting's earlier value.
    if (last.is_object() && last.value("phoneNumber", json()).is_string())
        setting.insert(YXPRedirectSettingKeyLastDestinationNumber,
                       QString::fromStdString(last["phoneNumber"].get<std::string>()));
    if (lastMailbox.is_object() && lastMailbox.value("mailboxId", json()).is_string())
        setting.insert(YXPRedirectSettingKeyLastDestinationMailbox,
                       QString::fromStdString(lastMailbox["mailboxId"].get<std::string>()));
    // Comes after the last destinations are stored, because the active destination is copied from
    // them: switching to PHONENUMBER uses the number just sent, or the earlier one if none was.
    // Another or missing type means the mailbox.
    const json destination = redirection.value("redirectDestination", json::object());
    const bool toNumber = destination.is_object() && destination.value("redirectDestinationType", json()) == "PHONENUMBER";
    setting.insert(YXPRedirectSettingKeyDestinationType,
                   toNumber ? YXPRedirectSettingDestinationTypePhoneNumber : YXPRedirectSettingDestinationTypeVoicemail);
    setting.insert(YXPRedirectSettingKeyDestination, toNumber ? setting.value(YXPRedirectSettingKeyLastDestinationNumber)
                                                              : setting.value(YXPRedirectSettingKeyLastDestinationMailbox));
}

} // namespace

PbxRestModel::PbxRestModel() : data(loadSample())
{
    // Login name to password, as checkSecret looks them up; a user added over REST gets no entry
    // here.
    passwords.insert(QStringLiteral("alex"), QStringLiteral("secret"));
    passwords.insert(QStringLiteral("jkraft"), QStringLiteral("kraft-pw"));
    // The handlers capture this, so the table is bound to this very object.
    addRoutes();
}

PbxRestModel::~PbxRestModel()
{
    // The search function holds a pointer to this model and must not outlive it. The simulator is
    // used here, so it has to be destroyed after the model, or be detached with share(nullptr)
    // first.
    if (m_simulator)
        m_simulator->addressBookSearch = nullptr;
}

// Connects the model to a simulator, or detaches it with null. From then on users() and
// redirectSettings() refer to the simulator's data, and the model's own copies lie unused until it
// is detached.
void PbxRestModel::share(PbxSimulator *simulator)
{
    // A simulator left behind must not go on calling this model.
    if (m_simulator && m_simulator != simulator)
        m_simulator->addressBookSearch = nullptr;
    m_simulator = simulator;
    if (m_simulator) {
        // Reads data and the number plan at each search, so contacts edited over REST are found at
        // once.
        m_simulator->addressBookSearch = [this](const QString &search) {
            return PbxRestContacts::searchKeys(data, search, numberPlan());
        };
    }
    // Comes last, since it reads the keys of the simulator set above.
    adoptFunctionKeys();
}

QVariantList &PbxRestModel::redirectSettings()
{
    // The reference is to a different list before and after share(), so do not keep it across that
    // call.
    return m_simulator ? m_simulator->model().redirectSettings : m_redirectSettings;
}

PbxUsers &PbxRestModel::users()
{
    return m_simulator ? m_simulator->model().users : m_users;
}

const PbxUsers &PbxRestModel::users() const
{
    return m_simulator ? m_simulator->model().users : m_users;
}

json PbxRestModel::accounts() const
{
    // Users come from the store, the remaining accounts from data. A stored account of type USER
    // whose id a user has is dropped in favour of the user's own, so that nobody is listed twice;
    // an account of another type with the same id stays.
    json out = json::array();
    for (const PbxUser &user : users().all())
        out.push_back(accountJson(user));
    // data need not be an object, as when the sample could not be parsed, and value() would throw
    // then.
    const json others = data.is_object() ? data.value("accounts", json::array()) : json::array();
    for (const auto &account : others) {
        // An account of a user is the user's.
        const json id = account.is_object() ? account.value("accountId", json()) : json();
        if (!(account.is_object() && account.value("type", json()) == "USER" && id.is_number_integer() &&
              users().find(id.get<qint64>())))
            out.push_back(account);
    }
    // In the directory's order, by name.
    const auto name = [](const json &account) {
        return QString::fromStdString(account.is_object() ? account.value("displayInformation", std::string()) : std::string());
    };
    // Ignores case and is stable, so among equal names the users stay before the other accounts.
    std::stable_sort(out.begin(), out.end(),
                     [&name](const json &a, const json &b) { return name(a).compare(name(b), Qt::CaseInsensitive) < 0; });
    return out;
}

json PbxRestModel::userRecord(qint64 id) const
{
    const PbxUser *user = users().find(id);
    // Null when there is no such user, which a caller can tell from a record.
    return user ? userJson(*user) : json();
}

json PbxRestModel::editDefaults(const QString &login) const
{
    // A copy of the stored template, filled in for the caller; data itself stays as it was.
    json defaults = data.is_object() ? data.value("editFunctionKey", json::object()) : json::object();
    // Null for an unknown login: then every user is offered to watch, and the parts about the
    // caller's own numbers stay as the template has them.
    const PbxUser *caller = users().withLogin(login);
    // A busy-lamp key may watch every other user of the server.
    json accounts = json::array();
    for (const PbxUser &user : users().all())
        if (!caller || user.id != caller->id)
            accounts.push_back(accountJson(user));
    json &busyLamp = defaults["editFunctionKeyBusyLampField"];
    busyLamp["availableAccounts"] = accounts;
    // The first account offered is preselected; with no other user the template's values stay.
    if (!accounts.empty()) {
        busyLamp["blfAccountId"] = accounts[0]["accountId"];
        busyLamp["blfDisplayInformation"] = accounts[0]["displayInformation"];
        busyLamp["name"] = accounts[0]["firstname"];
        busyLamp["number"] = accounts[0]["primaryInternalPhoneNumber"];
    }
    if (!caller)
        return defaults;
    // The caller's own numbers: forwarded by a key (its groups' numbers beside them) and signalled.
    const json numbers = signalNumbers(*caller);
    json &forward = defaults["editFunctionKeyForwardNumberUnconditional"];
    // Holds the caller's internal number first and then the template's group entries; the
    // template's other entries are dropped in favour of the caller's number.
    json settings = json::array();
    for (const auto &n : numbers)
        if (n["type"] == "INTERNAL")
            settings.push_back({{"activated", true}, {"group", false}, {"number", n["number"]}, {"numberId", n["id"]}});
    for (const auto &kept : forward.value("editFunctionKeyFnuNumberSetting", json::array()))
        if (kept.is_object() && kept.value("group", false))
            settings.push_back(kept);
    forward["editFunctionKeyFnuNumberSetting"] = settings;
    forward["name"] = caller->internalNumber.toStdString();
    json &signal = defaults["editFunctionKeySignalNumber"];
    signal["possibleSignalnumbers"] = numbers;
    // signalNumbers puts the external number first, so that one is the default when the caller has
    // it.
    if (!numbers.empty()) {
        signal["phoneNumber"] = numbers[0]["number"];
        signal["phoneNumberId"] = numbers[0]["id"];
    }
    return defaults;
}

PbxNumberPlan PbxRestModel::numberPlan() const
{
    // Made anew at each call, from the model as it is then.
    return m_simulator ? PbxNumberPlan::of(m_simulator->model()) : PbxNumberPlan();
}

void PbxRestModel::adoptSharedUser(const QString &login, const PbxModel &rpc)
{
    // Copied only when rpc is not the shared simulator's model; otherwise users() already is that
    // very store.
    if (!m_simulator || &m_simulator->model() != &rpc)
        m_users = rpc.users;
    QStringList phones;
    for (const PbxPhone &phone : rpc.phones)
        phones.append(phone.id);
    adoptSharedUser(login, rpc.userName(), rpc.ownNumber(),
                    rpc.lineConfiguration.value(YXPGlobalLineConfigurationKeyDeposit).toString(), phones);
}

// Brings the RPC side's user into the REST data: first the user record, then the phones of set "0"
// and the names of the assigned phones, and at the end the key set.
void PbxRestModel::adoptSharedUser(const QString &login, const QString &name, const QString &number, const QString &subscriber,
                                   const QStringList &phoneIDs)
{
    const std::string user = key(SharedUserID);
    // Starts from the record already there, if any, so that email, settings and other fields not
    // given here survive.
    PbxUser shared = users().find(SharedUserID) ? *users().find(SharedUserID) : PbxUser();
    shared.id = SharedUserID;
    shared.login = login;
    shared.setName(name);
    shared.internalNumber = number;
    // The external number is the subscriber part with the extension behind it: "5550" and "21"
    // give "555021".
    shared.externalNumber = subscriber + number;
    users().add(shared);
    json phones = json::array();
    for (const QString &phoneID : phoneIDs)
        phones.push_back(phoneID.toStdString());
    data["functionKeyPhones"]["0"] = phones;
    // Each phone assigned to the user gets the first RPC phone's name; without phones the names
    // stay.
    for (auto &phone : data["phoneAssignments"][user]) {
        if (phone.is_object() && !phoneIDs.isEmpty())
            phone["phoneName"] = phoneIDs.first().toStdString();
    }
    // With true, colleagues watched by the keys become users, so the directory lists them. The
    // user store must be in place before this, as the lookup by number starts there.
    adoptFunctionKeys(true);
}

// Gives a copy in REST form: for the shared user it is converted from the simulator's list, for
// others taken from data. A change to it counts only once it is passed to setFmcPhones.
json PbxRestModel::fmcPhones(const std::string &user)
{
    if (m_simulator && user == key(SharedUserID)) {
        json out = json::array();
        for (const QVariant &phone : std::as_const(m_simulator->model().fmcPhones))
            out.push_back(rename(toJson(phone), false));
        return out;
    }
    // A user without phones has null here, which is answered as an empty list.
    const json &list = data["fmcPhones"][user];
    return list.is_array() ? list : json::array();
}

void PbxRestModel::setFmcPhones(const std::string &user, const json &phones)
{
    // The same condition as in fmcPhones; the two must agree, or a list would be read from one
    // place and written to another.
    if (m_simulator && user == key(SharedUserID)) {
        QVariantList rpc;
        for (const auto &phone : phones)
            rpc.append(toVariant(rename(phone, true)));
        // Stored before the event goes out, so that whoever reads the model because of the event
        // finds the new list.
        m_simulator->model().fmcPhones = rpc;
        m_simulator->broadcastEvent(QStringLiteral("yxp.v30.events.fmcphone.fmcPhonesChangedEvent"), rpc);
        return;
    }
    data["fmcPhones"][user] = phones;
}

void PbxRestModel::showAvatar(const std::string &user, const QByteArray &image)
{
    // Only the shared user has a picture on the RPC side; for other users nothing happens.
    if (!m_simulator || user != key(SharedUserID))
        return;
    PbxModel &model = m_simulator->model();
    // Pictures are kept under the SHA-1 of their bytes in hexadecimal, so a changed picture gets a
    // new hash. An empty image gives an empty hash, which stands for no picture.
    const QString hash =
        image.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha1).toHex());
    if (!hash.isEmpty())
        model.images.insert(hash, image);
    // The hash is held twice, in the user record and in the user state. The event carries only the
    // state, so both are set before it is sent.
    model.ownUser().avatarHash = hash;
    model.userState.insert(YXPUserStateKeyAvatarHash, hash);
    m_simulator->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), model.userState);
}

// Goes back to the sample for what this model holds itself. With a simulator, its users and
// redirects are not touched, and its keys are taken over again into the fresh data.
void PbxRestModel::reset()
{
    data = loadSample();
    m_users = PbxUsers::sample();
    m_redirectSettings = PbxModel::sample().redirectSettings;
    // Cleared before the keys are adopted, since that step hands out the colleagues' ids anew.
    m_colleagueNumbers.clear();
    adoptFunctionKeys();
    // Clients have to log in again, and a nonce issued before no longer works.
    m_tokens.clear();
    m_nonces.clear();
}

json PbxRestModel::jsonOf(const QVariant &value)
{
    return toJson(value);
}

QVariant PbxRestModel::variantOf(const json &value)
{
    return toVariant(value);
}

namespace {

// The text fields of a stored user, by name.
const std::pair<const char *, QString PbxUser::*> StoredUserTexts[] = {
    {"login", &PbxUser::login},
    {"firstName", &PbxUser::firstName},
    {"familyName", &PbxUser::familyName},
    {"internalNumber", &PbxUser::internalNumber},
    {"externalNumber", &PbxUser::externalNumber},
    {"mobileNumber", &PbxUser::mobileNumber},
    {"email", &PbxUser::email},
    {"chatID", &PbxUser::chatID},
    {"avatarHash", &PbxUser::avatarHash},
    {"language", &PbxUser::language},
};
// Kept apart from the texts because these are written and checked as numbers.
const std::pair<const char *, qint64 PbxUser::*> StoredUserIDs[] = {
    {"id", &PbxUser::id},
    {"internalNumberID", &PbxUser::internalNumberID},
    {"externalNumberID", &PbxUser::externalNumberID},
};

} // namespace

// Unlike userJson, which mixes settings and fields, this gives the settings a member of their own,
// so no setting can clash with a field of the same name. Phone numbers, picture hash and number
// ids are included, so that userFromStore can rebuild the user.
json PbxRestModel::storedUser(const PbxUser &user)
{
    json record{{"settings", toJson(user.settings)}};
    for (const auto &[name, field] : StoredUserTexts)
        record[name] = (user.*field).toStdString();
    for (const auto &[name, field] : StoredUserIDs)
        record[name] = user.*field;
    return record;
}

// The counterpart of storedUser. A field that is missing or of another type keeps PbxUser's
// default, and a record that is no object gives a default user.
PbxUser PbxRestModel::userFromStore(const json &record)
{
    PbxUser user;
    if (!record.is_object())
        return user;
    // The type check through value() comes first because operator[] on a const object requires the
    // member to exist.
    for (const auto &[name, field] : StoredUserTexts)
        if (record.value(name, json()).is_string())
            user.*field = QString::fromStdString(record[name].get<std::string>());
    for (const auto &[name, field] : StoredUserIDs)
        if (record.value(name, json()).is_number_integer())
            user.*field = record[name].get<qint64>();
    user.settings = toVariant(record.value("settings", json::object())).toMap();
    return user;
}

PbxRestReply PbxRestModel::error(int status, const QString &message)
{
    return ok(json{{"message", message.toStdString()}}, status);
}

void PbxRestModel::expireTokens()
{
    // The next request with an old token gets 401, as after a real expiry. Nonces are left, so a
    // login under way can still finish.
    m_tokens.clear();
}

QString PbxRestModel::userOfToken(const QString &token) const
{
    // Unknown and expired tokens look the same to the caller. The method is const, so it leaves an
    // expired entry for handle to remove.
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.constEnd() || it->expiry.hasExpired())
        return {};
    return it->login;
}

qint64 PbxRestModel::userIDOf(const QString &login) const
{
    const PbxUser *user = users().withLogin(login);
    // 0 when no user has the login.
    return user ? user->id : 0;
}

// Checks in this order: interface version (400), route (404), token (401), and then calls the
// handler. A path known only under another method counts as unknown, and an unknown path gives 404
// with or without a token.
PbxRestReply PbxRestModel::handle(const PbxRestCall &call)
{
    if (requireVersionHeader && call.header("X-Version") != QLatin1String("2"))
        return badRequest(QStringLiteral("Unsupported interface version"));
    // The first fit wins, so the order in addRoutes decides between patterns that fit the same
    // path.
    for (const auto &r : m_routes) {
        if (r.method != call.method || r.pattern.size() != call.segments.size())
            continue;
        Params params;
        bool matches = true;
        for (int i = 0; i < r.pattern.size() && matches; ++i) {
            const QString &p = r.pattern[i];
            if (p.startsWith(QLatin1Char('{'))) {
                // A placeholder takes any text but not an empty segment, so "/functionkeysets/3/"
                // does not fit the pattern for a single key.
                matches = !call.segments[i].isEmpty();
                // Cuts the braces: "{userId}" has 8 characters, and 6 of them from index 1 are
                // "userId".
                params.insert(p.mid(1, p.size() - 2), call.segments[i]);
            } else {
                matches = p == call.segments[i];
            }
        }
        if (!matches)
            continue;
        // Stays empty for open routes, whose handlers do not use it.
        QString login;
        if (!r.open) {
            const QString token = call.header("authToken");
            if (token.isEmpty())
                return error(401, QStringLiteral("Authentication required"));
            login = userOfToken(token);
            if (login.isEmpty()) {
                // An expired token is dropped when it is next used; for an unknown one this does
                // nothing.
                m_tokens.remove(token);
                return error(401, QStringLiteral("Session expired"));
            }
        }
        return r.answer(call, params, login);
    }
    return notFound();
}

void PbxRestModel::route(const char *method, const char *path, decltype(Route::answer) answer, bool open)
{
    Route r;
    r.method = QString::fromLatin1(method);
    // The leading slash is cut first, as it would give an empty first segment: "/users/me" becomes
    // "users" and "me". A trailing slash is kept as an empty last segment, so
    // "/functionkeysets/{fkSetId}/" has three.
    r.pattern = QString::fromLatin1(path).mid(1).split(QLatin1Char('/'));
    r.open = open;
    r.answer = std::move(answer);
    m_routes.push_back(std::move(r));
}

// Finds out whose login secret this is. loginType chooses between two forms, both of which mix in
// the nonce, and login is set only on success.
bool PbxRestModel::checkSecret(const QString &secret, const QString &nonce, QString *login) const
{
    if (loginType == QLatin1String("ActiveDirectory")) {
        // Here the secret is the Base64 form of login, nonce and password written one after
        // another; text that is not proper Base64 is refused.
        const auto decoded = QByteArray::fromBase64Encoding(secret.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        const QString text = QString::fromUtf8(*decoded);
        // The three parts have no separator, so the text is compared with the whole string
        // expected for each known login instead of being taken apart.
        for (auto it = passwords.constBegin(); it != passwords.constEnd(); ++it) {
            if (text == it.key() + nonce + it.value()) {
                *login = it.key();
                return true;
            }
        }
        return false;
    }
    // The other form is "login:digest". The last colon is the separator, as a hexadecimal digest
    // has none while a login may.
    const int colon = secret.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString user = secret.left(colon);
    const QString outer = secret.mid(colon + 1);
    const auto password = passwords.constFind(user);
    if (password == passwords.constEnd())
        return false;
    // The digests' letter case is the client's hashing facility's choice: take either.
    const QString inner = sha512Hex(password->toUtf8());
    // The digest is the SHA-512 of login, nonce and the password's own digest as text. The letter
    // case of that inner text changes the outer digest, so both forms are tried; the outer one is
    // only compared, so ignoring its case is enough.
    for (const QString &form : {inner, inner.toUpper()}) {
        if (outer.compare(sha512Hex((user + nonce + form).toUtf8()), Qt::CaseInsensitive) == 0) {
            *login = user;
            return true;
        }
    }
    return false;
}

PbxRestReply PbxRestModel::login(const PbxRestCall &call)
{
    json body;
    // A body without text for both nonce and secret is refused before the nonce is touched, so the
    // nonce can still be used.
    if (!parseBody(call, body) || !body.is_object() || !body.value("nonce", json()).is_string() ||
        !body.value("secret", json()).is_string())
        return badRequest(QStringLiteral("Malformed login"));
    const QString nonce = QString::fromStdString(body["nonce"].get<std::string>());
    const auto issued = m_nonces.constFind(nonce);
    // Worked out before the removal below, which makes the iterator invalid.
    const bool fresh = issued != m_nonces.constEnd() && !issued->hasExpired();
    m_nonces.remove(nonce); // one attempt per nonce
    QString user;
    // An unknown or expired nonce and a wrong secret give the same 401. The nonce is gone either
    // way, so a client needs GET /login again before its next try.
    if (!fresh || !checkSecret(QString::fromStdString(body["secret"].get<std::string>()), nonce, &user))
        return error(401, QStringLiteral("Login failed"));
    // Two UUIDs of 32 hexadecimal digits each make a token of 64 characters.
    const QString token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    // The expiry is fixed here: a later change of tokenLifetimeMs affects only new tokens, and
    // using a token does not prolong it.
    m_tokens.insert(token, {user, QDeadlineTimer(tokenLifetimeMs)});
    return ok(json{{"token", token.toStdString()}});
}

// Fills the route table. Where two patterns of a method fit one path, the literal one must be
// registered first: "/users/me" before "/users/{userId}", "/contacts/tags" before
// "/contacts/{contactId}". Helper lambdas shared by several handlers are captured by value, since
// they are locals of this function and the handlers live on.
void PbxRestModel::addRoutes()
{
    // --- Login, users, accounts, permissions ---
    route(
        "GET", "/login",
        [this](const PbxRestCall &, const Params &, const QString &) {
            const QString nonce = QUuid::createUuid().toString(QUuid::Id128);
            // Remembered with its expiry, so that login() accepts only nonces issued here and
            // still fresh.
            m_nonces.insert(nonce, QDeadlineTimer(NonceLifetimeMs));
            return ok(json{{"loginType", loginType.toStdString()}, {"nonce", nonce.toStdString()}});
        },
        true);
    route(
        "POST", "/login", [this](const PbxRestCall &call, const Params &, const QString &) { return login(call); }, true);
    // This route is not open, so a token that has already expired gets 401 here instead of 204.
    route("DELETE", "/login", [this](const PbxRestCall &call, const Params &, const QString &) {
        m_tokens.remove(call.header("authToken"));
        return noContent();
    });
    route("GET", "/users/me", [this](const PbxRestCall &, const Params &, const QString &login) {
        const PbxUser *user = users().withLogin(login);
        return user ? ok(userJson(*user)) : notFound();
    });
    route("GET", "/users/{userId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        const auto id = number(p["userId"]);
        const PbxUser *user = id ? users().find(*id) : nullptr;
        return user ? ok(userJson(*user)) : notFound();
    });
    route("GET", "/users", [this](const PbxRestCall &call, const Params &, const QString &) {
        json out = json::array();
        const QString term = call.query.value(QStringLiteral("searchTerm"));
        for (const PbxUser &user : users().all()) {
            if (term.isEmpty() || user.login.contains(term, Qt::CaseInsensitive) ||
                user.firstName.contains(term, Qt::CaseInsensitive) || user.familyName.contains(term, Qt::CaseInsensitive))
                out.push_back(userJson(user));
        }
        return ok(out);
    });
    route("POST", "/users", [this](const PbxRestCall &call, const Params &, const QString &) {
        json record;
        if (!parseBody(call, record) || !record.is_object())
            return badRequest(QStringLiteral("Malformed record"));
        PbxUser user;
        readUser(record, user);
        return ok(userJson(users().add(user)), 201);
    });
    route("PUT", "/users/{userId}", [this](const PbxRestCall &call, const Params &p, const QString &) {
        const auto id = number(p["userId"]);
        // Points to the store's own record, which readUser below changes in place.
        PbxUser *user = id ? users().find(*id) : nullptr;
        json record;
        if (!user)
            return notFound();
        if (!parseBody(call, record) || !record.is_object())
            return badRequest(QStringLiteral("Malformed record"));
        readUser(record, *user);
        return noContent();
    });
    route("DELETE", "/users/{userId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        const auto id = number(p["userId"]);
        return id && users().remove(*id) ? noContent() : notFound();
    });
    route("GET", "/accounts", [this](const PbxRestCall &, const Params &, const QString &) { return ok(accounts()); });
    route("GET", "/users/{userId}/avatar", [this](const PbxRestCall &, const Params &p, const QString &) {
        const std::string id = p["userId"].toStdString();
        return data["avatars"].contains(id) ? ok(data["avatars"][id]) : notFound();
    });
    route("PUT", "/users/{userId}/avatar", [this](const PbxRestCall &call, const Params &p, const QString &) {
        json url;
        // A body that is one JSON text is taken as the picture's URL and kept under "avatars",
        // which is what the GET serves. The RPC side's picture is left alone in this case.
        if (parseBody(call, url) && url.is_string()) {
            data["avatars"][p["userId"].toStdString()] = url;
            return noContent();
        }
        // The client's own upload sends the image bytes themselves; kept in Base64 under "avatarImages".
        if (call.body.isEmpty() || call.header("Content-Type").startsWith(QLatin1String("application/json")))
            return badRequest(QStringLiteral("Expected a URL or image data"));
        data["avatarImages"][p["userId"].toStdString()] = call.body.toBase64().toStdString();
        // The RPC side gets the raw bytes, not the Base64 text kept in data.
        showAvatar(p["userId"].toStdString(), call.body);
        return noContent();
    });
    route("DELETE", "/users/{userId}/avatar", [this](const PbxRestCall &, const Params &p, const QString &) {
        // The type is checked for each collection because erase() by name throws on a value that
        // is no object, such as null for a collection not there yet.
        for (const char *collection : {"avatars", "avatarImages"})
            if (data[collection].is_object())
                data[collection].erase(p["userId"].toStdString());
        // Empty bytes clear the picture on the RPC side.
        showAvatar(p["userId"].toStdString(), {});
        return noContent();
    });
    route("GET", "/permissions",
          [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["permissions"]); });
    route("GET", "/permissions/users/{userId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        json out = json::array();
        // The grants are a list of permission ids per user. The answer holds whole permissions in
        // the order of the server's list, and a granted id without a permission there is left out.
        const json granted = data["userPermissions"].value(p["userId"].toStdString(), json::array());
        for (const auto &permission : data["permissions"]) {
            if (std::find(granted.begin(), granted.end(), permission.value("id", json())) != granted.end())
                out.push_back(permission);
        }
        return ok(out);
    });
    route("PUT", "/permissions/users/{userId}", [this](const PbxRestCall &call, const Params &p, const QString &) {
        json ids;
        if (!parseBody(call, ids) || !ids.is_array())
            return badRequest(QStringLiteral("Expected a list of permission ids"));
        data["userPermissions"][p["userId"].toStdString()] = ids;
        return noContent();
    });
    route("GET", "/permissions/{permissionId}/users", [this](const PbxRestCall &, const Params &p, const QString &) {
        // The same grants read the other way round: the users whose list holds the permission. An
        // id that is no number matches nobody and gives an empty list.
        json out = json::array();
        const auto permission = number(p["permissionId"]);
        for (const PbxUser &user : users().all()) {
            const json granted = data["userPermissions"].value(key(user.id), json::array());
            if (permission && std::find(granted.begin(), granted.end(), json(*permission)) != granted.end())
                out.push_back(userJson(user));
        }
        return ok(out);
    });
    route("PUT", "/permissions/{permissionId}/users", [this](const PbxRestCall &call, const Params &p, const QString &) {
        json ids;
        const QString granted = call.query.value(QStringLiteral("granted"));
        const auto permission = number(p["permissionId"]);
        if (!permission || (granted != QLatin1String("true") && granted != QLatin1String("false")))
            return badRequest(QStringLiteral("granted must be true or false"));
        if (!parseBody(call, ids) || !ids.is_array())
            return badRequest(QStringLiteral("Expected a list of user ids"));
        for (const auto &id : ids) {
            // dump() of the number 7 is "7", the key under which the other permission routes find
            // that user's grants. A user without a list gets one here.
            json &list = data["userPermissions"][id.dump()];
            if (!list.is_array())
                list = json::array();
            const auto at = std::find(list.begin(), list.end(), json(*permission));
            // Adds only what is missing and removes only what is there, so sending the same
            // request twice changes nothing more.
            if (granted == QLatin1String("true") && at == list.end())
                list.push_back(*permission);
            else if (granted == QLatin1String("false") && at != list.end())
                list.erase(at);
        }
        return noContent();
    });

    // --- Contacts and tags ---
    route("GET", "/contacts/scheme",
          [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["contactsScheme"]); });
    route("GET", "/contacts/tags", [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["tags"]); });
    route("POST", "/contacts/tags", [this](const PbxRestCall &call, const Params &, const QString &) {
        json tag;
        if (!parseBody(call, tag) || !tag.is_object() || !tag.value("name", json()).is_string())
            return badRequest(QStringLiteral("Malformed tag"));
        // Replaces an id the client may have sent.
        tag["id"] = nextTextID(data["tags"], "id", "t-");
        data["tags"].push_back(tag);
        return ok(tag, 201);
    });
    route("GET", "/contacts/tags/{tagId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        json *tag = find(data["tags"], "id", p["tagId"].toStdString());
        return tag ? ok(*tag) : notFound();
    });
    route("PUT", "/contacts/tags/{tagId}", [this](const PbxRestCall &call, const Params &p, const QString &) {
        return replaceRecord(find(data["tags"], "id", p["tagId"].toStdString()), call, "id");
    });
    // Contacts that carry the tag keep their own entry for it.
    route("DELETE", "/contacts/tags/{tagId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        return erase(data["tags"], "id", p["tagId"].toStdString()) ? noContent() : notFound();
    });
    route("GET", "/contacts", [this](const PbxRestCall &call, const Params &, const QString &) {
        return ok(PbxRestContacts::contactPage(data, call.query, numberPlan()));
    });
    route("POST", "/contacts", [this](const PbxRestCall &call, const Params &, const QString &) {
        // The id is worked out before the record is added; being the lowest free one, it can be
        // that of a contact deleted earlier.
        return appendRecord(data["contacts"], call, "id", nextTextID(data["contacts"], "id", "c-"));
    });
    route("GET", "/contacts/{contactId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        json *contact = find(data["contacts"], "id", p["contactId"].toStdString());
        return contact ? ok(*contact) : notFound();
    });
    route("PUT", "/contacts/{contactId}", [this](const PbxRestCall &call, const Params &p, const QString &) {
        return replaceRecord(find(data["contacts"], "id", p["contactId"].toStdString()), call, "id");
    });
    route("DELETE", "/contacts/{contactId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        return erase(data["contacts"], "id", p["contactId"].toStdString()) ? noContent() : notFound();
    });

    // --- Function keys ---
    route("GET", "/functionkeysets",
          [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["functionKeySets"]); });
    route("GET", "/functionkeysets/edit/defaults",
          [this](const PbxRestCall &, const Params &, const QString &login) { return ok(editDefaults(login)); });
    // The pattern ends in a slash, so the request has to as well; without it the path has only two
    // segments and does not fit.
    route("GET", "/functionkeysets/{fkSetId}/", [this](const PbxRestCall &, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        return data["functionKeys"].contains(set) ? ok(data["functionKeys"][set]) : notFound();
    });
    route("POST", "/functionkeysets/{fkSetId}/", [this](const PbxRestCall &call, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        json functionKey;
        if (!data["functionKeys"].contains(set))
            return notFound();
        if (!parseBody(call, functionKey) || !functionKey.is_object())
            return badRequest(QStringLiteral("Malformed function key"));
        json &keys = data["functionKeys"][set];
        functionKey["id"] = nextTextID(keys, "id", "k-");
        // The new key goes to the end, whatever position was sent: behind 5 keys it gets position
        // 5, as positions count from 0.
        functionKey["position"] = keys.size();
        keys.push_back(functionKey);
        if (json *fkSet = find(data["functionKeySets"], "id", set))
            (*fkSet)["keyOrder"].push_back(functionKey["id"]);
        // Called after the key and keyOrder are stored, since the RPC keys are built from data.
        // For sets other than the shared one it returns at once.
        announceFunctionKeySet(set);
        return ok(functionKey, 201);
    });
    route("PUT", "/functionkeysets/{fkSetId}/", [this](const PbxRestCall &call, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        json keys;
        if (!data["functionKeys"].contains(set))
            return notFound();
        if (!parseBody(call, keys) || !keys.is_array())
            return badRequest(QStringLiteral("Expected a list of function keys"));
        // The server checks the whole list and stores nothing when a key is incomplete or repeats another.
        const json errors = functionKeySetErrors(keys);
        // The body is the list of rejections itself, not the object with a message that error()
        // makes.
        if (!errors.empty())
            return ok(errors, 400);
        // New keys come with the id "-1" or none. Each new id is put into keys before the next one
        // is searched, so they do not collide: beside "k-1", two new keys become "k-2" and "k-3".
        for (auto &k : keys)
            if (k.value("id", "") == "-1" || k.value("id", "").empty())
                k["id"] = nextTextID(keys, "id", "k-");
        data["functionKeys"][set] = keys;
        // keyOrder is rebuilt from the list just stored, so the ids of keys no longer sent
        // disappear from it.
        if (json *fkSet = find(data["functionKeySets"], "id", set)) {
            (*fkSet)["keyOrder"] = json::array();
            for (const auto &k : keys)
                (*fkSet)["keyOrder"].push_back(k.value("id", ""));
        }
        announceFunctionKeySet(set);
        return noContent();
    });
    route("GET", "/functionkeysets/{fkSetId}/phones", [this](const PbxRestCall &, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        return data["functionKeyPhones"].contains(set) ? ok(data["functionKeyPhones"][set]) : notFound();
    });
    route("PUT", "/functionkeysets/{fkSetId}/phone", [this](const PbxRestCall &call, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        const QString phone = call.query.value(QStringLiteral("phone"));
        if (phone.isEmpty())
            return badRequest(QStringLiteral("phone is required"));
        // Only a phone listed for the set can be given it; another one is 404.
        const json phones = data["functionKeyPhones"].value(set, json::array());
        if (std::find(phones.begin(), phones.end(), json(phone.toStdString())) == phones.end())
            return notFound();
        // Kept by phone, so a phone has one set at a time and a new choice replaces the former
        // one.
        data["functionKeySetOnPhone"][phone.toStdString()] = set;
        return noContent();
    });
    route("GET", "/functionkeysets/{fkSetId}/edit/{keyId}", [this](const PbxRestCall &, const Params &p, const QString &login) {
        json &keys = data["functionKeys"][p["fkSetId"].toStdString()];
        // The defaults depend on the caller and not on the key, which only has to exist.
        return find(keys, "id", p["keyId"].toStdString()) ? ok(editDefaults(login)) : notFound();
    });
    route("GET", "/functionkeysets/{fkSetId}/{keyId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        json *k = find(data["functionKeys"][p["fkSetId"].toStdString()], "id", p["keyId"].toStdString());
        return k ? ok(*k) : notFound();
    });
    route("PUT", "/functionkeysets/{fkSetId}/{keyId}", [this](const PbxRestCall &call, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        const PbxRestReply reply = replaceRecord(find(data["functionKeys"][set], "id", p["keyId"].toStdString()), call, "id");
        // Announced only when something was stored; a 404 or 400 must not send the event.
        if (reply.status < 300)
            announceFunctionKeySet(set);
        return reply;
    });
    route("DELETE", "/functionkeysets/{fkSetId}/{keyId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        const std::string set = p["fkSetId"].toStdString();
        if (!erase(data["functionKeys"][set], "id", p["keyId"].toStdString()))
            return notFound();
        // The id leaves keyOrder too, or the order would name a key that no longer exists.
        if (json *fkSet = find(data["functionKeySets"], "id", set)) {
            json order = json::array();
            for (const auto &id : (*fkSet)["keyOrder"])
                if (id != json(p["keyId"].toStdString()))
                    order.push_back(id);
            (*fkSet)["keyOrder"] = order;
        }
        announceFunctionKeySet(set);
        return noContent();
    });

    // --- Managed conferences and conference configuration ---
    route("GET", "/users/{userId}/managedConferences", [this](const PbxRestCall &call, const Params &p, const QString &) {
        json summaries = json::array();
        for (const auto &c : data["managedConferences"].value(p["userId"].toStdString(), json::array())) {
            // Each member has a default, so the sort below finds startTime and name in every
            // summary.
            summaries.push_back({{"conferenceId", c.value("conferenceId", qint64(0))},
                                 {"isActive", c.value("isActive", false)},
                                 {"isReadonly", c.value("isReadonly", false)},
                                 {"isTerminated", c.value("isTerminated", false)},
                                 {"name", c.value("name", "")},
                                 {"startTime", c.value("startTime", qint64(0))}});
        }
        const std::string sort = call.query.value(QStringLiteral("sort")).toStdString();
        // Another or missing sort leaves the stored order.
        if (sort == "startTime" || sort == "name") {
            const bool descending = call.query.value(QStringLiteral("sortdirection")) == QLatin1String("DESC");
            std::stable_sort(summaries.begin(), summaries.end(),
                             [&](const json &a, const json &b) { return descending ? b[sort] < a[sort] : a[sort] < b[sort]; });
        }
        // Without "page" the whole list is sent at once.
        if (!call.query.contains(QStringLiteral("page")))
            return ok(summaries);
        // Taken from the request, else from the configured size, else 20, and raised to at least
        // 1: "pagesize=0" gives 1, "pagesize=abc" the configured size.
        const qint64 pagesize = std::max<qint64>(
            1,
            number(call.query.value(QStringLiteral("pagesize"))).value_or(data.value("managedConferencePageSize", qint64(20))));
        return ok(pageOf(summaries, number(call.query.value(QStringLiteral("page"))).value_or(0), pagesize));
    });
    // The written json & return type matters: plain auto would return a copy, and changes would be
    // lost. A user without conferences gets an empty list stored.
    const auto conferences = [this](const Params &p) -> json & {
        json &list = data["managedConferences"][p["userId"].toStdString()];
        if (!list.is_array())
            list = json::array();
        return list;
    };
    // Gives a pointer into the user's list, or null for an unknown or non-numeric id, which the
    // handlers below turn into 404.
    const auto conference = [conferences](const Params &p) {
        const auto id = number(p["conferenceId"]);
        return id ? find(conferences(p), "conferenceId", *id) : nullptr;
    };
    route("POST", "/users/{userId}/managedConferences", [conferences](const PbxRestCall &call, const Params &p, const QString &) {
        return appendRecord(conferences(p), call, "conferenceId", nextID(conferences(p), "conferenceId"));
    });
    route("GET", "/users/{userId}/managedConferences/{conferenceId}",
          [conference](const PbxRestCall &, const Params &p, const QString &) {
              json *c = conference(p);
              return c ? ok(*c) : notFound();
          });
    route("PUT", "/users/{userId}/managedConferences/{conferenceId}",
          [conference](const PbxRestCall &call, const Params &p, const QString &) {
              return replaceRecord(conference(p), call, "conferenceId");
          });
    route("DELETE", "/users/{userId}/managedConferences/{conferenceId}",
          [this](const PbxRestCall &, const Params &p, const QString &) {
              const auto id = number(p["conferenceId"]);
              return id && erase(data["managedConferences"][p["userId"].toStdString()], "conferenceId", *id) ? noContent()
                                                                                                             : notFound();
          });
    route("PUT", "/users/{userId}/managedConferences/{conferenceId}/start",
          [this](const PbxRestCall &call, const Params &p, const QString &) {
              const auto id = number(p["conferenceId"]);
              json *started = id ? find(data["managedConferences"][p["userId"].toStdString()], "conferenceId", *id) : nullptr;
              if (!started)
                  return notFound();
              // Running from now on: the list shows it so.
              (*started)["isActive"] = true;
              // Each start adds an entry, also for a conference that is already active. phoneName
              // is stored as sent and is empty when absent.
              data["startedConferences"].push_back(
                  {{"conferenceId", *id}, {"phoneName", call.query.value(QStringLiteral("phoneName")).toStdString()}});
              return noContent();
          });
    route("GET", "/conferenceConfiguration",
          [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["conferenceConfiguration"]); });
    route("PUT", "/conferenceConfiguration", [this](const PbxRestCall &call, const Params &, const QString &) {
        json configuration;
        // A user has to be given as a number, but it does not choose a record: the configuration
        // stored below is one for the whole server.
        if (!number(call.query.value(QStringLiteral("userId"))))
            return badRequest(QStringLiteral("userId is required"));
        if (!parseBody(call, configuration) || !configuration.is_object())
            return badRequest(QStringLiteral("Malformed configuration"));
        data["conferenceConfiguration"] = configuration;
        return noContent();
    });
    route("GET", "/conferenceConfiguration/defaults",
          [this](const PbxRestCall &, const Params &, const QString &) { return ok(data["conferenceTexts"]); });

    // --- Redirects and call services ---
    // The RPC side's redirect settings, one REST redirection each.
    route("GET", "/redirects", [this](const PbxRestCall &, const Params &, const QString &) {
        json out = json::array();
        for (const QVariant &setting : std::as_const(redirectSettings()))
            out.push_back(redirectionJson(setting.toMap()));
        return ok(out);
    });
    // The ids exist only in the REST form, so each setting is converted and compared. The pointer
    // is into redirectSettings() and holds until that list changes.
    const auto redirectSetting = [this](const Params &p) -> QVariant * {
        for (QVariant &setting : redirectSettings())
            if (redirectionJson(setting.toMap())["id"] == p["redirectId"].toStdString())
                return &setting;
        return nullptr;
    };
    route("GET", "/redirects/{redirectId}", [redirectSetting](const PbxRestCall &, const Params &p, const QString &) {
        const QVariant *setting = redirectSetting(p);
        return setting ? ok(redirectionJson(setting->toMap())) : notFound();
    });
    route("PUT", "/redirects/{redirectId}", [this, redirectSetting](const PbxRestCall &call, const Params &p, const QString &) {
        json redirection;
        QVariant *setting = redirectSetting(p);
        if (!setting)
            return notFound();
        if (!parseBody(call, redirection) || !redirection.is_object())
            return badRequest(QStringLiteral("Malformed redirection"));
        // The map is taken out of the QVariant as a copy, changed, and put back, as toMap() gives
        // no access to the stored one.
        QVariantMap changed = setting->toMap();
        readRedirection(redirection, changed);
        *setting = changed;
        // With a simulator, redirectSettings() is this very list, so the event carries the change
        // just made. Without one there is nobody to tell.
        if (m_simulator)
            m_simulator->broadcastEvent(QStringLiteral("yxp.v30.events.redirect.redirectSettingsChanged"),
                                        m_simulator->model().redirectSettings);
        // The result is sent back because it can differ from the request: the active destination
        // is derived, and fields that cannot change are as before.
        return ok(redirectionJson(changed));
    });
    route("GET", "/callservices", [this](const PbxRestCall &call, const Params &, const QString &) {
        json out = json::array();
        const QString type = call.query.value(QStringLiteral("type"));
        for (const auto &service : data["callServices"]) {
            // "type" is compared with the service's name in any letter case; without it the whole
            // list is sent.
            if (!call.query.contains(QStringLiteral("type")) ||
                QString::fromStdString(service.value("serviceName", "")).compare(type, Qt::CaseInsensitive) == 0)
                out.push_back(service);
        }
        return ok(out);
    });
    route("GET", "/callservices/{serviceId}", [this](const PbxRestCall &, const Params &p, const QString &) {
        const auto id = number(p["serviceId"]);
        json *s = id ? find(data["callServices"], "serviceId", *id) : nullptr;
        return s ? ok(*s) : notFound();
    });

    // --- Phone and number configuration ---
    const auto perUser = [this](const char *collection, const Params &p) -> json & {
        // operator[] adds a null entry for a user without a record, so code that uses this checks
        // the type or searches with find and erase, which accept null.
        return data[collection][p["userId"].toStdString()];
    };
    route("GET", "/users/{userId}/phoneconfig", [perUser](const PbxRestCall &, const Params &p, const QString &) {
        const json &config = perUser("phoneConfigs", p);
        return config.is_object() ? ok(config) : notFound();
    });
    route("PUT", "/users/{userId}/phoneconfig", [](const PbxRestCall &, const Params &, const QString &) { return noContent(); });
    route("GET", "/users/{userId}/phoneconfig/phones", [perUser](const PbxRestCall &, const Params &p, const QString &) {
        const json &phones = perUser("phoneAssignments", p);
        return ok(phones.is_array() ? phones : json::array());
    });
    route("POST", "/users/{userId}/phoneconfig/phones",
          [](const PbxRestCall &, const Params &, const QString &) { return noContent(); });
    route("GET", "/users/{userId}/phoneconfig/phones/{phoneId}",
          [perUser](const PbxRestCall &, const Params &p, const QString &) {
              const auto id = number(p["phoneId"]);
              json *phone = id ? find(perUser("phoneAssignments", p), "phoneId", *id) : nullptr;
              return phone ? ok(*phone) : notFound();
          });
    route("DELETE", "/users/{userId}/phoneconfig/phones/{phoneId}",
          [perUser](const PbxRestCall &, const Params &p, const QString &) {
              const auto id = number(p["phoneId"]);
              return id && erase(perUser("phoneAssignments", p), "phoneId", *id) ? noContent() : notFound();
          });
    route("GET", "/users/{userId}/phoneconfig/phones/{phoneId}/numbers",
          [this](const PbxRestCall &, const Params &p, const QString &) {
              // phoneId is not looked at: the list holds the user's numbers, the same for each
              // phone. An unknown user gets an empty list, not 404.
              json numbers = json::array();
              const auto id = number(p["userId"]);
              if (const PbxUser *user = id ? users().find(*id) : nullptr)
                  for (const auto &signal : signalNumbers(*user))
                      numbers.push_back({{"active", true}, {"phoneNumber", signal["number"]}, {"phoneNumberId", signal["id"]}});
              return ok(numbers);
          });
    route("PUT", "/users/{userId}/phoneconfig/phones/{phoneId}/numbers",
          [](const PbxRestCall &, const Params &, const QString &) { return noContent(); });
    // A user's numbers are the store's; what the user chooses among them is kept.
    const auto numberConfig = [this](const Params &p) {
        // Reads with value(), so asking changes nothing in data. For a user in the store the
        // configuration is worked out around the stored choice; otherwise the stored record, if
        // there is one, is served as it is.
        const auto id = number(p["userId"]);
        const json configs = data.value("phoneNumberConfigs", json::object());
        const json stored = configs.is_object() ? configs.value(p["userId"].toStdString(), json()) : json();
        if (const PbxUser *user = id ? users().find(*id) : nullptr)
            return numberConfiguration(*user, stored);
        return stored;
    };
    route("GET", "/users/{userId}/phonenumberconfig", [numberConfig](const PbxRestCall &, const Params &p, const QString &) {
        const json config = numberConfig(p);
        return config.is_object() ? ok(config) : notFound();
    });
    route("PUT", "/users/{userId}/phonenumberconfig",
          [perUser, numberConfig](const PbxRestCall &call, const Params &p, const QString &) {
              json config;
              if (!parseBody(call, config) || !config.is_object())
                  return badRequest(QStringLiteral("Malformed number configuration"));
              // The whole request is kept, but for a user in the store only its signalingNumberId
              // counts. The answer shows the result, which can differ from what was sent.
              perUser("phoneNumberConfigs", p) = config;
              return ok(numberConfig(p));
          });
    // A user without assignments of its own has its internal number for service 1.
    const auto assignments = [this, perUser](const Params &p) -> json & {
        // The default is stored on first use, even by a GET, and is an ordinary list from then on.
        // A list emptied later stays empty, because it is still a list and the default is made
        // only when there is none.
        json &list = perUser("phoneNumberAssignments", p);
        if (!list.is_array()) {
            list = json::array();
            const auto id = number(p["userId"]);
            if (const PbxUser *user = id ? users().find(*id) : nullptr; user && !user->internalNumber.isEmpty())
                list.push_back({{"accountId", user->id}, {"phoneNumberId", user->internalNumberID}, {"serviceId", 1}});
        }
        return list;
    };
    route("GET", "/users/{userId}/phonenumberconfig/phonenumbers/",
          [assignments](const PbxRestCall &, const Params &p, const QString &) { return ok(assignments(p)); });
    route("POST", "/users/{userId}/phonenumberconfig/phonenumbers/",
          [assignments](const PbxRestCall &call, const Params &p, const QString &) {
              json added;
              if (!parseBody(call, added) || !added.is_array())
                  return badRequest(QStringLiteral("Expected a list of assignments"));
              // Adds to the list, default entry included, and answers with all of it; the PUT
              // below replaces the list instead.
              for (const auto &a : added)
                  assignments(p).push_back(a);
              return ok(assignments(p));
          });
    route("PUT", "/users/{userId}/phonenumberconfig/phonenumbers",
          [assignments](const PbxRestCall &call, const Params &p, const QString &) {
              json list;
              if (!parseBody(call, list) || !list.is_array())
                  return badRequest(QStringLiteral("Expected a list of assignments"));
              assignments(p) = list;
              return ok(list);
          });
    route("POST", "/users/{userId}/phonenumberconfig/phonenumbers/delete",
          [assignments](const PbxRestCall &call, const Params &p, const QString &) {
              json removed;
              if (!parseBody(call, removed) || !removed.is_array())
                  return badRequest(QStringLiteral("Expected a list of assignments"));
              // Matched by phoneNumberId alone, with at most one assignment removed per entry
              // sent. An entry that fits nothing is passed over, and the answer is 204 all the
              // same.
              for (const auto &a : removed)
                  erase(assignments(p), "phoneNumberId", a.value("phoneNumberId", json()));
              return noContent();
          });
    route("GET", "/users/{userId}/phonenumberconfig/phonenumbers/{phoneNumberId}",
          [assignments](const PbxRestCall &, const Params &p, const QString &) {
              const auto id = number(p["phoneNumberId"]);
              json *a = id ? find(assignments(p), "phoneNumberId", *id) : nullptr;
              return a ? ok(*a) : notFound();
          });
    route("DELETE", "/users/{userId}/phonenumberconfig/phonenumbers/{phoneNumberId}",
          [assignments](const PbxRestCall &, const Params &p, const QString &) {
              const auto id = number(p["phoneNumberId"]);
              return id && erase(assignments(p), "phoneNumberId", *id) ? noContent() : notFound();
          });
    // The numbers kept as records, and the users' internal numbers.
    const auto phoneNumbers = [this] {
        // Works on a copy, so the users' numbers are not stored among the records. A record with
        // the same id wins over the number from the user store.
        json all = data["phoneNumbers"].is_array() ? data["phoneNumbers"] : json::array();
        for (const PbxUser &user : users().all()) {
            if (!user.internalNumber.isEmpty() && !find(all, "id", user.internalNumberID))
                all.push_back(numberJson(user, false));
            if (!user.externalNumber.isEmpty() && !find(all, "id", user.externalNumberID))
                all.push_back(numberJson(user, true));
        }
        return all;
    };
    route("GET", "/phonenumbers", [phoneNumbers](const PbxRestCall &call, const Params &, const QString &) {
        json out = json::array();
        for (const auto &n : phoneNumbers()) {
            if (call.query.contains(QStringLiteral("type")) &&
                n.value("type", "") != call.query.value(QStringLiteral("type")).toStdString())
                continue;
            // Any of four kinds of owner makes a number assigned. "assigned=true" keeps those
            // numbers, and another value keeps the free ones.
            if (call.query.contains(QStringLiteral("assigned"))) {
                const bool assigned = n.contains("assignedUserAccountId") || n.contains("assignedGroupAccountId") ||
                                      n.contains("assignedServiceId") || n.contains("assignedModuleInstanceId");
                if (assigned != (call.query.value(QStringLiteral("assigned")) == QLatin1String("true")))
                    continue;
            }
            out.push_back(n);
        }
        return ok(out);
    });
    route("GET", "/phonenumbers/{phoneNumberId}", [phoneNumbers](const PbxRestCall &, const Params &p, const QString &) {
        const auto id = number(p["phoneNumberId"]);
        // The copy has to live until the answer is made, since the pointer below goes into it.
        json all = phoneNumbers();
        json *n = id ? find(all, "id", *id) : nullptr;
        return n ? ok(*n) : notFound();
    });

    // --- Groups, voicemail boxes, mobile phones ---
    struct Directory {
        const char *collection;
        const char *path;
        // Makes the short form for the collection's list, under the names the list uses rather
        // than those of the stored record.
        std::function<json(const json &)> listItem;
        std::function<json(const json &)> record; // a stored record as the server answers it
    };
    // One entry per collection; the loop below gives each the same five routes, so a further
    // collection of this kind needs an entry here and a placeholder name in the loop.
    const Directory directories[] = {
        {"groups", "/groups",
         [](const json &g) {
             return json{{"id", g.value("id", qint64(0))}, {"groupname", g.value("name", "")}};
         },
         [this](json g) {
             // Every user of the server may be assigned; the group keeps which are.
             const json stored = g.value("assignableUsers", json::array());
             // Built from the users as they are now: a user added later appears unassigned, and a
             // deleted one disappears. The function works on a copy, so the stored record keeps
             // the flags as they were sent.
             json assignable = json::array();
             for (const PbxUser &user : users().all()) {
                 const json *entry = find(const_cast<json &>(stored), "id", user.id);
                 assignable.push_back({{"assigned", entry && entry->value("assigned", false)},
                                       {"firstname", user.firstName.toStdString()},
                                       {"id", user.id},
                                       {"lastname", user.familyName.toStdString()}});
             }
             g["assignableUsers"] = assignable;
             return g;
         }},
        {"voicemailboxes", "/voicemailboxes",
         [](const json &v) {
             return json{{"id", v.value("id", qint64(0))},
                         {"voiceboxname", v.value("name", "")},
                         {"mailboxnumber", v.value("number", "")}};
         },
         [](const json &v) { return v; }},
    };
    for (const auto &d : directories) {
        // The handlers capture these copies, since the directories array ends with this function.
        // Only the path may be passed as a plain pointer, because route() turns it into text at
        // once.
        const std::string collection = d.collection;
        // The placeholder here and idName below must be the same word, as the handlers look the id
        // up under it.
        const std::string item = std::string(d.path) + (d.path == std::string("/groups") ? "/{groupid}" : "/{voicemailboxid}");
        const QString idName = d.path == std::string("/groups") ? QStringLiteral("groupid") : QStringLiteral("voicemailboxid");
        const auto listItem = d.listItem;
        const auto answer = d.record;
        route("GET", d.path, [this, collection, listItem](const PbxRestCall &call, const Params &, const QString &) {
            json out = json::array();
            const QString term = call.query.value(QStringLiteral("searchTerm"));
            for (const auto &record : data[collection]) {
                // An empty term lists the whole collection; otherwise only the name is searched,
                // not the other fields.
                if (term.isEmpty() || anyStringContains(record.value("name", json()), term))
                    out.push_back(listItem(record));
            }
            return ok(out);
        });
        route("POST", d.path, [this, collection](const PbxRestCall &call, const Params &, const QString &) {
            return appendRecord(data[collection], call, "id", nextID(data[collection], "id"));
        });
        route("PUT", d.path, [this, collection](const PbxRestCall &call, const Params &, const QString &) {
            json record;
            if (!parseBody(call, record) || !record.is_object())
                return badRequest(QStringLiteral("Malformed record"));
            // The id comes in the body, not in the path, so the body is parsed here to find the
            // record and once more in replaceRecord. Without an id the answer is 404.
            return replaceRecord(record.contains("id") ? find(data[collection], "id", record["id"]) : nullptr, call, "id");
        });
        route("GET", item.c_str(), [this, collection, idName, answer](const PbxRestCall &, const Params &p, const QString &) {
            const auto id = number(p[idName]);
            json *record = id ? find(data[collection], "id", *id) : nullptr;
            return record ? ok(answer(*record)) : notFound();
        });
        route("DELETE", item.c_str(), [this, collection, idName](const PbxRestCall &, const Params &p, const QString &) {
            const auto id = number(p[idName]);
            return id && erase(data[collection], "id", *id) ? noContent() : notFound();
        });
    }
    // A user's mobile phones: the user of the query item "userId", or the caller.
    const auto fmcUser = [this](const PbxRestCall &call, const QString &login) {
        // The default is the caller's own id, so "userId" is needed only for another user's
        // phones.
        return call.query.value(QStringLiteral("userId"), QString::number(userIDOf(login))).toStdString();
    };
    route("GET", "/fmcPhones", [this, fmcUser](const PbxRestCall &call, const Params &, const QString &login) {
        return ok(fmcPhones(fmcUser(call, login)));
    });
    route("POST", "/fmcPhones", [this, fmcUser](const PbxRestCall &call, const Params &, const QString &login) {
        // list is a copy; the new phone counts only once setFmcPhones has stored it, which is done
        // for a 201 alone. For the shared user that step also renames the members and tells the
        // RPC side.
        json list = fmcPhones(fmcUser(call, login));
        const PbxRestReply reply = appendRecord(list, call, "id", nextTextID(list, "id", "fmc-"));
        if (reply.status == 201)
            setFmcPhones(fmcUser(call, login), list);
        return reply;
    });
    route("GET", "/fmcPhones/{fmcId}", [this, fmcUser](const PbxRestCall &call, const Params &p, const QString &login) {
        json list = fmcPhones(fmcUser(call, login));
        json *phone = find(list, "id", p["fmcId"].toStdString());
        return phone ? ok(*phone) : notFound();
    });
    route("PUT", "/fmcPhones/{fmcId}", [this, fmcUser](const PbxRestCall &call, const Params &p, const QString &login) {
        json list = fmcPhones(fmcUser(call, login));
        const PbxRestReply reply = replaceRecord(find(list, "id", p["fmcId"].toStdString()), call, "id");
        // 204 is replaceRecord's success; after a 404 or 400 the copy is dropped and no event goes
        // out.
        if (reply.status == 204)
            setFmcPhones(fmcUser(call, login), list);
        return reply;
    });
    route("DELETE", "/fmcPhones/{fmcId}", [this, fmcUser](const PbxRestCall &call, const Params &p, const QString &login) {
        json list = fmcPhones(fmcUser(call, login));
        if (!erase(list, "id", p["fmcId"].toStdString()))
            return notFound();
        // Comes after the early return, so a delete that finds nothing neither writes nor
        // announces.
        setFmcPhones(fmcUser(call, login), list);
        return noContent();
    });
}
