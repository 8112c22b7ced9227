#pragma once

#include <QImage>
#include <QString>

// The contacts subsystem's images (phone-kind icons, detail buttons), then the theme's of that name.
QImage contactsImage(const QString &name);
