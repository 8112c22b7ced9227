/*
 * Keeps a USB light showing the last posted colour, sound and volume. acceptNotification() stores
 * the values; updateColor() builds the report for the attached model and writes it. On the driver
 * thread, poll() compares the device list with the previous one, swaps the stored handle and posts
 * arrivals and removals, while updateTimers() decides whether polling and re-sending go on.
 * Posting threads and the driver thread share the values and the handle under m_lock, which is not
 * recursive and so must be released before updateColor() is called or a notification posted.
 */
#include "BusyLight.h"

#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"

#include <QFileSystemWatcher>
#include <QMutexLocker>
#include <QTimer>

namespace {

constexpr quint16 NewModelProductIDs[] = {0x3BCA, 0x3BCB, 0x3BCC, 0x3BCD};
constexpr int HotplugSettleMs = 100;

} // namespace

BusyLight::BusyLight(std::unique_ptr<BusyLightBackend> backend, QObject *parent) : QObject(parent), m_backend(std::move(backend))
{
    // Registered before start(), so a colour posted while no light is attached is stored, and
    // poll() shows it once one connects.
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(SetColorNotification),
                                                     [this](const Notification &n) { acceptNotification(n.userInfo); });
}

BusyLight::~BusyLight()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    stop();
}

void BusyLight::start(int pollIntervalMs)
{
    if (m_thread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("BusyLight"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // Held to 1..3600 seconds, then turned into milliseconds: 9 gives 9000, 0 gives 1000. It is
    // read once here, so a later setTimer_repeat() takes effect after the next stop() and start().
    const int resendMs = int(qBound<qint64>(1, m_timerRepeat, 3600) * 1000);
    // Runs on the driver thread, since a timer has to be started from the thread it lives in. As
    // children of m_worker, the timers and the watcher are deleted with it when the thread
    // finishes.
    QMetaObject::invokeMethod(m_worker, [this, pollIntervalMs, resendMs, site = TVX_LOG_SITE] {
        m_resendTimer = new QTimer(m_worker);
        m_resendTimer->setInterval(resendMs);
        connect(m_resendTimer, &QTimer::timeout, m_worker, [this] { updateColor(); });
        m_pollTimer = new QTimer(m_worker);
        m_pollTimer->setInterval(qMax(10, pollIntervalMs));
        connect(m_pollTimer, &QTimer::timeout, m_worker, [this] { poll(); });
        const QString folder = m_backend->hotplugFolder();
        if (!folder.isEmpty()) {
            auto *watcher = new QFileSystemWatcher(m_worker);
            // A device comes with a burst of changes: read the list once they settle.
            auto *settle = new QTimer(m_worker);
            settle->setSingleShot(true);
            settle->setInterval(HotplugSettleMs);
            // start() on a running timer restarts it: changes at 0, 40 and 90 ms lead to one poll
            // at 190 ms.
            connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
            connect(settle, &QTimer::timeout, m_worker, [this] { poll(); });
            m_watching = watcher->addPath(folder);
            if (!m_watching)
                site.logDebug("Busylight: {} cannot be watched; polling for devices", folder.toStdString());
        }
        // Comes last because poll() ends in updateTimers(), which needs both timers and m_watching
        // and starts the timers as required.
        poll();
    });
}

void BusyLight::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    // After the wait no driver code runs, so the pointers and flags are reset without the lock.
    // The handle still needs it, as a posting thread may be writing.
    m_thread->wait();
    m_thread.reset();
    m_worker = nullptr;
    m_resendTimer = m_pollTimer = nullptr;
    m_polling = m_resending = false;
    QMutexLocker lock(&m_lock);
    m_busylight.reset();
    m_busylightPath.clear();
}

int BusyLight::modelOf(quint16 vendorID, quint16 productID)
{
    if (vendorID == NewModelVendorID) {
        for (quint16 id : NewModelProductIDs)
            if (id == productID)
                return 1;
        return -1;
    }
    return vendorID == OldModelVendorID && productID == OldModelProductID ? 0 : -1;
}

void BusyLight::poll()
{
    const QList<BusyLightDeviceInfo> devices = m_backend->enumerate();
    QList<QByteArray> accepted;
    QList<BusyLightDeviceInfo> arrived;
    for (const BusyLightDeviceInfo &device : devices) {
        if (modelOf(device.vendorID, device.productID) < 0 || accepted.contains(device.path))
            continue;
        accepted.append(device.path);
        if (!m_seen.contains(device.path))
            arrived.append(device);
    }

    bool disconnected = false;
    bool connected = false;
    {
        QMutexLocker lock(&m_lock);
        // Only the removal of the light itself drops it; other devices of the usage page come and go unnoticed.
        if (m_busylight && !accepted.contains(m_busylightPath)) {
            m_busylight.reset();
            m_busylightPath.clear();
            disconnected = true;
        }
        // A device that arrives replaces the one stored; with none stored, one still attached is taken.
        QList<BusyLightDeviceInfo> candidates = arrived;
        // m_seen outlives stop() and also holds devices that failed to open, so neither kind
        // counts as arrived. Without this step such a light would not be taken until plugged in
        // again. Only the first accepted device is tried per poll.
        if (!m_busylight && candidates.isEmpty()) {
            for (const BusyLightDeviceInfo &device : devices)
                if (accepted.contains(device.path) && modelOf(device.vendorID, device.productID) >= 0) {
                    candidates.append(device);
                    break;
                }
        }
        // Each arrival that opens replaces the one before, so of two the last in the list stays.
        // One that fails to open leaves the stored light in place.
        for (const BusyLightDeviceInfo &device : candidates) {
            std::unique_ptr<BusyLightDeviceHandle> handle = m_backend->open(device.path);
            if (!handle)
                continue;
            m_busylight = std::move(handle);
            m_busylightPath = device.path;
            m_newModel = modelOf(device.vendorID, device.productID) == 1;
            connected = true;
        }
    }
    // Has to be set before updateTimers(), which reads it to tell "nothing there" from "there but
    // not opened".
    m_seen = accepted;
    updateTimers();
    // The lock is free by now, so an observer may call hasBusylight(). If one light goes and
    // another comes in the same poll, the removal is announced first.
    if (disconnected)
        postDevice(DeviceDisconnectedNotification);
    if (connected) {
        updateColor();
        postDevice(DeviceConnectedNotification);
    }
}

void BusyLight::updateTimers()
{
    bool attached = false;
    {
        QMutexLocker lock(&m_lock);
        attached = m_busylight != nullptr;
    }
    // Without a watch, or while a light is attached that could not be opened yet (its node not yet ours), poll.
    const bool polling = !m_watching || (!attached && !m_seen.isEmpty());
    if (polling != m_pollTimer->isActive())
        polling ? m_pollTimer->start() : m_pollTimer->stop();
    // Acts only on a change: start() would begin the interval anew, and with a poll each second a
    // 9-second re-send would never fire.
    if (attached != m_resendTimer->isActive())
        attached ? m_resendTimer->start() : m_resendTimer->stop();
    m_polling = polling;
    m_resending = attached;
}

void BusyLight::postDevice(const char *name)
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(name), this,
                                              {{QString::fromLatin1(ClassKey), QString::fromLatin1(ClassName)}});
}

void BusyLight::acceptNotification(const QVariantMap &userInfo)
{
    {
        QMutexLocker lock(&m_lock);
        m_currentColor = userInfo.value(QString::fromLatin1(NewColorKey)).toString().toLower();
        m_soundId = userInfo.value(QString::fromLatin1(SoundKey)).toLongLong();
        m_volume = userInfo.value(QString::fromLatin1(VolumeKey)).toLongLong();
    }
    updateColor();
}

void BusyLight::updateColor()
{
    QMutexLocker lock(&m_lock);
    if (!m_busylight)
        return;
    const QByteArray report = m_newModel ? commandForNewModel(m_currentColor, m_soundId, m_volume)
                                         : commandForOldModel(m_currentColor, m_soundId, m_volume);
    // Report id 0 first; a failed write (the light just went) is ignored.
    if (m_busylight->write(QByteArray(1, '\0') + report) < 0)
        TVX_LOG_VERBOSE("Busylight write failed");
}

bool BusyLight::hasBusylight() const
{
    QMutexLocker lock(&m_lock);
    return m_busylight != nullptr;
}

// Keeps the last light's model after a removal, so ask hasBusylight() first.
bool BusyLight::isNewModel() const
{
    QMutexLocker lock(&m_lock);
    return m_newModel;
}

QString BusyLight::currentColor() const
{
    QMutexLocker lock(&m_lock);
    return m_currentColor;
}

qint64 BusyLight::soundId() const
{
    QMutexLocker lock(&m_lock);
    return m_soundId;
}

qint64 BusyLight::volume() const
{
    QMutexLocker lock(&m_lock);
    return m_volume;
}

void BusyLight::decodeColor(const QString &color, quint8 *red, quint8 *green, quint8 *blue)
{
    quint32 rgb = 0;
    if (color == QLatin1String("red")) {
        rgb = 0xFF0000;
    } else if (color == QLatin1String("green")) {
        rgb = 0x00FF00;
    } else if (color == QLatin1String("blue")) {
        rgb = 0x0000FF;
    } else if (color == QLatin1String("white")) {
        rgb = 0xFFFFFF;
    } else if (!color.isEmpty() && color != QLatin1String("off")) {
        // An unsigned 32-bit hex number: "0x" allowed, up to the first other character, 0 without digits; a value
        // too large for 32 bits reads as the largest.
        int i = color.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? 2 : 0;
        quint64 value = 0;
        for (; i < color.size(); ++i) {
            const ushort c = color.at(i).unicode();
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // The digits read so far count: "beige" stops at "i" with 0xBE, a blue of 190.
            if (digit < 0)
                break;
            // Capped one above the 32-bit range, so the product cannot overflow 64 bits however
            // long the text is, and the extra value marks "too large". "ff8000" gives 255, 128, 0;
            // the nine digits of "123456789" reach the cap and give 255 three times.
            value = qMin<quint64>(value * 16 + quint64(digit), 0xFFFFFFFFull + 1);
        }
        rgb = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : quint32(value);
    }
    *red = quint8((rgb >> 16) & 0xFF);
    *green = quint8((rgb >> 8) & 0xFF);
    *blue = quint8(rgb & 0xFF);
}

// Volume takes the low three bits and sound the next four: sound 3 at volume 5 gives 128 + 24 + 5
// = 157. The ranges 0..15 and 0..7 are up to the caller; volume 8 carries over, so sound 3 with it
// equals sound 4 at volume 0.
quint8 BusyLight::soundByte(qint64 soundId, qint64 volume)
{
    return quint8(quint64(0x80 + soundId * 8 + volume) & 0xFF);
}

QByteArray BusyLight::commandForColor(const QString &color)
{
    QByteArray report(OldModelReportLength, '\0');
    quint8 red, green, blue;
    decodeColor(color, &red, &green, &blue);
    report[2] = char(red);
    report[3] = char(green);
    report[4] = char(blue);
    return report;
}

QByteArray BusyLight::commandForOldModel(const QString &color, qint64 soundId, qint64 volume)
{
    QByteArray report = commandForColor(color);
    report[7] = char(soundByte(soundId, volume));
    return report;
}

QByteArray BusyLight::commandForNewModel(const QString &color, qint64 soundId, qint64 volume)
{
    QByteArray report(NewModelReportLength, '\0');
    quint8 red, green, blue;
    decodeColor(color, &red, &green, &blue);
    report[0] = char(0x10);
    report[1] = char(0x01);
    report[2] = char(red);
    report[3] = char(green);
    report[4] = char(blue);
    report[5] = char(0xFF);
    report[7] = char(soundByte(soundId, volume));
    report[59] = report[60] = report[61] = char(0xFF);
    // Sums bytes 0 to 61, so it must follow the other assignments; the high byte is stored first.
    // Red with sound and volume 0 gives 16 + 1 + 255 + 255 + 128 + 765 = 1420, stored as 0x05,
    // 0x8C. The quint8 cast keeps 0xFF from adding -1 where char is signed.
    quint16 sum = 0;
    for (int i = 0; i < 62; ++i)
        sum = quint16(sum + quint8(report[i]));
    report[62] = char(sum >> 8);
    report[63] = char(sum & 0xFF);
    return report;
}
