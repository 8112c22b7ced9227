/*
 * Looks up and replaces the application's shared objects in the program's context, where the type
 * is the key: a getter, its setter and its factory setter meet because they use the same protocol
 * type. The connection manager and the settings go through accessors of their own instead. A
 * factory that needs other services fetches them from the registry when it runs, not when it is
 * installed, so subsystems can be installed before the services they depend on are read. The mixin
 * methods at the end read through the connection manager on every call and keep no copy.
 */
#include "ServiceRegistry.h"

#include "ClientContext.h"

#include "ConnectionManager.h"
#include "Credentials.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXNumberNormaliser.h"

namespace {

ClientContext &context()
{
    return ClientContext::program();
}

// The connection manager's: not a service of its own, kept as the context's by its type.
struct ContactLookupFactoryEntry {
    // Empty until setContactLookupFactory() fills it, so whoever gets the function must test it
    // before calling.
    ServiceRegistry::ContactLookupFactory make;
};

// Finds the context's entry of type T, or has the context adopt a default-made one and returns
// that. Setting and reading can therefore come in either order and reach the same object. T needs
// a default constructor.
template <typename T>
T *entryOf()
{
    T *entry = context().service<T>();
    if (!entry)
        entry = context().adoptService(std::make_unique<T>());
    return entry;
}

} // namespace

namespace ServiceRegistry {

ConnectionManager *connectionManager()
{
    return context().connectionManager();
}

XMPPYXPModule *yxpModule()
{
    // Needs a connection manager in the context: the pointer is used without a test, here and in
    // the mixin methods that read a value from it.
    return connectionManager()->YXPModule();
}

RemoteControlModuleProtocol *remoteControlModule()
{
    return context().service<RemoteControlModuleProtocol>();
}

SIPControllerProtocol *sipController()
{
    return context().service<SIPControllerProtocol>();
}

CallControllerProtocol *callController()
{
    return context().service<CallControllerProtocol>();
}

ConferenceCallControllerProtocol *conferenceCallController()
{
    return context().service<ConferenceCallControllerProtocol>();
}

CCBSCallControllerProtocol *ccbsCallController()
{
    return context().service<CCBSCallControllerProtocol>();
}

CacheManagerProtocol *cacheManager()
{
    // The default goes in only when the context has no entry of this type, so a cache manager set
    // earlier is not overwritten by this read. The factory hands over a plain pointer because the
    // default instance belongs to TVXCacheManager and not to the context.
    if (!context().hasService<CacheManagerProtocol>())
        context().setServiceFactory<CacheManagerProtocol>([] { return TVXCacheManager::defaultCacheManager(); });
    return context().service<CacheManagerProtocol>();
}

ChatControllerProtocol *chatController()
{
    return context().service<ChatControllerProtocol>();
}
BrowserControllerProtocol *browserController()
{
    return context().service<BrowserControllerProtocol>();
}
ChatMessageBodyCacheProtocol *chatMessageBodyCache()
{
    return context().service<ChatMessageBodyCacheProtocol>();
}
RESTAPIProtocol *restAPI()
{
    return context().service<RESTAPIProtocol>();
}

CredentialsProtocol *credentials()
{
    // Same rule as for the cache manager, but the object is new and has no other owner, so the
    // factory hands it over as a unique_ptr.
    if (!context().hasService<CredentialsProtocol>())
        context().setOwnedServiceFactory<CredentialsProtocol>([] { return std::make_unique<Credentials>(); });
    return context().service<CredentialsProtocol>();
}

UserNotificationControllerProtocol *userNotificationController()
{
    return context().service<UserNotificationControllerProtocol>();
}

ConnectionPromptsProtocol *connectionPrompts()
{
    return context().service<ConnectionPromptsProtocol>();
}

Settings *userDefaults()
{
    return context().settings();
}

void setConnectionManager(ConnectionManager *manager)
{
    context().setConnectionManager(manager);
}
void setSIPController(SIPControllerProtocol *controller)
{
    // The key is deduced from the parameter's declared type. The parameter must stay a pointer to
    // the protocol: with a concrete class there, the object would be filed under a type that
    // sipController() does not ask for. The setters below rely on the same deduction.
    context().setService(controller);
}
void setCallController(CallControllerProtocol *controller)
{
    context().setService(controller);
}
void setConferenceCallController(ConferenceCallControllerProtocol *c)
{
    context().setService(c);
}
void setCCBSCallController(CCBSCallControllerProtocol *controller)
{
    context().setService(controller);
}
void setCacheManager(CacheManagerProtocol *cacheManager)
{
    context().setService(cacheManager);
}
void setChatController(ChatControllerProtocol *controller)
{
    context().setService(controller);
}
void setBrowserController(BrowserControllerProtocol *controller)
{
    context().setService(controller);
}
void setChatMessageBodyCache(ChatMessageBodyCacheProtocol *cache)
{
    context().setService(cache);
}
void setRESTAPI(RESTAPIProtocol *api)
{
    context().setService(api);
}
void setCredentials(CredentialsProtocol *c)
{
    context().setService(c);
}
void setUserNotificationController(UserNotificationControllerProtocol *c)
{
    context().setService(c);
}
void setConnectionPrompts(ConnectionPromptsProtocol *prompts)
{
    context().setService(prompts);
}

void setSIPControllerFactory(std::function<SIPControllerProtocol *()> factory)
{
    // The service type is deduced from the std::function's return type, which works because the
    // argument already is a std::function. A lambda passed directly has no such type to deduce
    // from, hence the explicit template arguments further down.
    context().setServiceFactory(std::move(factory));
}
void setChatControllerFactory(std::function<ChatControllerProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}
void setBrowserControllerFactory(std::function<BrowserControllerProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}
void setChatMessageBodyCacheFactory(std::function<ChatMessageBodyCacheProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}
void setRESTAPIFactory(std::function<RESTAPIProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}
void setUserNotificationControllerFactory(std::function<UserNotificationControllerProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}
void setConnectionPromptsFactory(std::function<ConnectionPromptsProtocol *()> f)
{
    context().setServiceFactory(std::move(f));
}

void setCallControllerFactory(std::function<CallControllerProtocol *(XMPPYXPModule *, SIPControllerProtocol *)> factory)
{
    // Wraps a factory with two arguments into one without, the form the context takes. The wrapper
    // owns the moved factory and looks up both arguments only when it runs, so a SIP controller
    // factory installed after this call still counts.
    context().setServiceFactory<CallControllerProtocol>([factory = std::move(factory)]() -> CallControllerProtocol * {
        // Read before the factory is tested, so the module and the SIP controller are requested
        // even when the factory is empty.
        XMPPYXPModule *module = yxpModule();
        SIPControllerProtocol *sip = sipController();
        // Calling an empty std::function throws std::bad_function_call; the test turns that case
        // into a null service.
        return factory ? factory(module, sip) : nullptr;
    });
}

void setConferenceCallControllerFactory(std::function<ConferenceCallControllerProtocol *(XMPPYXPModule *)> factory)
{
    context().setServiceFactory<ConferenceCallControllerProtocol>(
        [factory = std::move(factory)]() -> ConferenceCallControllerProtocol * {
            // Fetched when the entry is made, as for the call controller, but without the SIP
            // controller.
            XMPPYXPModule *module = yxpModule();
            return factory ? factory(module) : nullptr;
        });
}

void setCCBSCallControllerFactory(std::function<CCBSCallControllerProtocol *(XMPPYXPModule *)> factory)
{
    context().setServiceFactory<CCBSCallControllerProtocol>([factory = std::move(factory)]() -> CCBSCallControllerProtocol * {
        XMPPYXPModule *module = yxpModule();
        // An empty factory gives a null controller here as well.
        return factory ? factory(module) : nullptr;
    });
}

void setContactLookupFactory(ContactLookupFactory factory)
{
    // Overwrites the factory set before. Lookups already made with the old one are not touched.
    entryOf<ContactLookupFactoryEntry>()->make = std::move(factory);
}

ContactLookupFactory contactLookupFactory()
{
    // Returns a copy, so a caller can go on using its function after another one has been set.
    return entryOf<ContactLookupFactoryEntry>()->make;
}

} // namespace ServiceRegistry

// Defined here and not inline like the other mixins, because the header only forward-declares
// ConnectionManager and the call needs the full class. The same holds for the definitions below.
std::shared_ptr<ContactLookupProtocol> ContactLookupInjectable::contactLookup() const
{
    return ServiceRegistry::connectionManager()->contactLookup();
}

CurrentUserProtocol *CurrentUserInjectable::currentUser() const
{
    // The connection manager itself is the current user: the pointer is only converted to its base
    // type, which also needs the full class. Nothing is dereferenced, so a null manager gives a
    // null user.
    return ServiceRegistry::connectionManager();
}

int ConnectionStateInjectable::connectionState() const
{
    return ServiceRegistry::connectionManager()->connectionState();
}

std::shared_ptr<const NumberNormaliserProtocol> NumberNormaliserInjectable::numberNormaliser() const
{
    return ServiceRegistry::connectionManager()->numberNormaliser();
}

std::optional<QVariantMap> WebServerConfigurationInjectable::webServerConfiguration() const
{
    return ServiceRegistry::connectionManager()->webServerConfiguration();
}
