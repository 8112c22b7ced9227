#pragma once

#include <QImage>
#include <QString>

// The avatar of a call party by its server hash, through the connection manager's avatar loader (the cache, else
// the server). The request holds the adopter weakly: once the adopter is gone, the answer is dropped (and, when
// nobody else waits for it, not cached). An answer for a hash the party no longer has is not shown. Adopted by
// QObject classes only.
//
// Main thread.
class CallEggAvatarImageLoading {
public:
    virtual ~CallEggAvatarImageLoading() = default;
    virtual QImage avatarImage() const = 0;
    virtual void setAvatarImage(const QImage &image) = 0;

    // An empty hash clears the avatar.
    void updateAvatarImage(const QString &hash);

private:
    QString m_avatarHash; // the hash last asked for
};
