#include "CallEggAvatarImageLoading.h"

#include "AvatarImageDecoder.h"
#include "CacheManagerProtocol.h"
#include "CallProtocol.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "XMPPYXPModule.h"

#include <QObject>
#include <QPointer>

void CallEggAvatarImageLoading::updateAvatarImage(const QString &hash)
{
    if (hash.isEmpty()) {
        setAvatarImage({});
        return;
    }
    CacheManagerProtocol *cache = cacheManager();
    if (cache) {
        const QImage cached = cache->imageForHash(hash);
        if (!cached.isNull()) {
            setAvatarImage(cached);
            return;
        }
    }
    XMPPYXPModule *module = yxpModule();
    if (!module)
        return;
    auto *self = dynamic_cast<QObject *>(this);
    Q_ASSERT(self);
    QPointer<QObject> adopter(self);
    module->getImageOfHash(hash, [adopter, hash, cache](const QVariant &result, const Error &error) {
        const std::optional<QByteArray> data =
            result.userType() == QMetaType::QVariantMap ? ImagePropertiesProtocol(result.toMap()).data() : std::nullopt;
        if (!data) {
            TVX_LOG_ERROR("Error getting image for hash: {}", error.isNull() ? QStringLiteral("nil") : error.description());
            return;
        }
        if (adopter && cache)
            cache->setImageData(*data, hash);
        const QImage image = AvatarImageDecoder::decode(*data);
        if (image.isNull()) {
            TVX_LOG_ERROR("Error creating NSImage from data.");
            return;
        }
        DispatchQueue::main()->runOrAsync([adopter, image] {
            if (auto *loading = dynamic_cast<CallEggAvatarImageLoading *>(adopter.data()))
                loading->setAvatarImage(image);
        });
    });
}
