#include "TVXGetCallStateCommand.h"

#include "Log.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"

#include <QDateTime>

namespace {

// The value as a script can hold it, or an invalid value when it cannot.
QVariant scriptValue(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? QVariant(value.toDateTime().toString(Qt::ISODateWithMs)) : QVariant();
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            const QVariant converted = scriptValue(element);
            if (converted.isValid())
                list.append(converted);
        }
        return list;
    }
    case QMetaType::QVariantMap:
        return TVXGetCallStateCommand::scriptRecord(value.toMap());
    default:
        return {};
    }
}

} // namespace

int TVXGetCallStateCommand::performDefaultImplementation(const QVariant &directParameter, Resume resume) const
{
    TVX_LOG_DEBUG("TVXGetCallStateCommand performDefaultImplementation()");
    if (directParameter.userType() != QMetaType::QString)
        return ErrorNotText;
    const QString callID = directParameter.toString();
    if (callID.isEmpty())
        return ErrorMissingValue;
    XMPPYXPModule *module = m_module ? m_module : ServiceRegistry::yxpModule();
    module->getCallState(callID, [resume = std::move(resume)](const QVariant &result, const Error &error) {
        if (!error.isNull()) {
            TVX_LOG_ERROR("Error getting call state: {}", error.description());
            resume(std::nullopt);
            return;
        }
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
    QVariantMap record;
    for (auto it = callRecord.begin(); it != callRecord.end(); ++it) {
        const QVariant value = scriptValue(it.value());
        if (value.isValid())
            record.insert(it.key(), value);
    }
    return record;
}
