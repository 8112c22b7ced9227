// libFuzzer target over what reaches the key-strip service from outside: the bytes a key module sends and the
// blocks of the program's messages. The input's first byte gives how many of the next bytes are read lengths (each
// plus one, used in turn; at most 7); the rest is the serial stream. Cut in those reads, or byte by byte, the frame
// reader must report exactly the keys of the whole stream at once, never more than the stream's start bytes. The
// rest, read as a JSON message, goes through the block decoder, whose blocks must keep their bounds.
#include "FuzzCheck.h"
#include "KeyFrameReader.h"
#include "KeyStripProtocol.h"

#include <QJsonDocument>
#include <cstdint>
#include <vector>

namespace {

QList<quint8> readAll(const QByteArray &stream, const std::vector<int> &reads)
{
    KeyFrameReader reader;
    QList<quint8> codes;
    qsizetype at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const qsizetype size = reads.empty() ? stream.size() : reads[i % reads.size()];
        codes += reader.append(stream.mid(at, size));
        at += size;
    }
    return codes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t count = std::min<size_t>(data[0] % 8, size - 1);
    std::vector<int> reads;
    for (size_t i = 0; i < count; ++i)
        reads.push_back(int(data[1 + i]) + 1);
    const QByteArray stream(reinterpret_cast<const char *>(data + 1 + count), int(size - 1 - count));

    const QList<quint8> whole = readAll(stream, {});
    fuzzCheck(readAll(stream, reads) == whole, "cut reads differ from the whole stream");
    fuzzCheck(readAll(stream, {1}) == whole, "single bytes differ from the whole stream");
    fuzzCheck(whole.size() <= stream.count(char(KeyFrameReader::PressFrameStart)), "more keys than start bytes");
    for (const quint8 code : whole)
        fuzzCheck(KeyFrameReader::keyIndex(code) >= 0 && KeyFrameReader::keyIndex(code) <= 24, "key index out of range");

    const QVariant message = QJsonDocument::fromJson(stream).toVariant();
    if (const auto blocks =
            KeyStripProtocol::decodeBlocks(message.toMap().value(QString::fromLatin1(KeyStripProtocol::BlocksField)))) {
        fuzzCheck(blocks->size() <= KeyStripProtocol::MaxBlocks, "too many blocks");
        for (const QByteArray &block : *blocks)
            fuzzCheck(block.size() <= KeyStripProtocol::MaxBlockBytes, "block too long");
    }
    return 0;
}
