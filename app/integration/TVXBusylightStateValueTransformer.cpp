/*
 * Reads two entries of the user-state record and picks one light state from them, the first match
 * winning. The result leaves as a plain number, so that it can be assigned to the controller's
 * state.
 */
#include "TVXBusylightStateValueTransformer.h"

#include "YXPConstants.h"

#include <QVariantMap>

TVXBusylightControllerState TVXBusylightStateValueTransformer::stateOf(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return TVXBusylightControllerState::off;
    const QVariantMap state = value.toMap();
    const QVariant doNotDisturb = state.value(YXPUserStateKeyDoNotDisturbSetting);
    // Only a real bool counts: a number 1 is passed over and the telephony state decides. When it
    // is on, a ringing call still gives doNotDisturb.
    if (doNotDisturb.userType() == QMetaType::Bool && doNotDisturb.toBool())
        return TVXBusylightControllerState::doNotDisturb;
    const QVariant telephony = state.value(YXPUserStateKeyTelephonyState);
    if (telephony.userType() != QMetaType::QString)
        return TVXBusylightControllerState::off;
    const QString text = telephony.toString();
    if (text == YXPTelephonyStateActive)
        return TVXBusylightControllerState::active;
    if (text == YXPTelephonyStateRinging)
        return TVXBusylightControllerState::ringing;
    if (text == YXPTelephonyStateQueuePause)
        return TVXBusylightControllerState::queuePause;
    return TVXBusylightControllerState::off;
}

QVariant TVXBusylightStateValueTransformer::transformedValue(const QVariant &value) const
{
    return QVariant::fromValue<quint64>(quint64(stateOf(value)));
}
