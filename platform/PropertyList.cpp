#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <cerrno>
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
        if (m_xml.hasError())
            return fail(error, m_xml.errorString());
        if (!root)
            return fail(error, QStringLiteral("no property list"));
        return root;
    }

private:
    static std::optional<QVariant> fail(QString *error, const QString &message)
    {
        *error = message;
        return std::nullopt;
    }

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
            if (m_xml.hasError())
                return std::nullopt;
            return list;
        }
        if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
            const bool yes = kind == QLatin1String("true");
            m_xml.skipCurrentElement();
            return yes;
        }
        const QString name = kind.toString();
        const QString text = m_xml.readElementText();
        if (m_xml.hasError())
            return std::nullopt;
        if (name == QLatin1String("string"))
            return text;
        if (name == QLatin1String("integer")) {
            bool ok = false;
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
            if (!m_xml.readNextStartElement())
                return invalid(QStringLiteral("dictionary key without value"));
            auto item = value(depth + 1);
            if (!item)
                return std::nullopt;
            map.insert(key, *item);
        }
        if (m_xml.hasError())
            return std::nullopt;
        return map;
    }

    std::optional<QVariant> invalid(const QString &message)
    {
        m_message = message;
        m_xml.raiseError(message);
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    const int m_maxDepth;
    QString m_message;
};

QString tooLarge(const Limits &limits)
{
    return QStringLiteral("The file is larger than %1 KB.").arg(limits.maxBytes / 1024);
}

} // namespace

ReadResult read(const QByteArray &data, const Limits &limits)
{
    if (data.size() > limits.maxBytes)
        return {std::nullopt, tooLarge(limits)};
    if (data.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("The file is empty.")};
    if (data.startsWith("bplist"))
        return {std::nullopt, QStringLiteral("The file is not in XML format.")};
    QString error;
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
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("The file is not a regular file.")};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, file.errorString()};
    }
    // The size is read, not trusted: the file may grow while it is read.
    const QByteArray data = file.read(limits.maxBytes + 1);
    if (data.size() > limits.maxBytes)
        return {std::nullopt, tooLarge(limits)};
    return read(data, limits);
}

} // namespace PropertyList
