#pragma once

#include <QList>
#include <QString>

// The serial ports the key-strip service looks at, and which of them are KM9 modules.
struct KeyStripPortInfo {
    QString path;
    int vendor = -1; // -1: the port has no USB identifiers
    int product = -1;

    bool operator==(const KeyStripPortInfo &other) const = default;
};

namespace KeyStripPorts {

inline constexpr int KM9Vendor = 0x251C;
inline constexpr int KM9Product = 0x0136;
// Names the ports to use instead of the system's (tests: pseudo-terminals standing in for modules): paths split by
// ",", each "PATH" (a KM9) or "PATH=VVVV:PPPP" (hex USB identifiers). Paths that do not exist are left out.
inline constexpr const char *PortsVariable = "TOLVANEX_KEYSTRIP_PORTS";
inline constexpr int MaxPorts = 256;

// The ports of the variable's list when it is set, else the system's serial ports.
QList<KeyStripPortInfo> availablePorts();
QList<KeyStripPortInfo> parsePortList(const QString &text);
// The KM9 modules among the ports, the greatest path first (byte-wise; of a path and its beginning, the longer).
QList<KeyStripPortInfo> modules(const QList<KeyStripPortInfo> &ports);

} // namespace KeyStripPorts
