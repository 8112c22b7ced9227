#pragma once

#include <QList>
#include <vector>

namespace TestSupport {

// Holds well-known ports on every address, where they are free, for as long as it lives, as another program on the
// desktop would: a process that binds one of them anyway is refused. Bound without address reuse, so no reuse option
// of the other process gets past it.
class HeldPorts {
public:
    struct Port {
        quint16 number;
        bool udp;
    };

    // SIP's 5060 and 5061, on UDP and TCP.
    static QList<Port> sip();

    explicit HeldPorts(const QList<Port> &ports);
    ~HeldPorts();
    HeldPorts(const HeldPorts &) = delete;
    HeldPorts &operator=(const HeldPorts &) = delete;

    // Every port is taken, by this or by another process.
    bool allTaken() const;

private:
    QList<Port> m_ports;
    std::vector<int> m_sockets;
};

} // namespace TestSupport
