// libFuzzer target over the cache's file names from the server (TVXCacheManager::isSafeFileName and the paths made
// of them, and the avatar loader's check of a hash): the input as UTF-8 and as raw UTF-16. Checks that a name taken
// stays one file directly inside its folder, on disk as well: its encoded form has no separator or NUL and is no "."
// or "..", and that every hash the loader takes is such a name within the file system's name limit.
#include "AvatarLoader.h"
#include "FuzzCheck.h"
#include "TVXCacheManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>

namespace {

void check(const QString &name)
{
    static const QString root = QStringLiteral("/nonexistent/tolvanex-cache");
    static TVXCacheManager cache(root);
    const QString folder = QDir(root).filePath(QString::fromLatin1(TVXCacheManager::AvatarImagesFolder));
    const QString path = cache.pathForImageHash(name);
    if (AvatarLoader::isValidHash(name))
        fuzzCheck(TVXCacheManager::isSafeFileName(name) && QFile::encodeName(name).size() <= AvatarLoader::MaximumHashBytes,
                  "a hash taken that is no safe cache name");
    if (!TVXCacheManager::isSafeFileName(name)) {
        fuzzCheck(path.isEmpty(), "a path for a name refused");
        return;
    }
    const QByteArray encoded = QFile::encodeName(name);
    fuzzCheck(!encoded.isEmpty() && encoded != "." && encoded != ".." && !encoded.contains('/') && !encoded.contains('\0'),
              "a name taken that is no single file name on disk");
    fuzzCheck(QFileInfo(path).path() == folder, "a path outside its folder");
    fuzzCheck(QDir::cleanPath(path) == path, "a path that is not clean");
    const QString fax = cache.pathForFaxListEntryID(name);
    fuzzCheck(fax.isEmpty() || QFileInfo(fax).path() == QDir(root).filePath(QString::fromLatin1(TVXCacheManager::FaxFolder)),
              "a fax path outside its folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "cachename_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    check(QString::fromUtf16(reinterpret_cast<const char16_t *>(data), int(size / 2)));
    return 0;
}
