// The simulated server's four lists as the client pages through them: the restrictions of each query (time
// range, direction, result, group, folder, mailbox), the events of moves (a moved voicemail gets a new id), new
// entries pushed as they arrive, and audio that plays.
#include "PbxSimulator.h"

#include "YXPConstants.h"

#include <QtEndian>
#include <cmath>

namespace {

using Request = PbxSimulator::Request;
using Reply = PbxSimulator::Reply;

Reply value(const QVariant &v)
{
    return {Reply::Value, v, {}, 0};
}

// A parameter the client left out reads as an empty string, because value() gives an invalid
// QVariant past the end of the list. matches() takes an empty string as no restriction.
QString arg(const Request &r, int i)
{
    return r.parameters.value(i).toString();
}

// What one query restricts, by the positions of its parameters; -1 where the list has no such restriction.
struct ListQuery {
    // The entry field that the time range in parameters 0 and 1 is compared with; it differs from
    // list to list.
    QString timeKey;
    int direction = -1;
    int result = -1;
    int group = -1;
    int folder = -1;
    int mailbox = -1;
    // Position of the parameter with the page's offset; page() reads the limit from the position
    // right after it.
    int offset = 0;
};

// An entry has to pass every restriction the request really sets. folderKey is separate from the
// query because the folder's field name depends on the list; lists without folders pass an empty
// key and leave q.folder at -1.
bool matches(const QVariantMap &entry, const Request &r, const ListQuery &q, const QString &folderKey)
{
    const QVariant before = r.parameters.value(0);
    const QVariant after = r.parameters.value(1);
    const QDateTime time = entry.value(q.timeKey).toDateTime();
    // Only an entry with a valid time is held against the range; one without passes this step.
    if (time.isValid()) {
        // A bound counts only if it arrived as a date, so an empty string leaves that side open.
        // Both ends are inclusive: an entry whose time equals the bound stays in.
        if (before.userType() == QMetaType::QDateTime && time > before.toDateTime())
            return false;
        if (after.userType() == QMetaType::QDateTime && time < after.toDateTime())
            return false;
    }
    // Compares as text, so a number in the entry and the same number sent as a string match.
    auto restricted = [&](int index, const QString &key) {
        if (index < 0 || arg(r, index).isEmpty())
            return true;
        return entry.value(key).toString() == arg(r, index);
    };
    if (!restricted(q.direction, YXPCallListEntryKeyDirection) || !restricted(q.result, YXPCallListEntryKeyResult) ||
        !restricted(q.folder, folderKey) || !restricted(q.mailbox, YXPVoicemailListEntryKeyMailboxID))
        return false;
    // NON_GROUP asks for entries without a group. An entry with no group ID, such as the sample's
    // cl1, passes for NON_GROUP and fails for "g1".
    if (q.group >= 0 && !arg(r, q.group).isEmpty()) {
        const QString group = entry.value(YXPCallListEntryKeyGroupID).toString();
        if (arg(r, q.group) == QLatin1String("NON_GROUP") ? !group.isEmpty() : group != arg(r, q.group))
            return false;
    }
    return true;
}

// Goes through all entries even after the page is full, since the client also needs the total.
// With five matches, offset 2 and limit 2, it returns the third and fourth match and a total of 5.
QVariantMap page(const QVector<QVariantMap> &entries, const Request &r, const ListQuery &q, const QString &folderKey)
{
    // Negative values become 0, and so does a missing or unreadable one. A limit of 0 yields no
    // entries but still the right total.
    const int offset = std::max(0, r.parameters.value(q.offset).toInt());
    const int limit = std::max(0, r.parameters.value(q.offset + 1).toInt());
    QVariantList found;
    int total = 0;
    for (const QVariantMap &entry : entries) {
        if (!matches(entry, r, q, folderKey))
            continue;
        // Here total is still the zero-based index of this match, so the test has to come before
        // the increment.
        if (total >= offset && found.size() < limit)
            found.append(entry);
        ++total;
    }
    // The call list's key names serve for the pages of all four lists.
    return {{YXPCallListKeyCountOffset, offset},
            {YXPCallListKeyCountLimit, limit},
            {YXPCallListKeyEntries, found},
            {YXPCallListKeyTotalCount, total}};
}

// A second of a soft tone as 8 kHz mono 16-bit WAV.
QByteArray toneWav(double seconds, double frequency)
{
    const int rate = 8000;
    // Rounding instead of truncating keeps the count exact when the product lands just below a
    // whole number: 1978 / 8000.0 seconds has to give 1978 samples.
    const int samples = int(std::lround(rate * seconds));
    // 44 bytes of header, then two bytes a sample: 1978 samples make 4000 bytes. The array keeps
    // this size, so the pointer d taken next stays valid throughout.
    QByteArray data(44 + samples * 2, '\0');
    char *d = data.data();
    // WAV numbers are little-endian, so they are written that way whatever the host's byte order.
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, d + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, d + at); };
    memcpy(d, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes, hence 36 of the 44 header bytes plus the
    // samples.
    put32(4, quint32(36 + samples * 2));
    memcpy(d + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes a second: 8000 samples of two bytes each.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(d + 36, "data", 4);
    put32(40, quint32(samples * 2));
    // The peak of 3000 is well within the 16-bit range, so no sample overflows. The cast through
    // qint16 keeps the sign of the negative half-waves.
    for (int i = 0; i < samples; ++i)
        put16(44 + 2 * i, quint16(qint16(3000 * std::sin(2 * M_PI * frequency * i / rate))));
    return data;
}

} // namespace

void PbxSimulator::addListHandlers()
{
    // Of the sample's size (4000 bytes, one block of a download), a quarter of a second.
    m_model.files[QStringLiteral("file-vm1")].data = toneWav(1978 / 8000.0, 440);
    // Only the bytes are replaced. PbxModel::sample() registers both files with their names and
    // types; this one grows from one byte to 24044 (12000 samples and the header).
    m_model.files[QStringLiteral("file-mon1")].data = toneWav(1.5, 330);

    // The values follow the order of ListQuery's fields. For calls, parameter 2 is the direction,
    // 3 the result, 4 the group, 7 the offset and so 8 the limit.
    ListQuery calls{YXPCallListEntryKeyStartTime, 2, 3, 4, -1, -1, 7};
    ListQuery faxes{YXPFaxListEntryKeyReceptionTime, -1, -1, 3, 2, -1, 6};
    ListQuery voicemails{YXPVoicemailListEntryKeyStartTime, -1, -1, -1, 3, 2, 6};
    ListQuery recordings{YXPMonitorListEntryKeyMonitorTimeStart, -1, -1, -1, -1, -1, 4};
    // The query is captured by value, since the local it comes from is gone once this function
    // returns.
    handle(QStringLiteral("callList.getCallList"),
           [this, calls](const Request &r) { return value(page(m_model.callList, r, calls, {})); });
    handle(QStringLiteral("faxList.getFaxList"),
           [this, faxes](const Request &r) { return value(page(m_model.faxList, r, faxes, YXPFaxListEntryKeyFolder)); });
    handle(QStringLiteral("voicemailList.getVoicemailList"), [this, voicemails](const Request &r) {
        return value(page(m_model.voicemailList, r, voicemails, YXPVoicemailListEntryKeyFolder));
    });
    handle(QStringLiteral("monitorList.getMonitorList"),
           [this, recordings](const Request &r) { return value(page(m_model.monitorList, r, recordings, {})); });

    // Moves: the entries change folder and the clients hear of it; a voicemail gets a new id on its way.
    auto moveFaxes = [this](const Request &r) -> Reply {
        const QVariant ids = r.parameters.value(0);
        // The same handler serves the single and the plural method, so the first parameter may be
        // one id or a list of ids.
        const QStringList wanted = ids.userType() == QMetaType::QVariantList ? ids.toStringList() : QStringList{ids.toString()};
        QVariantList moved;
        for (QVariantMap &entry : m_model.faxList) {
            if (!wanted.contains(entry.value(YXPFaxListEntryKeyID).toString()))
                continue;
            // The folder is changed in the model first, so the copy put into the event already
            // shows the new one.
            entry.insert(YXPFaxListEntryKeyFolder, arg(r, 1));
            moved.append(QVariantMap{{YXPFaxListEntryMovedDataKeyFaxListEntry, entry}});
        }
        // Ids that match nothing cause no event, yet the reply is still true.
        if (!moved.isEmpty())
            broadcastEvent(QStringLiteral("yxp.v30.events.faxList.movedFaxListEntries"), moved);
        return value(true);
    };
    handle(QStringLiteral("faxList.moveFaxListEntry"), moveFaxes);
    handle(QStringLiteral("faxList.moveFaxListEntries"), moveFaxes);
    auto moveVoicemails = [this](const Request &r) -> Reply {
        const QVariant ids = r.parameters.value(0);
        const QStringList wanted = ids.userType() == QMetaType::QVariantList ? ids.toStringList() : QStringList{ids.toString()};
        QVariantList moved;
        for (QVariantMap &entry : m_model.voicemailList) {
            const QString old = entry.value(YXPVoicemailListEntryKeyID).toString();
            if (!wanted.contains(old))
                continue;
            // Only the part before the first dash is kept, so suffixes don't pile up: with 7 as
            // the next number "vm1" becomes "vm1-7", and a second move gives "vm1-8", not
            // "vm1-7-8".
            const QString renamed =
                QStringLiteral("%1-%2").arg(old.section(QLatin1Char('-'), 0, 0)).arg(m_model.nextEntryNumber++);
            entry.insert(YXPVoicemailListEntryKeyID, renamed);
            entry.insert(YXPVoicemailListEntryKeyFolder, arg(r, 1));
            // The audio has to be reachable under the new id too; both ids then lead to the same
            // file.
            if (m_model.fileIDForEntry.contains(old))
                m_model.fileIDForEntry.insert(renamed, m_model.fileIDForEntry.value(old));
            // The old id goes along because the entry itself now carries only the new one, and a
            // client could not tell which of its entries moved.
            moved.append(QVariantMap{{YXPVoicemailListEntryMovedDataKeyVoicemailListEntry, entry},
                                     {YXPVoicemailListEntryMovedDataKeyOldVoicemailID, old}});
        }
        if (!moved.isEmpty())
            broadcastEvent(QStringLiteral("yxp.v30.events.voicemailList.movedVoicemailListEntries"), moved);
        return value(true);
    };
    handle(QStringLiteral("voicemailList.moveVoicemailListEntry"), moveVoicemails);
    handle(QStringLiteral("voicemailList.moveVoicemailListEntries"), moveVoicemails);
}

// Stores the entry before announcing it, so a client that queries on the event already finds it. A
// list name that isn't in the table changes nothing and sends nothing.
void PbxSimulator::addListEntry(const QString &list, const QVariantMap &entry)
{
    struct Target {
        const char *list;
        // A pointer to member, so one loop can reach any of the four lists; it needs them all to
        // be of this same type.
        QVector<QVariantMap> PbxModel::*entries;
        const char *event;
    };
    static const Target targets[] = {
        {"callList", &PbxModel::callList, "yxp.v30.events.callList.newCallListEntry"},
        {"faxList", &PbxModel::faxList, "yxp.v30.events.faxList.newFaxListEntry"},
        {"voicemailList", &PbxModel::voicemailList, "yxp.v30.events.voicemailList.newVoicemailListEntry"},
        {"monitorList", &PbxModel::monitorList, "yxp.v30.events.monitorList.newMonitorListEntry"},
    };
    for (const Target &t : targets) {
        if (list != QLatin1String(t.list))
            continue;
        (m_model.*t.entries).prepend(entry); // newest first
        broadcastEvent(QString::fromLatin1(t.event), entry);
        emit listEntryAdded(list);
        return;
    }
}
