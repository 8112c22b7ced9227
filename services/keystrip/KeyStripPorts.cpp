/*
 * Turns either the environment variable's text or the system's serial ports into one list of paths
 * with USB identifiers, then picks and orders the modules in it. Nothing is kept between calls:
 * each look reads its source anew, so two calls can differ as devices come and go.
 */
#include "KeyStripPorts.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace KeyStripPorts {

QList<KeyStripPortInfo> parsePortList(const QString &text)
{
    QList<KeyStripPortInfo> ports;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (ports.size() >= MaxPorts)
            break;
        KeyStripPortInfo port;
        const int equals = entry.indexOf(QLatin1Char('='));
        // Without "=" the index is -1, and left(-1) returns the whole entry.
        port.path = entry.left(equals).trimmed();
        if (equals < 0) {
            port.vendor = KM9Vendor;
            port.product = KM9Product;
        } else {
            const QStringList ids = entry.mid(equals + 1).split(QLatin1Char(':'));
            bool vendorOk = false;
            bool productOk = false;
            if (ids.size() == 2) {
                port.vendor = ids.at(0).toInt(&vendorOk, 16);
                port.product = ids.at(1).toInt(&productOk, 16);
            }
            // A half-read pair such as "251C:xyz" loses both numbers, so the port stays listed but
            // cannot match as a module.
            if (!vendorOk || !productOk)
                port.vendor = port.product = -1;
        }
        if (port.path.startsWith(QLatin1Char('/')))
            ports.append(port);
    }
    return ports;
}

QList<KeyStripPortInfo> availablePorts()
{
    // Set but empty still counts as set: the result is then no ports, not the system's.
    if (qEnvironmentVariableIsSet(PortsVariable)) {
        QList<KeyStripPortInfo> ports = parsePortList(qEnvironmentVariable(PortsVariable));
        ports.erase(std::remove_if(ports.begin(), ports.end(),
                                   [](const KeyStripPortInfo &port) { return !QFileInfo::exists(port.path); }),
                    ports.end());
        return ports;
    }
    QList<KeyStripPortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        KeyStripPortInfo port;
        port.path = info.systemLocation();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendor = info.vendorIdentifier();
            port.product = info.productIdentifier();
        }
        ports.append(port);
    }
    return ports;
}

// Descending byte order is not numeric order: /dev/ttyUSB2 comes before /dev/ttyUSB10, since "2"
// is greater than "1".
QList<KeyStripPortInfo> modules(const QList<KeyStripPortInfo> &ports)
{
    QList<KeyStripPortInfo> found;
    for (const KeyStripPortInfo &port : ports)
        if (port.vendor == KM9Vendor && port.product == KM9Product)
            found.append(port);
    // Byte-wise on the paths' UTF-8; a path sorts after its own beginning, so descending puts the longer first.
    std::stable_sort(found.begin(), found.end(),
                     [](const KeyStripPortInfo &a, const KeyStripPortInfo &b) { return a.path.toUtf8() > b.path.toUtf8(); });
    return found;
}

} // namespace KeyStripPorts
