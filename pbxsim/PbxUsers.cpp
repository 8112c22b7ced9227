#include "PbxUsers.h"

#include <algorithm>

QString PbxUser::name() const
{
    return (firstName + QLatin1Char(' ') + familyName).trimmed();
}

QString PbxUser::directoryName() const
{
    const QString names = firstName.isEmpty() ? familyName : familyName + QStringLiteral(", ") + firstName;
    return internalNumber.isEmpty() ? names : names + QStringLiteral(" (") + internalNumber + QLatin1Char(')');
}

void PbxUser::setName(const QString &name)
{
    const QString whole = name.simplified();
    const int space = whole.lastIndexOf(QLatin1Char(' '));
    firstName = space > 0 ? whole.left(space) : QString();
    familyName = space > 0 ? whole.mid(space + 1) : whole;
}

PbxUsers PbxUsers::sample()
{
    const auto office = [](qint64 id) {
        return QVariantMap{{QStringLiteral("faxCallerId"), QStringLiteral("+49 40 123456-0")},
                           {QStringLiteral("faxCoverPage"), false},
                           {QStringLiteral("faxEmailJournal"), true},
                           {QStringLiteral("faxHeader"), QStringLiteral("Example GmbH")},
                           {QStringLiteral("missedCallReport"), true},
                           {QStringLiteral("namespace"), QStringLiteral("default")},
                           {QStringLiteral("personId"), QStringLiteral("P-%1").arg(id)}};
    };
    const auto user = [&office](qint64 id, const char *login, const char *first, const char *family, const char *number) {
        PbxUser u;
        u.id = id;
        u.login = QString::fromLatin1(login);
        u.firstName = QString::fromLatin1(first);
        u.familyName = QString::fromLatin1(family);
        u.internalNumber = QString::fromLatin1(number);
        u.settings = office(id);
        return u;
    };
    PbxUsers users;
    PbxUser alex = user(1, "alex", "Alex", "Sample", "2001");
    alex.internalNumberID = 89; // the number the REST sample's number configuration names
    alex.externalNumber = QStringLiteral("+49301234001");
    alex.email = QStringLiteral("alex.sample@example.com");
    users.add(alex);
    PbxUser jonas = user(2, "jkraft", "Jonas", "Kraft", "2008");
    jonas.email = QStringLiteral("jonas.kraft@example.com");
    users.add(jonas);
    PbxUser anna = user(4711, "aberger", "Anna", "Berger", "2010");
    anna.email = QStringLiteral("anna.berger@example.com");
    users.add(anna);
    // The colleagues of the sample's busy-lamp keys; their ids are their numbers.
    PbxUser robin = user(2002, "robin", "Robin", "Miller", "2002");
    robin.externalNumber = QStringLiteral("+49301234002");
    robin.mobileNumber = QStringLiteral("+491701112002");
    robin.email = QStringLiteral("robin@example.org");
    robin.chatID = QStringLiteral("robin@localhost");
    robin.avatarHash = QStringLiteral("avatar-robin");
    users.add(robin);
    PbxUser sam = user(2003, "scarter", "Sam", "Carter", "2003");
    sam.email = QStringLiteral("sam@example.org");
    sam.chatID = QStringLiteral("sam@localhost");
    sam.avatarHash = QStringLiteral("avatar-sam");
    users.add(sam);
    PbxUser kim = user(2006, "knovak", "Kim", "Novak", "2006");
    kim.chatID = QStringLiteral("kim@localhost");
    users.add(kim);
    users.add(user(2007, "lpark", "Lee", "Park", "2007"));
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
    for (const PbxUser &u : m_users)
        if (numberID != 0 && u.internalNumberID == numberID)
            return &u;
    return nullptr;
}

PbxUser &PbxUsers::add(PbxUser user)
{
    if (user.id == 0) {
        qint64 last = 0;
        for (const PbxUser &u : std::as_const(m_users))
            last = std::max(last, u.id);
        user.id = last + 1;
    }
    if (const PbxUser *existing = find(user.id); existing && user.internalNumberID == 0)
        user.internalNumberID = existing->internalNumberID;
    if (user.internalNumberID == 0) {
        // Beside the few numbers the REST sample keeps of its own.
        qint64 last = 999;
        for (const PbxUser &u : std::as_const(m_users))
            if (u.id != user.id)
                last = std::max(last, u.internalNumberID);
        user.internalNumberID = last + 1;
    }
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
