// libFuzzer target over the avatar control's reader of dropped and chosen picture files (AvatarImageView): any
// bytes as a file, dropped as a file URL. Checks that nothing larger than the bound comes out, and that the header
// check of a drag agrees with the full read.
#include "AvatarImageView.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "avatarpicturefile_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString path = folder.filePath(QStringLiteral("dropped"));
    QFile file(path);
    fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "cannot write");
    file.close();

    const QImage image = AvatarImageView::readImageFile(path);
    fuzzCheck(image.width() <= AvatarImageView::MaximumPixelSide && image.height() <= AvatarImageView::MaximumPixelSide,
              "a picture larger than the bound");
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(path)});
    // A file the full read decodes must pass the drag's header check (the reverse may fail: a header can lie).
    fuzzCheck(image.isNull() || AvatarImageView::hasImage(&drop), "a readable picture refused on entering");
    // (Pixels a damaged file leaves undecoded are not compared.)
    const QImage dropped = AvatarImageView::imageFromMimeData(&drop);
    fuzzCheck(dropped.isNull() == image.isNull() && dropped.size() == image.size(), "a drop reads other than the file");
    return 0;
}
