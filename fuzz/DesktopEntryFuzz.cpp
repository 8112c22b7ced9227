// libFuzzer target over desktop entries as the General pane reads them to list the handlers of tel: links.
#include "FuzzCheck.h"
#include "URLSchemeHandlers.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const QMap<QString, QString> entry = URLSchemeHandlers::parseDesktopEntry(text);
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        fuzzCheck(!it.key().isEmpty(), "an empty key");
        fuzzCheck(!it.key().contains(QLatin1Char('=')) && !it.key().contains(QLatin1Char('\n')), "a key with = or a line break");
        fuzzCheck(!it.value().contains(QLatin1Char('\n')), "a value over several lines");
        fuzzCheck(it.value() == it.value().trimmed() && it.key() == it.key().trimmed(), "untrimmed text");
    }
    // Lines of other groups never count: the same text under another group gives nothing.
    fuzzCheck(URLSchemeHandlers::parseDesktopEntry("[Other]\n" + QByteArray(text).replace("[Desktop Entry]", "[X]")).isEmpty(),
              "a key outside the [Desktop Entry] group");
    return 0;
}
