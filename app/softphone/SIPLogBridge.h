#pragma once

#include "Log.h"

#include <QString>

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

} // namespace SIPLogBridge
