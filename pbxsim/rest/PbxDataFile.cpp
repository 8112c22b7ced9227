#include "PbxDataFile.h"

#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

#include "Log.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

using json = nlohmann::json;

namespace {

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
    return {YXPUserStateKeyAvatarHash, YXPUserStateKeyDoNotDisturbSetting};
}

} // namespace

PbxDataFile::PbxDataFile(const QString &path, PbxSimulator *simulator, PbxRestModel *model, QObject *parent)
    : QObject(parent), m_path(path), m_simulator(simulator), m_model(model)
{
}

QByteArray PbxDataFile::snapshot() const
{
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
    const json all{{"format", Format},
                   {"users", users},
                   {"rest", m_model->data},
                   {"rpc", {{"lists", lists}, {"images", images}, {"userState", state}}}};
    return QByteArray::fromStdString(all.dump(1)) + '\n';
}

bool PbxDataFile::load(QString *error)
{
    QFile file(m_path);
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
    const json all = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!all.is_object() || all.value("format", 0) != Format || !all.value("users", json()).is_array() ||
        !all.value("rest", json()).is_object())
        return fail(QStringLiteral("not the simulator's data"));

    PbxModel &rpc = m_simulator->model();
    // The current user logs in as the running server was told.
    const QString login = rpc.users.find(PbxModel::OwnUserID) ? rpc.users.find(PbxModel::OwnUserID)->login : QString();
    rpc.users.clear();
    for (const auto &record : all["users"])
        rpc.users.add(PbxRestModel::userFromStore(record));
    if (!login.isEmpty())
        rpc.ownUser().login = login;
    const json kept = all.value("rpc", json::object());
    const json lists = kept.value("lists", json::object());
    for (const auto &[name, list] : KeptLists)
        if (lists.value(name, json()).is_array())
            rpc.*list = PbxRestModel::variantOf(lists[name]).toList();
    const json images = kept.value("images", json::object());
    for (const auto &[hash, image] : images.items())
        if (image.is_string())
            rpc.images.insert(QString::fromStdString(hash),
                              QByteArray::fromBase64(QByteArray::fromStdString(image.get<std::string>())));
    const json state = kept.value("userState", json::object());
    for (const auto &[key, value] : state.items())
        rpc.userState.insert(QString::fromStdString(key), PbxRestModel::variantOf(value));
    m_model->data = all["rest"];
    m_model->announceFunctionKeySet("0");
    m_saved = snapshot();
    TVX_LOG_INFO("The simulated server's data is from {}", m_path);
    return true;
}

bool PbxDataFile::save(QString *error)
{
    const QByteArray text = snapshot();
    if (text == m_saved)
        return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    m_saved = text;
    return true;
}

void PbxDataFile::saveAfterRequests(PbxRestServer *server)
{
    connect(m_simulator, &PbxSimulator::requestReceived, this, &PbxDataFile::scheduleSave);
    if (server)
        connect(server, &PbxRestServer::requestReceived, this, &PbxDataFile::scheduleSave);
}

void PbxDataFile::scheduleSave()
{
    // After the request's answer, once for the requests of one turn of the event loop.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        QString error;
        if (!save(&error))
            TVX_LOG_WARNING("The simulated server's data was not saved: {}", error);
    });
}
