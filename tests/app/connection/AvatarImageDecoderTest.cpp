// The bounded decoding of avatar pictures from the server: sizes are judged from the header before decoding.
#include "AvatarImageDecoder.h"
#include "TVXCacheManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file suffix to take the format from, so it is named here.
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // One red corner on blue lets a test tell a real decode from a blank picture of the right
    // size. PNG and BMP are lossless here, so the colour comes back exactly.
    image.setPixel(0, 0, qRgb(255, 0, 0));
    return image;
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper 24 bits of the sum.
        crc ^= quint8(byte);
        // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, so an empty IEND has length 0 but still a checksum over its four
// letters.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(body), crc.data());
    return out + body + crc;
}

// A PNG whose header claims width x height, with a few bytes of picture: small on the wire, huge once decoded.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The three bytes left at zero after depth and colour type mean the standard compression and
    // filter methods and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // qCompress puts a four-byte length of its own before the zlib stream; mid(4) drops it, since
    // IDAT holds the bare stream.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) +
           chunk("IEND", {});
}

// A GIF of one 1x1 frame on a logical screen of width x height: the reader tells the frame's size, but decodes
// into the whole screen.
QByteArray gifClaiming(quint16 width, quint16 height)
{
    // GIF stores its numbers with the low byte first, unlike the PNG header above.
    QByteArray screen(4, '\0');
    qToLittleEndian<quint16>(width, screen.data());
    qToLittleEndian<quint16>(height, screen.data() + 2);
    // No colour table, a 1x1 frame at 0,0, its one block of pixels, the end.
    const QByteArray rest("\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 19);
    return QByteArray("GIF89a") + screen + rest;
}

} // namespace

TEST(AvatarImageDecoder, ClaimedSizeIsWhatDecodingAllocates)
{
    // The larger screen must win over the 1x1 frame, and a 0x0 screen falls back to the frame.
    // Bytes that are no picture give the default QSize, which is -1x-1 and not 0x0.
    const struct {
        const char *what;
        QByteArray data;
        QSize size;
    } cases[] = {
        {"a small PNG", encoded(picture(4, 3), "PNG"), {4, 3}},
        {"a GIF frame on a larger screen", gifClaiming(7425, 12032), {7425, 12032}},
        {"a GIF frame on an empty screen", gifClaiming(0, 0), {1, 1}},
        {"no picture", QByteArray("GIF8"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AvatarImageDecoder::claimedSize(c.data), c.size) << c.what;
}

TEST(AvatarImageDecoder, DecodesSmallPicturesAndRefusesWhatItCannotBound)
{
    const QImage small = picture(4, 3);
    // The side bound is inclusive: MaximumSide passes, one more is refused. The overlong row is a
    // whole PNG with zeros after its end, so its length alone is the reason to refuse it. The cut
    // row keeps 20 bytes: 8 of signature, 4 of length, 4 of type and 4 of width, so the height is
    // missing.
    const struct {
        const char *what;
        QByteArray data;
        QSize size; // empty: refused
    } cases[] = {
        {"a small PNG", encoded(small, "PNG"), {4, 3}},
        {"a small BMP", encoded(small, "BMP"), {4, 3}},
        {"a PNG at the side bound",
         encoded(picture(AvatarImageDecoder::MaximumSide, 1), "PNG"),
         {AvatarImageDecoder::MaximumSide, 1}},
        {"a whole PNG one pixel wider than the bound", encoded(picture(AvatarImageDecoder::MaximumSide + 1, 1), "PNG"), {}},
        {"a PNG header claiming 30000x30000", pngClaiming(30000, 30000), {}},
        {"a PNG header one pixel over the bound", pngClaiming(AvatarImageDecoder::MaximumSide + 1, 1), {}},
        {"a PNG header claiming 1x100000", pngClaiming(1, 100000), {}},
        {"a 1x1 GIF frame on a screen over the bound", gifClaiming(AvatarImageDecoder::MaximumSide + 1, 1), {}},
        {"more bytes than the bound", encoded(small, "PNG") + QByteArray(AvatarImageDecoder::MaximumBytes, '\0'), {}},
        {"no bytes", {}, {}},
        {"no picture", QByteArray("not a picture at all"), {}},
        {"a PNG cut short", encoded(small, "PNG").left(20), {}},
    };
    for (const auto &c : cases) {
        const QImage image = AvatarImageDecoder::decode(c.data);
        // A null image reports 0x0, but a refused row holds -1x-1, so null is mapped to QSize()
        // before comparing.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size) << c.what;
        if (!c.size.isEmpty()) {
            EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0)) << c.what;
        }
    }
}

TEST(AvatarImageDecoder, CachedFilesAreBoundedLikeTheServersBytes)
{
    QTemporaryDir root;
    TVXCacheManager cache(root.path());
    // The folder must exist before the loop, which opens files in it for writing.
    cache.createCacheDirectoryIfNeeded(QString::fromLatin1(TVXCacheManager::AvatarImagesFolder));
    const struct {
        const char *hash;
        QByteArray data;
        bool decoded;
    } cases[] = {
        {"small", encoded(picture(5, 5), "PNG"), true},
        {"huge", pngClaiming(30000, 30000), false},
        {"long", encoded(picture(5, 5), "PNG") + QByteArray(AvatarImageDecoder::MaximumBytes, '\0'), false},
    };
    for (const auto &c : cases) {
        // The file is written straight to the cache's path, not through its setter, so the check
        // under test is the one made on reading.
        QFile file(cache.pathForImageHash(QString::fromLatin1(c.hash)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.hash;
        file.write(c.data);
        // Closing flushes the buffered bytes; the two reads below open the file anew by its path.
        file.close();
        EXPECT_EQ(!cache.imageForHash(QString::fromLatin1(c.hash)).isNull(), c.decoded) << c.hash;
        EXPECT_EQ(!AvatarImageDecoder::decodeFile(file.fileName()).isNull(), c.decoded) << c.hash;
    }
    EXPECT_TRUE(AvatarImageDecoder::decodeFile(QDir(root.path()).filePath(QStringLiteral("missing"))).isNull());
}
