#pragma once

// The feature windows' identifiers: each window's registration, its quick access bar button, its "…Visible" setting
// and the window setups name it by these.
namespace WindowIdentifiers {

inline constexpr const char *FunctionKeys = "VXFunctionKeysWindow";
inline constexpr const char *CallList = "VXCallListViewControllerWindow";
inline constexpr const char *VoicemailList = "VXVoicemailListViewControllerWindow";
inline constexpr const char *FaxList = "VXFaxListViewControllerWindow";
inline constexpr const char *Redirect = "VXRedirectViewControllerWindow";
inline constexpr const char *AddressBook = "VXAddressBookViewControllerWindow";
inline constexpr const char *FMC = "VXFMCViewControllerWindow";
inline constexpr const char *Chat = "VXChatWindow";
inline constexpr const char *ChatHistory = "VXChatHistoryWindow";
inline constexpr const char *Conferences = "VXConferencesViewControllerWindow";

} // namespace WindowIdentifiers
