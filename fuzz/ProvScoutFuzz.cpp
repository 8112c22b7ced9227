// libFuzzer target over the auto-provisioning probe's readers of the network: a multicast answer (any sender) read
// for its address, the same bytes read as a fetched configuration file, and as the user agent put into a request.
// An address found is always an http or https URL with a host; a request never gains a line.
#include "FuzzCheck.h"
#include "ProvScout.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (const auto url = ProvScout::answerURL(bytes)) {
        fuzzCheck(url->isValid() && !url->host().isEmpty(), "an address without a host");
        fuzzCheck(url->scheme() == QLatin1String("http") || url->scheme() == QLatin1String("https"),
                  "an address of another scheme");
    }
    if (const auto config = ProvScout::configurationFrom(bytes))
        fuzzCheck(fuzzBytes(*config) == fuzzBytes(*ProvScout::configurationFrom(bytes)), "two reads differ");

    static const QString messageTemplate = ProvScout::messageTemplate();
    const QString message =
        ProvScout::message(messageTemplate, QString::fromUtf8(bytes),
                           {QStringLiteral("eth0"), QStringLiteral("01C42ABC"), QStringLiteral("192.0.2.1")}, 5060);
    fuzzCheck(message.count(QLatin1Char('\n')) == messageTemplate.count(QLatin1Char('\n')), "the user agent added a line");
    fuzzCheck(message.count(QLatin1Char('\r')) == messageTemplate.count(QLatin1Char('\r')), "the user agent added a line end");
    return 0;
}
