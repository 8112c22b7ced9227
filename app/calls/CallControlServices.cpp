#include "CallControlServices.h"

#include "ClientContext.h"

#include "CCBSCallController.h"
#include "CallController.h"
#include "ConferenceCallController.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"

namespace {

// The connection manager's primary phone, none while it has none.
class ConnectionManagerUser : public PrimaryPhoneProtocol {
public:
    std::optional<QString> primaryPhone() const override
    {
        const QString phone = ServiceRegistry::connectionManager()->primaryPhone();
        return phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
    }
};

std::function<std::unique_ptr<RingerProtocol>()> &ringerFactory()
{
    static std::function<std::unique_ptr<RingerProtocol>()> factory;
    return factory;
}

} // namespace

namespace CallControlServices {

void setRingerFactory(std::function<std::unique_ptr<RingerProtocol>()> factory)
{
    ringerFactory() = std::move(factory);
}

void install()
{
    ClientContext &context = ClientContext::program();
    // The call model as its concrete class (the launch hands it the call window's call placing) and as the
    // protocol the rest of the program reads: one object.
    context.setServiceFactory<CallController>([]() -> CallController * {
        static NoSoftphone noSoftphone;
        XMPPYXPModule *module = ServiceRegistry::yxpModule();
        ServiceRegistry::sipController(); // the softphone's entry first: it makes the engine's call-control view
        auto *softphone = ClientContext::program().service<SIPCallControlProtocol>();
        auto *controller =
            new CallController(module, softphone ? softphone : &noSoftphone, ringerFactory() ? ringerFactory()() : nullptr);
        static ConnectionManagerUser currentUser;
        controller->setCurrentUser(&currentUser);
        return controller;
    });
    ServiceRegistry::setCallControllerFactory([](XMPPYXPModule *, SIPControllerProtocol *) -> CallControllerProtocol * {
        return ClientContext::program().service<CallController>();
    });
    ServiceRegistry::setConferenceCallControllerFactory(
        [](XMPPYXPModule *module) -> ConferenceCallControllerProtocol * { return new ConferenceCallController(module); });
    ServiceRegistry::setCCBSCallControllerFactory(
        [](XMPPYXPModule *module) -> CCBSCallControllerProtocol * { return new CCBSCallController(module); });
}

} // namespace CallControlServices
