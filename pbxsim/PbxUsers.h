#pragma once

#include <QString>
#include <QVariantMap>
#include <QVector>

// One user of the simulated server, as every interface knows it: the RPC side names and watches users by their
// internal numbers, the REST side serves them as users and accounts with their numbers, the SIP side registers the
// softphone of the simulator's own user under its number.
struct PbxUser {
    qint64 id = 0; // the user's id, also its account's
    QString login;
    QString firstName;
    QString familyName;
    QString internalNumber;
    qint64 internalNumberID = 0; // the internal number's id among the server's numbers
    QString externalNumber;      // as outside callers dial it; may be empty
    qint64 externalNumberID = 0; // the external number's id among the server's numbers (when there is one)
    QString mobileNumber;
    QString email;
    QString chatID;     // the chat address; may be empty
    QString avatarHash; // the picture among the model's images; may be empty
    QString language = QStringLiteral("de");
    // The user's other settings by their REST names (fax header, missed-call report ...).
    QVariantMap settings;

    // "First Family".
    QString name() const;
    // As the directory lists it: "Family, First (number)".
    QString directoryName() const;
    // First and family name from a whole name, whose last word is the family name.
    void setName(const QString &name);
};

// The users of the server in the order it lists them. Ids and number ids are the store's to give: a user added
// without them gets free ones. Main thread only, with the model that holds it.
class PbxUsers {
public:
    // A small office: the simulator's own user (OwnUserID), the colleagues the sample's busy-lamp keys watch, and a
    // few more.
    static PbxUsers sample();

    const QVector<PbxUser> &all() const { return m_users; }
    PbxUser *find(qint64 id);
    const PbxUser *find(qint64 id) const;
    const PbxUser *withLogin(const QString &login) const;
    // The user with this internal number; none for an empty number.
    const PbxUser *withNumber(const QString &internalNumber) const;
    const PbxUser *withNumberID(qint64 numberID) const;
    // Adds user, or replaces the one with its id; an id or number id of 0 becomes a free one (an external number's
    // only when there is one). The stored user.
    PbxUser &add(PbxUser user);
    bool remove(qint64 id);
    void clear() { m_users.clear(); }

private:
    QVector<PbxUser> m_users;
};
