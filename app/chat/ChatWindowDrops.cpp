/*
 * Turns the data of a drag into the chat a drop would start, or into nothing when the drop is
 * refused. targetFor reads the identifier off the drag, looks the key or call up in the running
 * services and passes plain values to targetForFunctionKey or targetForCall, which decide without
 * asking a service. Once the drag carries the function-key format, a call format beside it is not
 * tried, even if the key is refused.
 */
#include "ChatWindowDrops.h"

#include "CallControllerProtocol.h"
#include "CallProtocol.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyController.h"
#include "YXIFunctionKey.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QMimeData>

namespace ChatWindowDrops {

namespace {
constexpr int MaxDraggedIDBytes = 256; // an identifier on the drag, cut to a sane length
}

std::optional<Target> targetForFunctionKey(const QString &keyID, const QString &chatID, const QString &name,
                                           const QVariantList &groupSettings)
{
    if (keyID.isEmpty() || chatID.trimmed().isEmpty())
        return std::nullopt;
    for (const QVariant &setting : groupSettings) {
        // An ID stored as anything but a string is skipped. With keyID "x42" a setting whose ID is
        // "42" refuses the drop.
        const QVariant id = setting.toMap().value(YXPGroupSettingKeyID);
        if (id.userType() == QMetaType::QString && keyID.mid(1) == id.toString())
            return std::nullopt;
    }
    return Target{chatID.trimmed(), QCoreApplication::translate("Chat", "Start Chat with %1").arg(name)};
}

std::optional<Target> targetForCall(const std::optional<QVariantMap> &call)
{
    if (!call)
        return std::nullopt;
    const CallProtocol record(*call);
    // An address of blanks only counts as none.
    const QString jabberID = record.jabberID().trimmed();
    if (jabberID.isEmpty())
        return std::nullopt;
    return Target{jabberID, QCoreApplication::translate("Chat", "Start Chat with %1").arg(record.remotePartyName())};
}

std::optional<Target> targetFor(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    const QString keyType = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    if (data->hasFormat(keyType)) {
        // The cut is made in bytes before decoding, so a longer identifier is looked up in its
        // shortened form.
        const QString keyID = QString::fromUtf8(data->data(keyType).left(MaxDraggedIDBytes));
        TVXFunctionKeyController *keys = TVXFunctionKeyController::shared();
        const YXIFunctionKeyRef key = keys ? keys->functionKeyWithID(keyID) : YXIFunctionKeyRef();
        if (!key)
            return std::nullopt;
        const ConnectionManager *manager = ServiceRegistry::connectionManager();
        return targetForFunctionKey(key->ID(), key->chatID(), key->name(), manager ? manager->groupSettings() : QVariantList());
    }
    const QString callType = QString::fromLatin1(TVXCallIDPasteboardType);
    if (data->hasFormat(callType)) {
        const QString callID = QString::fromUtf8(data->data(callType).left(MaxDraggedIDBytes));
        CallControllerProtocol *calls = ServiceRegistry::callController();
        if (!calls || callID.isEmpty())
            return std::nullopt;
        return targetForCall(calls->call(callID));
    }
    return std::nullopt;
}

} // namespace ChatWindowDrops
