#pragma once

// The chat subsystem's wire strings, setting keys and numbers, in one place.
namespace ChatConstants {

// Settings
inline constexpr const char *MessageArchivingKey = "MessageArchiving";
inline constexpr const char *MessageReceivedSoundKey = "MessageReceivedSound";
// The sound "Default" stands for: bundled with the program, in its own sound folder.
inline constexpr const char *DefaultSoundName = "Glass";
inline constexpr const char *ReplaceEmoticonsKey = "ReplaceEmoticons";
inline constexpr const char *MessageArchivingLastSyncDateKey = "MessageArchivingLastSyncDate";
inline constexpr const char *ShowNewChatMessageNotificationKey = "ShowNewChatMessageNotification";
inline constexpr const char *UserNameKey = "UserName";
inline constexpr const char *ServerNameKey = "ServerName";
inline constexpr const char *ServerPortKey = "ServerPort";

// The chat stream
inline constexpr const char *ResourcePrefix = "Tolvanex BQC Client";
inline constexpr int DefaultPort = 5222;
inline constexpr int KeepAliveSeconds = 45;
inline constexpr int InitialPriority = 5;
inline constexpr int SyncIntervalSeconds = 600;
inline constexpr int SyncGuardSeconds = 60;

// Rooms
inline constexpr const char *RoomDomainPrefix = "chatrooms.";
inline constexpr const char *RoomNicknameFormat = "%1 <%2>";

// Namespaces
inline constexpr const char *CarbonsNamespace = "urn:xmpp:carbons:2";
inline constexpr const char *ChatStatesNamespace = "http://jabber.org/protocol/chatstates";
inline constexpr const char *ArchiveNamespace = "urn:xmpp:archive";

// Local-only message types of the archive; never sent.
inline constexpr const char *InfoLineType = "tolvanex:infoline";
inline constexpr const char *FileTransferType = "x-tolvanex-filetransfer";

// Archive
inline constexpr int DuplicateWindowSeconds = 60;
inline constexpr const char *ArchiveFileName = "chat-archive.sqlite";
// Bounds on what one archived message may hold.
inline constexpr int MaxBodyCharacters = 64 * 1024;
inline constexpr int MaxJidCharacters = 3071;

inline constexpr const char *DidReadChatMessagesNotification = "TVXChatViewControllerDidReadChatMessagesNotification";

} // namespace ChatConstants
