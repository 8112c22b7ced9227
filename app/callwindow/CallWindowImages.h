#pragma once

#include <QImage>
#include <QString>

// A theme image of that name, the call window's own included (registered on first use). Main thread only.
QImage callWindowImage(const QString &name);
