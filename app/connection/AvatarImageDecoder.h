#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The one decoder of avatar pictures from the server and from the cache of them. Bounded before anything is
// decoded: at most MaximumBytes of input, and a picture whose header claims more than MaximumSide pixels a side is
// refused from its header alone, so a small file cannot ask for a huge allocation. Any thread.
namespace AvatarImageDecoder {

inline constexpr qint64 MaximumBytes = 4 * 1024 * 1024;
inline constexpr int MaximumSide = 4096;

// The size the header of the picture in data claims, as decoding allocates it: the reader's size, or a GIF's
// logical screen where that is larger (the reader tells its first frame's size, but decodes into the whole screen).
// Invalid when the format cannot tell it.
QSize claimedSize(const QByteArray &data);
// The picture in data; a null image when it is empty, too large, of unknown size or cannot be read.
QImage decode(const QByteArray &data);
// The picture in the file at path, read only up to MaximumBytes; a null image as above.
QImage decodeFile(const QString &path);

} // namespace AvatarImageDecoder
