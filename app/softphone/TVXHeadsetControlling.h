#pragma once

// What the softphone asks of the headset controller: its indicators and the hook button's listening.
class TVXHeadsetControlling {
public:
    virtual ~TVXHeadsetControlling() = default;
    virtual void setRinging(bool ringing) = 0;
    virtual void setOffHook(bool offHook) = 0;
    virtual void setListening(bool listening) = 0;
    virtual void resetHeadset() = 0;
};

// The notification the headset controller posts when the hook button is pressed.
inline constexpr const char *TVXHeadsetControllerHookButtonPressedNotification =
    "TVXHeadsetControllerHookButtonPressedNotification";
