#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>
#include <vector>

// A HID report descriptor read into a tree of elements (collections holding fields), as the kernel hands it in
// /sys/class/hidraw/*/device/report_descriptor; and the reading and writing of reports by that tree.
//
// Bounded: descriptors up to MaxDescriptorBytes, collections nested up to MaxDepth, at most MaxElements elements,
// fields of up to 32 bits, reports up to MaxReportBytes. A descriptor beyond a bound, or malformed, reads as none.
enum class HidReportType { Input, Output, Feature };

struct HidElement {
    bool isCollection = false;
    quint16 usagePage = 0;
    quint16 usageID = 0;
    // Fields only.
    HidReportType type = HidReportType::Input;
    quint8 reportID = 0;
    int bitOffset = 0; // from the first byte after the report id
    int bitSize = 0;
    bool isArray = false;             // an array slot: the value picks one of arrayUsages (from logicalMinimum)
    std::vector<quint32> arrayUsages; // page << 16 | id
    qint32 logicalMinimum = 0;
    qint32 logicalMaximum = 0;
    // Collections only.
    std::vector<HidElement> children;
};

// One usage's value in an input report: for array fields, 1 for each usage the report names.
struct HidUsageValue {
    quint16 usagePage = 0;
    quint16 usageID = 0;
    qint32 value = 0;
};

class HidReportDescriptor {
public:
    static constexpr int MaxDescriptorBytes = 4096;
    static constexpr int MaxDepth = 16;
    static constexpr int MaxElements = 4096;
    static constexpr int MaxReportBytes = 1024;
    static constexpr int MaxArrayUsages = 1024;

    static std::optional<HidReportDescriptor> parse(const QByteArray &bytes);

    const std::vector<HidElement> &elements() const { return m_elements; }
    bool usesReportIDs() const { return m_usesReportIDs; }
    // Bytes of a report, without the id byte; 0 when the descriptor has no such report.
    int reportLength(HidReportType type, quint8 reportID) const;
    // Whether a usage occurs among the fields (and array usages) of the tree.
    bool hasUsage(quint16 page, quint16 id) const;
    // Whether an application collection of the usage occurs.
    bool hasApplication(quint16 page, quint16 id) const;

    // Depth first, in order: the first field (or collection) whose usage is (page, id) among elements, or none.
    static const HidElement *findElement(const std::vector<HidElement> &elements, quint16 page, quint16 id);

    // The values of one input report (the id byte first when the descriptor uses ids); empty for a report the
    // descriptor does not describe.
    QList<HidUsageValue> inputValues(const QByteArray &report) const;
    // Puts value into an output or feature report body (without the id byte) of the field's length.
    static void setFieldValue(QByteArray &body, const HidElement &field, qint32 value);

private:
    std::vector<HidElement> m_elements;
    bool m_usesReportIDs = false;
    QHash<quint32, int> m_reportBits;    // type << 8 | id -> bits
    std::vector<HidElement> m_fields;    // every field, flat, without children
    std::vector<quint32> m_applications; // page << 16 | id
};
