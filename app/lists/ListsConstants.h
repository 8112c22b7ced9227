#pragma once

// The lists' own names and numbers, in one place.
namespace ListsConstants {

// Records asked for per page, and the step of the offset.
inline constexpr int PageSize = 30;

// Settings keys.
inline constexpr const char *CallListSelectedGroupKey = "CallListSelectedGroup";
inline constexpr const char *FaxListSelectedGroupKey = "FaxListSelectedGroup";
inline constexpr const char *VoicemailListSelectedMailboxKey = "VoicemailListSelectedMailbox";

// Group restrictions besides a group's id: none, and the calls of no group.
inline constexpr const char *NoGroupRestriction = "NON_GROUP";

// Context-menu tags of the list tables, kept on each item under this property.
inline constexpr const char *MenuTagProperty = "tvxTag";
inline constexpr int OpenContactTag = 307;
inline constexpr int AddToContactsTag = 308;
inline constexpr int AddToAddressBookTag = 309;
// The time pop-up's tag of the older range (before the last 30 days).
inline constexpr int OlderRangeTag = -1;
inline constexpr int OlderRangeSeconds = 2592000;

// Drag-out file names, filled with the entry id.
inline constexpr const char *VoicemailFileNameFormat = "voicemail%1.wav";
inline constexpr const char *RecordFileNameFormat = "record%1.wav";
inline constexpr const char *FaxFileNameFormat = "fax%1.pdf";

// How long after an inbox voicemail was listened to it is filed under "Old" (ms), and the playback progress step.
inline constexpr int MoveToOldDelayMs = 500;
inline constexpr int PlaybackProgressIntervalMs = 100;

} // namespace ListsConstants
