// libFuzzer target over the XMPP stream guard's scanner (every byte the server sends passes it before QXmpp). The
// input's first byte gives how many of the next bytes are read lengths (each plus one, used in turn); the rest is
// the stream. Fed in those reads and byte by byte, the scanner must pass, skip and report exactly what it does on
// the whole stream at once, and pass no more than the stream plus one small stand-in per skipped item.
#include "FuzzCheck.h"
#include "XmppStreamScanner.h"

#include <cstdint>
#include <vector>

namespace {

// Small bounds, so that short inputs reach them.
constexpr XmppStreamScanner::Limits Limits{8, 512};

struct Scan {
    QByteArray out;
    std::vector<XmppStreamScanner::Skipped> skipped;
    bool failed = false;
    qint64 depth = 0;
};

Scan scan(const QByteArray &stream, const std::vector<int> &reads)
{
    XmppStreamScanner scanner(Limits);
    Scan result;
    qsizetype at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const qsizetype size = reads.empty() ? stream.size() : reads[i % reads.size()];
        scanner.feed(stream.constData() + at, std::min(size, stream.size() - at), &result.out);
        at += size;
    }
    result.skipped = scanner.takeSkipped();
    result.failed = scanner.failed();
    result.depth = scanner.depth();
    return result;
}

bool same(const Scan &a, const Scan &b)
{
    if (a.out != b.out || a.failed != b.failed || a.depth != b.depth || a.skipped.size() != b.skipped.size())
        return false;
    for (size_t i = 0; i < a.skipped.size(); ++i) {
        const auto &x = a.skipped[i];
        const auto &y = b.skipped[i];
        if (x.name != y.name || x.from != y.from || x.fromTruncated != y.fromTruncated || x.reason != y.reason)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t count = std::min<size_t>(data[0] % 16, size - 1);
    std::vector<int> reads;
    for (size_t i = 1; i <= count; ++i)
        reads.push_back(data[i] + 1);
    const QByteArray stream(reinterpret_cast<const char *>(data + 1 + count), int(size - 1 - count));

    const Scan whole = scan(stream, {});
    fuzzCheck(same(scan(stream, reads), whole), "reads of the input's lengths scan differently");
    fuzzCheck(same(scan(stream, {1}), whole), "byte by byte scans differently");

    const qsizetype standIn = qsizetype(std::char_traits<char>::length(XmppStreamScanner::SkippedNamespace)) + 32;
    fuzzCheck(whole.out.size() <= stream.size() + standIn * qsizetype(whole.skipped.size()), "more passed than came");
    for (const auto &skipped : whole.skipped)
        fuzzCheck(skipped.from.size() <= XmppStreamScanner::MaxFromBytes, "a sender kept beyond its bound");
    return 0;
}
