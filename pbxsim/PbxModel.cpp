/*
 * Builds the state the simulated server starts from and shapes parts of it into the maps that
 * clients receive. sample() fills a model step by step, and the order matters: users come first
 * because phone ids, redirects and list entries take their numbers from them, and function keys
 * and outside parties come before the lists because nameOfParty() searches them for descriptions.
 * Ids such as "mb1", "n0" or "vm1" tie the separate tables together, so a changed id has to be
 * changed wherever it is used. A call turns into its record only on request, so its duration is
 * current each time.
 */
#include "PbxModel.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include "YXPConstants.h"

QVariantMap PbxCall::toRecord() const
{
    // A call without peer names reports its phone's id instead, so the list of peers is not empty.
    const QStringList peers = peerNames.isEmpty() ? QStringList{phoneID} : peerNames;
    // Zero until the call is connected, then the milliseconds up to this moment. It goes out as a
    // string: 2.5 seconds after connecting it reads "2500".
    const qint64 durationMs = connectedAt.isValid() ? connectedAt.msecsTo(QDateTime::currentDateTimeUtc()) : 0;
    // A held call names the other party as its caller, whoever placed it.
    const bool swapped = state == YXPCallStateParked && userIsCaller;
    // The swap covers numbers and names alike, but the caller flag still says who placed the call.
    // If the user at 2000 called 2002 and the call is parked, the caller number reads 2002 and the
    // called number 2000, with the flag still true.
    return {
        {YXPCallKeyID, id},
        {YXPCallKeyState, state},
        {YXPCallKeyCaller, userIsCaller},
        {YXPCallKeyCallerNumber, swapped ? calledNumber : callerNumber},
        {YXPCallKeyCallerName, swapped ? calledName : callerName},
        {YXPCallKeyCalledNumber, swapped ? callerNumber : calledNumber},
        {YXPCallKeyCalledName, swapped ? callerName : calledName},
        {YXPCallKeyTimestamp, timestamp},
        {YXPCallKeyDuration, QString::number(durationMs)},
        {YXPCallKeyForwardType, YXPForwardTypeNone},
        {YXPCallKeyPeerNames, QVariant(peers)},
        {YXPCallKeyChannelNames, QVariantList{phoneID + QStringLiteral("-00000001")}},
        {YXPCallKeyRecorded, recorded},
        {YXPCallKeyRecorder, recorder},
        {YXPCallKeyConferenceAdmin, conferenceAdmin},
        {YXPCallKeyJabberID, jabberID},
        {YXPCallKeyAvatarHash, avatarHash},
        {YXPCallKeyRurerureCamURL, rurerureCamURL},
        {YXPCallKeyRurerureDTMFCode, rurerureDTMFCode},
        {YXPCallKeyConsultationCall, false},
        {YXPCallKeySIPCallIDs, QVariantList{}},
        {QStringLiteral("internalCall"), internal},
        {YXPCallKeyReferenceOfConsultation, referenceOfConsultation},
        {YXPCallKeyConferenceRoomID, conferenceRoomID},
        {YXPCallKeyForwarderCallerIDNumber, forwarderNumber},
    };
}

// A plain square in one colour, returned as the bytes of a PNG. The colour is read as 0xRRGGBB, so
// 0x4a90d9 has red 0x4a, green 0x90 and blue 0xd9.
QByteArray PbxModel::samplePicture(quint32 rgb)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray png;
    QBuffer buffer(&png);
    // The image can only be written to an open device; the buffer then fills the png array it was
    // given.
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, as a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return png;
}

// The fields that all kinds of function key share are set here; what only one kind has, such as a
// quick dial's number, comes in through extra.
QVariantMap PbxModel::functionKey(const QString &id, const QString &type, const QString &name, int position, const QString &state,
                                  const QVariantMap &extra)
{
    QVariantMap key{{YXPFunctionKeyKeyID, id},
                    {YXPFunctionKeyKeyType, type},
                    {YXPFunctionKeyKeyName, name},
                    {YXPFunctionKeyKeyPosition, position},
                    {YXPFunctionKeyKeyState, state}};
    // insert() replaces an existing value, so a field in extra wins over the shared one of the
    // same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        key.insert(it.key(), it.value());
    return key;
}

// Finds the user's own record or adds one, so callers can write to it without checking first. The
// const getters below don't add one and give an empty string instead.
PbxUser &PbxModel::ownUser()
{
    if (PbxUser *own = users.find(OwnUserID))
        return *own;
    // Only the id is filled in; the other fields keep their defaults until someone sets them.
    PbxUser own;
    own.id = OwnUserID;
    return users.add(own);
}

QString PbxModel::userName() const
{
    const PbxUser *own = users.find(OwnUserID);
    return own ? own->name() : QString();
}

QString PbxModel::ownNumber() const
{
    const PbxUser *own = users.find(OwnUserID);
    return own ? own->internalNumber : QString();
}

// Derived from the user's own number, so 2000 would give "2000-soft". It changes whenever that
// number does.
QString PbxModel::softphoneUser() const
{
    return ownNumber() + QStringLiteral("-soft");
}

// Empty if no user has this number, which nameOfParty() takes as a sign to look further.
QString PbxModel::nameOfUser(const QString &internalNumber) const
{
    const PbxUser *user = users.withNumber(internalNumber);
    return user ? user->name() : QString();
}

// Looks in three places and takes the first name found: users, then named quick dial keys, then
// outside parties. In the sample, "+4930987654" belongs to no quick dial key and gets "Jordan Lee"
// from the outside parties.
QString PbxModel::nameOfParty(const QString &number) const
{
    // Without this, an empty number could match a record whose own number is empty.
    if (number.isEmpty())
        return {};
    const QString user = nameOfUser(number);
    // A user without a name doesn't end the search; a quick dial key or an outside party may still
    // supply one.
    if (!user.isEmpty())
        return user;
    // Keys are tried in their stored order, so the first named one wins if two dial the same
    // number. In the sample, "100" matches the key named "Reception".
    for (const QVariant &entry : functionKeys) {
        const QVariantMap key = entry.toMap();
        if (key.value(YXPFunctionKeyKeyType).toString() == YXPFunctionKeyTypeQuickDial &&
            key.value(YXPFunctionKeyKeyPhoneNumber).toString() == number &&
            !key.value(YXPFunctionKeyKeyName).toString().isEmpty())
            return key.value(YXPFunctionKeyKeyName).toString();
    }
    // An unknown number gives an empty string.
    return outsideParties.value(number);
}

// Avatar hash and presence message are present but empty, so the record has the same six fields as
// the user's own state in sample().
QVariantMap PbxModel::userStateRecord(const QString &telephonyState, const QString &chatPresence, bool doNotDisturb,
                                      bool redirectAlways)
{
    return {{YXPUserStateKeyAvatarHash, QString()},
            {YXPUserStateKeyChatPresence, chatPresence},
            {YXPUserStateKeyChatPresenceMessage, QString()},
            {YXPUserStateKeyDoNotDisturbSetting, doNotDisturb},
            {YXPUserStateKeyRedirectAlwaysActive, redirectAlways},
            {YXPUserStateKeyTelephonyState, telephonyState}};
}

// Turns a user into a key that watches that user: name and numbers come from the user, while the
// lamp's state and the user's state are given separately and have to be kept consistent by the
// caller.
QVariantMap PbxModel::busyLampKey(const QString &id, const PbxUser &user, int position, const QString &state,
                                  const QVariantMap &userState)
{
    QVariantMap extra{{YXPFunctionKeyKeyInternalPhoneNumber, user.internalNumber}, {YXPFunctionKeyKeyUserState, userState}};
    // These fields are left out altogether when the user has no value for them, so a reader of the
    // key has to expect them to be missing. The internal number and the user state are there in
    // any case.
    const std::pair<QString, QString> optional[] = {{YXPFunctionKeyKeyPhoneNumber, user.externalNumber},
                                                    {YXPFunctionKeyKeyMobilePhoneNumber, user.mobileNumber},
                                                    {YXPFunctionKeyKeyEmail, user.email},
                                                    {YXPFunctionKeyKeyImageHash, user.avatarHash},
                                                    {YXPFunctionKeyKeyChatID, user.chatID}};
    for (const auto &[key, value] : optional)
        if (!value.isEmpty())
            extra.insert(key, value);
    return functionKey(id, YXPFunctionKeyTypeBusyLampField, user.name(), position, state, extra);
}

QVariantList PbxModel::sampleFunctionKeys()
{
    // The colleagues come from the sample users, not from those passed to sample(), so the watched
    // names and numbers don't follow a different set of users.
    const PbxUsers users = PbxUsers::sample();
    // Returns a copy. An id that isn't among the sample users gives an empty PbxUser, and so a key
    // without a name, rather than a null access.
    const auto colleague = [&users](qint64 id) { return users.find(id) ? *users.find(id) : PbxUser(); };
    // Positions run from 0 to 6 in list order. Together the keys show the states inactive, active,
    // flashy and unavailable, and the user states beside them differ as well.
    return {busyLampKey(QStringLiteral("fk1"), colleague(2002), 0, YXPFunctionKeyStateInactive,
                        userStateRecord(YXPTelephonyStateAvailable, YXPChatPresenceAvailable)),
            functionKey(QStringLiteral("fk2"), YXPFunctionKeyTypeDoNotDisturb, QStringLiteral("Do not disturb"), 1,
                        YXPFunctionKeyStateInactive),
            busyLampKey(QStringLiteral("fk3"), colleague(2003), 2, YXPFunctionKeyStateActive,
                        userStateRecord(YXPTelephonyStateActive, YXPChatPresenceAway, false, true)),
            functionKey(QStringLiteral("fk4"), YXPFunctionKeyTypeQuickDial, QStringLiteral("Reception"), 3,
                        YXPFunctionKeyStateInactive, {{YXPFunctionKeyKeyPhoneNumber, QStringLiteral("100")}}),
            functionKey(QStringLiteral("fk5"), YXPFunctionKeyTypeForwardCallUnconditional, QStringLiteral("Forward to mobile"), 4,
                        YXPFunctionKeyStateActive),
            busyLampKey(QStringLiteral("fk6"), colleague(2006), 5, YXPFunctionKeyStateFlashy,
                        userStateRecord(YXPTelephonyStateRinging, YXPChatPresenceDoNotDisturb)),
            busyLampKey(QStringLiteral("fk7"), colleague(2007), 6, YXPFunctionKeyStateUnavailable,
                        userStateRecord(YXPTelephonyStateUnavailable, YXPChatPresenceUnavailable))};
}

// Takes the users by value and moves them into the model, so the caller decides whether to hand
// over a copy or its own set.
PbxModel PbxModel::sample(PbxUsers users)
{
    PbxModel m;
    // Has to come before everything else: ownNumber() and softphoneUser() read the users, and with
    // none they would give "" and "-soft".
    m.users = std::move(users);
    m.images = {{QStringLiteral("avatar-jordan"), samplePicture(0x4a90d9)},
                {QStringLiteral("avatar-robin"), samplePicture(0xd9904a)}};
    // Kept in a variable because the mobile phone further down refers to the desk phone by the
    // same id.
    const QString deskPhone = phoneOfSipUser(m.ownNumber());
    m.phones = {{deskPhone, QStringLiteral("Desk phone")}, {phoneOfSipUser(m.softphoneUser()), QStringLiteral("Softphone")}};
    // The desk phone is first in the list just built, which makes it the primary one; reordering
    // the phones changes that.
    m.primaryPhoneID = m.phones.first().id;
    m.userState = {
        {YXPUserStateKeyAvatarHash, QString()},
        {YXPUserStateKeyChatPresence, YXPChatPresenceAvailable},
        {YXPUserStateKeyChatPresenceMessage, QString()},
        {YXPUserStateKeyDoNotDisturbSetting, false},
        {YXPUserStateKeyTelephonyState, YXPTelephonyStateAvailable},
        {YXPUserStateKeyRedirectAlwaysActive, false},
    };
    // The internal block from 2000 to 2999 takes in the group number 2100 and the colleague 2002
    // used further down. Numbers are strings, as dialled.
    m.lineConfiguration = {
        {YXPGlobalLineConfigurationKeyCountry, QStringLiteral("DE")},
        {YXPGlobalLineConfigurationKeyCountryCode, QStringLiteral("49")},
        {YXPGlobalLineConfigurationKeyAreaCode, QStringLiteral("30")},
        {YXPGlobalLineConfigurationKeyDeposit, QStringLiteral("123456")},
        {YXPGlobalLineConfigurationKeyExternalPrefix, QStringLiteral("0")},
        {YXPGlobalLineConfigurationKeyLocalInternalNumberBlocks,
         QVariantList{QVariantMap{{YXPInternalNumberBlockKeyPrefix, QString()},
                                  {YXPInternalNumberBlockKeyInternalNumberRangeStart, QStringLiteral("2000")},
                                  {YXPInternalNumberBlockKeyInternalNumberRangeEnd, QStringLiteral("2999")}}}},
        {YXPGlobalLineConfigurationKeyFederationInternalNumberBlocks, QVariantList{}},
        {YXPGlobalLineConfigurationKeyServiceNumbers, QVariantList{QStringLiteral("110"), QStringLiteral("112")}},
    };
    m.webServerConfiguration = {
        {YXPWebServerConfigurationKeyHTTPPort, 80},
        {YXPWebServerConfigurationKeyHTTPSPort, 443},
        {YXPWebServerConfigurationKeyHTTPActive, false},
        {YXPWebServerConfigurationKeyHTTPSActive, true},
        {YXPWebServerConfigurationKeyRedirectHTTPToHTTPSActive, true},
    };
    const QVariantList groupNumbers{QVariantMap{{YXPPhoneNumberKeyGroupID, QStringLiteral("g1")},
                                                {YXPPhoneNumberKeyID, QStringLiteral("n1")},
                                                {YXPPhoneNumberKeyNumber, QStringLiteral("2100")}}};
    // The user is logged on to the group with its own number, so the logon id follows the users
    // passed in.
    m.groupSettings = {QVariantMap{{YXPGroupSettingKeyID, QStringLiteral("g1")},
                                   {YXPGroupSettingKeyName, QStringLiteral("Sales")},
                                   {YXPGroupSettingKeyLoggedOn, true},
                                   {YXPGroupSettingKeyLogonID, m.ownNumber()},
                                   {YXPGroupSettingKeyPhoneNumbers, groupNumbers}}};
    // The user's own line and the lines of its groups, each with its three triggers, off, to the user's mailbox.
    QList<QVariantMap> lines{QVariantMap{{YXPRedirectSettingKeyCalledNumber, m.ownNumber()},
                                         {YXPRedirectSettingKeyCalledNumberID, QStringLiteral("n0")},
                                         {YXPRedirectSettingKeyGroupID, QString()}}};
    // std::as_const keeps the loop from detaching the shared list. Each group number becomes a
    // line with its own number id and group id; the user's own line has an empty group id.
    for (const QVariant &group : std::as_const(m.groupSettings))
        for (const QVariant &number : group.toMap().value(YXPGroupSettingKeyPhoneNumbers).toList())
            lines.append(QVariantMap{{YXPRedirectSettingKeyCalledNumber, number.toMap().value(YXPPhoneNumberKeyNumber)},
                                     {YXPRedirectSettingKeyCalledNumberID, number.toMap().value(YXPPhoneNumberKeyID)},
                                     {YXPRedirectSettingKeyGroupID, number.toMap().value(YXPPhoneNumberKeyGroupID)}});
    // One setting for each pair of line and trigger: the own line and 2100 with three triggers
    // each make six. A group or number added above gets its settings here without further changes.
    for (const QVariantMap &line : std::as_const(lines)) {
        for (const QString &trigger : {YXPRedirectSettingTypeAlways, YXPRedirectSettingTypeBusy, YXPRedirectSettingTypeTimeout}) {
            // A copy for each trigger, so the values set below don't leak into the line's next
            // setting.
            QVariantMap setting = line;
            setting.insert(YXPRedirectSettingKeyType, trigger);
            setting.insert(YXPRedirectSettingKeyEnabled, false);
            setting.insert(YXPRedirectSettingKeyDestinationType, YXPRedirectSettingDestinationTypeVoicemail);
            // This id has to exist among the mailboxes set further down; the list of mailboxes and
            // the last destination name the same one.
            setting.insert(YXPRedirectSettingKeyDestination, QStringLiteral("mb1"));
            setting.insert(YXPRedirectSettingKeyMailboxes, QVariantList{QStringLiteral("mb1")});
            setting.insert(YXPRedirectSettingKeyTimeout, 20);
            setting.insert(YXPRedirectSettingKeyLastDestinationMailbox, QStringLiteral("mb1"));
            setting.insert(YXPRedirectSettingKeyLastDestinationNumber, QString());
            m.redirectSettings.append(setting);
        }
    }
    // One schedule for Monday to Friday, eight to six; the times are text, not time values.
    const QVariantMap weekdays{{YXPFMCScheduleEntryKeyMonday, true},
                               {YXPFMCScheduleEntryKeyTuesday, true},
                               {YXPFMCScheduleEntryKeyWednesday, true},
                               {YXPFMCScheduleEntryKeyThursday, true},
                               {YXPFMCScheduleEntryKeyFriday, true},
                               {YXPFMCScheduleEntryKeySaturday, false},
                               {YXPFMCScheduleEntryKeySunday, false},
                               {YXPFMCScheduleEntryKeyTimeBegin, QStringLiteral("08:00")},
                               {YXPFMCScheduleEntryKeyTimeEnd, QStringLiteral("18:00")}};
    // The schedules are a list, so a phone can have several; the sample has one. The delay is a
    // string here, unlike the redirects' numeric timeout.
    m.fmcPhones = {QVariantMap{{YXPFMCPhoneKeyFMCID, QStringLiteral("fmc1")},
                               {YXPFMCPhoneKeyNumber, QStringLiteral("+491701234567")},
                               {YXPFMCPhoneKeyActive, true},
                               {YXPFMCPhoneKeyConfirm, false},
                               {YXPFMCPhoneKeyDelay, QStringLiteral("5")},
                               {YXPFMCPhoneKeyTelephoneID, deskPhone},
                               {YXPFMCPhoneKeySchedules, QVariantList{weekdays}}}};
    // Needed before the lists are filled, as nameOfParty() also searches these keys.
    m.functionKeys = sampleFunctionKeys();
    m.images.insert(QStringLiteral("avatar-robin"), samplePicture(0x9a5ab0));
    m.images.insert(QStringLiteral("avatar-sam"), samplePicture(0x4fae62));
    // Keyed by the id of a function key, so it has to match one from sampleFunctionKeys(). The
    // value is a list, which leaves room for several calls on one key.
    m.functionKeyCallInfo.insert(QStringLiteral("fk1"),
                                 QVariantList{QVariantMap{{YXPCallInfoKeyNumber, QStringLiteral("0301234567")},
                                                          {YXPCallInfoKeyDescription, QStringLiteral("Jordan Lee")},
                                                          {YXPCallInfoKeyState, YXPCallInfoStateActive},
                                                          {YXPCallInfoKeyDuration, 42}}});
    // The voicemail entry below and the redirects above refer to this mailbox by its id.
    m.mailboxes = {QVariantMap{{YXPMailboxKeyID, QStringLiteral("mb1")}, {YXPMailboxKeyName, QStringLiteral("Alex")}}};
    m.permissions = {YXPPermissionInstantMessaging};
    m.grantablePermissions = {YXPPermissionYXIProvScoutisioning};
    // The id "n0" is also the one the redirects use for the user's own line, and displayNumberID
    // picks it as the number shown.
    m.displayNumbers = {QVariantMap{{YXPPhoneNumberKeyGroupID, QString()},
                                    {YXPPhoneNumberKeyID, QStringLiteral("n0")},
                                    {YXPPhoneNumberKeyNumber, m.ownNumber()}}};
    m.displayNumberID = QStringLiteral("n0");

    // Has to stand before the lists: their descriptions are looked up once, while they are built,
    // and would stay empty for this number otherwise.
    m.outsideParties.insert(QStringLiteral("+4930987654"), QStringLiteral("Jordan Lee"));

    // The sample's list entries are of today, two hours ago and earlier (whole seconds, as XML-RPC dates carry them).
    // The server describes each entry's party alike in every list.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - SampleAgeSeconds, Qt::UTC);
    // Newest first, the order addListEntry() keeps by prepending: cl2 is an hour older than cl1.
    // One call is inbound and answered, the other outbound and missed with a duration of 0, so
    // queries by direction or result tell them apart.
    m.callList = {
        {{YXPCallListEntryKeyID, QStringLiteral("cl1")},
         {YXPCallListEntryKeyCallerNumber, QStringLiteral("+4930987654")},
         {YXPCallListEntryKeyCalledNumber, m.ownNumber()},
         {YXPCallListEntryKeyCallDescription, m.nameOfParty(QStringLiteral("+4930987654"))},
         {YXPCallListEntryKeyStartTime, base},
         {YXPCallListEntryKeyDuration, 95},
         {YXPCallListEntryKeyDirection, YXPCallListEntryDirectionInbound},
         {YXPCallListEntryKeyResult, YXPCallListEntryResultAnswered}},
        {{YXPCallListEntryKeyID, QStringLiteral("cl2")},
         {YXPCallListEntryKeyCallerNumber, m.ownNumber()},
         {YXPCallListEntryKeyCalledNumber, QStringLiteral("2002")},
         {YXPCallListEntryKeyCallDescription, m.nameOfParty(QStringLiteral("2002"))},
         {YXPCallListEntryKeyStartTime, base.addSecs(-3600)},
         {YXPCallListEntryKeyDuration, 0},
         {YXPCallListEntryKeyDirection, YXPCallListEntryDirectionOutbound},
         {YXPCallListEntryKeyResult, YXPCallListEntryResultMissed}},
    };
    // The entry holds no file itself; its id leads to one through addFile() below.
    m.faxList = {{{YXPFaxListEntryKeyID, QStringLiteral("fax1")},
                  {YXPFaxListEntryKeyCallerNumber, QStringLiteral("+4930987654")},
                  {YXPFaxListEntryKeyCalledNumber, m.ownNumber()},
                  {YXPFaxListEntryKeyCallDescription, m.nameOfParty(QStringLiteral("+4930987654"))},
                  {YXPFaxListEntryKeyFolder, YXPFaxListFolderNew},
                  {YXPFaxListEntryKeyReceptionTime, base},
                  {YXPFaxListEntryKeyIsPartial, false}}};
    // The mailbox id and folder are what a voicemail query restricts by, so the mailbox id has to
    // be a real one.
    m.voicemailList = {{{YXPVoicemailListEntryKeyID, QStringLiteral("vm1")},
                        {YXPVoicemailListEntryKeyMailboxID, QStringLiteral("mb1")},
                        {YXPVoicemailListEntryKeyMailboxName, QStringLiteral("Alex")},
                        {YXPVoicemailListEntryKeyFolder, YXPVoicemailListFolderInbox},
                        {YXPVoicemailListEntryKeyCallerNumber, QStringLiteral("+4930987654")},
                        {YXPVoicemailListEntryKeyCallDescription, m.nameOfParty(QStringLiteral("+4930987654"))},
                        {YXPVoicemailListEntryKeyStartTime, base},
                        {YXPVoicemailListEntryKeyDuration, 12}}};
    // End time and duration have to agree: both say 60 seconds.
    m.monitorList = {{{YXPMonitorListEntryKeyID, QStringLiteral("mon1")},
                      {YXPMonitorListEntryKeyFile, QStringLiteral("mon1.wav")},
                      {YXPMonitorListEntryKeyCallerCallerID, m.ownNumber()},
                      {YXPMonitorListEntryKeyCalledCallerID, QStringLiteral("2002")},
                      {YXPMonitorListEntryKeyMonitorTimeStart, base},
                      {YXPMonitorListEntryKeyMonitorTimeEnd, base.addSecs(60)},
                      {YXPMonitorListEntryKeyDuration, 60}}};

    // Fills a file with a repeatable pattern instead of real content: the bytes start 3, 10, 17
    // and wrap at 256, so index 36 gives 255 and index 37 gives 262 - 256 = 6. The pattern repeats
    // every 256 bytes.
    auto addFile = [&m](const QString &entry, const QString &fileID, const QString &name, const QString &type, int size) {
        QByteArray data;
        data.reserve(size);
        for (int i = 0; i < size; ++i)
            data.append(char((i * 7 + 3) & 0xff));
        // A file is found in two steps, from entry id to file id and from there to the file. That
        // lets a renamed voicemail keep its file by adding just one more entry id.
        m.files.insert(fileID, {name, type, data});
        m.fileIDForEntry.insert(entry, fileID);
    };
    // More than one block of a download: at 4000 bytes a block it takes three, the last with 1000
    // bytes.
    addFile(QStringLiteral("fax1"), QStringLiteral("file-fax1"), QStringLiteral("fax1.pdf"), QStringLiteral("application/pdf"),
            9000);
    // For the two audio files the pattern only holds the place; PbxSimulator::addListHandlers()
    // puts tones in the data of these file ids, so the ids have to stay the same in both places.
    addFile(QStringLiteral("vm1"), QStringLiteral("file-vm1"), QStringLiteral("vm1.wav"), QStringLiteral("audio/wav"), 4000);
    addFile(QStringLiteral("mon1"), QStringLiteral("file-mon1"), QStringLiteral("mon1.wav"), QStringLiteral("audio/wav"), 1);
    return m;
}
