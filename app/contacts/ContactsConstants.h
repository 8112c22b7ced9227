#pragma once

// The contacts subsystem's settings keys, queue labels and wire strings.
namespace ContactsConstants {

// The folder of vCard files that stands for the user's own address book; empty: "contacts" under the data folder.
inline constexpr const char *AddressBookFolderKey = "AddressBookFolder";
inline constexpr const char *LookupQueueLabel = "com.tolvanex.ContactLookup";
inline constexpr const char *SearchQueueLabel = "com.tolvanex.ContactSearch";

inline constexpr const char *InternalNumberKey = "INTERNAL_NUMBER";
inline constexpr const char *UsersTagName = "folder/users";
inline constexpr const char *RESTErrorDomain = "Tolvanex_Client.RESTError";
inline constexpr const char *AddressBookErrorDomain = "TVXAddressBookViewControllerErrorDomain";
inline constexpr const char *DidSaveContactNotification = "TVXContactDetailViewControllerDidSaveContactNotification";

// Debounce of address-book and suggestion searches.
inline constexpr int SearchPauseMs = 100;
inline constexpr int PageSize = 50;
inline constexpr int MaxLocalSuggestions = 25;
// Changes of the address-book folder's files within this time are told together.
inline constexpr int FolderChangeGatherMs = 100;

} // namespace ContactsConstants
