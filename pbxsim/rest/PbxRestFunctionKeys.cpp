// The REST side's key set as the RPC side's function keys.
#include "PbxModel.h"
#include "PbxRestModel.h"
#include "PbxSimulator.h"
#include "YXPConstants.h"

namespace {

// The RPC kind of a REST key; kinds the RPC side has no name for keep their REST name.
QString rpcKind(const nlohmann::json &key)
{
    const std::string kind = key.value("functionKeyType", "");
    if (kind == "BUSYLAMPFIELD")
        return YXPFunctionKeyTypeBusyLampField;
    if (kind == "QUICKDIAL")
        return YXPFunctionKeyTypeQuickDial;
    if (kind == "FORWARD") {
        const std::string condition = key.value("forwardType", "ALWAYS");
        return condition == "BUSY"      ? YXPFunctionKeyTypeForwardCallBusy
               : condition == "TIMEOUT" ? YXPFunctionKeyTypeForwardCallNoResponse
                                        : YXPFunctionKeyTypeForwardCallUnconditional;
    }
    if (kind == "FORWARDNUMBER")
        return YXPFunctionKeyTypeForwardNumberUnconditional;
    if (kind == "GROUPLOGIN")
        return YXPFunctionKeyTypeGroupLogin;
    if (kind == "DONOTDISTURB")
        return YXPFunctionKeyTypeDoNotDisturb;
    if (kind == "COMPLETIONOFCALLSTOBUSYSUBSCRIBER")
        return YXPFunctionKeyTypeCompletionOfCallsToBusySubscriber;
    if (kind == "PARKANDORBIT")
        return YXPFunctionKeyTypeParkAndOrbit;
    if (kind == "SIGNALNUMBER")
        return YXPFunctionKeyTypeSignalNumber;
    if (kind == "MODULEACTIVATION")
        return YXPFunctionKeyTypeModuleActivation;
    if (kind == "SEPARATOR")
        return YXPFunctionKeyTypeSeparator;
    return QString::fromStdString(kind);
}

} // namespace

void PbxRestModel::announceFunctionKeySet(const std::string &set)
{
    if (!m_simulator || set != "0" || !data["functionKeys"][set].is_array())
        return;
    QVariantList &rpcKeys = m_simulator->model().functionKeys;
    QVariantList announced;
    int position = 0;
    for (const auto &key : data["functionKeys"][set]) {
        if (!key.is_object())
            continue;
        const QString id = QString::fromStdString(key.value("id", ""));
        // A key the RPC side knows keeps its state and its user's details.
        QVariantMap extra;
        for (const QVariant &known : std::as_const(rpcKeys))
            if (known.toMap().value(YXPFunctionKeyKeyID).toString() == id)
                extra = known.toMap();
        const int at = position++;
        QVariantMap record =
            PbxModel::functionKey(id, rpcKind(key), QString::fromStdString(key.value("name", "")), at,
                                  extra.value(YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive).toString(), extra);
        // The stored set decides kind, name and place over what the RPC side had.
        record.insert(YXPFunctionKeyKeyType, rpcKind(key));
        record.insert(YXPFunctionKeyKeyName, QString::fromStdString(key.value("name", "")));
        record.insert(YXPFunctionKeyKeyPosition, at);
        if (key.contains("directCallTargetnumber") && key["directCallTargetnumber"].is_string())
            record.insert(YXPFunctionKeyKeyPhoneNumber, QString::fromStdString(key["directCallTargetnumber"].get<std::string>()));
        announced.append(record);
    }
    rpcKeys = announced;
    m_simulator->broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged"), announced);
}
