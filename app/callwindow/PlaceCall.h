#pragma once

#include "CallServices.h"
#include "TVXPhoneNumberTypes.h"

#include <QString>
#include <functional>
#include <optional>

// The application's only ways to start a call. Each returns at once: the number becomes a dial string (the number
// normaliser of the moment, else the number trimmed), a login is started first when the client is not connected,
// and once the connection is ready "TVXWillPlaceCallNotification" is posted and the request goes to the server.
// Failures are logged; the promise layer turns them into the client error the user is told about.
//
// Main thread only; the rest of each call runs later on the main thread.

// The longest dial string the telephone server takes, in characters.
inline constexpr int TVXMaximumDialStringLength = 64;

// Whether number (trimmed) is short enough to dial; when it is not, says so to the user (a beep and a notification
// naming the limit) and answers false. Every way to a call checks it: the dial fields, links, PlaceCall itself.
bool TVXAcceptsDialString(const QString &number);

// Dials phoneNumber on phoneID (the primary phone when none). A number that gives no dial string only beeps; one
// longer than TVXMaximumDialStringLength is refused with a notification.
void PlaceCall(const QString &phoneNumber, TVXPhoneNumberSource source, const std::optional<QString> &phoneID = std::nullopt);
// Calls back the party of a call-list entry.
void PlaceCallbackCall(const QString &callListEntryID, const std::optional<QString> &phoneID = std::nullopt);
// Presses a function key that dials; no login step.
void PlaceCallWithFunctionKey(const QString &functionKeyID);

// The three functions as the PlaceCallProtocol that call control and the function keys are handed.
class CallPlacing : public PlaceCallProtocol {
public:
    void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &phoneID) override;
    void PlaceCallbackCall(const QString &callListEntryID, const std::optional<QString> &phoneID) override;
    void PlaceCallWithFunctionKey(const QString &functionKeyID) override;

    // The program context's PlaceCallProtocol: the call window module's CallPlacing, or a replacement set on the
    // context (tests). A context without one (tests that install no modules) gets a CallPlacing on this read.
    static PlaceCallProtocol *shared();

    // The wait after a login, or when the client was not connected, before the call goes out (1 s), in
    // milliseconds (for tests). A number that cannot be dialled beeps (the context's DesktopEffects).
    static void setNotConnectedDelay(int msec);
    static int notConnectedDelay();
};

// The accessor of the call-placing functions for the classes that place calls.
struct PlaceCallInjectable {
    PlaceCallProtocol *placeCall() const { return CallPlacing::shared(); }
};
