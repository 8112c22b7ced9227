/*
 * Parses the bytes of a HID report descriptor into a tree of collections and fields, then uses the
 * result to decode input reports and to write values into output bodies. parse() makes one pass
 * over the items, carrying the current Globals and Locals, and each input, output or feature item
 * turns them into fields with a fixed bit offset. A field goes both into the tree, which
 * findElement() searches, and into the flat m_fields, which inputValues() and hasUsage() walk. The
 * running totals in m_reportBits place each new field and later give reportLength().
 */
#include "HidReportDescriptor.h"

#include <algorithm>

namespace {

// Item tags (type and tag, without the size bits).
enum : quint8 {
    MainInput = 0x80,
    MainOutput = 0x90,
    MainFeature = 0xB0,
    MainCollection = 0xA0,
    MainEndCollection = 0xC0,
    GlobalUsagePage = 0x04,
    GlobalLogicalMinimum = 0x14,
    GlobalLogicalMaximum = 0x24,
    GlobalReportSize = 0x74,
    GlobalReportID = 0x84,
    GlobalReportCount = 0x94,
    GlobalPush = 0xA4,
    GlobalPop = 0xB4,
    LocalUsage = 0x08,
    LocalUsageMinimum = 0x18,
    LocalUsageMaximum = 0x28,
};

constexpr int MaxPushDepth = 8;
constexpr int CollectionApplication = 1;

// State that lasts from item to item until changed; push and pop save and restore all of it at
// once.
struct Globals {
    quint16 usagePage = 0;
    qint32 logicalMinimum = 0;
    qint32 logicalMaximum = 0;
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint8 reportID = 0;
};

// State for the next main item alone: every main item, collection starts and ends included, clears
// it.
struct Locals {
    std::vector<quint32> usages; // page << 16 | id; a 2-byte usage takes the page at the main item
    std::vector<bool> extended;
    std::optional<quint32> minimum, maximum;
    bool minimumExtended = false, maximumExtended = false;
};

// Little-endian: the bytes 0x34 0x12 give 0x1234. An item without data gives 0.
quint32 unsignedData(const quint8 *data, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value |= quint32(data[i]) << (8 * i);
    return value;
}

// The sign comes from the item's own size: the single byte 0xFF is -1, while the two bytes 0xFF
// 0x00 are 255.
qint32 signedData(const quint8 *data, int size)
{
    const quint32 value = unsignedData(data, size);
    if (size == 1)
        return qint8(value);
    if (size == 2)
        return qint16(value);
    return qint32(value);
}

// A 4-byte usage already carries its page in the high half. A shorter one gets the page given:
// usage 0x17 on page 0x08 becomes 0x00080017.
quint32 withPage(quint32 usage, bool extended, quint16 page)
{
    return extended ? usage : (quint32(page) << 16) | (usage & 0xFFFF);
}

// Keeps reports of different types apart when they share an id: Output with id 2 gives 0x102,
// Input with id 2 gives 0x002.
quint32 key(HidReportType type, quint8 id)
{
    return (quint32(type) << 8) | id;
}

} // namespace

std::optional<HidReportDescriptor> HidReportDescriptor::parse(const QByteArray &bytes)
{
    // readBounded() reads one byte past the limit, so a file that is too long is refused here
    // instead of being parsed cut short.
    if (bytes.isEmpty() || bytes.size() > MaxDescriptorBytes)
        return std::nullopt;
    HidReportDescriptor descriptor;
    Globals globals;
    std::vector<Globals> pushed;
    Locals locals;
    // The open collections, innermost last; the top level is the descriptor's own list.
    std::vector<HidElement> open;
    // Collections and fields count together towards MaxElements.
    int elementCount = 0;
    // Attaches to the innermost open collection. A collection is added when it ends, after leaving
    // the stack, so it lands in its parent.
    auto add = [&](HidElement element) {
        if (open.empty())
            descriptor.m_elements.push_back(std::move(element));
        else
            open.back().children.push_back(std::move(element));
    };

    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    const int size = bytes.size();
    int at = 0;
    while (at < size) {
        const quint8 prefix = data[at];
        if (prefix == 0xFE) { // long item: skipped
            if (at + 2 >= size)
                return std::nullopt;
            // Three header bytes, then as many data bytes as the byte after the prefix says.
            at += 3 + data[at + 1];
            continue;
        }
        // The two low bits give the data size, where 3 stands for 4 bytes. For 0x26 0xFF 0x03 the
        // size is 2 and the tag 0x24, so the logical maximum becomes 0x03FF, or 1023.
        const int dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + dataSize > size)
            return std::nullopt;
        const quint8 *itemData = data + at + 1;
        const quint8 tag = prefix & 0xFC;
        at += 1 + dataSize;

        switch (tag) {
        case GlobalUsagePage:
            globals.usagePage = quint16(unsignedData(itemData, dataSize));
            break;
        case GlobalLogicalMinimum:
            globals.logicalMinimum = signedData(itemData, dataSize);
            break;
        case GlobalLogicalMaximum:
            globals.logicalMaximum = signedData(itemData, dataSize);
            break;
        case GlobalReportSize:
            globals.reportSize = unsignedData(itemData, dataSize);
            break;
        case GlobalReportCount:
            globals.reportCount = unsignedData(itemData, dataSize);
            break;
        case GlobalReportID: {
            const quint32 id = unsignedData(itemData, dataSize);
            // HID reserves report id 0, and an id has to fit the single byte that leads a report.
            if (id == 0 || id > 255)
                return std::nullopt;
            globals.reportID = quint8(id);
            // From here on the whole device counts as numbered: inputValues() takes the first byte
            // of every report as its id.
            descriptor.m_usesReportIDs = true;
            break;
        }
        case GlobalPush:
            if (int(pushed.size()) >= MaxPushDepth)
                return std::nullopt;
            pushed.push_back(globals);
            break;
        case GlobalPop:
            if (pushed.empty())
                return std::nullopt;
            // Restores every global, the report id and usage page among them, not just those
            // changed since the push.
            globals = pushed.back();
            pushed.pop_back();
            break;
        case LocalUsage:
            if (locals.usages.size() >= size_t(MaxArrayUsages))
                return std::nullopt;
            // Stored without the page, because the page may still change before the main item that
            // uses it.
            locals.usages.push_back(unsignedData(itemData, dataSize));
            locals.extended.push_back(dataSize == 4);
            break;
        case LocalUsageMinimum:
            locals.minimum = unsignedData(itemData, dataSize);
            locals.minimumExtended = dataSize == 4;
            break;
        case LocalUsageMaximum:
            locals.maximum = unsignedData(itemData, dataSize);
            locals.maximumExtended = dataSize == 4;
            break;
        case MainCollection: {
            if (int(open.size()) >= MaxDepth || ++elementCount > MaxElements)
                return std::nullopt;
            HidElement collection;
            collection.isCollection = true;
            // A collection takes the first listed usage. With none listed it gets the current page
            // and id 0.
            const quint32 usage = locals.usages.empty()
                                      ? withPage(0, false, globals.usagePage)
                                      : withPage(locals.usages.front(), locals.extended.front(), globals.usagePage);
            collection.usagePage = quint16(usage >> 16);
            collection.usageID = quint16(usage & 0xFFFF);
            // Noted apart from the tree so that hasApplication() need not walk it.
            if (dataSize > 0 && unsignedData(itemData, dataSize) == CollectionApplication)
                descriptor.m_applications.push_back(usage);
            open.push_back(std::move(collection));
            locals = {};
            break;
        }
        case MainEndCollection: {
            if (open.empty())
                return std::nullopt;
            // Moved out and popped before add(), which would otherwise attach the collection to
            // itself.
            HidElement done = std::move(open.back());
            open.pop_back();
            add(std::move(done));
            locals = {};
            break;
        }
        case MainInput:
        case MainOutput:
        case MainFeature: {
            const HidReportType type = tag == MainInput    ? HidReportType::Input
                                       : tag == MainOutput ? HidReportType::Output
                                                           : HidReportType::Feature;
            const quint32 flags = unsignedData(itemData, dataSize);
            // Bit 0 marks constant data. Bit 1 tells variable fields, with one usage each, from
            // array slots, whose value picks a usage.
            const bool constant = flags & 1;
            const bool variable = flags & 2;
            // Multiplied in 64 bits, since two 32-bit numbers from the descriptor could wrap and
            // slip under the limit below.
            const quint64 bits = quint64(globals.reportSize) * globals.reportCount;
            // Bits used so far by this type and id, starting at 0. Items of one report may be
            // spread over the descriptor, and each continues where the last one ended.
            int &reportBits = descriptor.m_reportBits[key(type, globals.reportID)];
            if (globals.reportSize > 32 || bits > quint64(MaxReportBytes) * 8 || reportBits + bits > quint64(MaxReportBytes) * 8)
                return std::nullopt;
            // The usages of the item: those listed, then the range.
            std::vector<quint32> usages;
            for (size_t i = 0; i < locals.usages.size(); ++i)
                usages.push_back(withPage(locals.usages[i], locals.extended[i], globals.usagePage));
            // A range counts when both ends were given; half a range is ignored.
            if (locals.minimum && locals.maximum) {
                const quint32 first = withPage(*locals.minimum, locals.minimumExtended, globals.usagePage);
                const quint32 last = withPage(*locals.maximum, locals.maximumExtended, globals.usagePage);
                // The size cap also ends the loop when last is 0xFFFFFFFF, where u would wrap to 0
                // and stay within range.
                for (quint32 u = first; u <= last && usages.size() < size_t(MaxArrayUsages); ++u)
                    usages.push_back(u);
            }
            // Constant items, items without usages and zero-sized ones make no fields. The first
            // two still take up room, which is added to reportBits further down.
            if (!constant && globals.reportSize > 0 && !usages.empty()) {
                const quint32 slots = globals.reportCount;
                for (quint32 i = 0; i < slots; ++i) {
                    if (++elementCount > MaxElements)
                        return std::nullopt;
                    HidElement field;
                    field.type = type;
                    field.reportID = globals.reportID;
                    // With 8 bits already used and 1-bit fields, the third field (i = 2) starts at
                    // bit 10.
                    field.bitOffset = reportBits + int(i * globals.reportSize);
                    field.bitSize = int(globals.reportSize);
                    field.logicalMinimum = globals.logicalMinimum;
                    field.logicalMaximum = globals.logicalMaximum;
                    quint32 usage;
                    if (variable) {
                        // When there are fewer usages than fields the last one repeats: two usages
                        // over four fields leave the second on fields two, three and four.
                        usage = usages[std::min<size_t>(i, usages.size() - 1)];
                    } else {
                        // Each slot can name any usage of the item, so each holds the full list.
                        // Its own usage is just the first of them.
                        field.isArray = true;
                        field.arrayUsages = usages;
                        usage = usages.front();
                    }
                    field.usagePage = quint16(usage >> 16);
                    field.usageID = quint16(usage & 0xFFFF);
                    HidElement flat = field;
                    descriptor.m_fields.push_back(std::move(flat));
                    add(std::move(field));
                }
            }
            reportBits += int(bits);
            locals = {};
            break;
        }
        default:
            // Other global and local items (units, designators, strings, delimiters) change nothing here.
            break;
        }
    }
    // A collection left open was never added to the tree, so the descriptor counts as malformed.
    if (!open.empty())
        return std::nullopt;
    return descriptor;
}

int HidReportDescriptor::reportLength(HidReportType type, quint8 reportID) const
{
    const int bits = m_reportBits.value(key(type, reportID), 0);
    // Rounds up to whole bytes: 9 bits need 2. An unknown report has 0 bits and gives 0.
    return (bits + 7) / 8;
}

bool HidReportDescriptor::hasUsage(quint16 page, quint16 id) const
{
    const quint32 wanted = (quint32(page) << 16) | id;
    for (const HidElement &field : m_fields) {
        if (field.usagePage == page && field.usageID == id)
            return true;
        // An array slot's own usage is just the first of its list, so the others are searched
        // here.
        if (field.isArray && std::find(field.arrayUsages.begin(), field.arrayUsages.end(), wanted) != field.arrayUsages.end())
            return true;
    }
    return false;
}

bool HidReportDescriptor::hasApplication(quint16 page, quint16 id) const
{
    const quint32 wanted = (quint32(page) << 16) | id;
    return std::find(m_applications.begin(), m_applications.end(), wanted) != m_applications.end();
}

// The pointer leads into the vector passed in and holds as long as that is neither changed nor
// destroyed. An element is tested before its children, so a collection wins over a field inside it
// with the same usage.
const HidElement *HidReportDescriptor::findElement(const std::vector<HidElement> &elements, quint16 page, quint16 id)
{
    for (const HidElement &element : elements) {
        if (element.usagePage == page && element.usageID == id)
            return &element;
        if (const HidElement *found = findElement(element.children, page, id))
            return found;
    }
    return nullptr;
}

namespace {

// Bits count from the lowest bit of the first byte. Offset 6 and size 3 over 0x40 0x01 read bits
// 6, 7 and 8 as 1, 0, 1, which gives 5. The caller must make sure that body reaches that far.
quint32 readBits(const QByteArray &body, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i) {
        const int bit = offset + i;
        if (quint8(body[bit / 8]) & (1u << (bit % 8)))
            value |= 1u << i;
    }
    return value;
}

} // namespace

QList<HidUsageValue> HidReportDescriptor::inputValues(const QByteArray &report) const
{
    QList<HidUsageValue> values;
    quint8 id = 0;
    QByteArray body = report;
    if (m_usesReportIDs) {
        if (report.isEmpty())
            return values;
        id = quint8(report[0]);
        body = report.mid(1);
    }
    const int length = reportLength(HidReportType::Input, id);
    // readBits() does not check bounds, so a short report is refused as a whole. Surplus bytes are
    // ignored.
    if (length == 0 || body.size() < length)
        return values;
    for (const HidElement &field : m_fields) {
        if (field.type != HidReportType::Input || field.reportID != id)
            continue;
        quint32 raw = readBits(body, field.bitOffset, field.bitSize);
        qint32 value = qint32(raw);
        // A negative minimum means signed data, so the top bit is extended: 8 bits of 0xFE become
        // -2. A 32-bit field needs no extension, and shifting by 32 would be undefined.
        if (field.logicalMinimum < 0 && field.bitSize < 32 && (raw & (1u << (field.bitSize - 1))))
            value = qint32(raw | ~((1u << field.bitSize) - 1));
        if (!field.isArray) {
            values.append({field.usagePage, field.usageID, value});
            continue;
        }
        // The list starts at the logical minimum: with a minimum of 1, value 3 picks
        // arrayUsages[2]. A value out of range, such as 0 here, names no usage and the slot is
        // skipped. 64 bits keep the subtraction from overflowing.
        const qint64 index = qint64(value) - field.logicalMinimum;
        if (value < field.logicalMinimum || value > field.logicalMaximum || index >= qint64(field.arrayUsages.size()))
            continue;
        const quint32 usage = field.arrayUsages[size_t(index)];
        values.append({quint16(usage >> 16), quint16(usage & 0xFFFF), 1});
    }
    return values;
}

// Writes the low bitSize bits of value, in the bit order that readBits() uses, and leaves the
// neighbouring fields as they are. Bits past the end of body are dropped.
void HidReportDescriptor::setFieldValue(QByteArray &body, const HidElement &field, qint32 value)
{
    const quint32 raw = quint32(value);
    for (int i = 0; i < field.bitSize; ++i) {
        const int bit = field.bitOffset + i;
        if (bit / 8 >= body.size())
            return;
        // Clearing matters as much as setting, since body may still hold the field's previous
        // value.
        if (raw & (1u << i))
            body[bit / 8] = char(quint8(body[bit / 8]) | (1u << (bit % 8)));
        else
            body[bit / 8] = char(quint8(body[bit / 8]) & ~(1u << (bit % 8)));
    }
}
