#include "ConfigurationFile.h"

#include "PropertyList.h"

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

} // namespace ConfigurationFile
