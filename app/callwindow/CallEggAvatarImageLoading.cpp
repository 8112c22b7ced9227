/*
 * Records the wanted hash, asks the avatar loader for its image, and puts both the image returned
 * at once and the later answer through the same check before showing it.
 */
#include "CallEggAvatarImageLoading.h"

#include "AvatarLoader.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"

#include <QObject>

void CallEggAvatarImageLoading::updateAvatarImage(const QString &hash)
{
    // Stored before the load, because show compares its own hash with this one.
    m_avatarHash = hash;
    if (hash.isEmpty()) {
        setAvatarImage({});
        return;
    }
    auto *adopter = dynamic_cast<QObject *>(this);
    Q_ASSERT(adopter);
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    if (!manager)
        return;
    AvatarLoader *loader = manager->avatarLoader();
    // Runs only while the adopter lives (it is the request's context).
    const auto show = [this, hash](const QImage &image) {
        if (!image.isNull() && m_avatarHash == hash)
            setAvatarImage(image);
    };
    show(loader->load(hash, adopter, show));
}
