// libFuzzer target over the update feed reader (SoftwareUpdater::parseFeed): any bytes as the feed's answer.
// Checks that every item it keeps has a version and that a release page it offers is an https: address with a host.
#include "FuzzCheck.h"
#include "SoftwareUpdater.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "updatefeed_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const auto items = SoftwareUpdater::parseFeed(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!items)
        return 0;
    const SoftwareUpdater::Item *newest = nullptr;
    for (const SoftwareUpdater::Item &item : *items) {
        fuzzCheck(!item.version.isEmpty(), "an item without a version");
        fuzzCheck(item.page.isEmpty() || (item.page.scheme() == QLatin1String("https") && !item.page.host().isEmpty()),
                  "a release page that is not an https: address");
        fuzzCheck(SoftwareUpdater::compareVersions(item.version, item.version) == 0, "a version unequal to itself");
        if (!newest || SoftwareUpdater::compareVersions(item.version, newest->version) > 0)
            newest = &item;
    }
    if (newest)
        for (const SoftwareUpdater::Item &item : *items)
            fuzzCheck(SoftwareUpdater::compareVersions(newest->version, item.version) >= 0, "the newest is not the newest");
    SoftwareUpdater::feedURLForServerVersion(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
