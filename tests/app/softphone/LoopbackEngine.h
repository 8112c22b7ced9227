#pragma once

#include "Settings.h"
#include "TVXSIPController.h"

#include <QTemporaryDir>

// Engine options for a test: the stack's files in the test's folder, SIP and media on loopback only.
inline TVXSIPEngineOptions loopbackEngineOptions(const QTemporaryDir &dir, Settings *settings = nullptr)
{
    TVXSIPEngineOptions options;
    options.dataDir = dir.filePath(QStringLiteral("softphone"));
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.settings = settings;
    return options;
}
