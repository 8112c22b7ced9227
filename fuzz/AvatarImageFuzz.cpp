// libFuzzer target over the decoder of avatar pictures from the server (AvatarImageDecoder): any bytes as the
// picture, and as a cached file of it. Checks that nothing larger than the bound comes out, and that a file
// decodes as its bytes do.
#include "AvatarImageDecoder.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "avatarimage_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QImage image = AvatarImageDecoder::decode(bytes);
    fuzzCheck(image.width() <= AvatarImageDecoder::MaximumSide && image.height() <= AvatarImageDecoder::MaximumSide,
              "a picture larger than the bound");
    const QString path = folder.filePath(QStringLiteral("avatar"));
    QFile file(path);
    fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "cannot write");
    file.close();
    fuzzCheck(AvatarImageDecoder::decodeFile(path) == image, "a file decodes other than its bytes");
    return 0;
}
