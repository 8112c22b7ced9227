/*
 * Looks up one call on the server for a script, handing the converted record, or none on failure,
 * to the resume callback.
 */
#include "TVXGetCallStateCommand.h"

#include "Log.h"
#include "ScriptRequestLog.h"
#include "ScriptValueConverter.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"

int TVXGetCallStateCommand::performDefaultImplementation(const QVariant &directParameter, Resume resume) const
{
    TVX_LOG_DEBUG("TVXGetCallStateCommand performDefaultImplementation()");
    // Nothing is converted here: the number 42 is refused with -1700 rather than read as "42".
    // When an error number is returned, resume is not called.
    if (directParameter.userType() != QMetaType::QString)
        return ErrorNotText;
    const QString callID = directParameter.toString();
    if (callID.isEmpty())
        return ErrorMissingValue;
    XMPPYXPModule *module = m_module ? m_module : ServiceRegistry::yxpModule();
    module->getCallState(callID, [resume = std::move(resume)](const QVariant &result, const Error &error) {
        if (!error.isNull()) {
            logScriptRequestFailure("Error getting call state: ", error);
            resume(std::nullopt);
            return;
        }
        // An answer without an error may still hold no map; the script then gets none instead of
        // an empty record.
        if (result.userType() != QMetaType::QVariantMap) {
            resume(std::nullopt);
            return;
        }
        resume(scriptRecord(result.toMap()));
    });
    return 0;
}

QVariantMap TVXGetCallStateCommand::scriptRecord(const QVariantMap &callRecord)
{
    return ScriptValueConverter::record(callRecord, ScriptValueConverter::Origin::Server);
}
