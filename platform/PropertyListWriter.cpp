/*
 * Turns a QVariant tree into XML text and, if wanted, into a file. write() sets up the document
 * and the plist element, then hands the value to writeValue(), which calls itself for the contents
 * of maps and lists. A refusal anywhere travels back up as false, and write() then drops the
 * half-built text. writeFile() gets the whole text before it touches the disk.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace PropertyList {
namespace {

bool writeValue(QXmlStreamWriter &xml, const QVariant &value, int depth)
{
    // The top-level value comes in with depth 1, so with a limit of 64 a dict at depth 64 can only
    // be written empty: its values would be at 65.
    if (depth > Limits().maxDepth)
        return false;
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        xml.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.begin(); it != map.end(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            if (!writeValue(xml, it.value(), depth + 1))
                return false;
        }
        xml.writeEndElement();
        return true;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant &item : value.toList())
            if (!writeValue(xml, item, depth + 1))
                return false;
        xml.writeEndElement();
        return true;
    }
    case QMetaType::QString:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        return true;
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return true;
    // Kept apart from the signed cases because a value above 9223372036854775807 does not fit a
    // qlonglong.
    case QMetaType::ULongLong:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring back the same double; 0.1 is written as 0.10000000000000001.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        return true;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return true;
    case QMetaType::QDateTime:
        // Converting to UTC first makes the text end in "Z"; 12:00:00.750 at +02:00 becomes
        // 10:00:00Z.
        xml.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODate));
        return true;
    // An invalid QVariant ends here too, so one empty entry refuses the whole tree.
    default:
        return false;
    }
}

} // namespace

std::optional<QByteArray> write(const QVariant &value)
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    if (!writeValue(xml, value, 1))
        return std::nullopt;
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

bool writeFile(const QString &path, const QVariant &value, QString *error)
{
    const auto data = write(value);
    if (!data) {
        if (error)
            *error = QStringLiteral("The value cannot be written as a property list.");
        return false;
    }
    QSaveFile file(path);
    // A short write counts as a failure. Without commit() the temporary file is discarded and an
    // existing file at path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace PropertyList
