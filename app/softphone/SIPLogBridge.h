#pragma once

#include <QString>

// Routes the SIP stack's own log into the application's log: warnings and errors at error level, everything
// else at debug level. Secrets registered here (the SIP password) are masked in every line before it is written.
namespace SIPLogBridge {

// Installs the bridge once per process; later calls do nothing.
void install();

void addSecret(const QString &secret);
void removeSecret(const QString &secret);

// message with every registered secret replaced by "********".
QString masked(const QString &message);

} // namespace SIPLogBridge
