#include "CallControlServices.h"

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
    ServiceRegistry::setCallControllerFactory([](XMPPYXPModule *module, SIPControllerProtocol *sip) -> CallControllerProtocol * {
        // The SIP engine adopts both the registry's and call control's view of the softphone.
        static NoSoftphone noSoftphone;
        auto *softphone = dynamic_cast<SIPCallControlProtocol *>(sip);
        auto *controller =
            new CallController(module, softphone ? softphone : &noSoftphone, ringerFactory() ? ringerFactory()() : nullptr);
        static ConnectionManagerUser currentUser;
        controller->setCurrentUser(&currentUser);
        return controller;
    });
    ServiceRegistry::setConferenceCallControllerFactory(
        [](XMPPYXPModule *module) -> ConferenceCallControllerProtocol * { return new ConferenceCallController(module); });
    ServiceRegistry::setCCBSCallControllerFactory(
        [](XMPPYXPModule *module) -> CCBSCallControllerProtocol * { return new CCBSCallController(module); });
}

} // namespace CallControlServices
