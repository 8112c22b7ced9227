/*
 * Turns property list bytes, XML or binary, into a QVariant tree, under limits on size, nesting
 * and, for the binary form, the number of values. readFile() opens and checks a file and hands its
 * bytes to read(), which picks the parser by the leading bytes. Both parsers recurse into
 * containers and give up at the first failure, returning nullopt up through the levels until their
 * own read() turns it into one error message.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PropertyList {
namespace {

// Reads one value per element; the recursion is as deep as the nesting, which the depth limit bounds.
class Reader {
public:
    Reader(const QByteArray &data, int maxDepth) : m_xml(data), m_maxDepth(maxDepth) {}

    // Failures inside value() surface after the loop: first m_message, which has this reader's own
    // wording, then the XML reader's error, then the case of no value at all, as with an empty
    // plist element.
    std::optional<QVariant> read(QString *error)
    {
        std::optional<QVariant> root;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement()) {
                if (m_xml.name() != QLatin1String("plist"))
                    return fail(error, QStringLiteral("not a property list"));
                if (!m_xml.readNextStartElement())
                    break;
                // The root is level 1 and its items level 2, so with a maxDepth of 1 a root array
                // can only be empty.
                root = value(1);
                if (!root)
                    break;
                // Nothing may follow the one value but the end of <plist>.
                while (!m_xml.atEnd() && !m_xml.hasError()) {
                    m_xml.readNext();
                    if (m_xml.isStartElement())
                        return fail(error, QStringLiteral("more than one top-level value"));
                }
            }
        }
        if (!m_message.isEmpty())
            return fail(error, m_message);
        // Also catches malformed XML after the value: a root that was read completely is then
        // discarded.
        if (m_xml.hasError())
            return fail(error, m_xml.errorString());
        if (!root)
            return fail(error, QStringLiteral("no property list"));
        return root;
    }

private:
    // Writes through error without a check, so callers must pass a valid pointer.
    static std::optional<QVariant> fail(QString *error, const QString &message)
    {
        *error = message;
        return std::nullopt;
    }

    // Expects the reader on a start element and, on success, leaves it on the matching end
    // element. The readNextStartElement() loops rely on this to step from one sibling to the next.
    std::optional<QVariant> value(int depth)
    {
        if (depth > m_maxDepth)
            return invalid(QStringLiteral("The property list is nested deeper than %1 levels.").arg(m_maxDepth));
        const QStringRef kind = m_xml.name();
        if (kind == QLatin1String("dict"))
            return dictionary(depth);
        if (kind == QLatin1String("array")) {
            QVariantList list;
            while (m_xml.readNextStartElement()) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            // The loop ends both at the closing tag and on an XML error; without this check a
            // cut-off array would pass as a complete one.
            if (m_xml.hasError())
                return std::nullopt;
            return list;
        }
        if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
            // kind refers to the reader's own buffer, so it is evaluated before the reader moves
            // on. name is copied below for the same reason.
            const bool yes = kind == QLatin1String("true");
            m_xml.skipCurrentElement();
            return yes;
        }
        const QString name = kind.toString();
        // A child element inside a scalar raises an XML error here, so it is refused before the
        // type is looked at.
        const QString text = m_xml.readElementText();
        if (m_xml.hasError())
            return std::nullopt;
        // Kept as written, surrounding white space included, whereas the numbers below are
        // trimmed.
        if (name == QLatin1String("string"))
            return text;
        if (name == QLatin1String("integer")) {
            bool ok = false;
            // Base 10 only: " 42 " gives 42, while "0x2A" or a number beyond 64 bits clears ok.
            const qlonglong number = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(number) : invalid(QStringLiteral("bad integer"));
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(number) : invalid(QStringLiteral("bad real"));
        }
        if (name == QLatin1String("date"))
            return QDateTime::fromString(text.trimmed(), Qt::ISODate);
        // simplified() leaves single spaces where lines were wrapped, and fromBase64() skips them.
        if (name == QLatin1String("data"))
            return QByteArray::fromBase64(text.simplified().toLatin1());
        return invalid(QStringLiteral("unknown element"));
    }

    std::optional<QVariant> dictionary(int depth)
    {
        QVariantMap map;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("key"))
                return invalid(QStringLiteral("dictionary entry without key"));
            const QString key = m_xml.readElementText();
            // Returns false when the dictionary closes right after a key.
            if (!m_xml.readNextStartElement())
                return invalid(QStringLiteral("dictionary key without value"));
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            // insert() replaces, so the last value of a repeated key wins.
            map.insert(key, *item);
        }
        if (m_xml.hasError())
            return std::nullopt;
        return map;
    }

    std::optional<QVariant> invalid(const QString &message)
    {
        m_message = message;
        // Puts the XML reader in its error state as well, so the loops based on it stop.
        m_xml.raiseError(message);
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    const int m_maxDepth;
    QString m_message;
};

// The binary form (bplist00): a trailer names the offset table, the object count and the top object; containers hold
// references (indices into the offset table). Every offset, length and reference is checked against the table and
// the object area; a reference to an object being read (a loop) is refused, and so is a value count beyond
// MaxBinaryValues, so that shared references cannot expand a small file into a huge value.
class BinaryReader {
public:
    // Six bytes that are not read here, two one-byte sizes and three 8-byte numbers: 6 + 2 + 24 =
    // 32.
    static constexpr int TrailerBytes = 32;
    // 262144 visits, not distinct objects: an array referenced twice counts twice, with its items,
    // and dictionary keys count too.
    static constexpr qint64 MaxBinaryValues = 1 << 18;

    BinaryReader(const QByteArray &data, int maxDepth) : m_data(data), m_maxDepth(maxDepth) {}

    std::optional<QVariant> read(QString *error)
    {
        const qint64 size = m_data.size();
        // At least 40 bytes, so the trailer reads below stay inside the data and the trailer
        // cannot overlap the header.
        if (size < 8 + TrailerBytes || !m_data.startsWith("bplist00"))
            return fail(error, QStringLiteral("not a binary property list"));
        const qint64 trailer = size - TrailerBytes;
        m_offsetSize = quint8(m_data[int(trailer + 6)]);
        m_refSize = quint8(m_data[int(trailer + 7)]);
        const quint64 count = unsignedAt(trailer + 8, 8);
        const quint64 top = unsignedAt(trailer + 16, 8);
        const quint64 table = unsignedAt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(error, QStringLiteral("bad binary property list trailer"));
        // The order matters: the subtraction needs table <= trailer, and the division needs a
        // nonzero offset size. Dividing avoids an overflow in count * m_offsetSize. With the table
        // at 100, the trailer at 130 and 2-byte offsets, up to (130 - 100) / 2 = 15 objects fit.
        if (count == 0 || top >= count || table < 8 || table > quint64(trailer) ||
            count > (quint64(trailer) - table) / quint64(m_offsetSize))
            return fail(error, QStringLiteral("bad binary property list offset table"));
        m_count = qint64(count);
        m_table = qint64(table);
        // One flag per object; the check above keeps the count below the file size, so a forged
        // count cannot force a huge allocation.
        m_inProgress.assign(size_t(m_count), false);
        auto root = object(qint64(top), 1);
        if (!root)
            return fail(error, m_message.isEmpty() ? QStringLiteral("bad binary property list") : m_message);
        return root;
    }

private:
    static std::optional<QVariant> fail(QString *error, const QString &message)
    {
        *error = message;
        return std::nullopt;
    }
    std::optional<QVariant> invalid(const QString &message)
    {
        if (m_message.isEmpty())
            m_message = message;
        return std::nullopt;
    }

    // A big-endian unsigned number of length bytes at offset (the caller checked the range).
    quint64 unsignedAt(qint64 offset, int length) const
    {
        quint64 value = 0;
        // Bytes 01 02 give (1 << 8) | 2 = 258.
        for (int i = 0; i < length; ++i)
            value = (value << 8) | quint8(m_data[int(offset + i)]);
        return value;
    }
    // Whether length bytes from offset lie in the object area (before the offset table).
    bool inObjects(qint64 offset, qint64 length) const
    {
        // Compares with the space left instead of computing offset + length, which could overflow.
        // Testing offset <= m_table first keeps that difference from being negative.
        return offset >= 8 && length >= 0 && offset <= m_table && length <= m_table - offset;
    }

    std::optional<qint64> objectOffset(qint64 index)
    {
        // References arrive as unsigned numbers cast to qint64, so one of 2^63 or more is negative
        // here and is refused.
        if (index < 0 || index >= m_count)
            return std::nullopt;
        const quint64 offset = unsignedAt(m_table + index * m_offsetSize, m_offsetSize);
        // Guarantees that the marker byte lies in the object area, so object() reads it without a
        // further check.
        if (offset < 8 || offset >= quint64(m_table))
            return std::nullopt;
        return qint64(offset);
    }

    // The count after a marker: its low nibble, or (0xF) an integer object that follows. Moves offset past it.
    std::optional<qint64> countAt(quint8 marker, qint64 &offset)
    {
        // Marker 0x5F followed by 0x10 0x14: the low nibble is 15, the integer is 1 << 0 = 1 byte
        // long, the count is 20, and offset moves on by 2.
        const int low = marker & 0x0F;
        if (low != 0x0F)
            return low;
        if (!inObjects(offset, 1))
            return std::nullopt;
        const quint8 intMarker = quint8(m_data[int(offset)]);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            return std::nullopt;
        const int length = 1 << (intMarker & 0x0F);
        if (!inObjects(offset + 1, length))
            return std::nullopt;
        const quint64 count = unsignedAt(offset + 1, length);
        offset += 1 + length;
        // Also keeps the callers' multiplications by 2 and by the reference size from overflowing.
        if (count > quint64(m_table))
            return std::nullopt; // more than there are bytes
        return qint64(count);
    }

    // Reads the object at index in the offset table, calling itself for the items of containers. A
    // failing call records the message; the containers around it only pass nullopt on.
    std::optional<QVariant> object(qint64 index, int depth)
    {
        if (depth > m_maxDepth)
            return invalid(QStringLiteral("The property list is nested deeper than %1 levels.").arg(m_maxDepth));
        if (++m_values > MaxBinaryValues)
            return invalid(QStringLiteral("The property list holds too many values."));
        const auto start = objectOffset(index);
        if (!start)
            return invalid(QStringLiteral("object reference out of the table"));
        // Set only while a container's items are being read, so this refuses an object that
        // contains itself but allows one shared by several containers.
        if (m_inProgress[size_t(index)])
            return invalid(QStringLiteral("object references loop"));
        qint64 offset = *start;
        const quint8 marker = quint8(m_data[int(offset)]);
        ++offset;
        // The high nibble selects the type; the low nibble holds a size, a count or, for booleans,
        // the value.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return marker == 0x09;
            return invalid(QStringLiteral("unknown object"));
        case 0x1: {
            const int exponent = marker & 0x0F;
            if (exponent > 3)
                return invalid(QStringLiteral("bad integer"));
            // The low nibble is a power of two: 0x12 means 1 << 2 = 4 bytes.
            const int length = 1 << exponent;
            if (!inObjects(offset, length))
                return invalid(QStringLiteral("object past its end"));
            const quint64 value = unsignedAt(offset, length);
            // Only the 8-byte form is signed: eight FF bytes give -1, a single FF gives 255. Both
            // branches yield qlonglong, the type the XML reader uses for integers.
            return length == 8 ? qlonglong(qint64(value)) : qlonglong(value);
        }
        case 0x2: {
            const int exponent = marker & 0x0F;
            if (exponent != 2 && exponent != 3)
                return invalid(QStringLiteral("bad real"));
            const int length = 1 << exponent;
            if (!inObjects(offset, length))
                return invalid(QStringLiteral("object past its end"));
            return realAt(offset, length);
        }
        case 0x3: {
            if (marker != 0x33 || !inObjects(offset, 8))
                return invalid(QStringLiteral("bad date"));
            const double seconds = realAt(offset, 8);
            // A NaN would pass the range comparison, hence the separate test. The bound, about
            // 3,170 years either way, keeps the milliseconds near 1e14, well within qint64.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11)
                return invalid(QStringLiteral("bad date"));
            // Dates are stored as seconds from this moment, so 86400.0 is 2 January 2001 UTC.
            static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            return epoch.addMSecs(qint64(seconds * 1000.0));
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            const auto count = countAt(marker, offset);
            // For 0x6 the count is in 16-bit units, so 3 characters take 6 bytes.
            const int unit = (marker >> 4) == 0x6 ? 2 : 1;
            if (!count || *count > m_table / unit || !inObjects(offset, *count * unit))
                return invalid(QStringLiteral("object past its end"));
            const QByteArray bytes = m_data.mid(int(offset), int(*count * unit));
            if ((marker >> 4) == 0x4)
                return bytes;
            if ((marker >> 4) == 0x5)
                return QString::fromLatin1(bytes);
            QString text(int(*count), Qt::Uninitialized);
            // Joins big-endian pairs: 20 AC becomes U+20AC. Surrogates are copied as they are,
            // since QChar is a 16-bit unit too.
            for (int i = 0; i < int(*count); ++i)
                text[i] = QChar(ushort((quint8(bytes[2 * i]) << 8) | quint8(bytes[2 * i + 1])));
            return text;
        }
        case 0xA:
        case 0xD: {
            const bool isDictionary = (marker >> 4) == 0xD;
            const auto count = countAt(marker, offset);
            // A dictionary stores two references per entry. The -1 is never used in a size check,
            // because !count is tested first.
            const qint64 refs = count ? *count * (isDictionary ? 2 : 1) : -1;
            if (!count || refs > m_table / m_refSize || !inObjects(offset, refs * m_refSize))
                return invalid(QStringLiteral("object past its end"));
            // Must be set before the items are read, or a container that refers to itself would
            // recurse until the depth limit.
            m_inProgress[size_t(index)] = true;
            std::optional<QVariant> result;
            if (isDictionary) {
                QVariantMap map;
                bool ok = true;
                for (qint64 i = 0; ok && i < *count; ++i) {
                    const auto key = object(qint64(unsignedAt(offset + i * m_refSize, m_refSize)), depth + 1);
                    if (!key || key->userType() != QMetaType::QString) {
                        ok = false;
                        // A key that could not be read has already recorded its message; only one
                        // of the wrong type needs a message here.
                        if (key)
                            invalid(QStringLiteral("dictionary key that is no string"));
                        break;
                    }
                    // The key references come first, then the values: with 3 entries, key 0 is
                    // reference 0 and its value is reference 3.
                    const auto item = object(qint64(unsignedAt(offset + (*count + i) * m_refSize, m_refSize)), depth + 1);
                    if (!item) {
                        ok = false;
                        break;
                    }
                    map.insert(key->toString(), *item);
                }
                if (ok)
                    result = map;
            } else {
                QVariantList list;
                bool ok = true;
                for (qint64 i = 0; ok && i < *count; ++i) {
                    const auto item = object(qint64(unsignedAt(offset + i * m_refSize, m_refSize)), depth + 1);
                    if (!item)
                        ok = false;
                    else
                        list.append(*item);
                }
                if (ok)
                    result = list;
            }
            // Cleared on failure too, and before returning, so that a later sibling may refer to
            // this object again.
            m_inProgress[size_t(index)] = false;
            return result;
        }
        default:
            return invalid(QStringLiteral("unknown object"));
        }
    }

    // Reinterprets the bits as a float or a double; length must be 4 or 8. unsignedAt() has
    // already dealt with the byte order, so 3F 80 00 00 gives 1.0.
    double realAt(qint64 offset, int length) const
    {
        const quint64 bits = unsignedAt(offset, length);
        if (length == 4) {
            const quint32 narrow = quint32(bits);
            float value;
            std::memcpy(&value, &narrow, sizeof(value));
            return value;
        }
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // A reference, not a copy: the caller's array must outlive the reader.
    const QByteArray &m_data;
    const int m_maxDepth;
    qint64 m_count = 0;
    qint64 m_table = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    // Runs through the whole tree and is not reset, so a reader is meant for one read().
    qint64 m_values = 0;
    std::vector<bool> m_inProgress;
    QString m_message;
};

QString tooLarge(const Limits &limits)
{
    // Whole division rounds down: a limit of 1536 bytes is reported as 1 KB.
    return QStringLiteral("The file is larger than %1 KB.").arg(limits.maxBytes / 1024);
}

} // namespace

ReadResult read(const QByteArray &data, const Limits &limits)
{
    // A size of exactly maxBytes is accepted.
    if (data.size() > limits.maxBytes)
        return {std::nullopt, tooLarge(limits)};
    if (data.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("The file is empty.")};
    QString error;
    // Shorter than the header BinaryReader demands, so another binary version is refused there
    // instead of being parsed as XML.
    if (data.startsWith("bplist")) {
        auto value = BinaryReader(data, limits.maxDepth).read(&error);
        return {std::move(value), error};
    }
    auto value = Reader(data, limits.maxDepth).read(&error);
    return {std::move(value), error};
}

ReadResult readFile(const QString &path, const Limits &limits)
{
    // Opened without blocking (a FIFO would wait for a writer), then checked on the open descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
    struct stat status = {};
    // Directories can be opened read-only as well, and are turned away here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("The file is not a regular file.")};
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open() succeeds; on the failing
    // paths it has to be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, file.errorString()};
    }
    // The size is read, not trusted: the file may grow while it is read.
    const QByteArray data = file.read(limits.maxBytes + 1);
    // One byte more than allowed was requested: with a limit of 1000, getting 1001 bytes proves
    // the file too large without loading the rest.
    if (data.size() > limits.maxBytes)
        return {std::nullopt, tooLarge(limits)};
    return read(data, limits);
}

} // namespace PropertyList
