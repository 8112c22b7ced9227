#pragma once

#include "Log.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <optional>

// Routes the SIP stack's own log into the application's log, each message at its own level (levelOf). Secrets
// registered here (the SIP password) are masked in every line before it is written.
namespace SIPLogBridge {

// Our level for a level of the stack (a LinphoneLogLevel): fatal and error are errors, warnings warnings, its
// messages debug and its debug and trace output verbose.
Log::Level levelOf(int stackLevel);

// Installs the bridge once per process; later calls do nothing.
void install();

void addSecret(const QString &secret);
void removeSecret(const QString &secret);

// message with every registered secret replaced by "********".
QString masked(const QString &message);

// The stack's known noise, said once: its every look for a sound card that is not there is one debug line for the
// process (whether calls have sound is the device refresh's to say), and a CA bundle the stack echoes in full
// becomes one line with its number of certificates, said once per bundle size. Other messages pass unchanged.
// Thread-safe.
class Digest {
public:
    struct Line {
        Log::Level level;
        QString message;
    };
    // What to log for a message of the stack at level; nothing for a repeat.
    std::optional<Line> digest(Log::Level level, const QString &message);

private:
    QMutex m_mutex;
    QSet<QString> m_said;
};

} // namespace SIPLogBridge
