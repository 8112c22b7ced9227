/*
 * Holds the server's users in one vector, in the order they were added, and finds them by walking
 * it. Users get in through add(), which first settles the ids left at 0 and then appends the user
 * or overwrites the one with the same id. The finders and add() hand out pointers and references
 * into the vector, so a later add() or remove() can leave them dangling.
 */
#include "PbxUsers.h"

#include <algorithm>

QString PbxUser::name() const
{
    // The joining space goes again when either name is empty: no first name and "Park" give
    // "Park".
    return (firstName + QLatin1Char(' ') + familyName).trimmed();
}

QString PbxUser::directoryName() const
{
    const QString names = firstName.isEmpty() ? familyName : familyName + QStringLiteral(", ") + firstName;
    return internalNumber.isEmpty() ? names : names + QStringLiteral(" (") + internalNumber + QLatin1Char(')');
}

void PbxUser::setName(const QString &name)
{
    // Inner runs of blanks are folded too: "Anna  Maria Berger" splits into "Anna Maria" and
    // "Berger". A single word has no space (-1) and becomes the family name; an empty text empties
    // both.
    const QString whole = name.simplified();
    const int space = whole.lastIndexOf(QLatin1Char(' '));
    firstName = space > 0 ? whole.left(space) : QString();
    familyName = space > 0 ? whole.mid(space + 1) : whole;
}

PbxUsers PbxUsers::sample()
{
    // Alex, the simulator's own user, has the number ids of the REST side's first numbers (internal 89, external 88);
    // the colleagues of the sample's busy-lamp keys have their numbers as ids.
    const struct {
        qint64 id;
        const char *login, *firstName, *familyName, *number;
        qint64 numberID;
        const char *externalNumber;
        qint64 externalNumberID;
        const char *email, *chatID, *avatarHash;
    } office[] = {
        {1, "alex", "Alex", "Sample", "2001", 89, "+49301234001", 88, "alex.sample@example.com", "", ""},
        {2, "jkraft", "Jonas", "Kraft", "2008", 0, "", 0, "jonas.kraft@example.com", "", ""},
        {4711, "aberger", "Anna", "Berger", "2010", 0, "", 0, "anna.berger@example.com", "", ""},
        {2002, "robin", "Robin", "Miller", "2002", 0, "+49301234002", 0, "robin@example.org", "robin@localhost", "avatar-robin"},
        {2003, "scarter", "Sam", "Carter", "2003", 0, "", 0, "sam@example.org", "sam@localhost", "avatar-sam"},
        {2006, "knovak", "Kim", "Novak", "2006", 0, "", 0, "", "kim@localhost", ""},
        {2007, "lpark", "Lee", "Park", "2007", 0, "", 0, "", "", ""},
    };
    PbxUsers users;
    // add() fills the number ids the table leaves at 0, in row order from 1000 on: jkraft gets
    // 1000, aberger 1001, robin 1002 for the internal and 1003 for the external number. Moving
    // rows changes these ids.
    for (const auto &row : office) {
        PbxUser user;
        user.id = row.id;
        user.login = QString::fromLatin1(row.login);
        user.firstName = QString::fromLatin1(row.firstName);
        user.familyName = QString::fromLatin1(row.familyName);
        user.internalNumber = QString::fromLatin1(row.number);
        user.internalNumberID = row.numberID;
        user.externalNumber = QString::fromLatin1(row.externalNumber);
        user.externalNumberID = row.externalNumberID;
        user.email = QString::fromLatin1(row.email);
        user.chatID = QString::fromLatin1(row.chatID);
        user.avatarHash = QString::fromLatin1(row.avatarHash);
        user.settings = {{QStringLiteral("faxCallerId"), QStringLiteral("+49 40 123456-0")},
                         {QStringLiteral("faxCoverPage"), false},
                         {QStringLiteral("faxEmailJournal"), true},
                         {QStringLiteral("faxHeader"), QStringLiteral("Example GmbH")},
                         {QStringLiteral("missedCallReport"), true},
                         {QStringLiteral("namespace"), QStringLiteral("default")},
                         {QStringLiteral("personId"), QStringLiteral("P-%1").arg(row.id)}};
        users.add(user);
    }
    // The result of find() is used unchecked, so the row with id 2002 has to stay in the table.
    users.find(2002)->mobileNumber = QStringLiteral("+491701112002");
    return users;
}

PbxUser *PbxUsers::find(qint64 id)
{
    const auto it = std::find_if(m_users.begin(), m_users.end(), [id](const PbxUser &u) { return u.id == id; });
    return it == m_users.end() ? nullptr : &*it;
}

const PbxUser *PbxUsers::find(qint64 id) const
{
    return const_cast<PbxUsers *>(this)->find(id);
}

const PbxUser *PbxUsers::withLogin(const QString &login) const
{
    for (const PbxUser &u : m_users)
        if (!login.isEmpty() && u.login == login)
            return &u;
    return nullptr;
}

const PbxUser *PbxUsers::withNumber(const QString &internalNumber) const
{
    for (const PbxUser &u : m_users)
        if (!internalNumber.isEmpty() && u.internalNumber == internalNumber)
            return &u;
    return nullptr;
}

const PbxUser *PbxUsers::withNumberID(qint64 numberID) const
{
    // Compares internal number ids only: in the sample 89 finds alex, but 88, the external
    // number's id, finds nobody.
    for (const PbxUser &u : m_users)
        if (numberID != 0 && u.internalNumberID == numberID)
            return &u;
    return nullptr;
}

PbxUser &PbxUsers::add(PbxUser user)
{
    if (user.id == 0) {
        // One above the highest id in use, 1 in an empty store; after the sample's 4711 comes
        // 4712.
        qint64 last = 0;
        for (const PbxUser &u : std::as_const(m_users))
            last = std::max(last, u.id);
        user.id = last + 1;
    }
    // A replacement that leaves its number ids at 0 takes over those of the user it replaces, so
    // an edit does not renumber.
    if (const PbxUser *existing = find(user.id)) {
        if (user.internalNumberID == 0)
            user.internalNumberID = existing->internalNumberID;
        if (user.externalNumberID == 0)
            user.externalNumberID = existing->externalNumberID;
    }
    // Beside the few numbers the REST sample keeps of its own.
    const auto freeNumberID = [this, &user] {
        // Internal and external numbers share one range of ids. The user's own two count, so that
        // the external number does not get the id just given to the internal one; the stored
        // record with the same id is skipped, as it is about to be replaced.
        qint64 last = std::max<qint64>({999, user.internalNumberID, user.externalNumberID});
        for (const PbxUser &u : std::as_const(m_users))
            if (u.id != user.id)
                last = std::max({last, u.internalNumberID, u.externalNumberID});
        return last + 1;
    };
    if (user.internalNumberID == 0)
        user.internalNumberID = freeNumberID();
    if (user.externalNumberID == 0 && !user.externalNumber.isEmpty())
        user.externalNumberID = freeNumberID();
    if (PbxUser *existing = find(user.id))
        return *existing = std::move(user);
    m_users.append(std::move(user));
    return m_users.last();
}

bool PbxUsers::remove(qint64 id)
{
    const auto it = std::find_if(m_users.begin(), m_users.end(), [id](const PbxUser &u) { return u.id == id; });
    if (it == m_users.end())
        return false;
    m_users.erase(it);
    return true;
}
