#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

#include "BusyLightBackend.h"

class QTimer;

// Drives a USB busylight: turns a colour (a name or hexadecimal RGB), a sound number and a volume into the output
// report of the attached model and writes it whenever the colour changes ("setColor", posted by the busylight
// controller), and again every 9 seconds. Finds the light by polling the backend's device list; announces
// "deviceConnected" and "deviceDisconnected" (object: the driver; user info {"class": "BusyLight"}).
//
// Threads: start() runs the driver's own thread (re-send timer, polling, hot-plug). "setColor" is handled on the
// posting thread. Every write, and every change of the stored device, happens under one lock.
class BusyLight : public QObject {
    Q_OBJECT
public:
    static constexpr const char *SetColorNotification = "setColor";
    static constexpr const char *DeviceConnectedNotification = "deviceConnected";
    static constexpr const char *DeviceDisconnectedNotification = "deviceDisconnected";
    static constexpr const char *NewColorKey = "newColor";
    static constexpr const char *SoundKey = "sound";
    static constexpr const char *VolumeKey = "volume";
    static constexpr const char *ClassKey = "class";
    static constexpr const char *ClassName = "BusyLight";

    static constexpr quint16 NewModelVendorID = 0x27BB;
    static constexpr quint16 OldModelVendorID = 0x04D8;
    static constexpr quint16 OldModelProductID = 0xF848;
    static constexpr int OldModelReportLength = 14;
    static constexpr int NewModelReportLength = 64;
    static constexpr int DefaultPollIntervalMs = 1000;

    explicit BusyLight(std::unique_ptr<BusyLightBackend> backend, QObject *parent = nullptr);
    // Stops the driver's thread.
    ~BusyLight() override;

    // Starts the driver's thread (once): observes "setColor", re-sends every timer_repeat seconds while a light is
    // attached, and watches for devices (or polls every pollIntervalMs).
    void start(int pollIntervalMs = DefaultPollIntervalMs);
    void stop();
    QThread *thread() const { return m_thread.get(); }

    // "setColor": {"newColor", "sound", "volume"}; colour lower-cased, absent numbers read as 0.
    void acceptNotification(const QVariantMap &userInfo);
    // Builds and writes the report for the current values; nothing without a device.
    void updateColor();

    bool hasBusylight() const;
    bool isNewModel() const;
    QString currentColor() const;
    qint64 timer_repeat() const { return m_timerRepeat; }
    void setTimer_repeat(qint64 seconds) { m_timerRepeat = seconds; }
    qint64 soundId() const;
    qint64 volume() const;
    // Whether the driver's thread reads the device list on a timer, and re-sends on one.
    bool isPolling() const { return m_polling; }
    bool isResending() const { return m_resending; }

    // Which model a pair of USB ids is: 1 new, 0 old, -1 neither.
    static int modelOf(quint16 vendorID, quint16 productID);
    // The three colour bytes of a colour text (lower case).
    static void decodeColor(const QString &color, quint8 *red, quint8 *green, quint8 *blue);
    static quint8 soundByte(qint64 soundId, qint64 volume);
    // The 14-byte old-model report of a colour, byte 7 left 0.
    static QByteArray commandForColor(const QString &color);
    // The 64-byte new-model report, with its checksum.
    static QByteArray commandForNewModel(const QString &color, qint64 soundId, qint64 volume);
    // The old-model report with the sound byte.
    static QByteArray commandForOldModel(const QString &color, qint64 soundId, qint64 volume);

private:
    void poll(); // driver thread
    void updateTimers(); // driver thread
    void postDevice(const char *name);

    std::unique_ptr<BusyLightBackend> m_backend;
    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr; // lives on m_thread: the timers' and the watcher's owner
    QTimer *m_resendTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    bool m_watching = false; // driver thread: the hot-plug folder is watched
    std::atomic_bool m_polling{false};
    std::atomic_bool m_resending{false};
    qint64 m_timerRepeat = 9;

    mutable QMutex m_lock; // guards everything below, and every write
    std::unique_ptr<BusyLightDeviceHandle> m_busylight;
    QByteArray m_busylightPath;
    bool m_newModel = false;
    QString m_currentColor = QStringLiteral("off");
    qint64 m_soundId = 0;
    qint64 m_volume = 0;
    QList<QByteArray> m_seen; // driver thread: the accepted paths of the last poll
};
