#include "ChatWindowDrops.h"

#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyController.h"
#include "YXIFunctionKey.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QMimeData>

namespace ChatWindowDrops {

std::optional<Target> targetForFunctionKey(const QString &keyID, const QString &chatID, const QString &name,
                                           const QVariantList &groupSettings)
{
    if (keyID.isEmpty() || chatID.trimmed().isEmpty())
        return std::nullopt;
    for (const QVariant &setting : groupSettings) {
        const QVariant id = setting.toMap().value(YXPGroupSettingKeyID);
        if (id.userType() == QMetaType::QString && keyID.mid(1) == id.toString())
            return std::nullopt;
    }
    return Target{chatID.trimmed(), QCoreApplication::translate("Chat", "Start Chat with %1").arg(name)};
}

std::optional<Target> targetFor(const QMimeData *data)
{
    const QString type = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    const QString keyID = QString::fromUtf8(data->data(type).left(256));
    TVXFunctionKeyController *keys = TVXFunctionKeyController::shared();
    const YXIFunctionKeyRef key = keys ? keys->functionKeyWithID(keyID) : YXIFunctionKeyRef();
    if (!key)
        return std::nullopt;
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    return targetForFunctionKey(key->ID(), key->chatID(), key->name(), manager ? manager->groupSettings() : QVariantList());
}

} // namespace ChatWindowDrops
