#pragma once

#include "XMPPJabberRPCModule.h"

#include <QDomDocument>
#include <cstdint>
#include <optional>

// The value a fuzz input holds as one XML-RPC <value> element (namespaces processed), as the RPC module reads it; none
// when the input is no such document.
inline std::optional<QVariant> fuzzRpcValue(const uint8_t *bytes, size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(bytes), int(size)), true))
        return std::nullopt;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("value"))
        return std::nullopt;
    return XMPPJabberRPCModule::readValue(root);
}
