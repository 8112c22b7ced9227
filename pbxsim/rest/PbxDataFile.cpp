/*
 * Carries the simulated server's state across runs as one JSON text, gathered from the RPC side's
 * model and the REST side's data. snapshot() makes the text, load() puts a file's content back
 * into both models, and save() writes only when a fresh snapshot differs from the last one loaded
 * or saved. Once saveAfterRequests() has connected the signals, requests and new list entries lead
 * to a save in a later turn of the event loop. The object has to be made before load(), while the
 * model holds just the files it started with.
 */
#include "PbxDataFile.h"

#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

#include "Log.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <vector>

using json = nlohmann::json;

namespace {

// load() refuses a file with another number, so raising it shuts out the existing files. A new
// part under "rpc" does not need that, as absent parts are tolerated there.
constexpr int Format = 1;

// The RPC side's lists the user sets, by their names in the file.
const std::pair<const char *, QVariantList PbxModel::*> KeptLists[] = {
    {"fmcPhones", &PbxModel::fmcPhones},
    {"redirectSettings", &PbxModel::redirectSettings},
    {"groupSettings", &PbxModel::groupSettings},
};

// What of the user state is the user's choice rather than the moment's.
QStringList keptUserState()
{
    // Limits what is written; load() takes whatever keys the file's user state has.
    return {YXPUserStateKeyAvatarHash, YXPUserStateKeyDoNotDisturbSetting};
}

// The server's journals, by their names in the file, with the keys of their entries' times and IDs.
struct Journal {
    const char *name;
    // A pointer to the member, so that the same loops write and read every journal.
    QVector<QVariantMap> PbxModel::*entries;
    QStringList timeKeys;
    QString idKey;
};

const std::vector<Journal> &journals()
{
    static const std::vector<Journal> all{
        {"callList", &PbxModel::callList, {YXPCallListEntryKeyStartTime}, YXPCallListEntryKeyID},
        {"faxList", &PbxModel::faxList, {YXPFaxListEntryKeyReceptionTime}, YXPFaxListEntryKeyID},
        {"voicemailList", &PbxModel::voicemailList, {YXPVoicemailListEntryKeyStartTime}, YXPVoicemailListEntryKeyID},
        {"monitorList",
         &PbxModel::monitorList,
         {YXPMonitorListEntryKeyMonitorTimeStart, YXPMonitorListEntryKeyMonitorTimeEnd},
         YXPMonitorListEntryKeyID},
    };
    return all;
}

// The numbers of the next IDs the server makes, by their names in the file.
const std::pair<const char *, int PbxModel::*> Counters[] = {
    {"nextCallNumber", &PbxModel::nextCallNumber},
    {"nextEntryNumber", &PbxModel::nextEntryNumber},
};

// An entry as the server sends it: a text stays one when empty, times are UTC instants to the millisecond whatever
// zone the server states.
json entryToJson(const QVariantMap &entry, const Journal &journal)
{
    json out = json::object();
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        json &value = out[it.key().toStdString()];
        // 14:30 at +02:00 is written as 12:30:00.000Z. A time key that holds something other than
        // a QDateTime is written like an ordinary value.
        if (journal.timeKeys.contains(it.key()) && it->userType() == QMetaType::QDateTime)
            value = it->toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString();
        else if (it->userType() == QMetaType::QString)
            value = it->toString().toStdString();
        else
            value = PbxRestModel::jsonOf(*it);
    }
    return out;
}

QVariantMap entryFromJson(const json &record, const Journal &journal)
{
    QVariantMap entry = PbxRestModel::variantOf(record).toMap();
    for (const QString &key : journal.timeKeys) {
        // A time that is missing or cannot be parsed leaves the entry as it was read, without an
        // invalid QDateTime in it.
        const QDateTime time = QDateTime::fromString(entry.value(key).toString(), Qt::ISODateWithMs);
        if (time.isValid())
            entry.insert(key, time.toUTC());
    }
    return entry;
}

} // namespace

PbxDataFile::PbxDataFile(const QString &path, PbxSimulator *simulator, PbxRestModel *model, QObject *parent)
    : QObject(parent), m_path(path), m_simulator(simulator), m_model(model)
{
    // Notes the files the model makes by itself at each start, whose bytes snapshot() leaves out.
    // After a load() the files read from disk would count among them and be lost at the next save.
    const PbxModel &rpc = simulator->model();
    for (auto it = rpc.files.cbegin(); it != rpc.files.cend(); ++it)
        m_madeAtStart.insert(it.key());
}

QByteArray PbxDataFile::snapshot() const
{
    // The same state has to give the same bytes, since save() compares texts. The JSON objects
    // sort their keys, and the arrays keep the order of the model's lists.
    const PbxModel &rpc = m_simulator->model();
    json users = json::array();
    for (const PbxUser &user : rpc.users.all())
        users.push_back(PbxRestModel::storedUser(user));
    json lists = json::object();
    for (const auto &[name, list] : KeptLists)
        lists[name] = PbxRestModel::jsonOf(rpc.*list);
    json images = json::object();
    for (auto it = rpc.images.cbegin(); it != rpc.images.cend(); ++it)
        images[it.key().toStdString()] = it.value().toBase64().toStdString();
    json state = json::object();
    for (const QString &key : keptUserState())
        state[key.toStdString()] = PbxRestModel::jsonOf(rpc.userState.value(key));
    json kept{{"lists", lists}, {"images", images}, {"userState", state}};

    json written = json::object();
    json entryFiles = json::object();
    json files = json::object();
    for (const Journal &journal : journals()) {
        json records = json::array();
        for (const QVariantMap &entry : rpc.*journal.entries) {
            records.push_back(entryToJson(entry, journal));
            const QString id = entry.value(journal.idKey).toString();
            const QString fileID = rpc.fileIDForEntry.value(id);
            const auto file = rpc.files.constFind(fileID);
            // Only files that an entry refers to are kept; a link to a file the model does not
            // have is dropped.
            if (fileID.isEmpty() || file == rpc.files.cend())
                continue;
            entryFiles[id.toStdString()] = fileID.toStdString();
            // The link above is written for a file made at the start too, but not its content.
            if (!m_madeAtStart.contains(fileID))
                files[fileID.toStdString()] = {{"name", file->name.toStdString()},
                                               {"mimeType", file->mimeType.toStdString()},
                                               {"data", file->data.toBase64().toStdString()}};
        }
        written[journal.name] = records;
    }
    kept["journals"] = {{"entries", written}, {"entryFiles", entryFiles}, {"files", files}};
    json counters = json::object();
    for (const auto &[name, counter] : Counters)
        counters[name] = rpc.*counter;
    kept["counters"] = counters;
    const json all{{"format", Format}, {"users", users}, {"rest", m_model->data}, {"rpc", kept}};
    return QByteArray::fromStdString(all.dump(1)) + '\n';
}

bool PbxDataFile::load(QString *error)
{
    QFile file(m_path);
    // A first run: the sample stays, and as it becomes the state to compare with, no file appears
    // until something changes.
    if (!file.exists()) {
        m_saved = snapshot();
        return true;
    }
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, why);
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray text = file.readAll();
    // With exceptions off, a text that does not parse gives a discarded value, which is no object
    // and so fails the check below. That check comes before any change, so a refused file leaves
    // both models as they were.
    const json all = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!all.is_object() || all.value("format", 0) != Format || !all.value("users", json()).is_array() ||
        !all.value("rest", json()).is_object())
        return fail(QStringLiteral("not the simulator's data"));

    PbxModel &rpc = m_simulator->model();
    // The current user logs in as the running server was told.
    const QString login = rpc.users.find(PbxModel::OwnUserID) ? rpc.users.find(PbxModel::OwnUserID)->login : QString();
    // Emptied first, or sample users deleted in an earlier run would come back. The login was read
    // above because this drops its record.
    rpc.users.clear();
    for (const auto &record : all["users"])
        rpc.users.add(PbxRestModel::userFromStore(record));
    if (!login.isEmpty())
        rpc.ownUser().login = login;
    // Each absent part from here on leaves what the model already has.
    const json kept = all.value("rpc", json::object());
    const json lists = kept.value("lists", json::object());
    for (const auto &[name, list] : KeptLists)
        if (lists.value(name, json()).is_array())
            rpc.*list = PbxRestModel::variantOf(lists[name]).toList();
    // Images are added to those present, replacing one with the same hash, whereas a kept list is
    // replaced whole.
    const json images = kept.value("images", json::object());
    for (const auto &[hash, image] : images.items())
        if (image.is_string())
            rpc.images.insert(QString::fromStdString(hash),
                              QByteArray::fromBase64(QByteArray::fromStdString(image.get<std::string>())));
    const json state = kept.value("userState", json::object());
    for (const auto &[key, value] : state.items())
        rpc.userState.insert(QString::fromStdString(key), PbxRestModel::variantOf(value));
    loadJournals(kept.value("journals", json::object()));
    const json counters = kept.value("counters", json::object());
    // A counter does not go back, or IDs already given would be made again: 12 in the file against
    // 5 in the model gives 12, 3 against 5 stays 5.
    for (const auto &[name, counter] : Counters)
        if (counters.value(name, json()).is_number_integer())
            rpc.*counter = std::max(rpc.*counter, counters[name].get<int>());
    m_model->data = all["rest"];
    m_model->announceFunctionKeySet("0");
    // Taken from the model, not from the text read, so the login put back above or a different
    // layout of the file does not cause a write by itself.
    m_saved = snapshot();
    TVX_LOG_INFO("The simulated server's data is from {}", m_path);
    return true;
}

void PbxDataFile::loadJournals(const json &kept)
{
    // A file written before the journals were kept has none: the seeded ones stay.
    PbxModel &rpc = m_simulator->model();
    // The files go in before the links, which are checked against them.
    const json files = kept.value("files", json::object());
    for (const auto &[fileID, file] : files.items()) {
        if (!file.is_object() || !file.value("data", json()).is_string())
            continue;
        rpc.files.insert(QString::fromStdString(fileID),
                         {QString::fromStdString(file.value("name", std::string())),
                          QString::fromStdString(file.value("mimeType", std::string())),
                          QByteArray::fromBase64(QByteArray::fromStdString(file["data"].get<std::string>()))});
    }
    // An entry whose file is gone has none, rather than the ID of nothing.
    const json entryFiles = kept.value("entryFiles", json::object());
    for (const auto &[entryID, fileID] : entryFiles.items()) {
        if (fileID.is_string() && rpc.files.contains(QString::fromStdString(fileID.get<std::string>())))
            rpc.fileIDForEntry.insert(QString::fromStdString(entryID), QString::fromStdString(fileID.get<std::string>()));
        else
            rpc.fileIDForEntry.remove(QString::fromStdString(entryID));
    }
    const json entries = kept.value("entries", json::object());
    for (const Journal &journal : journals()) {
        // An absent journal keeps its seeded entries; an empty array is a journal the user cleared
        // and empties it.
        if (!entries.value(journal.name, json()).is_array())
            continue;
        QVector<QVariantMap> &list = rpc.*journal.entries;
        list.clear();
        for (const auto &record : entries[journal.name])
            if (record.is_object())
                list.append(entryFromJson(record, journal));
    }
}

bool PbxDataFile::save(QString *error)
{
    const QByteArray text = snapshot();
    if (text == m_saved)
        return true;
    // QSaveFile writes beside the target and replaces it in commit(), so a failure on the way
    // leaves the previous file whole. The permissions are narrowed to the owner before the first
    // byte is written.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    // Set only after the commit, so that a failed save is tried again at the next occasion even if
    // nothing changes until then.
    m_saved = text;
    return true;
}

void PbxDataFile::saveAfterRequests(PbxRestServer *server)
{
    connect(m_simulator, &PbxSimulator::requestReceived, this, &PbxDataFile::scheduleSave);
    // A call's end reaches the call list without a request.
    connect(m_simulator, &PbxSimulator::listEntryAdded, this, &PbxDataFile::scheduleSave);
    // The server may be null; then only the simulator's signals lead to a save.
    if (server)
        connect(server, &PbxRestServer::requestReceived, this, &PbxDataFile::scheduleSave);
}

void PbxDataFile::scheduleSave()
{
    // After the request's answer, once for the requests of one turn of the event loop.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The timer belongs to this object and needs a running event loop: what is still pending when
    // the loop ends has to be written by a direct save(), as main() does.
    QTimer::singleShot(0, this, [this] {
        // Cleared before saving, so a failed save does not block later ones.
        m_scheduled = false;
        QString error;
        if (!save(&error))
            TVX_LOG_WARNING("The simulated server's data was not saved: {}", error);
    });
}
