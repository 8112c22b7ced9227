#pragma once

#include "Error.h"
#include "Promise.h"
#include "TVXPhoneNumberTypes.h"

#include <QImage>

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class ConnectionManager;
class QWidget;

// Posted by the REST facade when its login is about to send the reversible secret over plain http.
inline constexpr const char *RESTConnectionNotEncryptedNotification = "RESTConnectionNotEncryptedNotification";

// What the server connection needs of subsystems built elsewhere, cut to the operations it calls. The real
// classes adopt these and are plugged into the service registry; tests plug in their own.

// The softphone engine's controller, as the connection manager drives it.
class SIPControllerProtocol {
public:
    virtual ~SIPControllerProtocol() = default;
    virtual void setServer(const QString &server) = 0;
    virtual void setPort(uint port) = 0;
    virtual std::optional<QString> userName() const = 0;
    virtual void setUserName(const std::optional<QString> &userName) = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual void setAvailableServerAddresses(const QStringList &addresses) = 0;
    // Registers the softphone account later, on the engine's own queue.
    virtual void connect() = 0;
    // Ends the softphone's calls and removes the account.
    virtual void disconnect() = 0;
};

// The user-info keys of a desktop notification and the values under "type".
inline const QString TVXUserNotificationUserInfoKeyType = QStringLiteral("type");
inline const QString TVXUserNotificationUserInfoKeyCall = QStringLiteral("call");
inline const QString TVXUserNotificationUserInfoKeyJID = QStringLiteral("JID");
inline const QString TVXUserNotificationTypeErrorMessage = QStringLiteral("TVXUserNotificationTypeErrorMessage");
inline const QString TVXUserNotificationTypeMissedCall = QStringLiteral("TVXUserNotificationTypeMissedCall");
inline const QString TVXUserNotificationTypeChatMessage = QStringLiteral("TVXUserNotificationTypeChatMessage");

// The desktop-notification controller: the connection's notifications, and what the notification providers
// deliver. Callable from any thread.
class UserNotificationControllerProtocol {
public:
    virtual ~UserNotificationControllerProtocol() = default;
    virtual void deliverNotificationWithTitle(const QString &title, const QString &informativeText) = 0;
    virtual void deliverNotificationWithError(const Error &error) = 0;
    virtual void showConnectionLostNotification() = 0;
    virtual void hideConnectionLostNotification() = 0;

    // One notification; user info (keys above) gives it an action button, and a chat message's a reply button.
    virtual void deliverNotification(const QString &title, const QString &informativeText, const QVariantMap &userInfo,
                                     const QImage &contentImage) = 0;
    // An error notification, when the settings let it through (shouldDeliverNotification).
    virtual void deliverNotification(const Error &error) = 0;
    virtual bool shouldDeliverNotification(const Error &error) const = 0;
    // One notification per chat, showing its latest message.
    virtual void deliverChatMessageNotification(const QString &jabberID, const QString &title, const QString &informativeText,
                                                const QImage &contentImage) = 0;
    virtual void removeChatMessageNotifications(const QString &jabberID) = 0;
};

// What the server connection asks of the person at the screen: a modal alert, an error with its recovery options,
// and whether to trust a server certificate that the system does not vouch for. The front end provides it
// (app/connection/ui for the widgets). Called on the main thread; runAlert and presentError return only when the
// user has answered.
class ConnectionPromptsProtocol {
public:
    enum class AlertStyle { Informational, Warning };
    virtual ~ConnectionPromptsProtocol() = default;
    virtual void runAlert(AlertStyle style, const QString &title, const QString &text) = 0;
    // The description and recovery suggestion, with the recovery options as buttons (an OK button when there are
    // none). Answers the index of the option chosen, or -1.
    virtual int presentError(const Error &error) = 0;
    // Shows the chain and calls answer once with the user's decision; may return before the user has decided. With a
    // window, the question is a sheet of that window; without one (the connection's own question), it stands alone.
    virtual void askServerTrust(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                QWidget *window, std::function<void(bool)> answer) = 0;
};

// Services the registry only hands out; call control (app/calls) declares them and installs their factories.
class CallControllerProtocol;
class CCBSCallControllerProtocol;
class ConferenceCallControllerProtocol;

// A contact of the local address book, as a lookup finds it.
struct AddressBookContact {
    QString identifier = {};
    QString givenName = {};
    QString familyName = {};
    QString organizationName = {};
    QStringList phoneNumbers = {};
    // The kind of each number: "cell", "home", "work", "fax", "main", or empty.
    QStringList phoneLabels = {};
    QString namePrefix = {};
    QString middleName = {};
    QString nameSuffix = {};

    // The person's name in full ("Dr. Anna Maria Berg"): prefix, given, middle and family name and suffix; empty when
    // the contact has no name.
    QString personName() const
    {
        QStringList parts;
        for (const QString &part : {namePrefix, givenName, middleName, familyName, nameSuffix})
            if (!part.trimmed().isEmpty())
                parts.append(part.trimmed());
        return parts.join(QLatin1Char(' '));
    }
    // The name as people read it: the person's name, else the organisation; empty when it has neither.
    QString fullName() const
    {
        const QString name = personName();
        return name.isEmpty() ? organizationName.trimmed() : name;
    }
    bool operator==(const AddressBookContact &other) const = default;
};

// Finds the local address-book contact of a number (the connection manager makes one per number normaliser).
// Promises may also be rejected; callers take that as no contact.
class ContactLookupProtocol {
public:
    virtual ~ContactLookupProtocol() = default;
    // The first contact whose normalised number matches phoneNumber, or none.
    virtual Promise<std::optional<AddressBookContact>> contact(const QString &phoneNumber, TVXPhoneNumberSource source) = 0;
    // The contact's thumbnail picture; a null image when it has none.
    virtual Promise<QImage> image(const AddressBookContact &contact) = 0;
    // Shows the entry in the address book, for editing when edit is set.
    virtual void openContactsApp(const QString &identifier, bool edit) = 0;
    // Saves a new contact, then shows it; a failure is logged as "Error saving contact: ".
    virtual void saveContactAndOpenInContactsApp(const AddressBookContact &contact, bool edit) = 0;
    // Whether the program may read the local contacts.
    virtual bool canAccessContacts() const { return true; }
};

// Services the registry only hands out; their operations belong to their own subsystems.
class ChatControllerProtocol {
public:
    virtual ~ChatControllerProtocol() = default;
    // Opens or brings forward the chat with the bare address jid, sends message when it is not empty, and shows the
    // chat window when orderFront is set.
    virtual void startChatWith(const QString &jid, const QString &message, bool orderFront) = 0;
    // Sends a local file to a chat partner (stream-initiated file transfer).
    virtual void sendFile(const QUrl &file, const QString &jabberID) = 0;
    // The number of unread chat messages; its changes are posted as NewMessagesCountDidChangeNotification.
    virtual int newMessagesCount() const = 0;
    static constexpr const char *NewMessagesCountDidChangeNotification = "TVXChatWindowControllerNewMessagesCountDidChange";
};

// The user's redirect settings as the server last sent them (the lists' controller), and storing one of them; a
// failed store reloads the list. Changes of the list are posted as RedirectSettingsDidChangeNotification.
class RedirectSettingsControllerProtocol {
public:
    virtual ~RedirectSettingsControllerProtocol() = default;
    virtual QVariantList redirectSettings() const = 0;
    virtual void setRedirectSetting(const QVariantMap &setting) = 0;
    static constexpr const char *RedirectSettingsDidChangeNotification = "TVXRedirectSettingsControllerRedirectSettingsDidChange";
};
class ChatMessageBodyCacheProtocol {
public:
    virtual ~ChatMessageBodyCacheProtocol() = default;
};
// The browser subsystem's windows: the one seam the call windows and the window setups open them through.
class BrowserControllerProtocol {
public:
    virtual ~BrowserControllerProtocol() = default;
    // Opens a call-response configuration's page for the caller ID (its placeholders filled in).
    virtual void openBrowserForConfig(const QVariantMap &config, const QString &callerID) = 0;
    // Opens the browser window of a bookmark or call-response configuration (a dictionary with its "ID"), as the
    // window setups reopen it.
    virtual void openBrowserWindow(const QVariantMap &configuration) = 0;
};
class RESTAPIProtocol {
public:
    virtual ~RESTAPIProtocol() = default;
};
