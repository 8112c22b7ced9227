#include "ServiceRegistry.h"

#include "ConnectionManager.h"
#include "Credentials.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXNumberNormaliser.h"

#include <QMutex>

namespace {

// One entry: made on the first read under the registry's lock, or replaced.
template <typename T>
struct Entry {
    T *instance = nullptr;
    bool made = false;
    std::function<T *()> factory;
};

QRecursiveMutex registryMutex;

template <typename T>
T *read(Entry<T> &entry, const std::function<T *()> &make)
{
    QMutexLocker lock(&registryMutex);
    if (!entry.made) {
        entry.instance = make();
        entry.made = true;
    }
    return entry.instance;
}

template <typename T>
T *read(Entry<T> &entry)
{
    return read<T>(entry, [&entry]() -> T * { return entry.factory ? entry.factory() : nullptr; });
}

template <typename T>
void replace(Entry<T> &entry, T *instance)
{
    QMutexLocker lock(&registryMutex);
    entry.instance = instance;
    entry.made = true;
}

template <typename T, typename F>
void setFactory(Entry<T> &entry, F factory)
{
    QMutexLocker lock(&registryMutex);
    entry.factory = std::move(factory);
}

Entry<ConnectionManager> connectionManagerEntry;
Entry<SIPControllerProtocol> sipControllerEntry;
Entry<CallControllerProtocol> callControllerEntry;
Entry<ConferenceCallControllerProtocol> conferenceCallControllerEntry;
Entry<CCBSCallControllerProtocol> ccbsCallControllerEntry;
Entry<CacheManagerProtocol> cacheManagerEntry;
Entry<ChatControllerProtocol> chatControllerEntry;
Entry<BrowserControllerProtocol> browserControllerEntry;
Entry<ChatMessageBodyCacheProtocol> chatMessageBodyCacheEntry;
Entry<RESTAPIProtocol> restAPIEntry;
Entry<CredentialsProtocol> credentialsEntry;
Entry<UserNotificationControllerProtool> userNotificationControllerEntry;
Entry<ConnectionPromptsProtocol> connectionPromptsEntry;

std::function<CallControllerProtocol *(XMPPYXPModule *, SIPControllerProtocol *)> callControllerFactory;
std::function<ConferenceCallControllerProtocol *(XMPPYXPModule *)> conferenceCallControllerFactory;
std::function<CCBSCallControllerProtocol *(XMPPYXPModule *)> ccbsCallControllerFactory;
ServiceRegistry::RemoteControlModuleFactory remoteControlFactory;
ServiceRegistry::ContactLookupFactory contactLookupMaker;

} // namespace

namespace ServiceRegistry {

ConnectionManager *connectionManager()
{
    return read<ConnectionManager>(connectionManagerEntry, [] { return new ConnectionManager; });
}

XMPPYXPModule *yxpModule()
{
    return connectionManager()->YXPModule();
}

QXmppClientExtension *remoteControlModule()
{
    return connectionManager()->remoteControlModule();
}

SIPControllerProtocol *sipController()
{
    return read(sipControllerEntry);
}

CallControllerProtocol *callController()
{
    QMutexLocker lock(&registryMutex);
    return read<CallControllerProtocol>(callControllerEntry, []() -> CallControllerProtocol * {
        XMPPYXPModule *module = yxpModule();
        SIPControllerProtocol *sip = sipController();
        return callControllerFactory ? callControllerFactory(module, sip) : nullptr;
    });
}

ConferenceCallControllerProtocol *conferenceCallController()
{
    QMutexLocker lock(&registryMutex);
    return read<ConferenceCallControllerProtocol>(conferenceCallControllerEntry, []() -> ConferenceCallControllerProtocol * {
        XMPPYXPModule *module = yxpModule();
        return conferenceCallControllerFactory ? conferenceCallControllerFactory(module) : nullptr;
    });
}

CCBSCallControllerProtocol *ccbsCallController()
{
    QMutexLocker lock(&registryMutex);
    return read<CCBSCallControllerProtocol>(ccbsCallControllerEntry, []() -> CCBSCallControllerProtocol * {
        XMPPYXPModule *module = yxpModule();
        return ccbsCallControllerFactory ? ccbsCallControllerFactory(module) : nullptr;
    });
}

CacheManagerProtocol *cacheManager()
{
    return read<CacheManagerProtocol>(cacheManagerEntry, [] { return TVXCacheManager::defaultCacheManager(); });
}

ChatControllerProtocol *chatController()
{
    return read(chatControllerEntry);
}
BrowserControllerProtocol *browserController()
{
    return read(browserControllerEntry);
}
ChatMessageBodyCacheProtocol *chatMessageBodyCache()
{
    return read(chatMessageBodyCacheEntry);
}
RESTAPIProtocol *restAPI()
{
    return read(restAPIEntry);
}

CredentialsProtocol *credentials()
{
    return read<CredentialsProtocol>(credentialsEntry, [] { return new Credentials; });
}

UserNotificationControllerProtool *userNotificationController()
{
    return read(userNotificationControllerEntry);
}

ConnectionPromptsProtocol *connectionPrompts()
{
    return read(connectionPromptsEntry);
}

Settings *userDefaults()
{
    return Settings::standard();
}

void setConnectionManager(ConnectionManager *manager)
{
    replace(connectionManagerEntry, manager);
}
void setSIPController(SIPControllerProtocol *controller)
{
    replace(sipControllerEntry, controller);
}
void setCallController(CallControllerProtocol *controller)
{
    replace(callControllerEntry, controller);
}
void setConferenceCallController(ConferenceCallControllerProtocol *c)
{
    replace(conferenceCallControllerEntry, c);
}
void setCCBSCallController(CCBSCallControllerProtocol *controller)
{
    replace(ccbsCallControllerEntry, controller);
}
void setCacheManager(CacheManagerProtocol *cacheManager)
{
    replace(cacheManagerEntry, cacheManager);
}
void setChatController(ChatControllerProtocol *controller)
{
    replace(chatControllerEntry, controller);
}
void setBrowserController(BrowserControllerProtocol *controller)
{
    replace(browserControllerEntry, controller);
}
void setChatMessageBodyCache(ChatMessageBodyCacheProtocol *cache)
{
    replace(chatMessageBodyCacheEntry, cache);
}
void setRESTAPI(RESTAPIProtocol *api)
{
    replace(restAPIEntry, api);
}
void setCredentials(CredentialsProtocol *c)
{
    replace(credentialsEntry, c);
}
void setUserNotificationController(UserNotificationControllerProtool *c)
{
    replace(userNotificationControllerEntry, c);
}
void setConnectionPrompts(ConnectionPromptsProtocol *prompts)
{
    replace(connectionPromptsEntry, prompts);
}

void setSIPControllerFactory(std::function<SIPControllerProtocol *()> factory)
{
    setFactory(sipControllerEntry, std::move(factory));
}
void setChatControllerFactory(std::function<ChatControllerProtocol *()> f)
{
    setFactory(chatControllerEntry, std::move(f));
}
void setBrowserControllerFactory(std::function<BrowserControllerProtocol *()> f)
{
    setFactory(browserControllerEntry, std::move(f));
}
void setChatMessageBodyCacheFactory(std::function<ChatMessageBodyCacheProtocol *()> f)
{
    setFactory(chatMessageBodyCacheEntry, std::move(f));
}
void setRESTAPIFactory(std::function<RESTAPIProtocol *()> f)
{
    setFactory(restAPIEntry, std::move(f));
}
void setUserNotificationControllerFactory(std::function<UserNotificationControllerProtool *()> f)
{
    setFactory(userNotificationControllerEntry, std::move(f));
}
void setConnectionPromptsFactory(std::function<ConnectionPromptsProtocol *()> f)
{
    setFactory(connectionPromptsEntry, std::move(f));
}

void setCallControllerFactory(std::function<CallControllerProtocol *(XMPPYXPModule *, SIPControllerProtocol *)> factory)
{
    QMutexLocker lock(&registryMutex);
    callControllerFactory = std::move(factory);
}

void setConferenceCallControllerFactory(std::function<ConferenceCallControllerProtocol *(XMPPYXPModule *)> factory)
{
    QMutexLocker lock(&registryMutex);
    conferenceCallControllerFactory = std::move(factory);
}

void setCCBSCallControllerFactory(std::function<CCBSCallControllerProtocol *(XMPPYXPModule *)> factory)
{
    QMutexLocker lock(&registryMutex);
    ccbsCallControllerFactory = std::move(factory);
}

void setRemoteControlModuleFactory(RemoteControlModuleFactory factory)
{
    QMutexLocker lock(&registryMutex);
    remoteControlFactory = std::move(factory);
}

RemoteControlModuleFactory remoteControlModuleFactory()
{
    QMutexLocker lock(&registryMutex);
    return remoteControlFactory;
}

void setContactLookupFactory(ContactLookupFactory factory)
{
    QMutexLocker lock(&registryMutex);
    contactLookupMaker = std::move(factory);
}

ContactLookupFactory contactLookupFactory()
{
    QMutexLocker lock(&registryMutex);
    return contactLookupMaker;
}

} // namespace ServiceRegistry

std::shared_ptr<ContactLookupProtocol> ContactLookupInjectable::contactLookup() const
{
    return ServiceRegistry::connectionManager()->contactLookup();
}

CurrentUserProtocol *CurrentUserInjectable::currentUser() const
{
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
