#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The logged-in user as the rest of the application sees it.
class CurrentUserProtocol {
public:
    virtual ~CurrentUserProtocol() = default;
    virtual QString userName() const = 0;
    virtual QImage avatarImage() const = 0;
    virtual QStringList permissions() const = 0;
    virtual QString jabberID() const = 0;
    virtual QString primaryPhone() const = 0;
};
