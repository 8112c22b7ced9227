// Feeds arbitrary bytes to the number normaliser: as numbers of every source under a few fixed line
// configurations, and as line configurations of their own. Any crash, sanitizer report or broken
// invariant stops the run.
#include "TVXNumberNormaliser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Normaliser = std::shared_ptr<const TVXNumberNormaliser>;

std::vector<Normaliser> fixedNormalisers()
{
    std::vector<Normaliser> normalisers = {
        TVXNumberNormaliser::converterWithPublicAccessPrefix(
            "0", "221", "DE", {TVXNumberRange(QString(), 100, 199), TVXNumberRange("8", 100, 199)}, std::nullopt),
        TVXNumberNormaliser::converterWithPublicAccessPrefix("9", "212", "US", {TVXNumberRange("", 0, 99)},
                                                             QStringList{"911", "*31#"}),
        TVXNumberNormaliser::converterWithPublicAccessPrefix(QString(), "2", "AU", {}, QStringList()),
        TVXNumberNormaliser::converterWithPublicAccessPrefix("00", QString(), "JP",
                                                             {TVXNumberRange("77", 0, 18446744073709551615ULL)}, std::nullopt),
    };
    for (const Normaliser &n : normalisers) {
        if (!n)
            std::abort();
    }
    return normalisers;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void exercise(const TVXNumberNormaliser &n, const QString &number, TVXPhoneNumberSource source)
{
    const TVXPhoneNumberFormat format = n.formatOfPhoneNumber(number, source);
    const QString dial = n.dialStringForPhoneNumber(number, source);
    const QString canonical = n.canonicalPhoneNumberForPhoneNumber(number, source);
    const QString national = n.nationalPhoneNumberForPhoneNumber(number, source);
    check(format >= TVXPhoneNumberFormatNone && format <= TVXPhoneNumberFormatService);
    // Every recognised number has something to dial; only the dialled kinds have the other forms.
    check(dial.isNull() == (format == TVXPhoneNumberFormatNone));
    const bool hasForms = format == TVXPhoneNumberFormatInternationalPlus || format >= TVXPhoneNumberFormatInternal;
    check(canonical.isNull() == !hasForms);
    check(hasForms || national.isNull());
    check(n.dialStringForPhoneNumber(number, source) == dial);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<Normaliser> normalisers = fixedNormalisers();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);
    // Either UTF-8, or raw UTF-16 code units (lone surrogates included).
    const QString text =
        (mode & 0x80) ? QString(reinterpret_cast<const QChar *>(bytes), length / 2) : QString::fromUtf8(bytes, length);
    const TVXPhoneNumberSource source = TVXPhoneNumberSource(int(mode & 0x07) - (mode & 0x08 ? 8 : 0));

    if (mode & 0x40) {
        // A line configuration of its own: "prefix|area code|range prefix|service numbers...".
        const QStringList parts = text.split(u'|');
        const QStringList services = parts.mid(3);
        const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix(
            parts.value(0), parts.value(1), "DE", {TVXNumberRange(parts.value(2), 1, 500), TVXNumberRange(QString(), 10, 20)},
            services.isEmpty() ? std::nullopt : std::optional<QStringList>(services));
        check(n != nullptr);
        for (const QString &number : parts)
            exercise(*n, number, source);
        return 0;
    }
    for (const Normaliser &n : normalisers)
        exercise(*n, text, source);
    return 0;
}
