/*
 * Holds string constants only, with no defaults and no reading or writing of settings. Being
 * inline constexpr, they can be included by several source files and still have one definition
 * each. Renaming a constant leaves its key alone, while editing the literal points it at another
 * key.
 */
#pragma once

// The call windows' settings keys (each constant's value is the key itself).
namespace CallWindowSettingsKeys {

inline constexpr const char *OpenCallManagerForIncomingCall = "OpenCallManagerForIncomingCall";
inline constexpr const char *OpenCallManagerForOutgoingCall = "OpenCallManagerForOutgoingCall";
inline constexpr const char *OpenCallManagerForCallsOnLaunch = "OpenCallManagerForCallsOnLaunch";
inline constexpr const char *CloseCallManagerOnHangup = "CloseCallManagerOnHangup";
inline constexpr const char *CloseCallManagerOnMissedCall = "CloseCallManagerOnMissedCall";
inline constexpr const char *CallManagerStayOnTop = "CallManagerStayOnTop";
inline constexpr const char *SelectedCameraDevice = "SelectedCameraDevice";
inline constexpr const char *SelectedScreenCaptureDevice = "SelectedScreenCaptureDevice";
inline constexpr const char *BrowserCallResponseURLs = "BrowserCallResponseURLs";

} // namespace CallWindowSettingsKeys
