/*
 * Turns a text key into the text shown to the user, in three steps: an installed Qt translation,
 * then the built-in English table, then the key itself. Two tables are kept here, one for the
 * program's own texts and one for address-book names, and the table argument picks between them.
 * The tables are filled on first use and not changed afterwards. Placeholders such as %1 are
 * returned unfilled; the caller puts in the values.
 */
#include "Localization.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// English texts of the program's keys; translations come through Qt's translators.
const QHash<QString, QString> &englishTexts()
{
    // A function-local static is built on the first call, so a lookup made during another file's
    // static initialization still finds it filled. Lookups are exact and case-sensitive: a key
    // must be spelled here just as callers pass it, including spellings such as
    // "NewSoftPhoneRegisterdTitle". Changing a key on one side alone makes the raw key appear on
    // screen. A text with %1 needs a caller that fills it, as connectionErrorValue does with the
    // server name for "ErrorConnectingToServerText", so keep the placeholder when rewording.
    static const QHash<QString, QString> texts{
        {"ConnectionConnectEvent", "Connected"},
        {"ConnectionConnectEventText", "The connection to the server has been established."},
        {"ConnectionDisconnectEvent", "Disconnected"},
        {"ConnectionDisconnectEventText", "The connection to the server has been closed."},
        {"ConnectionLostErrorTitle", "Connection lost"},
        {"ConnectionLostErrorText",
         "The connection to the server was lost. Check the network, then log in again (the client does so by itself when "
         "automatic login is on)."},
        {"BasicVersionMessageTitle", "Softphone not available"},
        {"BasicVersionMessageText", "The server does not grant this client the softphone permission. Ask your administrator for "
                                    "it; until then calls use your desk phone."},
        {"ErrorConnectingToServerTitle", "Cannot connect to the server"},
        {"ErrorConnectingToServerText", "The connection to the server %1 could not be established. Check the server name in "
                                        "Preferences and the network, then log in again."},
        {"AuthenticationErrorTitle", "Login failed"},
        {"AuthenticationErrorText", "The user name or the password is wrong. Check them in Preferences and log in again."},
        {"NewSoftPhoneRegisterdTitle", "Softphone registered elsewhere"},
        {"NewSoftPhoneRegisterdText",
         "Another client has registered your softphone. You have been logged out; log in again to use the softphone here."},
        {"ErrorPlacingCallTitle", "Cannot place the call"},
        {"ErrorPlacingCallText", "The server did not place the call. Check the number and call again."},
        {"ErrorSettingPrimaryPhoneTitle", "Cannot change the primary phone"},
        {"ErrorSettingPrimaryPhoneText", "The server did not change the primary phone. Choose the phone again."},
        {"RequestSIPPhonePermissionSuccessTitle", "Softphone permission granted"},
        {"RequestSIPPhonePermissionSuccessText",
         "The server has granted you the softphone. It registers as soon as it is switched on."},
        {"ErrorRequestingSIPPhonePermissionTitle", "Softphone permission refused"},
        {"ErrorRequestingSIPPhonePermissionText", "The server has not granted you the softphone. Please ask your administrator."},
        {"ErrorRegisteringSIPPhoneTitle", "Cannot register the softphone"},
        {"ErrorRegisteringSIPPhoneText",
         "The server did not register the softphone. Check the softphone settings in Preferences and log in again."},
        {"ErrorGettingCallListTitle", "Cannot load the call list"},
        {"ErrorGettingCallListText", "The server did not send the call list. Open the list again to retry."},
        {"ErrorDeletingCallListEntryTitle", "Cannot delete the entry"},
        {"ErrorDeletingCallListEntryText", "The server did not delete the call list entry. Delete it again to retry."},
        {"ErrorGettingFaxListTitle", "Cannot load the fax list"},
        {"ErrorGettingFaxListText", "The server did not send the fax list. Open the list again to retry."},
        {"ErrorLoadingFaxTitle", "Cannot load the fax"},
        {"ErrorLoadingFaxText", "The server did not send the fax document. Open the fax again to retry."},
        {"ErrorMovingFaxTitle", "Cannot move the fax"},
        {"ErrorMovingFaxText", "The server did not move the fax. Move it again to retry."},
        {"ErrorDeletingFaxListEntryTitle", "Cannot delete the fax"},
        {"ErrorDeletingFaxListEntryText", "The server did not delete the fax. Delete it again to retry."},
        {"ErrorGettingVoicemailListTitle", "Cannot load the voicemail list"},
        {"ErrorGettingVoicemailListText", "The server did not send the voicemail list. Open the list again to retry."},
        {"ErrorLoadingVoicemailTitle", "Cannot load the voicemail"},
        {"ErrorLoadingVoicemailText", "The server did not send the voicemail message. Open the message again to retry."},
        {"ErrorMovingVoicemailTitle", "Cannot move the voicemail"},
        {"ErrorMovingVoicemailText", "The server did not move the voicemail message. Move it again to retry."},
        {"ErrorDeletingVoicemailListEntryTitle", "Cannot delete the voicemail"},
        {"ErrorDeletingVoicemailListEntryText", "The server did not delete the voicemail message. Delete it again to retry."},
        {"ErrorCallingVoicemailTitle", "Cannot play the voicemail"},
        {"ErrorCallingVoicemailText",
         "The server did not call you with the voicemail message. Check that your phone is free and play it again."},
        {"ErrorGettingMonitorListTitle", "Cannot load the recordings"},
        {"ErrorGettingMonitorListText", "The server did not send the list of call recordings. Open the list again to retry."},
        {"ErrorLoadingMonitorTitle", "Cannot load the recording"},
        {"ErrorLoadingMonitorText", "The server did not send the call recording. Open the recording again to retry."},
        {"ErrorDeletingMonitorListEntryTitle", "Cannot delete the recording"},
        {"ErrorDeletingMonitorListEntryText", "The server did not delete the call recording. Delete it again to retry."},
        {"ErrorGettingRedirectSettingsTitle", "Cannot load the redirections"},
        {"ErrorGettingRedirectSettingsText",
         "The server did not handle the redirection settings. Open the redirections again to retry."},
        {"CallFrom", "Call from %1"},
        {"MissedCall", "Missed call"},
        {"FaxSuccessfulEvent", "Fax sent"},
        {"FaxSuccessfulEventText", "Your fax to %1 has been sent."},
        {"FaxUnsuccessfulEvent", "Fax not sent"},
        {"FaxUnsuccessfulEventText", "Your fax to %1 could not be sent."},
        {"RedirectSettingsChangedEvent", "Redirection changed"},
        {"RedirectSettingsChangedText", "Your call redirection settings have been changed."},
        {"Unknown", "Unknown"},
        {"ErrorConnectingSIPPhoneTitle", "Softphone not connected"},
        {"ErrorConnectingSIPPhoneText",
         "The softphone could not register with the server. Check the softphone settings in Preferences."},
        {"This client requires Tolvanex %@ or better.", "This client requires Tolvanex %1 or better."},
        {"ErrorLoadingAddressBookTitle", "Cannot load the address book"},
        {"ErrorLoadingAddressBookText", "The server did not send the address book. Open the address book again to retry."},
        {"phone", "Phone"},
    };
    // The reference stays valid after the return because the table is static, and handing it out
    // avoids copying the hash for each lookup.
    return texts;
}

// English names of the server's address-book field and tag keys.
const QHash<QString, QString> &englishAddressBookTexts()
{
    // Kept apart from the program's texts so that a key the server uses cannot pick up a program
    // text by coincidence. The prefix is part of the key: "contact.fax" gives "Fax", whereas plain
    // "fax" has no entry and comes back unchanged.
    static const QHash<QString, QString> texts{
        {"contact.firstname", "First Name"},
        {"contact.lastname", "Last Name"},
        {"contact.company", "Company"},
        {"contact.office", "Office"},
        {"contact.mobile", "Mobile"},
        {"contact.private", "Private"},
        {"contact.fax", "Fax"},
        {"contact.email", "Email"},
        {"contact.url", "Website"},
        {"tag.colleagues", "Colleagues"},
        {"tag.customers", "Customers"},
        {"tag.users", "Users"},
    };
    return texts;
}

} // namespace

// The table name does double duty: it is the context under which Qt looks for a translation, and
// it selects the English fallback. Translation files must therefore use "Localizable" and
// "AddressBook" as their context names.
QString TVXLocalizedString(const QString &key, const char *table)
{
    // QCoreApplication::translate() takes its source text as UTF-8, so this conversion keeps keys
    // with non-ASCII characters intact.
    const QByteArray utf8 = key.toUtf8();
    const QString translated = QCoreApplication::translate(table, utf8.constData());
    // translate() returns the source text when it finds no translation, so a result equal to the
    // key is taken as none. A translation identical to its key therefore also falls through:
    // "phone" translated as "phone" ends up as the English "Phone".
    if (translated != key)
        return translated;
    // The comparison is exact, and a table name other than "AddressBook" falls back to the
    // program's own texts.
    const bool addressBook = qstrcmp(table, "AddressBook") == 0;
    // The key doubles as the default value, which lets a key be a readable sentence without an
    // entry: "Please enter your password." is returned as it stands. "This client requires
    // Tolvanex %@ or better." is also a sentence but does have an entry, which swaps %@ for the %1
    // that QString::arg() fills.
    return (addressBook ? englishAddressBookTexts() : englishTexts()).value(key, key);
}
