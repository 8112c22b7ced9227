/*
 * Finds candidate devices and opens them for writing, either as HID devices through hidapi or as
 * plain files in a folder. makeDefault() picks between the two. A path listed by enumerate() goes
 * back into open(), which returns a handle that takes reports. Deciding which ids are busylights
 * is left to the caller. hidapi is loaded on the first enumerate() or open(), not when the backend
 * is made, and its handles share that one library object.
 */
#include "BusyLightBackend.h"

#include "LateLibrary.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <hidapi.h>

namespace {

constexpr const char *FolderVariable = "TOLVANEX_BUSYLIGHT_FOLDER";
constexpr int MaxDevices = 256;

// The hidapi library, loaded when a busylight is first looked for; hid_init and hid_exit once for the process.
struct HidapiLibrary {
    HidapiLibrary()
    {
        using LateLibrary::function;
        loaded = LateLibrary::load("libhidapi-hidraw.so.0",
                                   {function("hid_init", init), function("hid_exit", exit), function("hid_enumerate", enumerate),
                                    function("hid_free_enumeration", freeEnumeration), function("hid_open_path", openPath),
                                    function("hid_write", write), function("hid_close", close)},
                                   "no busylight is driven through hidraw");
        // init is called only after a successful load. Without one the function pointers must not
        // be used, which is why the backend tests ok first.
        ok = loaded && init() == 0;
    }
    ~HidapiLibrary()
    {
        if (loaded)
            exit();
    }
    decltype(&hid_init) init;
    decltype(&hid_exit) exit;
    decltype(&hid_enumerate) enumerate;
    decltype(&hid_free_enumeration) freeEnumeration;
    decltype(&hid_open_path) openPath;
    decltype(&hid_write) write;
    decltype(&hid_close) close;
    bool loaded = false;
    bool ok = false;
};

const HidapiLibrary &hidapi()
{
    // A local static is built once even if two threads arrive together, and destroyed at process
    // exit. Its destructor calls hid_exit, so handles have to be closed before that.
    static const HidapiLibrary library;
    return library;
}

bool hidapiReady()
{
    return hidapi().ok;
}

class HidapiHandle : public BusyLightDeviceHandle {
public:
    // Takes over the device, which must not be null (open() sees to that); the destructor closes
    // it.
    explicit HidapiHandle(hid_device *device) : m_device(device) {}
    ~HidapiHandle() override { hidapi().close(m_device); }
    int write(const QByteArray &report) override
    {
        return hidapi().write(m_device, reinterpret_cast<const unsigned char *>(report.constData()), size_t(report.size()));
    }

private:
    hid_device *m_device;
};

class HidapiBackend : public BusyLightBackend {
public:
    QList<BusyLightDeviceInfo> enumerate() override
    {
        QList<BusyLightDeviceInfo> devices;
        if (!hidapiReady())
            return devices;
        // Vendor 0 and product 0 match every HID device, so the choosing is done by the usage test
        // in the loop.
        hid_device_info *list = hidapi().enumerate(0, 0);
        for (hid_device_info *info = list; info && devices.size() < MaxDevices; info = info->next) {
            if (info->usage_page != UsagePage || info->usage != Usage || !info->path)
                continue;
            devices.append({QByteArray(info->path), info->vendor_id, info->product_id});
        }
        // Freed from the head, not from the loop's cursor, and only after the paths have been
        // copied out of the list.
        hidapi().freeEnumeration(list);
        return devices;
    }

    std::unique_ptr<BusyLightDeviceHandle> open(const QByteArray &path) override
    {
        if (!hidapiReady())
            return nullptr;
        hid_device *device = hidapi().openPath(path.constData());
        if (!device) {
            TVX_LOG_DEBUG("Busylight {} could not be opened", path.toStdString());
            return nullptr;
        }
        return std::make_unique<HidapiHandle>(device);
    }

    // The hidraw nodes.
    QString hotplugFolder() const override { return QStringLiteral("/dev"); }
};

class FileHandle : public BusyLightDeviceHandle {
public:
    explicit FileHandle(const QString &path) : m_file(path) {}
    // The isFile() test is needed because opening for append would create a missing file. Append
    // mode keeps earlier reports, so the file collects them one after another.
    int write(const QByteArray &report) override
    {
        // Reopened for each report, so a removed file stays removed.
        if (!QFileInfo(m_file.fileName()).isFile() || !m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            return -1;
        const qint64 written = m_file.write(report);
        m_file.close();
        return int(written);
    }

private:
    QFile m_file;
};

class FolderBackend : public BusyLightBackend {
public:
    explicit FolderBackend(const QString &folder) : m_folder(folder) {}

    QList<BusyLightDeviceInfo> enumerate() override
    {
        QList<BusyLightDeviceInfo> devices;
        const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QString &name : names) {
            // A usable name is two hexadecimal ids joined by a dash: "27bb-3bca" gives 0x27BB and
            // 0x3BCA, while "27bb-3bca-2" has three parts and is skipped.
            const QStringList ids = name.split(QLatin1Char('-'));
            bool vendorOK = false, productOK = false;
            if (ids.size() != 2 || devices.size() >= MaxDevices)
                continue;
            const uint vendor = ids[0].toUInt(&vendorOK, 16);
            const uint product = ids[1].toUInt(&productOK, 16);
            // The range test has to precede the casts, which would cut 0x127BB down to 0x27BB.
            if (vendorOK && productOK && vendor <= 0xFFFF && product <= 0xFFFF)
                devices.append({QDir(m_folder).filePath(name).toUtf8(), quint16(vendor), quint16(product)});
        }
        return devices;
    }

    // Returns a handle without looking at the file; a missing one shows up as -1 from write().
    std::unique_ptr<BusyLightDeviceHandle> open(const QByteArray &path) override
    {
        return std::make_unique<FileHandle>(QString::fromUtf8(path));
    }

    QString hotplugFolder() const override { return m_folder; }

private:
    QString m_folder;
};

} // namespace

std::unique_ptr<BusyLightBackend> BusyLightBackend::makeHidapi()
{
    return std::make_unique<HidapiBackend>();
}

std::unique_ptr<BusyLightBackend> BusyLightBackend::makeFolder(const QString &folder)
{
    return std::make_unique<FolderBackend>(folder);
}

std::unique_ptr<BusyLightBackend> BusyLightBackend::makeDefault()
{
    const QString folder = qEnvironmentVariable(FolderVariable);
    // A variable that names no existing folder is passed over, and hidapi is used.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return makeFolder(folder);
    return makeHidapi();
}
