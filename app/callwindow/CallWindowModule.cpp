#include "CallWindowModule.h"

#include "CallController.h"
#include "CallVideoServices.h"
#include "ClientContext.h"
#include "MissedCallNotificationDelegate.h"
#include "PlaceCall.h"
#include "ServiceProtocols.h"
#include "TVXGetCallStateCommand.h"
#include "TVXSIPController.h"

namespace {

// The bus method of the get-call-state command.
constexpr const char *GetCallStateCommand = "GetCallState";

} // namespace

void CallWindowModule::install(ClientContext &context)
{
    // The program's one way to place calls (CallPlacing::shared() reads it).
    context.adoptService<PlaceCallProtocol>(std::make_unique<CallPlacing>());
    // The softphone's video as the call windows read it (SoftphoneVideo::shared()), made over the context's
    // softphone on first use.
    context.setOwnedServiceFactory<SoftphoneVideo>([&context]() -> std::unique_ptr<SoftphoneVideo> {
        TVXSIPController *softphone = context.service<TVXSIPController>();
        return softphone ? std::make_unique<SIPControllerVideo>(softphone) : nullptr;
    });
    // A click on a missed call's desktop notification calls back, the call window's way.
    auto *missedCalls = context.adoptService(std::make_unique<MissedCallNotificationDelegate>());
    missedCalls->setPlaceCall(context.service<PlaceCallProtocol>());
    const auto notification = [](const ClientContext::NotificationContent &c) {
        return UserNotification{c.title, c.informativeText, c.userInfo};
    };
    context.registerNotificationRoute(TVXUserNotificationTypeMissedCall,
                                      {[missedCalls, notification](const ClientContext::NotificationContent &c) {
                                           return missedCalls->userNotificationCenterShouldPresentNotification(nullptr,
                                                                                                               notification(c));
                                       },
                                       [missedCalls, notification](const ClientContext::NotificationContent &c) {
                                           missedCalls->userNotificationCenterDidActivateNotification(nullptr, notification(c));
                                       },
                                       {}});
    context.registerBusCommand(QString::fromLatin1(GetCallStateCommand),
                               [command = std::make_shared<TVXGetCallStateCommand>()](const QVariant &callID, auto resume) {
                                   return command->performDefaultImplementation(callID, std::move(resume));
                               });
}

void CallWindowModule::start(ClientContext &context)
{
    // The call model places its calls (a call back from a missed-call notification, say) the call window's way.
    if (auto *calls = context.service<CallController>())
        calls->setPlaceCall(context.service<PlaceCallProtocol>());
}
