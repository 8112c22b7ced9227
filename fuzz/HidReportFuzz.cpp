// libFuzzer target over what the headset hook service reads. An input starting with "{" is a client's message (JSON)
// handled by the service (over an empty device tree). Any other input is what a HID device hands it: the first two
// bytes say how long the report descriptor is (big-endian, cut to what follows), the rest are reads of the device
// node, each behind its length byte. The descriptor is read into its element tree, the lamps are searched and set in an output
// report, and the reads go through the device's report splitting and button events. Checks the bounds: fields
// inside their reports, reports no longer than the bound.
#include "FuzzCheck.h"
#include "HeadsetHookService.h"
#include "HidReportDescriptor.h"
#include "HidrawDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdint>

namespace {

void checkTree(const std::vector<HidElement> &elements, const HidReportDescriptor &descriptor, int depth)
{
    fuzzCheck(depth <= HidReportDescriptor::MaxDepth, "collections nested beyond the bound");
    for (const HidElement &element : elements) {
        if (element.isCollection) {
            checkTree(element.children, descriptor, depth + 1);
            continue;
        }
        const int length = descriptor.reportLength(element.type, element.reportID);
        fuzzCheck(length <= HidReportDescriptor::MaxReportBytes, "report beyond the bound");
        fuzzCheck(element.bitSize >= 1 && element.bitSize <= 32, "field size");
        fuzzCheck(element.bitOffset + element.bitSize <= length * 8, "field outside its report");
        fuzzCheck(element.arrayUsages.size() <= size_t(HidReportDescriptor::MaxArrayUsages), "array usages beyond the bound");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    if (input.startsWith('{')) {
        static QTemporaryDir empty;
        static const bool tree = [] {
            qputenv("TOLVANEX_HIDRAW_SYSFS", empty.path().toLocal8Bit());
            qputenv("TOLVANEX_HIDRAW_DEV", empty.path().toLocal8Bit());
            return true;
        }();
        static int presses = 0;
        static HeadsetHookService service([] { ++presses; });
        (void)tree;
        const QJsonDocument message = QJsonDocument::fromJson(input);
        if (message.isObject())
            service.handleMessage(message.object().toVariantMap());
        fuzzCheck(service.currentHeadset() == nullptr, "a headset out of an empty tree");
        return 0;
    }
    if (size < 2)
        return 0;
    const int length = qMin((quint8(input[0]) << 8) | quint8(input[1]), input.size() - 2);
    const auto descriptor = HidReportDescriptor::parse(input.mid(2, length));
    if (!descriptor)
        return 0;
    checkTree(descriptor->elements(), *descriptor, 0);
    for (quint16 usage : {quint16(0x17), quint16(0x18)}) {
        const HidElement *lamp = HidReportDescriptor::findElement(descriptor->elements(), 0x08, usage);
        if (!lamp || lamp->isCollection)
            continue;
        QByteArray body(descriptor->reportLength(lamp->type, lamp->reportID), '\0');
        HidReportDescriptor::setFieldValue(body, *lamp, 1);
        fuzzCheck(body.size() == descriptor->reportLength(lamp->type, lamp->reportID), "output report resized");
    }

    HidrawDevice device(QStringLiteral("hidraw0"), QStringLiteral("/nonexistent"), QStringLiteral("fuzz"), *descriptor);
    int events = 0;
    QObject::connect(&device, &HidrawDevice::buttonEvent, [&events](quint16, quint16, bool) { ++events; });
    QByteArray rest = input.mid(2 + length);
    while (!rest.isEmpty()) {
        const int read = qMin(int(quint8(rest[0])), rest.size() - 1);
        const QByteArray bytes = rest.mid(1, read);
        (void)descriptor->inputValues(bytes);
        device.consume(bytes);
        rest.remove(0, 1 + read);
    }
    return 0;
}
