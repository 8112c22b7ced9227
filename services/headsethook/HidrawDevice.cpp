/*
 * Finds the hidraw devices listed in sysfs, picks out headsets and remotes by their report
 * descriptors, and reads and writes a device through its node. While listening, a socket notifier
 * calls readNode(), which passes the bytes to consume(); that cuts them into reports, compares
 * them with m_values and emits buttonEvent for what changed. setOutputValue() writes lamps over
 * the same file descriptor, opening the node if needed. A device marked exclusive also has its
 * evdev nodes grabbed for as long as it listens.
 */
#include "HidrawDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char *SysfsVariable = "TOLVANEX_HIDRAW_SYSFS";
constexpr const char *DevVariable = "TOLVANEX_HIDRAW_DEV";
constexpr quint16 TelephonyPage = 0x0B;
constexpr quint16 ConsumerPage = 0x0C;
constexpr quint16 GenericDesktopPage = 0x01;
constexpr quint16 KeyboardUsage = 0x06;
constexpr quint16 KeypadUsage = 0x07;
constexpr quint16 PlayPauseUsage = 0xCD;
constexpr quint16 RemoteButtonUsage = 0x89;
// 4096 bytes, four of the largest report bodies; consume() empties its buffer beyond that.
constexpr int MaxPendingBytes = 4 * HidReportDescriptor::MaxReportBytes;
constexpr int MaxUeventBytes = 8192;

// An unset or empty variable means the system's own directory; devRoot() works the same way.
QString sysfsRoot()
{
    const QString root = qEnvironmentVariable(SysfsVariable);
    return root.isEmpty() ? QStringLiteral("/sys/class/hidraw") : root;
}

QString devRoot()
{
    const QString root = qEnvironmentVariable(DevVariable);
    return root.isEmpty() ? QStringLiteral("/dev") : root;
}

// One grabber shared by all devices. While it is empty, evdevGrab() is used.
HidrawDevice::Grabber &grabber()
{
    static HidrawDevice::Grabber grab;
    return grab;
}

// While the grab is held, the kernel delivers the node's events to this file descriptor alone.
bool evdevGrab(int fd, const QString &, bool grab)
{
    return ::ioctl(fd, EVIOCGRAB, grab ? 1 : 0) == 0;
}

QByteArray readBounded(const QString &path, int limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than the limit lets the caller tell a file that is too long from one that just
    // fits.
    return file.read(limit + 1);
}

QString oneLine(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.left(HidrawDevice::MaxNameBytes)).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The USB product name: the "product" file of the USB device above the HID device, else HID_NAME of its uevent.
QString productNameOf(const QString &entry)
{
    // The canonical path resolves the sysfs links, so cdUp() climbs the real device tree. The HID
    // device itself is passed over and up to three parents are tried.
    QDir device(QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath());
    for (int up = 0; up < 4 && !device.path().isEmpty() && device.path() != QLatin1String("/"); ++up) {
        if (up > 0 && QFileInfo(device.filePath(QStringLiteral("product"))).isFile()) {
            const QString name = oneLine(readBounded(device.filePath(QStringLiteral("product")), HidrawDevice::MaxNameBytes));
            if (!name.isEmpty())
                return name;
        }
        if (!device.cdUp())
            break;
    }
    const QByteArray uevent = readBounded(entry + QStringLiteral("/device/uevent"), MaxUeventBytes);
    // The 9 below is the length of "HID_NAME=".
    for (const QByteArray &line : uevent.left(MaxUeventBytes).split('\n'))
        if (line.startsWith("HID_NAME="))
            return oneLine(line.mid(9));
    return {};
}

} // namespace

QList<std::shared_ptr<HidrawDevice>> HidrawDevice::all()
{
    QList<std::shared_ptr<HidrawDevice>> devices;
    static const QRegularExpression nodeName(QStringLiteral("^hidraw[0-9]{1,4}$"));
    const QDir root(sysfsRoot());
    // Sorted as text, so hidraw10 comes before hidraw2. The order decides which of two equally
    // good headsets headsetNamed() returns.
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (!nodeName.match(name).hasMatch() || devices.size() >= MaxDevices)
            continue;
        const QString entry = root.filePath(name);
        const QByteArray bytes =
            readBounded(entry + QStringLiteral("/device/report_descriptor"), HidReportDescriptor::MaxDescriptorBytes);
        std::optional<HidReportDescriptor> descriptor = HidReportDescriptor::parse(bytes);
        if (!descriptor) {
            qInfo("Skipping %s: its report descriptor does not read", qPrintable(name));
            continue;
        }
        devices.append(
            std::make_shared<HidrawDevice>(name, QDir(devRoot()).filePath(name), productNameOf(entry), std::move(*descriptor)));
    }
    return devices;
}

QList<std::shared_ptr<HidrawDevice>> HidrawDevice::headsets()
{
    QList<std::shared_ptr<HidrawDevice>> found;
    for (const auto &device : all()) {
        bool telephony = false;
        std::function<void(const std::vector<HidElement> &)> visit = [&](const std::vector<HidElement> &elements) {
            for (const HidElement &element : elements) {
                // One collection or field on the telephony page, at any depth, makes the device a
                // headset.
                telephony = telephony || element.usagePage == TelephonyPage;
                visit(element.children);
            }
        };
        visit(device->descriptor().elements());
        if (telephony)
            found.append(device);
    }
    return found;
}

QList<std::shared_ptr<HidrawDevice>> HidrawDevice::remotes()
{
    QList<std::shared_ptr<HidrawDevice>> found;
    const QList<std::shared_ptr<HidrawDevice>> headsetList = headsets();
    for (const auto &device : all()) {
        const HidReportDescriptor &d = device->descriptor();
        const bool buttons = d.hasUsage(ConsumerPage, PlayPauseUsage) || d.hasUsage(ConsumerPage, RemoteButtonUsage);
        // Keyboards often have a play key too. HeadsetHookService holds remotes exclusively, which
        // for a keyboard would keep all its keys from the desktop.
        const bool keyboard =
            d.hasApplication(GenericDesktopPage, KeyboardUsage) || d.hasApplication(GenericDesktopPage, KeypadUsage);
        // Compared by node name, because headsets() and all() each build their own objects for the
        // same device.
        const bool headset =
            std::any_of(headsetList.begin(), headsetList.end(), [&](const auto &h) { return h->name() == device->name(); });
        if (buttons && !keyboard && !headset)
            found.append(device);
    }
    return found;
}

HidrawDevice::HidrawDevice(const QString &name, const QString &nodePath, const QString &productName,
                           HidReportDescriptor descriptor)
    : m_name(name), m_nodePath(nodePath), m_productName(productName), m_descriptor(std::move(descriptor))
{
}

HidrawDevice::~HidrawDevice()
{
    close();
}

bool HidrawDevice::open()
{
    if (m_fd >= 0)
        return true;
    // Read and write together, since buttons and lamps share the descriptor. O_NONBLOCK lets
    // readNode() read until nothing is left without stalling the event loop.
    m_fd = ::open(QFile::encodeName(m_nodePath).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return m_fd >= 0;
}

void HidrawDevice::close()
{
    // The notifier has to go first, or it would watch a descriptor that is closed or already
    // reused.
    stopListening();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool HidrawDevice::startListening()
{
    if (m_notifier)
        return true;
    if (!open())
        return false;
    // Part of a report left from an earlier session would shift the start of each report that
    // follows.
    m_pending.clear();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidrawDevice::readNode);
    if (m_exclusive)
        grabInputNodes();
    return true;
}

void HidrawDevice::stopListening()
{
    // The grab ends with listening, so the desktop gets the buttons back even if the node stays
    // open.
    releaseInputNodes();
    delete m_notifier;
    m_notifier = nullptr;
}

void HidrawDevice::setGrabber(Grabber grab)
{
    grabber() = std::move(grab);
}

void HidrawDevice::setExclusive(bool exclusive)
{
    // Takes effect at once while listening; otherwise startListening() applies it.
    m_exclusive = exclusive;
    if (!isListening())
        return;
    if (exclusive)
        grabInputNodes();
    else
        releaseInputNodes();
}

QStringList HidrawDevice::inputNodes() const
{
    static const QRegularExpression inputName(QStringLiteral("^input[0-9]{1,6}$"));
    static const QRegularExpression eventName(QStringLiteral("^event[0-9]{1,6}$"));
    QStringList nodes;
    const QDir inputs(QDir(sysfsRoot()).filePath(m_name + QStringLiteral("/device/input")));
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::System;
    for (const QString &input : inputs.entryList(folders, QDir::Name)) {
        if (!inputName.match(input).hasMatch())
            continue;
        for (const QString &event : QDir(inputs.filePath(input)).entryList(folders, QDir::Name))
            if (eventName.match(event).hasMatch() && nodes.size() < MaxInputNodes)
                nodes.append(QDir(devRoot()).filePath(QStringLiteral("input/") + event));
    }
    return nodes;
}

void HidrawDevice::grabInputNodes()
{
    // Already held: grabbing again would open each node twice.
    if (!m_grabbed.isEmpty())
        return;
    const Grabber grab = grabber() ? grabber() : Grabber(evdevGrab);
    for (const QString &path : inputNodes()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || !grab(fd, path, true)) {
            // Saved at once, because the calls that follow may change errno.
            const int error = errno;
            // The device still reports through its hidraw node; the desktop sees its buttons too.
            qWarning("Could not hold %s for %s alone: %s", qPrintable(path), qPrintable(m_name), std::strerror(error));
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        m_grabbed.append({fd, path});
    }
}

void HidrawDevice::releaseInputNodes()
{
    const Grabber grab = grabber() ? grabber() : Grabber(evdevGrab);
    for (const GrabbedNode &node : std::as_const(m_grabbed)) {
        grab(node.fd, node.path, false);
        ::close(node.fd); // closing lets go in any case
    }
    m_grabbed.clear();
}

void HidrawDevice::readNode()
{
    char buffer[HidReportDescriptor::MaxReportBytes + 1];
    // At most 64 reads in a row, so a busy device cannot hold up the event loop. The notifier
    // fires again for whatever is left.
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            consume(QByteArray(buffer, int(n)));
            continue;
        }
        // EAGAIN means that everything has been read and EINTR that a signal cut in; both wait for
        // the next notification. Other errors and end of file end the listening.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The device went: nothing more to read.
            qInfo("Stopped reading %s", qPrintable(m_name));
            stopListening();
        }
        return;
    }
}

// Collects bytes until a whole report is there, then emits one buttonEvent for each usage whose
// value differs from the last report with the same id.
void HidrawDevice::consume(const QByteArray &bytes)
{
    m_pending.append(bytes);
    if (m_pending.size() > MaxPendingBytes)
        m_pending.clear();
    while (!m_pending.isEmpty()) {
        const bool ids = m_descriptor.usesReportIDs();
        const quint8 id = ids ? quint8(m_pending[0]) : 0;
        const int length = m_descriptor.reportLength(HidReportType::Input, id);
        if (length == 0) {
            m_pending.clear(); // a report we know nothing of: start again with the next read
            return;
        }
        // The id byte is not part of reportLength(): with ids, a 2-byte body makes a report of 3
        // bytes.
        const int whole = length + (ids ? 1 : 0);
        if (m_pending.size() < whole)
            return;
        const QByteArray report = m_pending.left(whole);
        m_pending.remove(0, whole);

        // Every usage of the report: array usages not named in it are up.
        QHash<quint32, qint32> now;
        for (const HidUsageValue &value : m_descriptor.inputValues(report)) {
            const quint32 key = (quint32(value.usagePage) << 16) | value.usageID;
            // Several fields may carry the same usage. A nonzero value wins, so an idle field
            // cannot hide a pressed one.
            now[key] = value.value ? value.value : now.value(key, 0);
        }
        QHash<quint32, qint32> &values = m_values[id];
        QList<quint32> keys = now.keys();
        // An array report names just the usages that are down. One that was nonzero before and is
        // missing now gets value 0 below and is reported as released.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (!now.contains(it.key()) && it.value() != 0)
                keys.append(it.key());
        // QHash has no fixed order; sorting makes the events of one report come by page and then
        // id.
        std::sort(keys.begin(), keys.end());
        for (quint32 key : keys) {
            const qint32 value = now.value(key, 0);
            if (values.value(key, 0) == value)
                continue;
            // Stored before the signal, so the device's state is already current when a slot runs.
            values[key] = value;
            emit buttonEvent(quint16(key >> 16), quint16(key & 0xFFFF), value != 0);
        }
    }
}

bool HidrawDevice::setOutputValue(const HidElement &field, qint32 value)
{
    if (field.isCollection || field.type == HidReportType::Input || !open())
        return false;
    const int length = m_descriptor.reportLength(field.type, field.reportID);
    // The last body is kept per report id because a write carries the whole report. With two lamps
    // at bits 0 and 1, switching on the first sends 0x01 and then the second 0x03, so the first
    // stays lit.
    QByteArray &body = m_outputs[field.reportID];
    if (body.size() != length)
        body = QByteArray(length, '\0');
    HidReportDescriptor::setFieldValue(body, field, value);
    // hidraw takes the report number first, 0 for a device without numbered reports.
    const QByteArray report = QByteArray(1, char(field.reportID)) + body;
    // A partial write counts as failure, as does an error, where write() returns -1.
    return ::write(m_fd, report.constData(), size_t(report.size())) == report.size();
}
