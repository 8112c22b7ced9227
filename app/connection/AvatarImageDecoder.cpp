#include "AvatarImageDecoder.h"

#include "ImageHeader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace AvatarImageDecoder {

QSize claimedSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() ? size.expandedTo(ImageHeader::gifScreenSize(data)) : size;
}

QImage decode(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > MaximumBytes)
        return {};
    // The size from the header alone; a format that cannot tell it is not decoded at all.
    const QSize size = claimedSize(data);
    if (!size.isValid() || size.isEmpty() || size.width() > MaximumSide || size.height() > MaximumSide)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // Decoded into a cleared picture: a reader that stops at the end of short data leaves the rest blank, not
    // whatever the memory held.
    QImage image(size, reader.imageFormat() == QImage::Format_Invalid ? QImage::Format_ARGB32 : reader.imageFormat());
    image.fill(0);
    if (!reader.read(&image))
        return {};
    // A header that understated the picture.
    if (image.width() > MaximumSide || image.height() > MaximumSide)
        return {};
    return image;
}

QImage decodeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.read(MaximumBytes + 1);
    return data.size() > MaximumBytes ? QImage() : decode(data);
}

} // namespace AvatarImageDecoder
