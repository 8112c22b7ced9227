/*
 * Starts calls by number, call-list entry or function key. A number is checked for length, turned
 * into a dial string and checked again. Numbers and call-list entries then pass through a login
 * and a wait, after which the notification is posted and the request sent; a function key skips
 * the login and wait. The class methods only forward to the free functions, so both routes behave
 * alike. The length of the wait is shared state, kept in one variable for the whole program.
 */
#include "PlaceCall.h"

#include "ClientContext.h"
#include "ShellServices.h"

#include "CallConstants.h"
#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "TVXNumberNormaliser.h"
#include "XMPPYXPModulePromises.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

// Read when a call starts, so a change affects later calls but not a wait already running.
int notConnectedDelayMs = 1000;

// The desktop's beep, as the program's context offers it (the system's where none is set).
void beep()
{
    const auto *desktop = ClientContext::program().service<DesktopEffects>();
    // Both the service and its beep may be unset; either case falls back to Qt's beep.
    if (desktop && desktop->beep)
        desktop->beep();
    else
        QApplication::beep();
}

QString describe(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("(null)");
}

// Fulfilled when the connection is ready for a call request: at once when connected, else one login (none while one
// is under way) and then the wait, whatever the state is by then.
Promise<void> loginBeforePlacingCall()
{
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    // The state is read before login() is called, because the login itself may change it. A
    // connected client waits 0 ms and any other state 1000 ms by default; even 0 goes through the
    // main queue.
    const int delay = manager->connectionState() == TVXConnectionStateConnected ? 0 : notConnectedDelayMs;
    return manager->login().then([delay] {
        Promise<void> waited;
        DispatchQueue::main()->after(delay, [waited] { waited.fulfill(); });
        return waited;
    });
}

void postWillPlaceCallNotification(const std::optional<QString> &phoneID)
{
    QVariantMap userInfo;
    // Without a phone ID the key is left out, so observers can tell "none given" from an empty ID.
    if (phoneID)
        userInfo.insert(WillPlaceCallPhoneIDKey, *phoneID);
    NotificationCenter::defaultCenter()->post(TVXWillPlaceCallNotification, nullptr, userInfo);
}

XMPPYXPModulePromises rpc()
{
    // Built for each request, so the module is the one the connection manager holds when the
    // request is sent, not when the user dialled.
    return XMPPYXPModulePromises(ServiceRegistry::connectionManager()->YXPModule());
}

} // namespace

bool TVXAcceptsDialString(const QString &number)
{
    // Spaces at the ends don't count: 64 digits with a space on each side pass, 65 digits are
    // refused. An empty text passes too, so callers must handle it themselves.
    const qsizetype length = number.trimmed().size();
    if (length <= TVXMaximumDialStringLength)
        return true;
    TVX_LOG_WARNING("Refused a number of {} characters (at most {} can be dialled).", length, TVXMaximumDialStringLength);
    beep();
    // Without a notification controller the refusal is still logged and heard.
    if (UserNotificationControllerProtocol *notifications = ServiceRegistry::userNotificationController())
        notifications->deliverNotificationWithTitle(
            QCoreApplication::translate("PlaceCall", "Number too long"),
            QCoreApplication::translate("PlaceCall",
                                        "Could not call this number: it has %1 characters, and the telephone server accepts at "
                                        "most %2. Check the number and dial it again.")
                .arg(length)
                .arg(TVXMaximumDialStringLength));
    return false;
}

void PlaceCall(const QString &phoneNumber, TVXPhoneNumberSource source, const std::optional<QString> &phoneID)
{
    // A long text is neither logged nor normalised.
    if (!TVXAcceptsDialString(phoneNumber))
        return;
    TVX_LOG_DEBUG("{} phoneNumber: {} source: {} phoneID: {}", __func__, phoneNumber, int(source), describe(phoneID));
    // The normaliser of this moment, also when a login follows.
    const std::shared_ptr<const TVXNumberNormaliser> normaliser = ServiceRegistry::connectionManager()->numberNormaliser();
    const QString dialString = normaliser ? normaliser->dialStringForPhoneNumber(phoneNumber, source) : phoneNumber.trimmed();
    // Checked again because the dial string can differ in length from the text entered: 63
    // characters that came back as 65 would be refused here.
    if (!TVXAcceptsDialString(dialString))
        return;
    // Length 0 passes the checks above, so a text of spaces trimmed to nothing is stopped here,
    // before any login starts.
    if (dialString.isEmpty()) {
        beep();
        return;
    }
    loginBeforePlacingCall()
        .then([dialString, phoneID] {
            // Runs only after the login and the wait are fulfilled, so observers hear of a call
            // just before its request goes out. The notification omits a missing phone ID, whereas
            // the request carries it as an empty string.
            postWillPlaceCallNotification(phoneID);
            return rpc().placeCall(dialString, phoneID.value_or(QString()));
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) { site.logError("Error placing call: {}", error); });
}

void PlaceCallbackCall(const QString &callListEntryID, const std::optional<QString> &phoneID)
{
    TVX_LOG_DEBUG("{} callListEntryID: {} phoneID: {}", __func__, callListEntryID, describe(phoneID));
    loginBeforePlacingCall()
        .then([callListEntryID, phoneID] {
            // The same order as in PlaceCall, but the entry ID is sent as it is, with no length
            // check or normalising.
            postWillPlaceCallNotification(phoneID);
            return rpc().placeCallbackCall(callListEntryID, phoneID.value_or(QString()));
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) { site.logError("Error placing callback call: {}", error); });
}

void PlaceCallWithFunctionKey(const QString &functionKeyID)
{
    TVX_LOG_DEBUG("{} functionKeyID: {}", __func__, functionKeyID);
    // Posted at once, without a phone ID, before the key press is sent.
    postWillPlaceCallNotification(std::nullopt);
    rpc().pressKey(functionKeyID, {}).catchError([site = TVX_LOG_SITE](const Error &error) {
        site.logError("Error pressing function key: {}", error);
    });
}

// The leading :: is needed in these three methods: without it the name would resolve to the method
// itself and recurse without end.
void CallPlacing::PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &phoneID)
{
    ::PlaceCall(number, source, phoneID);
}

void CallPlacing::PlaceCallbackCall(const QString &callListEntryID, const std::optional<QString> &phoneID)
{
    ::PlaceCallbackCall(callListEntryID, phoneID);
}

void CallPlacing::PlaceCallWithFunctionKey(const QString &functionKeyID)
{
    ::PlaceCallWithFunctionKey(functionKeyID);
}

PlaceCallProtocol *CallPlacing::shared()
{
    ClientContext &context = ClientContext::program();
    // Checking first keeps a service already set on the context. A CallPlacing made here is handed
    // to the context, which owns it, and later reads find it there.
    if (!context.hasService<PlaceCallProtocol>())
        return context.adoptService<PlaceCallProtocol>(std::make_unique<CallPlacing>());
    return context.service<PlaceCallProtocol>();
}

void CallPlacing::setNotConnectedDelay(int msec)
{
    notConnectedDelayMs = msec;
}

int CallPlacing::notConnectedDelay()
{
    return notConnectedDelayMs;
}
