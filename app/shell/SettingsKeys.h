/*
 * Gathers the settings keys of the whole application in one namespace, so that callers name a
 * constant instead of repeating a string. Keys owned by a subsystem are brought in by using
 * declarations and remain defined once, in that subsystem's header. Besides the keys it declares
 * the fallback values, the launch-time migration and the stored form of shortcuts. Since a
 * constant's text is what the stored settings are filed under, changing the text cuts the program
 * off from values saved before, unless updateSettings() moves them.
 */
#pragma once

#include "CallWindowSettingsKeys.h"
#include "ConnectionSettingsKeys.h"
#include "FunctionKeysSettingsKeys.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// Only pointers to it appear below, so a declaration is enough and users of the keys need not
// include Settings.h.
class Settings;

// The application's settings keys; each constant's value is the key itself. The subsystems' own keys are defined in
// their folders' headers and named here too.
namespace SettingsKeys {

// Account and session
using ConnectionSettingsKeys::AutoLogin;
using ConnectionSettingsKeys::SavePassword;
using ConnectionSettingsKeys::ServerName;
using ConnectionSettingsKeys::ServerPort;
using ConnectionSettingsKeys::UserName;
inline constexpr const char *PreviousUser = "PreviousUser";
inline constexpr const char *AllowInvalidCertificates = "AllowInvalidCertificates";
inline constexpr const char *BasicVersionMessageShownForServer = "BasicVersionMessageShownForServer";
inline constexpr const char *LastServerVersion = "LastServerVersion";
// Application behaviour
inline constexpr const char *SplashScreen = "SplashScreen";
inline constexpr const char *AutoStart = "AutoStart";
inline constexpr const char *UIElement = "UIElement";
inline constexpr const char *DisconnectOnFastUserSwitching = "DisconnectOnFastUserSwitching";
inline constexpr const char *UseBlackIcon = "UseBlackIcon";
// The Debug Log item of ProgramMenu writes this key and also listens for its changes, which keeps
// several menus in agreement.
inline constexpr const char *DebugEnabled = "DebugEnabled";
inline constexpr const char *CrashReporterRecipientAddress = "CrashReporterRecipientAddress";
// Global shortcuts
inline constexpr const char *CallWindowShortcut = "CallWindowShortcut";
// The shortcut keys have no registered fallback, so nothing is assigned until a value is stored.
inline constexpr const char *AcceptCallShortcut = "AcceptCallShortcut";
inline constexpr const char *HangupCallShortcut = "HangupCallShortcut";
inline constexpr const char *FunctionKeySearchShortcut = "FunctionKeySearchShortcut";
// Read only by updateSettings(), which removes it afterwards. Its map holds keyCode and modifiers,
// the latter in the older bit layout and not as modifierFlags.
inline constexpr const char *CallHotKey = "CallHotKey";
// Softphone, audio and video
using ConnectionSettingsKeys::SIPEnabled;
inline constexpr const char *SIPSPort = "SIPSPort";
using ConnectionSettingsKeys::OpusEnabled;
using ConnectionSettingsKeys::SIPNATType;
inline constexpr const char *SelectSoftPhoneAsPrimaryPhoneOnLogin = "SelectSoftPhoneAsPrimaryPhoneOnLogin";
// The three UseDefault... device keys are registered as true, while the device lists beside them
// have no fallback.
inline constexpr const char *UseDefaultInputDevice = "UseDefaultInputDevice";
inline constexpr const char *UseDefaultOutputDevice = "UseDefaultOutputDevice";
inline constexpr const char *InputDevices = "InputDevices";
inline constexpr const char *OutputDevices = "OutputDevices";
inline constexpr const char *UseDefaultRingtoneDevice = "UseDefaultRingtoneDevice";
inline constexpr const char *RingtoneDevices = "RingtoneDevices";
inline constexpr const char *RingTone = "RingTone";
// Kept apart from RingTone, though both are registered with the same tone; updateSettings()
// carries a chosen RingTone over to it.
inline constexpr const char *InternalRingTone = "InternalRingTone";
using CallWindowSettingsKeys::SelectedCameraDevice;
using CallWindowSettingsKeys::SelectedScreenCaptureDevice;
// Desktop notifications
inline constexpr const char *ShowMissedCallNotification = "ShowMissedCallNotification";
inline constexpr const char *ShowNewChatMessageNotification = "ShowNewChatMessageNotification";
// The spelling "Successfull", here and in the next key, is part of the stored key and must stay as
// it is for saved choices to be found.
inline constexpr const char *ShowFaxSuccessfullNotification = "ShowFaxSuccessfullNotification";
inline constexpr const char *ShowFaxUnsuccessfullNotification = "ShowFaxUnsuccessfullNotification";
// This key and the next are registered as false, unlike the other notification keys of this group,
// which are registered as true.
inline constexpr const char *ShowConnectionEstablishedNotification = "ShowConnectionEstablishedNotification";
inline constexpr const char *ShowConnectionTerminatedNotification = "ShowConnectionTerminatedNotification";
inline constexpr const char *ShowWrongUsernamePasswordNotification = "ShowWrongUsernamePasswordNotification";
inline constexpr const char *ShowErrorMessageNotification = "ShowErrorMessageNotification";
inline constexpr const char *ShowRedirectSettingsChangedNotification = "ShowRedirectSettingsChangedNotification";
// Call manager windows
using CallWindowSettingsKeys::CallManagerStayOnTop;
using CallWindowSettingsKeys::CloseCallManagerOnHangup;
using CallWindowSettingsKeys::CloseCallManagerOnMissedCall;
using CallWindowSettingsKeys::OpenCallManagerForCallsOnLaunch;
using CallWindowSettingsKeys::OpenCallManagerForIncomingCall;
using CallWindowSettingsKeys::OpenCallManagerForOutgoingCall;
// Chat
inline constexpr const char *MessageReceivedSound = "MessageReceivedSound";
inline constexpr const char *MessageArchiving = "MessageArchiving";
inline constexpr const char *ReplaceEmoticons = "ReplaceEmoticons";
// The four automatic-away triggers, inactivity, screensaver, screen lock and calendar event, are
// registered as false, so each stays off until a value is stored for it.
inline constexpr const char *AutomaticAwayOnInactivity = "AutomaticAwayOnInactivity";
// Registered as 10 even though the inactivity trigger itself is off, so a number is at hand as
// soon as the trigger is turned on.
inline constexpr const char *AutomaticAwayInactivityDuration = "AutomaticAwayInactivityDuration";
inline constexpr const char *AutomaticAwayOnScreensaver = "AutomaticAwayOnScreensaver";
inline constexpr const char *AutomaticAwayOnScreenLock = "AutomaticAwayOnScreenLock";
inline constexpr const char *AutomaticAwayOnCalendarEvent = "AutomaticAwayOnCalendarEvent";
inline constexpr const char *AutomaticAwayMessage = "AutomaticAwayMessage";
inline constexpr const char *MessageArchivingLastSyncDate = "MessageArchivingLastSyncDate";
// Windows, lists and peripherals
inline constexpr const char *QuickAccessBarWindowVisible = "QuickAccessBarWindowVisible";
// From here to VXConferencesViewControllerWindowVisible the keys have no registered fallback,
// unlike QuickAccessBarWindowVisible, which is registered as true.
inline constexpr const char *VXCallListViewControllerWindowVisible = "VXCallListViewControllerWindowVisible";
inline constexpr const char *VXVoicemailListViewControllerWindowVisible = "VXVoicemailListViewControllerWindowVisible";
inline constexpr const char *VXFaxListViewControllerWindowVisible = "VXFaxListViewControllerWindowVisible";
inline constexpr const char *VXRedirectViewControllerWindowVisible = "VXRedirectViewControllerWindowVisible";
inline constexpr const char *VXFMCViewControllerWindowVisible = "VXFMCViewControllerWindowVisible";
inline constexpr const char *VXFunctionKeysWindowVisible = "VXFunctionKeysWindowVisible";
inline constexpr const char *VXAddressBookViewControllerWindowVisible = "VXAddressBookViewControllerWindowVisible";
inline constexpr const char *VXChatWindowVisible = "VXChatWindowVisible";
inline constexpr const char *VXChatHistoryWindowVisible = "VXChatHistoryWindowVisible";
inline constexpr const char *VXConferencesViewControllerWindowVisible = "VXConferencesViewControllerWindowVisible";
inline constexpr const char *FullScreen = "FullScreen";
inline constexpr const char *DockedWindows = "DockedWindows";
inline constexpr const char *WindowDockingAreaViews = "WindowDockingAreaViews";
using FunctionKeysSettingsKeys::QABButtonsShowText;
// The quick access bar's parts the user hid (each part's identifier followed by "Hidden").
inline constexpr const char *VXQABDialViewControllerHidden = "VXQABDialViewControllerHidden";
// The four Hidden keys are registered as false, so a part counts as shown until something else is
// stored.
inline constexpr const char *VXQABRedirectViewControllerHidden = "VXQABRedirectViewControllerHidden";
inline constexpr const char *VXQABButtonsViewControllerHidden = "VXQABButtonsViewControllerHidden";
inline constexpr const char *VXQABLogoViewControllerHidden = "VXQABLogoViewControllerHidden";
inline constexpr const char *CallListSelectedGroup = "CallListSelectedGroup";
inline constexpr const char *VoicemailListSelectedMailbox = "VoicemailListSelectedMailbox";
inline constexpr const char *FaxListSelectedGroup = "FaxListSelectedGroup";
// A list of maps, shown by ProgramMenu in the stored order. It takes the item's title from "name"
// and uses "ID" in its log message; the whole map goes to the browser controller.
inline constexpr const char *BrowserBookmarks = "BrowserBookmarks";
using CallWindowSettingsKeys::BrowserCallResponseURLs;
inline constexpr const char *KM9InactiveFunctionKeyAlwaysOn = "KM9InactiveFunctionKeyAlwaysOn";

// The registered fallback values (the application's defaults resource). AutoStart has none: its absence marks
// the first launch.
QVariantMap registeredDefaults();

// Registers registeredDefaults() with settings (nothing is written).
void setupUserDefaults(Settings *settings);

// Launch-time migration: the older dial-window hot key becomes CallWindowShortcut; InternalRingTone is copied
// from RingTone when absent.
void updateSettings(Settings *settings);

// A shortcut as stored under the shortcut keys: a Qt key code (Qt::Key) and modifier flags.
inline constexpr quint64 CommandKeyFlag = 0x100000; // the Super (Meta) key here
// Each flag is a single bit of its own, so flags combine with a bitwise or: Super with Shift is
// 0x100000 | 0x20000 = 0x120000. Stored shortcuts contain these numbers, so a changed value would
// alter the meaning of those already saved.
inline constexpr quint64 ShiftKeyFlag = 0x20000;
inline constexpr quint64 OptionKeyFlag = 0x80000; // Alt
// The Control key proper, separate from CommandKeyFlag. The older hot key's bit for it is 0x1000.
inline constexpr quint64 ControlKeyFlag = 0x40000;
// The one flag with the same value in the older hot key's layout, so the conversion passes it
// through unchanged.
inline constexpr quint64 FunctionKeyFlag = 0x800000;
// A plain value that archiveShortcut() and unarchiveShortcut() carry to and from the settings.
// Both fields start at zero, which for modifierFlags means a key pressed alone.
struct Shortcut {
    int keyCode = 0;
    quint64 modifierFlags = 0;
};
// Returns a map that can be passed straight to Settings::setValue(); it stores nothing itself.
QVariant archiveShortcut(const Shortcut &shortcut);
// The reverse of archiveShortcut(). Callers must handle nullopt, which comes back for an invalid
// value as well as for a map without a key code.
std::optional<Shortcut> unarchiveShortcut(const QVariant &value);
// The older hot key's modifier bits as modifier flags; other bits are dropped.
quint64 modifierFlagsFromHotKeyModifiers(quint64 modifiers);

} // namespace SettingsKeys
