#pragma once

#include "ServiceProtocols.h"

#include <functional>
#include <memory>

class CacheManagerProtocol;
class ConnectionManager;
class CredentialsProtocol;
class NumberNormaliserProtocol;
class RemoteControlModuleProtocol;
class Settings;
class XMPPYXPModule;
class TVXNumberNormaliser;

// The application's shared services by their long-standing names: thin accessors over the program's context
// (ClientContext::program()), where each entry is made once on first use (thread-safe) in the order of its needs.
// Services of later subsystems come from factories that those subsystems' modules install; until then their
// entries give none. Every entry can be replaced (tests, other front ends); a replacement is not owned.
namespace ServiceRegistry {

ConnectionManager *connectionManager();
XMPPYXPModule *yxpModule();
// The remote-control subsystem's module (RemoteControl::install() plugs it in); none until then.
RemoteControlModuleProtocol *remoteControlModule();
SIPControllerProtocol *sipController();
CallControllerProtocol *callController();
ConferenceCallControllerProtocol *conferenceCallController();
CCBSCallControllerProtocol *ccbsCallController();
CacheManagerProtocol *cacheManager();
ChatControllerProtocol *chatController();
BrowserControllerProtocol *browserController();
ChatMessageBodyCacheProtocol *chatMessageBodyCache();
RESTAPIProtocol *restAPI();
CredentialsProtocol *credentials();
UserNotificationControllerProtocol *userNotificationController();
// None without a front end: alerts then only reach the log, and certificates that need the user are refused.
ConnectionPromptsProtocol *connectionPrompts();
Settings *userDefaults();

void setConnectionManager(ConnectionManager *manager);
void setSIPController(SIPControllerProtocol *controller);
void setCallController(CallControllerProtocol *controller);
void setConferenceCallController(ConferenceCallControllerProtocol *controller);
void setCCBSCallController(CCBSCallControllerProtocol *controller);
void setCacheManager(CacheManagerProtocol *cacheManager);
void setChatController(ChatControllerProtocol *controller);
void setBrowserController(BrowserControllerProtocol *controller);
void setChatMessageBodyCache(ChatMessageBodyCacheProtocol *cache);
void setRESTAPI(RESTAPIProtocol *api);
void setCredentials(CredentialsProtocol *credentials);
void setUserNotificationController(UserNotificationControllerProtocol *controller);
void setConnectionPrompts(ConnectionPromptsProtocol *prompts);

// Factories of the later subsystems: called once, on the first read of their entry.
void setSIPControllerFactory(std::function<SIPControllerProtocol *()> factory);
void setCallControllerFactory(std::function<CallControllerProtocol *(XMPPYXPModule *, SIPControllerProtocol *)> factory);
void setConferenceCallControllerFactory(std::function<ConferenceCallControllerProtocol *(XMPPYXPModule *)> factory);
void setCCBSCallControllerFactory(std::function<CCBSCallControllerProtocol *(XMPPYXPModule *)> factory);
void setChatControllerFactory(std::function<ChatControllerProtocol *()> factory);
void setBrowserControllerFactory(std::function<BrowserControllerProtocol *()> factory);
void setChatMessageBodyCacheFactory(std::function<ChatMessageBodyCacheProtocol *()> factory);
void setRESTAPIFactory(std::function<RESTAPIProtocol *()> factory);
void setUserNotificationControllerFactory(std::function<UserNotificationControllerProtocol *()> factory);
void setConnectionPromptsFactory(std::function<ConnectionPromptsProtocol *()> factory);
// A contact lookup for each new number normaliser of the connection manager.
using ContactLookupFactory = std::function<std::shared_ptr<ContactLookupProtocol>(std::shared_ptr<const TVXNumberNormaliser>)>;
void setContactLookupFactory(ContactLookupFactory factory);
ContactLookupFactory contactLookupFactory();

} // namespace ServiceRegistry

// The injectable mixins: a class that needs a service adopts the mixin and reads the property. The four that
// read the connection manager's data give the value of the moment.
struct YXPModuleInjectable {
    XMPPYXPModule *yxpModule() const { return ServiceRegistry::yxpModule(); }
};
struct CallControllerInjectable {
    CallControllerProtocol *callController() const { return ServiceRegistry::callController(); }
};
struct CCBSCallControllerInjectable {
    CCBSCallControllerProtocol *ccbsCallController() const { return ServiceRegistry::ccbsCallController(); }
};
struct ConferenceCallControllerInjectable {
    ConferenceCallControllerProtocol *conferenceCallController() const { return ServiceRegistry::conferenceCallController(); }
};
struct CacheManagerInjectable {
    CacheManagerProtocol *cacheManager() const { return ServiceRegistry::cacheManager(); }
};
struct ContactLookupInjectable {
    std::shared_ptr<ContactLookupProtocol> contactLookup() const;
};
struct CredentialsInjectable {
    CredentialsProtocol *credentials() const { return ServiceRegistry::credentials(); }
};
struct CurrentUserInjectable {
    class CurrentUserProtocol *currentUser() const;
};
struct RESTAPIInjectable {
    static RESTAPIProtocol *restAPI() { return ServiceRegistry::restAPI(); }
};
struct SIPControllerInjectable {
    SIPControllerProtocol *sipController() const { return ServiceRegistry::sipController(); }
};
struct ChatControllerInjectable {
    ChatControllerProtocol *chatController() const { return ServiceRegistry::chatController(); }
};
struct ChatMessageBodyCacheInjectable {
    ChatMessageBodyCacheProtocol *chatMessageBodyCache() const { return ServiceRegistry::chatMessageBodyCache(); }
};
struct BrowserControllerInjectable {
    BrowserControllerProtocol *browserController() const { return ServiceRegistry::browserController(); }
};
struct ConnectionStateInjectable {
    int connectionState() const;
};
struct NumberNormaliserInjectable {
    std::shared_ptr<const NumberNormaliserProtocol> numberNormaliser() const;
};
struct RemoteControlModuleInjectable {
    RemoteControlModuleProtocol *remoteControlModule() const { return ServiceRegistry::remoteControlModule(); }
};
struct UserDefaultsInjectable {
    Settings *userDefaults() const { return ServiceRegistry::userDefaults(); }
};
struct UserNotificationControllerInjectable {
    UserNotificationControllerProtocol *userNotificationController() const
    {
        return ServiceRegistry::userNotificationController();
    }
};
struct WebServerConfigurationInjectable {
    std::optional<QVariantMap> webServerConfiguration() const;
};
