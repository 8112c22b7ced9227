#pragma once

#include "Error.h"
#include "Promise.h"

#include <QDateTime>
#include <QUrl>
#include <QVariant>

class XMPPYXPModule;

// Client errors: codes of YXPErrorDomain for failed requests the user must hear about.
enum YXPClientErrorCode {
    YXPClientErrorPlaceCall = 256,
    YXPClientErrorSetPrimaryPhone = 257,
    YXPClientErrorRegisterSIPPhone = 258,
    YXPClientErrorGetCallList = 259,
    YXPClientErrorDeleteCallListEntry = 260,
    YXPClientErrorGetFaxList = 261,
    YXPClientErrorLoadFax = 262,
    YXPClientErrorMoveFax = 263,
    YXPClientErrorDeleteFaxListEntry = 264,
    YXPClientErrorGetVoicemailList = 265,
    YXPClientErrorLoadVoicemail = 266,
    YXPClientErrorMoveVoicemail = 267,
    YXPClientErrorDeleteVoicemailListEntry = 268,
    YXPClientErrorCallVoicemail = 269,
    YXPClientErrorGetMonitorList = 270,
    YXPClientErrorLoadMonitor = 271,
    YXPClientErrorDeleteMonitorListEntry = 272,
    YXPClientErrorRedirectSettings = 273,
    YXPClientErrorPressKey = 274,
};

// A client error of code whose underlying error is underlying.
Error YXPErrorWithCode(int code, const std::optional<Error> &underlying);

// Registers the texts of YXPErrorDomain (client errors and the module's too-old-server error). Idempotent;
// the library registers it when loaded.
void registerYXPErrorTexts();

// Opens the account preferences when the user picks "Open Preferences" (option 0) in the alert of a too-old server:
// the program context's action ClientContext::OpenAccountPreferencesAction, which the shell offers. Answers
// whether an action was there to run.
class TVXOpenPreferencesRecoveryAttempter {
public:
    bool attemptRecoveryFromError(const Error &error, int optionIndex) const;
};
Q_DECLARE_METATYPE(TVXOpenPreferencesRecoveryAttempter)

// The promise form of the module's requests. Continuations run on the main thread. Failures of the requests
// with a client error code reject with that client error, after posting it as "YXPErrorNotification"
// (object: the module, user info {"error": the client error}); the others reject with the module's error.
class XMPPYXPModulePromises {
public:
    static constexpr const char *ErrorNotification = "YXPErrorNotification";

    explicit XMPPYXPModulePromises(XMPPYXPModule *module) : m_module(module) {}

    // One promise form per request of requests.table that has one (generated).
#include "XMPPYXPModulePromiseMembers.inc"

    // A failure handler that turns an error into the client error of code, broadcasts and rejects with it.
    std::function<Promise<QVariant>(const Error &)> catchBlockWithErrorCode(int code) const;
    void postNotificationWithError(const Error &error) const;

private:
    template <typename T>
    Promise<T> withClientError(const Promise<T> &promise, int code) const;

    XMPPYXPModule *m_module;
};
