#pragma once

#include "Promise.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QString>
#include <functional>

namespace TestSupport {

// Runs the event loop until condition holds or timeoutMs passes; returns whether it holds.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

// Runs the event loop until promise is settled; returns false on time-out.
template <typename T>
bool waitFor(const Promise<T> &promise, int timeoutMs = 10000)
{
    return waitUntil([&] { return !promise.isPending(); }, timeoutMs);
}

// Runs the event loop for msec milliseconds.
void spin(int msec);

// Screenshot programs: saves a picture and prints its path, or tells why it could not.
bool savePicture(const QPixmap &picture, const QString &path);

// The source tree's root (for fixtures and configs).
QString sourceDir();

} // namespace TestSupport
