#pragma once

#include "EnvProcess.h"

#include <QString>

// A virtual X server for one test run, on the first free display (Xvfb -displayfd), without TCP.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and waits until it takes clients; false (see error()) when it cannot.
    bool start(int width = 1024, int height = 768);
    void stop();
    // ":N"
    QString displayName() const { return m_display; }
    QString error() const { return m_error; }

private:
    EnvProcess::ChildProcess m_process;
    QString m_display;
    QString m_error;
};
