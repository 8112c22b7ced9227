#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// A window setup as kept in a file (and in the default layout resource): a property-list dictionary with the
// container window's docking layout archive under "WindowDockingAreaView" (data) and the identifiers of its docked
// windows under "DockedWindowIdentifiers" (array of strings).
//
// Pure functions: any thread.
namespace WindowSetupFile {

inline constexpr const char *WindowDockingAreaViewKey = "WindowDockingAreaView";
inline constexpr const char *DockedWindowIdentifiersKey = "DockedWindowIdentifiers";

struct WindowSetup {
    QByteArray dockingArea;
    QStringList dockedWindowIdentifiers;
};

// The setup a file's dictionary holds: none unless both entries are there, of their types, and the docking area
// reads as a layout archive.
std::optional<WindowSetup> fromDictionary(const QVariantMap &dictionary);
QVariantMap toDictionary(const WindowSetup &setup);

} // namespace WindowSetupFile
