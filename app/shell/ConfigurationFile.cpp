#include "ConfigurationFile.h"

#include "ConnectionManager.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace ConfigurationFile {
namespace {

constexpr qint64 MaxFileSize = 1 << 20;

// A strict reader of the XML property-list form: every element must be closed and of a known kind.
class PlistReader {
public:
    explicit PlistReader(const QByteArray &data) : m_xml(data) {}

    std::optional<QVariant> read(QString *error)
    {
        std::optional<QVariant> root;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement()) {
                if (m_xml.name() != QLatin1String("plist"))
                    return fail(error, QStringLiteral("not a property list"));
                if (!nextElement())
                    break;
                root = value();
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
        if (m_xml.hasError())
            return fail(error, m_xml.errorString());
        if (!root)
            return fail(error, m_message.isEmpty() ? QStringLiteral("no property list") : m_message);
        return root;
    }

private:
    std::optional<QVariant> fail(QString *error, const QString &message)
    {
        *error = message;
        return std::nullopt;
    }

    bool nextElement()
    {
        while (m_xml.readNextStartElement())
            return true;
        return false;
    }

    std::optional<QVariant> value()
    {
        const QString kind = m_xml.name().toString();
        if (kind == QLatin1String("dict"))
            return dictionary();
        if (kind == QLatin1String("array")) {
            QVariantList list;
            while (m_xml.readNextStartElement()) {
                auto item = value();
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            return list;
        }
        if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
            m_xml.skipCurrentElement();
            return kind == QLatin1String("true");
        }
        const QString text = m_xml.readElementText();
        if (m_xml.hasError())
            return std::nullopt;
        if (kind == QLatin1String("string"))
            return text;
        if (kind == QLatin1String("integer")) {
            bool ok = false;
            const qlonglong number = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(number) : invalid("bad integer");
        }
        if (kind == QLatin1String("real")) {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(number) : invalid("bad real");
        }
        if (kind == QLatin1String("date"))
            return QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (kind == QLatin1String("data"))
            return QByteArray::fromBase64(text.simplified().toLatin1());
        return invalid("unknown element");
    }

    std::optional<QVariant> dictionary()
    {
        QVariantMap map;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("key"))
                return invalid("dictionary entry without key");
            const QString key = m_xml.readElementText();
            if (!m_xml.readNextStartElement())
                return invalid("dictionary key without value");
            auto item = value();
            if (!item)
                return std::nullopt;
            map.insert(key, *item);
        }
        if (m_xml.hasError())
            return std::nullopt;
        return map;
    }

    std::optional<QVariant> invalid(const char *message)
    {
        m_message = QString::fromLatin1(message);
        m_xml.raiseError(m_message);
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    QString m_message;
};

} // namespace

ReadResult parse(const QByteArray &data)
{
    if (data.trimmed().isEmpty())
        return {std::nullopt, QStringLiteral("The file is empty.")};
    if (data.startsWith("bplist"))
        return {std::nullopt, QStringLiteral("The file is not in XML format.")};
    QString error;
    const auto root = PlistReader(data).read(&error);
    if (!root)
        return {std::nullopt, error};
    if (root->userType() != QMetaType::QVariantMap)
        return {std::nullopt, QStringLiteral("The file doesn't contain a dictionary at top level.")};
    return {root->toMap(), {}};
}

ReadResult read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    if (file.size() > MaxFileSize)
        return {std::nullopt, QStringLiteral("The file is too large.")};
    return parse(file.readAll());
}

QVariantMap settingsFromDictionary(const QVariantMap &dictionary)
{
    const auto string = [&](const char *key) {
        const QVariant v = dictionary.value(QString::fromLatin1(key));
        return v.userType() == QMetaType::QString ? v.toString() : QString();
    };
    const QVariant portValue = dictionary.value(QStringLiteral("ServerPort"));
    qlonglong port = 0;
    if (portValue.userType() == QMetaType::LongLong || portValue.userType() == QMetaType::Double)
        port = portValue.toLongLong();
    if (port <= 0 || port > 65535)
        port = ConnectionManager::DefaultServerPort;
    const QVariant sip = dictionary.value(QStringLiteral("SoftPhoneEnabled"));
    static const QStringList natTypes{QStringLiteral("DEFAULT"), QStringLiteral("YES"), QStringLiteral("NO")};
    const int natType = std::max(0, int(natTypes.indexOf(string("SoftPhoneNATType"))));
    return {
        {SettingsKeys::UserName, string("LoginID")},
        {SettingsKeys::ServerName, string("ServerName")},
        {SettingsKeys::ServerPort, port},
        {SettingsKeys::SIPEnabled, sip.userType() == QMetaType::Bool && sip.toBool()},
        {SettingsKeys::SIPNATType, natType},
    };
}

void apply(const QVariantMap &dictionary, Settings *settings)
{
    const QVariantMap values = settingsFromDictionary(dictionary);
    for (auto it = values.begin(); it != values.end(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
}

} // namespace ConfigurationFile
