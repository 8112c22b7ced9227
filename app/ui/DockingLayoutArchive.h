#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

// The docking layout archive: the tree of a docking area written as data and read back, kept in the settings and
// in window-setup files. The format is our own XML document that keeps, for every view, its class, frame and
// children, for every split its orientation and for every pane the identifier of its docked window:
//
//   <archive version="1">
//     <object key="root" class="VXWindowDockingAreaView" frame="0 0 1280 690">
//       <object class="VXSplitView" frame="0 0 1280 690" vertical="true">
//         <object class="VXWindowContainerView" frame="0 0 636 690">
//           <object key="dockedWindow" class="VXDockableWindow" identifier="VXFunctionKeysWindow"/>
//         </object>
//         <object class="VXWindowContainerView" frame="644 0 636 690"/>
//       </object>
//     </object>
//   </archive>
//
// A frame is "x y width height" in the parent's coordinates. Reading refuses, as a whole, anything that is not
// such a document or breaks its shape (a split without exactly two children, a pane with children, an area with
// more than one), is deeper than MaxDepth, has more than MaxPanes panes or is larger than MaxBytes.
//
// Pure data; any thread.
namespace DockingLayoutArchive {

inline constexpr const char *RootKey = "root";
inline constexpr const char *DockedWindowKey = "dockedWindow";
inline constexpr const char *AreaClassName = "VXWindowDockingAreaView";
inline constexpr const char *SplitViewClassName = "VXSplitView";
inline constexpr const char *ContainerViewClassName = "VXWindowContainerView";
inline constexpr const char *DockableWindowClassName = "VXDockableWindow";
inline constexpr int MaxDepth = 24;
inline constexpr int MaxPanes = 64;
inline constexpr int MaxBytes = 256 * 1024;
inline constexpr int MaxCoordinate = 100000;

struct Node {
    enum Kind { Area, SplitView, ContainerView };
    Kind kind = Area;
    QRect frame;
    bool vertical = false; // a split whose panes lie side by side
    QString dockedWindow;  // a pane's window identifier; empty for a pane without one
    std::vector<Node> children;

    bool operator==(const Node &other) const;
    // The panes below (or at) this node, in order.
    int paneCount() const;
};

QByteArray encode(const Node &root);
std::optional<Node> decode(const QByteArray &data);

} // namespace DockingLayoutArchive
