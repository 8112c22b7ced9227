#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

// The HID access the busylight driver needs: the attached devices of the vendor-defined usage page 0xFF00, usage 1,
// and writing one output report to one of them. The program uses hidapi (hidraw); tests give a backend of their own.
//
// Called on the driver's thread only.
struct BusyLightDeviceInfo {
    QByteArray path; // identifies the device while it is attached
    quint16 vendorID = 0;
    quint16 productID = 0;
};

class BusyLightDeviceHandle {
public:
    virtual ~BusyLightDeviceHandle() = default;
    // report: the report id (0x00) followed by the report. The number of bytes written, or -1.
    virtual int write(const QByteArray &report) = 0;
};

class BusyLightBackend {
public:
    static constexpr quint16 UsagePage = 0xFF00;
    static constexpr quint16 Usage = 1;

    virtual ~BusyLightBackend() = default;
    // Devices of usage page 0xFF00 and usage 1 now attached, of any vendor.
    virtual QList<BusyLightDeviceInfo> enumerate() = 0;
    virtual std::unique_ptr<BusyLightDeviceHandle> open(const QByteArray &path) = 0;
    // A folder whose entries appear, go or change owner with the devices: the driver watches it instead of polling.
    // Empty when the backend has none; the driver then polls.
    virtual QString hotplugFolder() const { return {}; }

    // hidapi on hidraw.
    static std::unique_ptr<BusyLightBackend> makeHidapi();
    // Devices as files in a folder, each named "VVVV-PPPP" by its USB ids in hex; reports are appended to the file.
    // For the program's tests (TOLVANEX_BUSYLIGHT_FOLDER).
    static std::unique_ptr<BusyLightBackend> makeFolder(const QString &folder);
    // The folder backend when TOLVANEX_BUSYLIGHT_FOLDER names one, else hidapi.
    static std::unique_ptr<BusyLightBackend> makeDefault();
};
