/*
 * Occupies ports by binding plain sockets and keeping the descriptors until the destructor closes
 * them. The constructor skips a port whose bind is refused, so another process may be its holder.
 * allTaken() goes through the same bind helper, but there a refusal is the wanted result.
 */
#include "HeldPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// A socket bound to the port on every IPv4 address (listening, for TCP); -1 and errno when the bind is refused.
int bindAnyAddress(const HeldPorts::Port &port)
{
    const int fd = ::socket(AF_INET, (port.udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port.number);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || (!port.udp && ::listen(fd, 1) != 0)) {
        // close() may change errno, which allTaken() reads after a refusal.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

QList<HeldPorts::Port> HeldPorts::sip()
{
    return {{5060, true}, {5060, false}, {5061, true}, {5061, false}};
}

HeldPorts::HeldPorts(const QList<Port> &ports) : m_ports(ports)
{
    for (const Port &port : ports) {
        const int fd = bindAnyAddress(port);
        if (fd >= 0)
            m_sockets.push_back(fd);
    }
}

HeldPorts::~HeldPorts()
{
    for (const int fd : m_sockets)
        ::close(fd);
}

bool HeldPorts::allTaken() const
{
    for (const Port &port : m_ports) {
        const int fd = bindAnyAddress(port);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        // Only EADDRINUSE shows that somebody holds the port; another failure, such as running out
        // of descriptors, proves nothing about it.
        if (errno != EADDRINUSE)
            return false;
    }
    return true;
}

} // namespace TestSupport
