#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair standing in for one KM9 key module: the service opens the terminal's path; the test reads
// at the other end what was written to the module and writes the module's key frames there.
class KM9Pty {
public:
    KM9Pty()
    {
        termios raw{};
        cfmakeraw(&raw);
        cfsetspeed(&raw, B230400);
        if (openpty(&m_master, &m_terminal, nullptr, &raw, nullptr) != 0) {
            m_master = m_terminal = -1;
            return;
        }
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~KM9Pty() { unplug(); }
    KM9Pty(const KM9Pty &) = delete;
    KM9Pty &operator=(const KM9Pty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString path() const { return m_path; }

    // Everything written to the module so far (and not cleared).
    QByteArray received()
    {
        drain();
        return m_received;
    }
    void clear()
    {
        drain();
        m_received.clear();
    }
    bool waitForBytes(int count, int timeoutMs = 10000)
    {
        return TestSupport::waitUntil([&] { return received().size() >= count; }, timeoutMs);
    }
    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0 && errno != EINTR && errno != EAGAIN)
                return;
            if (n > 0)
                done += n;
        }
    }
    // The module goes: both ends closed, so the terminal's path disappears.
    void unplug()
    {
        if (m_terminal >= 0)
            ::close(m_terminal);
        if (m_master >= 0)
            ::close(m_master);
        m_master = m_terminal = -1;
    }

private:
    void drain()
    {
        if (m_master < 0)
            return;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            m_received.append(buffer, int(n));
        }
    }

    int m_master = -1;
    int m_terminal = -1;
    QString m_path;
    QByteArray m_received;
};
