#pragma once

#include "PbxUsers.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// The simulated telephone server's state, kept plain so it can grow: its users, the own user's phones, calls,
// lists and the files behind list entries. Records are built as the wire maps the client reads.
struct PbxPhone {
    QString id;             // "SIP/2001"
    QString name;           // shown to people
    bool softphone = false; // a client's softphone, registered through the RPC interface
};

struct PbxCall {
    QString id;
    QString state; // a call-state value
    QString phoneID;
    QString callerNumber;
    QString callerName;
    QString calledNumber;
    QString calledName;
    QDateTime timestamp;
    // The call model's extras: the phones taking part (phoneID alone when empty), the user's side placed the
    // call, an internal call, the call a consultation was placed from, the conference room, the forwarder.
    QStringList peerNames{};
    bool userIsCaller = true;
    bool internal = false;
    QString referenceOfConsultation{};
    QString conferenceRoomID{};
    QString forwarderNumber{};
    QDateTime connectedAt{};
    // The call's other details: the user leads its conference room, the other party's chat address and avatar,
    // a door intercom's camera image and door-opener digits, recording by the server or by the user.
    bool conferenceAdmin = false;
    QString jabberID{};
    QString avatarHash{};
    QString rurerureCamURL{};
    QString rurerureDTMFCode{};
    bool recorded = false;
    bool recorder = false;

    // The record the server sends: a held (PARKED) call the user placed has its parties swapped, so that the
    // caller is the other party there as on every parked call; the fields here keep who placed the call.
    QVariantMap toRecord() const;
};

struct PbxFile {
    QString name;
    QString mimeType;
    QByteArray data;
};

struct PbxModel {
    // Every user of the server, the one store that each interface reads; the RPC interface serves the user
    // OwnUserID (its name, number, state, phones, keys and lists below).
    static constexpr qint64 OwnUserID = 1;
    PbxUsers users;
    // The own user (made when missing).
    PbxUser &ownUser();
    QString userName() const;
    QString ownNumber() const;
    // The SIP user of the own user's softphone at the registrar (its number and "-soft"), and the phone it is.
    QString softphoneUser() const;
    static QString phoneOfSipUser(const QString &sipUser) { return QStringLiteral("SIP/") + sipUser; }

    QVector<PbxPhone> phones;
    QString primaryPhoneID;
    // What phone.registerSipPhone hands a softphone: the registrar's name and TLS port (none: the simulator's port
    // that refuses connections, PbxSimulator::sipPort), and the softphone's password ("sip-" and its user name
    // when empty).
    QString sipRealm = QStringLiteral("127.0.0.1");
    int sipPort = 0;
    QString softPhonePassword;
    QMap<QString, PbxCall> calls;
    int nextCallNumber = 1;
    // Conference participants by participant ID, CCBS bookings by call ID (wire records).
    QMap<QString, QVariantMap> conferenceParticipants;
    QMap<QString, QVariantMap> ccbsBookings;
    int nextRoomNumber = 1;
    // Pictures by avatar hash (getImageOfHash); an unknown hash is a fault.
    QMap<QString, QByteArray> images;

    QVariantMap userState;
    QVariantMap lineConfiguration;
    QVariantMap webServerConfiguration;
    QVariantList groupSettings;
    // Every line of the user (its own number and its groups' numbers) has a setting of each trigger.
    QVariantList redirectSettings;
    QVariantList fmcPhones;
    // The user's function keys (key records in position order) and the calls each busy-lamp key's user is in.
    QVariantList functionKeys;
    QMap<QString, QVariantList> functionKeyCallInfo;
    QVariantList mailboxes;
    QVariantList permissions;
    // Permissions a client gets when it asks for them (system.requestPermission).
    QVariantList grantablePermissions;
    QVariantList displayNumbers;
    QString displayNumberID;
    bool callWaiting = true;

    // List entries by list, newest first.
    QVector<QVariantMap> callList;
    QVector<QVariantMap> faxList;
    QVector<QVariantMap> voicemailList;
    QVector<QVariantMap> monitorList;
    // The number in the next list entry ID the server makes (a sent fax, a moved voicemail).
    int nextEntryNumber = 1;

    // Files by file ID, and the file ID behind each list entry.
    QMap<QString, PbxFile> files;
    QMap<QString, QString> fileIDForEntry;

    // Outside parties the server knows by name (its directory): number as the server reports it -> name.
    QMap<QString, QString> outsideParties;

    // The name of the server's user with this internal number, as the server puts it into call records. Empty for
    // any other number.
    QString nameOfUser(const QString &internalNumber) const;
    // The name the server gives a party in every record, the calls' and the lists' (the call description): its
    // user's, else the name of the user's quick-dial key that dials the number, else the directory's; empty for a
    // party it does not know.
    QString nameOfParty(const QString &number) const;

    // A believable small office: its users, two phones, a few list entries and their files; the newest list entries
    // are SampleAgeSeconds old. The own user's phones, softphone, group logon and lines are of its number in users.
    static PbxModel sample(PbxUsers users = PbxUsers::sample());
    static constexpr qint64 SampleAgeSeconds = 2 * 3600;
    // Function keys of every kind the grid draws: busy lamps idle, talking, ringing and offline (of the sample's
    // users), a quick dial, a do-not-disturb and a forwarding switch.
    static QVariantList sampleFunctionKeys();
    // A busy-lamp key watching user: its numbers, address, picture and chat address as the user has them.
    static QVariantMap busyLampKey(const QString &id, const PbxUser &user, int position, const QString &state,
                                   const QVariantMap &userState);
    // One key record; extra adds or replaces entries.
    static QVariantMap functionKey(const QString &id, const QString &type, const QString &name, int position,
                                   const QString &state, const QVariantMap &extra = {});
    // A watched user's state record.
    static QVariantMap userStateRecord(const QString &telephonyState, const QString &chatPresence, bool doNotDisturb = false,
                                       bool redirectAlways = false);
    // A small PNG picture (a coloured square).
    static QByteArray samplePicture(quint32 rgb = 0x4a90d9);
};
