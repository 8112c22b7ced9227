// libFuzzer target over the readers of the server's SIP headers (SIPHeaders): the input, as UTF-8 and as raw UTF-16,
// as a Call-Info and a Via header value. Checks that an answer-after delay is bounded and only comes from a value
// that names the parameter, and that a Via host has no blank, separator or upper-case letter left in it.
#include "FuzzCheck.h"
#include "SIPHeaders.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString &value)
{
    const std::optional<int> delay = SIPHeaders::answerAfter(value);
    fuzzCheck(!delay || std::abs(qint64(*delay)) <= 1'000'000'000, "an answer-after delay out of bounds");
    fuzzCheck(!delay || value.contains(QLatin1String("answer-after"), Qt::CaseInsensitive),
              "a delay from a value without the parameter");
    const QString host = SIPHeaders::viaHost(value);
    fuzzCheck(host == host.toLower(), "a Via host in upper case");
    fuzzCheck(!host.contains(QLatin1Char(';')) && !host.contains(QLatin1Char(',')) && !host.contains(QLatin1Char(' ')),
              "a Via host with a separator in it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    check(QString::fromUtf16(reinterpret_cast<const char16_t *>(data), int(size / 2)));
    return 0;
}
