// libFuzzer target over the docking layout archive and window-setup files: any bytes, read as an archive and as a
// setup file. A layout read must write and read back the same and stay within the reader's bounds; a setup's
// docking area must read as a layout.
#include "DockingLayoutArchive.h"
#include "FuzzCheck.h"
#include "PropertyList.h"
#include "WindowSetupFile.h"

#include <cstdint>

namespace {

int depth(const DockingLayoutArchive::Node &node)
{
    int deepest = 0;
    for (const auto &child : node.children)
        deepest = std::max(deepest, depth(child));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (const auto layout = DockingLayoutArchive::decode(bytes)) {
        fuzzCheck(layout->paneCount() <= DockingLayoutArchive::MaxPanes, "more panes than the bound");
        fuzzCheck(depth(*layout) <= DockingLayoutArchive::MaxDepth, "deeper than the bound");
        const auto again = DockingLayoutArchive::decode(DockingLayoutArchive::encode(*layout));
        fuzzCheck(again && *again == *layout, "a layout does not read back as written");
    }
    const PropertyList::ReadResult plist = PropertyList::read(bytes);
    if (plist.value && plist.value->userType() == QMetaType::QVariantMap) {
        if (const auto setup = WindowSetupFile::fromDictionary(plist.value->toMap())) {
            fuzzCheck(bool(DockingLayoutArchive::decode(setup->dockingArea)), "a setup whose area does not read");
            const auto again = WindowSetupFile::fromDictionary(WindowSetupFile::toDictionary(*setup));
            fuzzCheck(again && again->dockingArea == setup->dockingArea &&
                          again->dockedWindowIdentifiers == setup->dockedWindowIdentifiers,
                      "a setup does not read back as written");
        }
    }
    return 0;
}
