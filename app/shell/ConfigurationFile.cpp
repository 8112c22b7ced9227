/*
 * Turns a property list, given as bytes or as a path, into a dictionary result. Both entry points
 * end in one function that sorts the reader's outcome into refused, parsed but not a dictionary,
 * or accepted. The binary mark is worked out apart from the parsing, so a refused file can carry
 * it too.
 */
#include "ConfigurationFile.h"

#include "PropertyList.h"

#include <QFile>
#include <QFileInfo>

namespace ConfigurationFile {
namespace {

ReadResult dictionaryOf(PropertyList::ReadResult result, bool binary)
{
    if (!result.value)
        return {std::nullopt, result.error, binary};
    if (result.value->userType() != QMetaType::QVariantMap)
        return {std::nullopt, QStringLiteral("The file doesn't contain a dictionary at top level."), binary, true};
    return {result.value->toMap(), {}, binary};
}

bool isBinary(const QByteArray &data)
{
    return data.startsWith("bplist");
}

} // namespace

ReadResult parse(const QByteArray &data)
{
    return dictionaryOf(PropertyList::read(data), isBinary(data));
}

ReadResult read(const QString &path)
{
    QFile file(path);
    // Only a regular file is opened here (a FIFO would block); the reader refuses anything else.
    const bool binary =
        QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && isBinary(file.peek(6));
    return dictionaryOf(PropertyList::readFile(path), binary);
}

} // namespace ConfigurationFile
