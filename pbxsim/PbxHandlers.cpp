// The simulated server's answers to every request of the RPC interface.
#include "PbxSimulator.h"

#include "PbxNumberPlan.h"
#include "YXPConstants.h"

#include <algorithm>

namespace {

using Request = PbxSimulator::Request;
using Reply = PbxSimulator::Reply;

// Fills the simulator's table of request handlers: each request name is tied to a lambda that
// takes a Request and returns a Reply, either a value or a fault. The handlers share m_model:
// getters read it, and setters change it before they broadcast, so an event carries what the next
// getter would answer. Requests that place or change a call go through newCall and setCallState
// instead of editing the calls here. Small helpers turn parameters into text or lists and shape
// replies, and factories such as replaceOne, callState, deleter and mover produce handlers that
// differ only in list, key, state or event.
Reply value(const QVariant &v)
{
    return {Reply::Value, v, {}, 0};
}

// Success without a result is a value reply holding true, so a client can tell it from a plain
// refusal, which is a value reply holding false.
Reply ok()
{
    return value(true);
}

// A parameter that was not sent reads as an empty string, so handlers cannot tell it from one sent
// empty. Those for which the difference matters look at r.parameters themselves.
QString arg(const Request &r, int i)
{
    return r.parameters.value(i).toString();
}

// The MIME type is fixed, so png has to hold PNG data. The hash is passed through as given and not
// computed from the bytes.
QVariantMap image(const QString &hash, const QByteArray &png)
{
    return {{YXPImagePropertiesKeyData, png},
            {YXPImagePropertiesKeyHash, hash},
            {YXPImagePropertiesKeyMIMEType, QStringLiteral("image/png")}};
}

// One string or a list of them, as a list.
QStringList stringsOf(const QVariant &value)
{
    QStringList out;
    // Only a QVariantList is taken apart. Anything else counts as one string, so a missing
    // parameter gives a list with one empty string, while an empty list stays empty.
    if (value.userType() == QMetaType::QVariantList)
        for (const QVariant &v : value.toList())
            out.append(v.toString());
    else
        out.append(value.toString());
    return out;
}

// Removes the entries whose id is in ids (one id or a list).
void removeEntries(QVector<QVariantMap> &entries, const QVariant &ids, const QString &idKey)
{
    // IDs that match no entry are ignored, and the remaining entries keep their order. remove_if
    // only shifts the kept entries to the front; the erase around it is what shortens the vector.
    const QStringList wanted = stringsOf(ids);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const QVariantMap &e) { return wanted.contains(e.value(idKey).toString()); }),
                  entries.end());
}

// Sets the folder in the matching entries and leaves them where they are in the list. IDs without
// an entry are ignored, and the folder name is stored as given.
void moveEntries(QVector<QVariantMap> &entries, const QVariant &ids, const QString &idKey, const QString &folderKey,
                 const QString &folder)
{
    const QStringList wanted = stringsOf(ids);
    for (QVariantMap &e : entries)
        if (wanted.contains(e.value(idKey).toString()))
            e.insert(folderKey, folder);
}

// A non-empty text of the digits 0 to 9 only.
bool isDigits(const QString &text)
{
    // The check for empty text is needed because all_of is true for an empty range. The explicit
    // range of characters keeps out the digits of other scripts, which QChar::isDigit would
    // accept.
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

// Only builds the table; the answers are worked out when a request arrives. Settings such as
// loginAnswer, serverVersion or timeZoneID can therefore be changed afterwards and apply from the
// next request on.
void PbxSimulator::addHandlers()
{
    // A reference to the member, so the lambdas that capture m by reference still reach the model
    // after this method has returned. A plain local captured that way would dangle, which is why
    // the helpers below are captured by value.
    PbxModel &m = m_model;
    // Finds the stored file behind a list entry. An unknown entry and an entry without a file get
    // the same fault. For a sent fax f1 with an upload, pushFaxStates has stored file-f1, and that
    // is the answer here.
    auto fileID = [this](const Request &r) -> Reply {
        const QString id = m_model.fileIDForEntry.value(arg(r, 0));
        if (id.isEmpty())
            return Reply::fault(QStringLiteral("Unknown entry ") + arg(r, 0));
        return value(id);
    };
    // Builds a handler for one kind of file. Kind fax and entry f1 give a path ending in
    // files/fax/f1; the entry is not looked up, so an unknown one gets an address too.
    auto fileURL = [](const QString &kind) {
        return
            [kind](const Request &r) { return value(QStringLiteral("https://pbx.localhost/files/%1/%2").arg(kind, arg(r, 0))); };
    };
    // For requests that are only acknowledged: the answer is true and the model stays as it is.
    auto accepted = [](const Request &) { return ok(); };

    // Connection
    handle(QStringLiteral("connection.login"), [this](const Request &r) {
        // Writing back the present value gives a new client an empty set and leaves the
        // subscriptions of a client that logs in again untouched. A refused login adds no client.
        if (loginAnswer)
            m_subscriptions.insert(r.from, m_subscriptions.value(r.from));
        return value(loginAnswer);
    });
    handle(QStringLiteral("connection.logout"), [this](const Request &r) {
        // The subscriptions go with the client, so it has to subscribe again after its next login.
        m_subscriptions.remove(r.from);
        return ok();
    });
    handle(QStringLiteral("connection.keepAlive"), [this](const Request &) { return value(keepAliveAnswer); });

    // Service
    handle(QStringLiteral("service.getProvidedEvents"), [](const Request &) {
        QVariantList domains;
        // The domain is the first four parts of an event's name:
        // yxp.v30.events.fax.receiveFaxState gives yxp.v30.events.fax. Events of one domain share
        // it, so it is added only the first time.
        for (const QString &method : eventMethodNames())
            if (!domains.contains(method.section(QLatin1Char('.'), 0, 3)))
                domains.append(method.section(QLatin1Char('.'), 0, 3));
        return value(domains);
    });
    handle(QStringLiteral("service.getProvidedRequests"), [this](const Request &) {
        // Read when the request comes in, so handlers registered further down are listed as well.
        // Sorting makes the answer independent of the order in which the table keeps its keys.
        QStringList names = m_handlers.keys();
        names.sort();
        return value(QVariant(names).toList());
    });
    handle(QStringLiteral("service.providesEvents"), [](const Request &r) {
        const QStringList events = eventMethodNames();
        // The dot after the domain makes it match whole parts only; without it,
        // yxp.v30.events.call would also be found in the events of yxp.v30.events.callList. One
        // unknown domain makes the whole answer false.
        for (const QString &d : stringsOf(r.parameters.value(0)))
            if (std::none_of(events.begin(), events.end(), [&](const QString &e) { return e.startsWith(d + QLatin1Char('.')); }))
                return value(false);
        return ok();
    });
    handle(QStringLiteral("service.providesRequests"), [this](const Request &r) {
        // Names must match exactly, and the first one without a handler settles the answer. An
        // empty list is answered with true.
        for (const QString &name : stringsOf(r.parameters.value(0)))
            if (!m_handlers.contains(name))
                return value(false);
        return ok();
    });
    handle(QStringLiteral("service.subscribeEvents"), [this](const Request &r) {
        // Domains are added to what the client already has and stored as sent, without a check
        // against the known events. A set swallows repeats, so subscribing twice has the effect of
        // once.
        for (const QString &d : stringsOf(r.parameters.value(0)))
            m_subscriptions[r.from].insert(d);
        return ok();
    });
    handle(QStringLiteral("service.unsubscribeEvents"), [this](const Request &r) {
        // Removing a domain that was not subscribed changes nothing and is still answered with
        // true.
        for (const QString &d : stringsOf(r.parameters.value(0)))
            m_subscriptions[r.from].remove(d);
        return ok();
    });

    // System
    handle(QStringLiteral("system.getPermissions"), [&m](const Request &) { return value(m.permissions); });
    // Grants the permission only if the model marks it as grantable, and adds it at most once. The
    // answer tells whether the user holds it now, so one already held gives true even when it is
    // not grantable.
    handle(QStringLiteral("system.requestPermission"), [&m](const Request &r) {
        if (m.grantablePermissions.contains(arg(r, 0)) && !m.permissions.contains(arg(r, 0)))
            m.permissions.append(arg(r, 0));
        return value(m.permissions.contains(arg(r, 0)));
    });
    handle(QStringLiteral("system.getGlobalLineConfiguration"), [&m](const Request &) { return value(m.lineConfiguration); });
    handle(QStringLiteral("system.getServerVersion"), [this](const Request &) { return value(serverVersion); });
    handle(QStringLiteral("system.getWebServerConfiguration"), [&m](const Request &) { return value(m.webServerConfiguration); });
    handle(QStringLiteral("system.getTimeZoneId"), [this](const Request &) { return value(timeZoneID); });

    // UserState
    // The user's own picture: the one of the user state's hash, else the sample's.
    handle(QStringLiteral("userState.getAvatarImage"), [&m](const Request &) {
        const QString hash = m.userState.value(YXPUserStateKeyAvatarHash).toString();
        if (m.images.contains(hash))
            return value(image(hash, m.images.value(hash)));
        return value(image(QStringLiteral("avatar-2001"), PbxModel::samplePicture(0x5ab05a)));
    });
    handle(QStringLiteral("userState.getUserName"), [&m](const Request &) { return value(m.userName()); });
    handle(QStringLiteral("userState.getUserState"), [&m](const Request &) { return value(m.userState); });
    handle(QStringLiteral("userState.setAvatarImage"), accepted);
    handle(QStringLiteral("userState.getAvatarImageFile"), accepted);
    handle(QStringLiteral("userState.setChatPresenceMessage"), [this](const Request &r) {
        // The event carries the complete user state and not just the changed field, so a client
        // can replace its copy with it.
        m_model.userState.insert(YXPUserStateKeyChatPresenceMessage, arg(r, 0));
        broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), m_model.userState);
        return ok();
    });
    handle(QStringLiteral("userState.setDoNotDisturbSetting"), [this](const Request &r) {
        m_model.userState.insert(YXPUserStateKeyDoNotDisturbSetting, r.parameters.value(0).toBool());
        broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), m_model.userState);
        return ok();
    });

    // Phone
    handle(QStringLiteral("phone.getAvailableDisplayNumbers"), [&m](const Request &) { return value(m.displayNumbers); });
    handle(QStringLiteral("phone.getAvailableServerAddresses"),
           [](const Request &) { return value(QVariantList{QStringLiteral("127.0.0.1")}); });
    handle(QStringLiteral("phone.getCallWaitingIndication"), [&m](const Request &) { return value(m.callWaiting); });
    handle(QStringLiteral("phone.getDisplayNumberId"), [&m](const Request &) { return value(m.displayNumberID); });
    handle(QStringLiteral("phone.getPhoneIds"), [&m](const Request &) {
        QVariantList ids;
        for (const PbxPhone &p : m.phones)
            ids.append(p.id);
        return value(ids);
    });
    handle(QStringLiteral("phone.getPrimaryPhoneId"), [&m](const Request &) { return value(m.primaryPhoneID); });
    auto registerSip = [this](const Request &r) {
        // Both registration requests use this handler. It marks the user's phone as a softphone,
        // announces the registration and answers with what the client needs to register at the SIP
        // side: realm, port, user and password.
        const QString softPhoneID = r.parameters.value(0).toMap().value(YXPSoftPhoneSettingKeySoftPhoneID).toString();
        const QString user = m_model.softphoneUser();
        // The phone the user already has under that ID (the sample's) becomes the registered softphone.
        const auto phone = std::find_if(m_model.phones.begin(), m_model.phones.end(),
                                        [&](const PbxPhone &p) { return p.id == PbxModel::phoneOfSipUser(user); });
        // The ID sent by the client is used only for a newly added phone. An existing one keeps
        // its other fields and just gets the flag, so registering again does not create a second
        // entry.
        if (phone == m_model.phones.end())
            m_model.phones.append({PbxModel::phoneOfSipUser(user), softPhoneID, true});
        else
            phone->softphone = true;
        // Comes after the change to the phone list, so a client that reacts by asking for the
        // phone IDs finds the phone there.
        announceSoftPhoneRegistration(r.from, user);
        // Without a password in the model one is derived from the user name, so the same user gets
        // the same one at each registration.
        const QString password = m_model.softPhonePassword.isEmpty() ? QStringLiteral("sip-") + user : m_model.softPhonePassword;
        return value(QVariantMap{{YXPSoftPhoneConfigKeyRealm, m_model.sipRealm},
                                 {YXPSoftPhoneConfigKeySIPPort, sipPort()},
                                 {YXPSoftPhoneConfigKeySIPUserID, user},
                                 {YXPSoftPhoneConfigKeySIPPassword, password}});
    };
    handle(QStringLiteral("phone.registerSipPhone"), registerSip);
    handle(QStringLiteral("phone.registerSipPhoneWithPushNotifications"), registerSip);
    handle(QStringLiteral("phone.setCallWaitingIndication"), [&m](const Request &r) {
        m.callWaiting = r.parameters.value(0).toBool();
        return ok();
    });
    handle(QStringLiteral("phone.setDisplayNumberId"), [&m](const Request &r) {
        m.displayNumberID = arg(r, 0);
        return ok();
    });
    handle(QStringLiteral("phone.setPrimaryPhoneId"), [this](const Request &r) {
        m_model.primaryPhoneID = arg(r, 0);
        broadcastEvent(QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), m_model.primaryPhoneID);
        return ok();
    });

    // Group and redirect settings: replace all, or the one with the same key, and announce the new list.
    auto replaceAll = [this](QVariantList PbxModel::*list, const QString &event) {
        // The pointer to member names the list, and the model is reached only when the request
        // runs. List and event are copied into the handler because the factory's parameters are
        // gone by then.
        return [this, list, event](const Request &r) {
            m_model.*list = r.parameters.value(0).toList();
            broadcastEvent(event, m_model.*list);
            return ok();
        };
    };
    auto replaceOne = [this](QVariantList PbxModel::*list, const QStringList &keys, const QString &event) {
        return [this, list, keys, event](const Request &r) {
            const QVariantMap item = r.parameters.value(0).toMap();
            // An entry is replaced only if all the key fields agree. For redirects these are type
            // and called number, so a setting of the same type for another number stays. An item
            // that matches nothing is not added.
            for (QVariant &existing : m_model.*list)
                if (std::all_of(keys.begin(), keys.end(),
                                [&](const QString &key) { return existing.toMap().value(key) == item.value(key); }))
                    existing = item;
            // Sends the whole list and not only the new item, also when no entry matched.
            broadcastEvent(event, m_model.*list);
            return ok();
        };
    };
    const QString groupsChanged = QStringLiteral("yxp.v30.events.group.groupSettingsChanged");
    handle(QStringLiteral("group.getGroupSettings"), [&m](const Request &) { return value(m.groupSettings); });
    handle(QStringLiteral("group.setGroupSetting"), replaceOne(&PbxModel::groupSettings, {YXPGroupSettingKeyID}, groupsChanged));
    handle(QStringLiteral("group.setGroupSettings"), replaceAll(&PbxModel::groupSettings, groupsChanged));
    const QString redirectsChanged = QStringLiteral("yxp.v30.events.redirect.redirectSettingsChanged");
    handle(QStringLiteral("redirect.getRedirectSettings"), [&m](const Request &) { return value(m.redirectSettings); });
    handle(QStringLiteral("redirect.setRedirectSettings"), replaceAll(&PbxModel::redirectSettings, redirectsChanged));
    handle(QStringLiteral("redirect.setRedirectSetting"),
           replaceOne(&PbxModel::redirectSettings, {YXPRedirectSettingKeyType, YXPRedirectSettingKeyCalledNumberID},
                      redirectsChanged));

    // FMCPhone
    handle(QStringLiteral("fmcPhone.getFmcPhones"), [&m](const Request &) { return value(m.fmcPhones); });
    handle(QStringLiteral("fmcPhone.deleteFmcPhone"), [this](const Request &r) {
        // Builds a new list without the phone, in the old order. An unknown ID leaves the content
        // as it was, but the list is still announced and the answer is true.
        QVariantList kept;
        for (const QVariant &p : std::as_const(m_model.fmcPhones))
            if (p.toMap().value(YXPFMCPhoneKeyFMCID).toString() != arg(r, 0))
                kept.append(p);
        m_model.fmcPhones = kept;
        broadcastEvent(QStringLiteral("yxp.v30.events.fmcphone.fmcPhonesChangedEvent"), m_model.fmcPhones);
        return ok();
    });
    handle(QStringLiteral("fmcPhone.saveFmcPhone"), [this](const Request &r) {
        QVariantMap phone = r.parameters.value(0).toMap();
        // The delay is a count of seconds, sent as text.
        const QVariant delay = phone.value(YXPFMCPhoneKeyDelay);
        // A phone without a delay passes. One that is there must consist of digits, so 15 is
        // accepted while an empty text, -5 or 1.5 is refused. The check stands before any change,
        // so a refused phone leaves the list alone.
        if (delay.isValid() && !isDigits(delay.toString()))
            return Reply::fault(
                QStringLiteral("Invalid delay \u201c%1\u201d: the delay is a number of seconds").arg(delay.toString()));
        // A phone without an identifier is a new one: it gets one of its own.
        if (phone.value(YXPFMCPhoneKeyFMCID).toString().isEmpty()) {
            // Looks for the smallest free number: with fmc1 and fmc3 taken, the new phone becomes
            // fmc2. The number of a deleted phone can therefore be given out again.
            QSet<QString> taken;
            for (const QVariant &p : std::as_const(m_model.fmcPhones))
                taken.insert(p.toMap().value(YXPFMCPhoneKeyFMCID).toString());
            int n = 1;
            while (taken.contains(QStringLiteral("fmc%1").arg(n)))
                ++n;
            phone.insert(YXPFMCPhoneKeyFMCID, QStringLiteral("fmc%1").arg(n));
        }
        bool replaced = false;
        for (QVariant &p : m_model.fmcPhones)
            if (p.toMap().value(YXPFMCPhoneKeyFMCID).toString() == phone.value(YXPFMCPhoneKeyFMCID).toString()) {
                // The saved phone takes the old one's place in the list, and as a whole: fields
                // the client did not send are gone afterwards.
                p = phone;
                replaced = true;
            }
        // Reached by new phones and also by a phone whose ID the client made up; that one is added
        // under the ID it came with.
        if (!replaced)
            m_model.fmcPhones.append(phone);
        broadcastEvent(QStringLiteral("yxp.v30.events.fmcphone.fmcPhonesChangedEvent"), m_model.fmcPhones);
        return ok();
    });

    // FunctionKey
    handle(QStringLiteral("functionKey.getAllFunctionKeys"), [&m](const Request &) { return value(m.functionKeys); });
    handle(QStringLiteral("functionKey.getFunctionKeys"), [&m](const Request &) { return value(m.functionKeys); });
    // The key of a request's first parameter, or none.
    auto keyOf = [this](const Request &r) -> std::optional<QVariantMap> {
        // The caller gets a copy of the first key with that ID, so changes to it do not reach the
        // model.
        for (const QVariant &k : std::as_const(m_model.functionKeys))
            if (k.toMap().value(YXPFunctionKeyKeyID).toString() == arg(r, 0))
                return k.toMap();
        return std::nullopt;
    };
    handle(QStringLiteral("functionKey.getCallInfoForKey"), [this, keyOf](const Request &r) {
        // Looked up only to tell an unknown key, which is a fault, from a known key without call
        // information, which gets an empty value.
        if (!keyOf(r))
            return Reply::fault(QStringLiteral("Unknown function key ") + arg(r, 0));
        return value(m_model.functionKeyCallInfo.value(arg(r, 0)));
    });
    // The contact of a key: its colleague, as the key names them.
    handle(QStringLiteral("functionKey.getContactInfoForKey"), [keyOf](const Request &r) {
        const auto key = keyOf(r);
        if (!key)
            return Reply::fault(QStringLiteral("Unknown function key ") + arg(r, 0));
        const QString name = key->value(YXPFunctionKeyKeyName).toString();
        // Splits at the last space: "One Two Three" becomes first name "One Two" and family name
        // "Three". Without a space the index is -1, and the whole name becomes the first name; a
        // space at the very start is treated the same way.
        const int space = name.lastIndexOf(QLatin1Char(' '));
        return value(QVariantMap{{YXPContactInfoKeyFirstName, space > 0 ? name.left(space) : name},
                                 {YXPContactInfoKeyFamilyName, space > 0 ? name.mid(space + 1) : QString()},
                                 {YXPContactInfoKeyInternalPhone, key->value(YXPFunctionKeyKeyInternalPhoneNumber).toString()},
                                 {YXPContactInfoKeyPhone, key->value(YXPFunctionKeyKeyPhoneNumber).toString()},
                                 {YXPContactInfoKeyMobilePhone, key->value(YXPFunctionKeyKeyMobilePhoneNumber).toString()},
                                 {YXPContactInfoKeyEmail, key->value(YXPFunctionKeyKeyEmail).toString()},
                                 {YXPContactInfoKeyJabberID, key->value(YXPFunctionKeyKeyChatID).toString()}});
    });
    handle(QStringLiteral("functionKey.getImageForKey"), [this, keyOf](const Request &r) {
        const auto key = keyOf(r);
        // An unknown key and a key without a picture both end up with an empty hash and so get the
        // same fault.
        const QString hash = key ? key->value(YXPFunctionKeyKeyImageHash).toString() : QString();
        if (hash.isEmpty())
            return Reply::fault(QStringLiteral("No image for function key ") + arg(r, 0));
        // If the model has no picture for the key's hash, a sample picture is sent under that same
        // hash, so the client can still file it where the key points.
        return value(image(hash, m_model.images.value(hash, PbxModel::samplePicture(0x9a5ab0))));
    });
    handle(QStringLiteral("functionKey.getRedirectSettingsForKey"), [this, keyOf](const Request &r) {
        if (!keyOf(r))
            return Reply::fault(QStringLiteral("Unknown function key ") + arg(r, 0));
        // The user's own redirect settings are the answer for whichever known key was asked for.
        return value(m_model.redirectSettings);
    });
    handle(QStringLiteral("functionKey.pressKey"), accepted);
    // A search answers the keys that match, as a struct keyed by their IDs.
    using Match = std::function<bool(const QVariantMap &key, const QString &term)>;
    // Makes a search handler from a test on one key. The test is copied into the handler, and a
    // key it accepts goes into the result whole, under its ID.
    auto search = [this](Match match) {
        return [this, match](const Request &r) {
            QVariantMap found;
            const QString term = arg(r, 0);
            for (const QVariant &k : std::as_const(m_model.functionKeys))
                if (match(k.toMap(), term))
                    found.insert(k.toMap().value(YXPFunctionKeyKeyID).toString(), k);
            // The search ID and the term are sent back unchanged, so a client with several
            // searches under way can tell which one this answers.
            return value(QVariantMap{{YXPFunctionKeySearchResultKeySearchID, arg(r, 1)},
                                     {YXPFunctionKeySearchResultKeySearchTerm, term},
                                     {YXPFunctionKeySearchResultKeyResultList, found}});
        };
    };
    // By name or number: the user's keys, then the address book's contacts, after the keys.
    handle(QStringLiteral("functionKey.searchFunctionKeys"), [this](const Request &r) {
        const QString term = arg(r, 0);
        // Built anew for each search, so it follows the model as it is at that moment.
        const PbxNumberPlan plan = PbxNumberPlan::of(m_model);
        QVariantMap found;
        int last = -1;
        for (const QVariant &k : std::as_const(m_model.functionKeys)) {
            const QVariantMap key = k.toMap();
            // Taken from all keys, whether they match or not, so that the contacts added below
            // come after the last key and not in a gap. With keys at positions 0 to 4, the first
            // contact gets 5; without keys it gets 0.
            last = std::max(last, key.value(YXPFunctionKeyKeyPosition).toInt());
            // An empty term is contained in any name, so it finds all the user's keys.
            bool match = key.value(YXPFunctionKeyKeyName).toString().contains(term, Qt::CaseInsensitive);
            // A number matches either as plain text containing the term or through the number
            // plan, which is asked only when the plain comparison has failed. The empty term is
            // kept away from both.
            for (const QString &number :
                 {YXPFunctionKeyKeyInternalPhoneNumber, YXPFunctionKeyKeyPhoneNumber, YXPFunctionKeyKeyPhoneNumber2,
                  YXPFunctionKeyKeyMobilePhoneNumber, YXPFunctionKeyKeyHomePhoneNumber})
                match = match || (!term.isEmpty() && (key.value(number).toString().contains(term) ||
                                                      plan.matches(key.value(number).toString(), term)));
            if (match)
                found.insert(key.value(YXPFunctionKeyKeyID).toString(), key);
        }
        // The address book is an optional callback; when it is not set, the result holds the
        // user's keys only.
        if (addressBookSearch) {
            for (const QVariant &k : addressBookSearch(term)) {
                QVariantMap key = k.toMap();
                // Changes only the copy in this answer. Since the results are stored by ID, a
                // contact with the ID of a key found above would take that key's place.
                key.insert(YXPFunctionKeyKeyPosition, ++last);
                found.insert(key.value(YXPFunctionKeyKeyID).toString(), key);
            }
        }
        return value(QVariantMap{{YXPFunctionKeySearchResultKeySearchID, arg(r, 1)},
                                 {YXPFunctionKeySearchResultKeySearchTerm, term},
                                 {YXPFunctionKeySearchResultKeyResultList, found}});
    });
    handle(QStringLiteral("functionKey.searchFunctionKeysByEmail"), search([](const QVariantMap &key, const QString &term) {
               // The whole address must agree, apart from upper and lower case; a part of it finds
               // nothing, unlike in the search by name.
               return key.value(YXPFunctionKeyKeyEmail).toString().compare(term, Qt::CaseInsensitive) == 0;
           }));
    handle(QStringLiteral("functionKey.searchFunctionKeysByJabberId"), search([](const QVariantMap &key, const QString &term) {
               return key.value(YXPFunctionKeyKeyChatID).toString().compare(term, Qt::CaseInsensitive) == 0;
           }));
    handle(QStringLiteral("functionKey.terminateSearchRequest"), [this](const Request &r) {
        // A search here is finished with its own answer, so there is nothing to stop; the event
        // with the search ID is the whole effect.
        broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.functionKeySearchTerminates"), arg(r, 0));
        return ok();
    });

    // Call
    handle(QStringLiteral("call.getCallIds"), [&m](const Request &) {
        QVariantList ids;
        for (const QString &id : m.calls.keys())
            ids.append(id);
        return value(ids);
    });
    handle(QStringLiteral("call.getCallState"), [&m](const Request &r) {
        if (!m.calls.contains(arg(r, 0)))
            return Reply::fault(QStringLiteral("Unknown call ") + arg(r, 0));
        return value(m.calls.value(arg(r, 0)).toRecord());
    });
    handle(QStringLiteral("call.placeCallWithPhone"),
           [this](const Request &r) { return value(newCall(arg(r, 0), arg(r, 1), YXPCallStateOutgoing)); });
    handle(QStringLiteral("call.placeCallWithNumber"),
           [this](const Request &r) { return value(newCall(arg(r, 0), QString(), YXPCallStateOutgoing)); });
    handle(QStringLiteral("call.placeConsultationCallWithPhone"),
           [this](const Request &r) { return value(newCall(arg(r, 0), arg(r, 1), YXPCallStateConsult)); });
    handle(QStringLiteral("call.hangupCall"), [this](const Request &r) {
        // A call that is already gone is answered with false and not with a fault, so hanging up
        // twice does no harm to the client. The other call requests below report an unknown call
        // as a fault.
        if (!m_model.calls.contains(arg(r, 0)))
            return value(false);
        setCallState(arg(r, 0), YXPCallStateHangup);
        return ok();
    });
    auto callState = [this](const QString &state) {
        // Makes the handler for requests that amount to putting a call into a fixed state. Only
        // the call ID is read; further parameters, such as a target number, have no influence.
        return [this, state](const Request &r) -> Reply {
            if (!m_model.calls.contains(arg(r, 0)))
                return Reply::fault(QStringLiteral("Unknown call ") + arg(r, 0));
            // An empty state stands for a request that is only checked for a known call, as with
            // switchPhone and playDtmf.
            if (!state.isEmpty())
                setCallState(arg(r, 0), state);
            return ok();
        };
    };
    handle(QStringLiteral("call.hold"), callState(YXPCallStateParked));
    handle(QStringLiteral("call.resume"), callState(YXPCallStateConnected));
    handle(QStringLiteral("call.accept"), callState(YXPCallStateConnected));
    handle(QStringLiteral("call.conference"), callState(YXPCallStateConferenceActive));
    // For the user the call is over once it has been passed on, so forwarding and both the plain
    // and the consultation transfer end in the hang-up state.
    handle(QStringLiteral("call.forward"), callState(YXPCallStateHangup));
    handle(QStringLiteral("call.transfer"), callState(YXPCallStateHangup));
    handle(QStringLiteral("call.switchPhone"), callState(QString()));
    handle(QStringLiteral("call.parkAndOrbit"), callState(YXPCallStateParked));
    handle(QStringLiteral("call.grabVoicemailBoxCallerWithPhone"), callState(YXPCallStateConnected));
    handle(QStringLiteral("call.transferToVoicemailBox"), callState(YXPCallStateVoicemailLinked));
    handle(QStringLiteral("call.playDtmf"), callState(QString()));
    handle(QStringLiteral("call.transferConsultationCall"), callState(YXPCallStateHangup));
    handle(QStringLiteral("call.transferToConferenceConsultationCall"), callState(YXPCallStateConferenceActive));
    handle(QStringLiteral("call.callVoicemailBox"),
           [this](const Request &r) { return value(newCall(arg(r, 0), QString(), YXPCallStateVoicemailMain)); });
    // A fixed answer, one new message in mb1, which does not follow the voicemail list of the
    // model.
    handle(QStringLiteral("call.getCurrentMessageWaitingState"), [](const Request &) {
        return value(QVariantMap{{YXPMessageWaitingIndicationInfoKeyMessageWaitingIndication, true},
                                 {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 1},
                                 {YXPMessageWaitingIndicationInfoKeyVoicemailboxID, QStringLiteral("mb1")}});
    });
    handle(QStringLiteral("call.getImageOfHash"), [&m](const Request &r) {
        if (!m.images.contains(arg(r, 0)))
            return Reply::fault(QStringLiteral("Unknown image ") + arg(r, 0));
        return value(image(arg(r, 0), m.images.value(arg(r, 0))));
    });

    // CCBSCall
    handle(QStringLiteral("ccbscall.ccbs"), [&m](const Request &r) { return value(m.calls.contains(arg(r, 0))); });
    handle(QStringLiteral("ccbscall.getAllCcbsCalls"), [](const Request &) { return value(QVariantList{}); });
    handle(QStringLiteral("ccbscall.getCcbsAccountState"), [](const Request &) {
        return value(QVariantMap{{YXPCCBSAccountKeyCCBSAccountState, YXPCCBSAccountStateActive}});
    });
    handle(QStringLiteral("ccbscall.removeAvailableCcbs"), accepted);

    // ConferenceCall
    for (const char *name : {"allCanSpeakInRoom", "allHearInRoom", "callNumberToConference", "hangupCall", "joinToConference",
                             "leaveConference", "listenToConference", "muteToConference", "onlyOneCanSpeakInRoom",
                             "quitConference", "startManagedConferenceById", "transferToConference", "wantToTalkToConference"})
        handle(QStringLiteral("conferencecall.") + QLatin1String(name), accepted);
    handle(QStringLiteral("conferencecall.getAllConferenceCallsInRoom"), [this](const Request &r) {
        // Starts from the sample of the pushed event, so the answer has the same fields as the
        // event; only the room is replaced by the one asked for. Each room thus appears to have
        // one participant.
        QVariantMap participant = sampleEvent(QStringLiteral("yxp.v30.events.conferencecall.receiveConferenceCallState")).toMap();
        participant.insert(YXPConferenceCallKeyRoomID, arg(r, 0));
        return value(QVariantList{participant});
    });
    handle(QStringLiteral("conferencecall.getAllConferences"),
           [](const Request &) { return value(QVariantList{QStringLiteral("room1")}); });

    // Lists
    handle(QStringLiteral("callList.getCallList"),
           [this](const Request &r) { return value(listPage(m_model.callList, r.parameters, 7)); });
    handle(QStringLiteral("faxList.getFaxList"),
           [this](const Request &r) { return value(listPage(m_model.faxList, r.parameters, 6)); });
    handle(QStringLiteral("monitorList.getMonitorList"),
           [this](const Request &r) { return value(listPage(m_model.monitorList, r.parameters, 4)); });
    handle(QStringLiteral("voicemailList.getVoicemailList"),
           [this](const Request &r) { return value(listPage(m_model.voicemailList, r.parameters, 6)); });

    auto deleter = [this](QVector<QVariantMap> PbxModel::*list, const QString &idKey, const QString &event) {
        // One handler serves the deletion of a single entry and of many, since removeEntries
        // accepts an ID as well as a list of them.
        return [this, list, idKey, event](const Request &r) {
            removeEntries(m_model.*list, r.parameters.value(0), idKey);
            const QVariant ids = r.parameters.value(0);
            // The event carries a list in both cases: a single ID f1 is sent as a list holding
            // just f1. It names the requested IDs, including those that had no entry.
            broadcastEvent(event, ids.userType() == QMetaType::QVariantList ? ids : QVariant(QVariantList{ids}));
            return ok();
        };
    };
    auto mover = [this](QVector<QVariantMap> PbxModel::*list, const QString &idKey, const QString &folderKey) {
        // The second parameter is the target folder. In contrast to a deletion, a move is not
        // announced by an event.
        return [this, list, idKey, folderKey](const Request &r) {
            moveEntries(m_model.*list, r.parameters.value(0), idKey, folderKey, arg(r, 1));
            return ok();
        };
    };
    handle(QStringLiteral("callList.placeCallbackCallWithPhone"), [this](const Request &r) {
        // The number called back is the caller number of the entry, and the call is placed from
        // the phone in the second parameter. The request's first parameter is the entry's ID and
        // not a number.
        for (const QVariantMap &e : std::as_const(m_model.callList))
            if (e.value(YXPCallListEntryKeyID).toString() == arg(r, 0))
                return value(newCall(e.value(YXPCallListEntryKeyCallerNumber).toString(), arg(r, 1), YXPCallStateOutgoing));
        return Reply::fault(QStringLiteral("Unknown entry ") + arg(r, 0));
    });

    handle(QStringLiteral("fax.getFaxIds"), [](const Request &) { return value(QVariantList{}); });
    handle(QStringLiteral("fax.getFaxState"), [this](const Request &r) {
        // States of sent faxes are not kept, so this is the sample state under the ID asked for,
        // whatever that ID is.
        QVariantMap state = sampleEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState")).toMap();
        state.insert(YXPFaxKeyID, arg(r, 0));
        return value(state);
    });
    handle(QStringLiteral("fax.sendFax"), [this](const Request &r) {
        const QString pdf = arg(r, 3);
        // A fax without a file is allowed, but a named file must have been uploaded before. The
        // check comes first, so a refused fax uses up no number and triggers no events.
        if (!pdf.isEmpty() && !m_uploads.contains(pdf))
            return Reply::fault(QStringLiteral("Unknown file ") + pdf);
        // An ID chosen by the client is kept. Otherwise the next entry number is used, and only
        // then does the counter advance: at 5 the fax becomes fax-out-5 and the following one gets
        // 6.
        const QString id = arg(r, 1).isEmpty() ? QStringLiteral("fax-out-%1").arg(m_model.nextEntryNumber++) : arg(r, 1);
        // Only queues the events, so the client has the ID from the answer below before the first
        // state arrives under it.
        pushFaxStates(r.from, id, arg(r, 0), pdf);
        return value(id);
    });

    // The four lists: delete one or many entries, move (where there are folders), the file behind an entry.
    const struct {
        const char *domain; // "faxList"
        const char *entry;  // "FaxListEntry"
        const char *file;   // "Fax", empty for the call list
        // Pointing to the member and not to a list object lets the handlers use the model's list
        // as it is at the time of the request.
        QVector<QVariantMap> PbxModel::*list;
        QString idKey;
        QString folderKey; // empty where entries have no folder
    } lists[] = {
        {"callList", "CallListEntry", "", &PbxModel::callList, YXPCallListEntryKeyID, {}},
        {"faxList", "FaxListEntry", "Fax", &PbxModel::faxList, YXPFaxListEntryKeyID, YXPFaxListEntryKeyFolder},
        {"monitorList", "MonitorListEntry", "Monitor", &PbxModel::monitorList, YXPMonitorListEntryKeyID, {}},
        {"voicemailList", "VoicemailListEntry", "Voicemail", &PbxModel::voicemailList, YXPVoicemailListEntryKeyID,
         YXPVoicemailListEntryKeyFolder},
    };
    // The table is gone when this method returns; the handlers made here hold their own copies of
    // the keys and event names.
    for (const auto &l : lists) {
        const QString domain = QLatin1String(l.domain) + QLatin1Char('.');
        const QString entry = QLatin1String(l.entry);
        const QString entries = entry.chopped(1) + QStringLiteral("ies"); // "...Entry" -> "...Entries"
        // For faxList this gives yxp.v30.events.faxList.deletedFaxListEntries. The deletion of a
        // single entry uses the plural event too, which fits its list of IDs.
        const QString deletedEvent = QStringLiteral("yxp.v30.events.%1.deleted%2").arg(QLatin1String(l.domain), entries);
        handle(domain + QStringLiteral("delete") + entry, deleter(l.list, l.idKey, deletedEvent));
        handle(domain + QStringLiteral("delete") + entries, deleter(l.list, l.idKey, deletedEvent));
        // Lists whose entries have no folder get no move requests at all, so these are also
        // missing from the provided requests.
        if (!l.folderKey.isEmpty()) {
            handle(domain + QStringLiteral("move") + entry, mover(l.list, l.idKey, l.folderKey));
            handle(domain + QStringLiteral("move") + entries, mover(l.list, l.idKey, l.folderKey));
        }
        // Tests the first character: an empty name begins with the terminating zero, so the call
        // list gets no file requests.
        if (*l.file) {
            const QString file = QLatin1String(l.file);
            // Fax gives getFaxFileUrl and getFaxFile. The first answers an address built from the
            // entry's ID, the second the ID of the stored file, or a fault if there is none.
            handle(domain + QStringLiteral("get") + file + QStringLiteral("FileUrl"), fileURL(file.toLower()));
            handle(domain + QStringLiteral("get") + file + QStringLiteral("File"), fileID);
        }
    }
    handle(QStringLiteral("voicemailList.getMailboxes"), [&m](const Request &) { return value(m.mailboxes); });
    for (const char *name :
         {"callVoicemailWithNumber", "callVoicemailWithPhone", "callMailboxWithNumber", "callMailboxWithPhone"})
        handle(QStringLiteral("voicemailList.") + QLatin1String(name),
               [this](const Request &r) { return (newCall(arg(r, 0), QString(), YXPCallStateVoicemailMain), ok()); });
    addCallHandlers();
}
