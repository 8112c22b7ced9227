#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "HidReportDescriptor.h"

class QSocketNotifier;

// One HID device through its hidraw node: its names, its report descriptor's element tree, listening to its input
// reports (each change of a usage's value is a button event), and setting output elements (the lamps).
//
// Exclusive mode: while an exclusive device is listened to, the evdev input nodes the kernel made for the same HID
// device (<sysfs entry>/device/input/input*/event*) are grabbed, so that the desktop does not act on its buttons as
// well; the hidraw node still reads every report. They are let go when listening stops or exclusive mode ends.
//
// Found under the sysfs folder of hidraw devices ($TOLVANEX_HIDRAW_SYSFS, else /sys/class/hidraw), its node in
// $TOLVANEX_HIDRAW_DEV, else /dev, and its input nodes in the "input" folder there. Main thread.
class HidrawDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxDevices = 64;
    static constexpr int MaxNameBytes = 256;
    static constexpr int MaxInputNodes = 16;

    // Holds an open input node for this process alone (grab true) or lets it go: evdev's EVIOCGRAB by default.
    using Grabber = std::function<bool(int fd, const QString &node, bool grab)>;
    // Tests put a grabber of their own where no evdev node can be made; none restores the default.
    static void setGrabber(Grabber grabber);

    // Every attached device whose descriptor reads; in name order.
    static QList<std::shared_ptr<HidrawDevice>> all();
    // Headsets: devices with usages of the telephony page (0x0B).
    static QList<std::shared_ptr<HidrawDevice>> headsets();
    // Headphone remotes: devices with consumer-page (0x0C) play/pause (0xCD) or 0x89 usages that are neither a
    // headset nor a keyboard.
    static QList<std::shared_ptr<HidrawDevice>> remotes();

    HidrawDevice(const QString &name, const QString &nodePath, const QString &productName, HidReportDescriptor descriptor);
    ~HidrawDevice() override;

    QString name() const { return m_name; } // "hidraw3"
    QString nodePath() const { return m_nodePath; }
    // The USB product name, else the kernel's HID name.
    QString productName() const { return m_productName; }
    const HidReportDescriptor &descriptor() const { return m_descriptor; }

    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Opens the device when needed; false when it cannot be read.
    bool startListening();
    void stopListening();
    bool isListening() const { return m_notifier != nullptr; }
    // Exclusive mode (see above); takes effect at once while listening.
    void setExclusive(bool exclusive);
    bool isExclusive() const { return m_exclusive; }
    // The evdev nodes of the same HID device, by name.
    QStringList inputNodes() const;

    // Sets an output field's value and writes its report (the other fields of the report keep their last values).
    bool setOutputValue(const HidElement &field, qint32 value);

    // Reads input reports from the bytes of the node (one or more reports, or a part of one).
    void consume(const QByteArray &bytes);

signals:
    // A usage's value changed in an input report; down: the new value is not 0.
    void buttonEvent(quint16 usagePage, quint16 usageID, bool down);

private:
    struct GrabbedNode {
        int fd = -1;
        QString path;
    };

    void readNode();
    void grabInputNodes();
    void releaseInputNodes();

    QString m_name;
    QString m_nodePath;
    QString m_productName;
    HidReportDescriptor m_descriptor;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_exclusive = false;
    QList<GrabbedNode> m_grabbed;
    QByteArray m_pending;
    QHash<quint8, QHash<quint32, qint32>> m_values; // report id -> page << 16 | id -> last value
    QHash<quint8, QByteArray> m_outputs;            // report id -> body
};
