#pragma once

#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class XMPPYXPModule;

// The script command that returns the server's record of one call. Its answer is a script record: one field per
// key of the call record, each value converted as every server record handed to scripts is (ScriptValueConverter);
// values it cannot convert are left out.
//
// Main thread; the answer arrives from the RPC module.
class TVXGetCallStateCommand {
public:
    // Script error numbers.
    static constexpr int ErrorNotText = -1700;      // the direct parameter is not text
    static constexpr int ErrorMissingValue = -1703; // the call ID is empty

    // The record or none (server failure, logged; or no record).
    using Resume = std::function<void(const std::optional<QVariantMap> &record)>;

    // The RPC module of the service registry when none is given.
    explicit TVXGetCallStateCommand(XMPPYXPModule *module = nullptr) : m_module(module) {}

    // Answers a script error number at once, or 0 after asking the server; resume then gets the answer.
    int performDefaultImplementation(const QVariant &directParameter, Resume resume) const;

    // A call record as a script record.
    static QVariantMap scriptRecord(const QVariantMap &callRecord);

private:
    XMPPYXPModule *m_module;
};
