#include "ConfigurationFile.h"

#include "ConnectionManager.h"
#include "PropertyList.h"
#include "Settings.h"
#include "SettingsKeys.h"

namespace ConfigurationFile {
namespace {

ReadResult dictionaryOf(PropertyList::ReadResult result)
{
    if (!result.value)
        return {std::nullopt, result.error};
    if (result.value->userType() != QMetaType::QVariantMap)
        return {std::nullopt, QStringLiteral("The file doesn't contain a dictionary at top level.")};
    return {result.value->toMap(), {}};
}

} // namespace

ReadResult parse(const QByteArray &data)
{
    return dictionaryOf(PropertyList::read(data));
}

ReadResult read(const QString &path)
{
    return dictionaryOf(PropertyList::readFile(path));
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
