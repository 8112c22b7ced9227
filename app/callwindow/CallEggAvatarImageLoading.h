#pragma once

#include "ServiceRegistry.h"

#include <QImage>
#include <QString>

class QObject;

// The avatar of a call party by its server hash: from the avatar cache, else asked of the server (getImageOfHash),
// whose answer is cached and shown. The request holds the adopter weakly: once the adopter is gone, the answer is
// dropped and the cache is not written. Adopted by QObject classes only.
//
// Main thread; the request's completion may run elsewhere and hops to the main queue to set the image.
class CallEggAvatarImageLoading : public CacheManagerInjectable, public YXPModuleInjectable {
public:
    virtual ~CallEggAvatarImageLoading() = default;
    virtual QImage avatarImage() const = 0;
    virtual void setAvatarImage(const QImage &image) = 0;

    // An empty hash clears the avatar.
    void updateAvatarImage(const QString &hash);
};
