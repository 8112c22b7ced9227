/*
 * Keeps the program's services in a table keyed by type and the modules' registrations in plain
 * lists and maps. A service read goes through read(), which runs the entry's factory at most once,
 * records ownership and then runs the calls waiting in m_whenMade; replace() sets an instance
 * directly and wakes the same calls. The service table is guarded by one recursive mutex, held
 * while factories and waiting calls run. Stream extensions are collected here and handed to the
 * stream of the connection manager that m_followed names.
 */
#include "ClientContext.h"

#include "ConnectionManager.h"
#include "Log.h"
#include "Settings.h"

#include <QMutexLocker>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>

namespace {

ClientContext *programContext = nullptr;

} // namespace

ClientContext::ClientContext(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ClientContext::WindowRegistration>();
}

ClientContext::~ClientContext()
{
    // Cleared first, so program() does not hand out a context that is being destroyed.
    if (programContext == this)
        programContext = nullptr;
    // The last made goes first: it may use those made before it.
    while (!m_owned.empty())
        m_owned.pop_back();
}

ClientContext &ClientContext::program()
{
    if (!programContext)
        programContext = new ClientContext; // lives to the end of the process
    return *programContext;
}

void ClientContext::setProgram(ClientContext *context)
{
    // The context set before is not deleted. After null, the next program() makes a new one.
    programContext = context;
}

void ClientContext::installModule(std::unique_ptr<ClientModule> module)
{
    if (!module)
        return;
    TVX_LOG_DEBUG("Installing module {}.", module->name());
    // Kept only after install() returns: a module installed from within another's install() comes
    // before it in the start order.
    module->install(*this);
    m_modules.push_back(std::move(module));
    if (m_modulesStarted)
        m_modules.back()->start(*this); // installed after the launch: starts at once
}

void ClientContext::startModules()
{
    if (m_modulesStarted)
        return;
    // Set before the loop, so a startModules() called from a module's start() does nothing.
    m_modulesStarted = true;
    for (const auto &module : m_modules)
        module->start(*this);
}

QStringList ClientContext::moduleNames() const
{
    QStringList names;
    for (const auto &module : m_modules)
        names.append(QString::fromLatin1(module->name()));
    return names;
}

void *ClientContext::read(Key type)
{
    // The factory runs under this lock. It may read other services on the same thread, while other
    // threads wait and get the finished instance.
    QMutexLocker lock(&m_mutex);
    Entry &entry = m_entries[type];
    // An entry without a factory stays open for one installed later.
    if (!entry.made && entry.factory) {
        entry.made = true; // a factory that reads its own entry gets none rather than recursing
        Made made = entry.factory();
        // A factory that returns null is not run again: made stays true, and the entry reads as
        // null until replace() sets an instance.
        entry.instance = made.instance;
        // Pushed after the factory has returned. If A's factory reads B for the first time, B is
        // pushed before A, so the destructor, popping from the back, destroys A while B still
        // lives.
        if (made.owned)
            m_owned.push_back(std::move(made.owned));
        madeNow(type, entry.instance);
    }
    return entry.instance;
}

void *ClientContext::peek(Key type) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(type);
    return it != m_entries.end() ? it->second.instance : nullptr;
}

void ClientContext::onMade(Key type, QObject *receiver, std::function<void(void *)> made)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(type);
    // Runs at once, inside the caller's call and under the lock; otherwise the call is kept until
    // madeNow().
    if (it != m_entries.end() && it->second.instance) {
        made(it->second.instance);
        return;
    }
    m_whenMade[type].append({QPointer<QObject>(receiver), std::move(made)});
}

void ClientContext::madeNow(Key type, void *instance)
{
    const auto waiting = m_whenMade.find(type);
    // A null instance leaves the calls waiting for a later one.
    if (!instance || waiting == m_whenMade.end())
        return;
    // Moved out and erased before running, so a call that reads or replaces the service does not
    // set off the same calls again.
    const auto calls = std::move(waiting->second);
    m_whenMade.erase(waiting);
    for (const auto &[receiver, made] : calls)
        if (receiver)
            made(instance);
}

void ClientContext::replace(Key type, void *instance, std::shared_ptr<void> owned)
{
    QMutexLocker lock(&m_mutex);
    Entry &entry = m_entries[type];
    // An owned instance replaced here stays in m_owned until the context goes, so pointers handed
    // out earlier remain valid.
    entry.instance = instance;
    entry.made = true;
    if (owned)
        m_owned.push_back(std::move(owned));
    madeNow(type, instance);
}

void ClientContext::setFactory(Key type, std::function<Made()> factory)
{
    QMutexLocker lock(&m_mutex);
    // Has no effect on an entry already made or set, since read() runs a factory only while made
    // is false.
    m_entries[type].factory = std::move(factory);
}

bool ClientContext::has(Key type) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(type);
    // A factory still running, or one that gave null, does not count as a service.
    return it != m_entries.end() && (it->second.instance || (!it->second.made && it->second.factory));
}

ConnectionManager *ClientContext::connectionManager()
{
    QMutexLocker lock(&m_mutex);
    // The check, the registration and the read share one lock, so two threads cannot both find the
    // entry missing.
    if (!hasService<ConnectionManager>())
        setOwnedServiceFactory<ConnectionManager>([] { return std::make_unique<ConnectionManager>(); });
    ConnectionManager *manager = service<ConnectionManager>();
    // Connects once per manager, and also catches one put in through setService(), which does not
    // follow it by itself.
    if (manager && manager != m_followed)
        followConnectionManager(manager);
    return manager;
}

void ClientContext::setConnectionManager(ConnectionManager *manager)
{
    QMutexLocker lock(&m_mutex);
    setService(manager);
    if (manager && manager != m_followed)
        followConnectionManager(manager);
}

Settings *ClientContext::settings()
{
    QMutexLocker lock(&m_mutex);
    if (!hasService<Settings>())
        setService(Settings::standard());
    return service<Settings>();
}

void ClientContext::setAction(const QString &name, std::function<void()> action)
{
    // An empty action removes the name, so runAction() finds no empty function to call.
    if (action)
        m_actions[name] = std::move(action);
    else
        m_actions.erase(name);
}

bool ClientContext::runAction(const QString &name) const
{
    const auto it = m_actions.find(name);
    if (it == m_actions.end())
        return false;
    it->second();
    return true;
}

void ClientContext::registerWindow(const WindowRegistration &registration)
{
    for (WindowRegistration &existing : m_windows)
        if (existing.identifier == registration.identifier) {
            // Replaced in place: the window keeps its position in the list, and listeners hear the
            // same identifier again.
            existing = registration;
            emit windowRegistered(registration);
            return;
        }
    m_windows.append(registration);
    emit windowRegistered(registration);
}

void ClientContext::registerPreferencesPane(const QString &pane, std::function<QWidget *()> makePane)
{
    if (makePane)
        m_panes[pane] = std::move(makePane);
    else
        m_panes.erase(pane);
}

QWidget *ClientContext::makePreferencesPane(const QString &pane) const
{
    const auto it = m_panes.find(pane);
    return it != m_panes.end() && it->second ? it->second() : nullptr;
}

void ClientContext::registerNotificationProvider(const QString &name, NotificationProviderFactory factory)
{
    m_notificationProviders.append({name, std::move(factory)});
}

void ClientContext::registerNotificationRoute(const QString &type, NotificationRoute route)
{
    // One function is enough to keep a route, so whoever uses it must test each of the three
    // before calling.
    if (route.shouldPresent || route.didActivate || route.didReply)
        m_notificationRoutes[type] = std::move(route);
    else
        m_notificationRoutes.erase(type);
}

void ClientContext::registerBarButton(const BarButton &button)
{
    m_barButtons.append(button);
}

bool ClientContext::pressBarButton(const QString &identifier) const
{
    for (const BarButton &button : m_barButtons)
        if (button.identifier == identifier && button.action) {
            button.action();
            return true;
        }
    // Reached also for an identifier without any registered button; the toggle then decides alone.
    return m_windowToggle && m_windowToggle(identifier);
}

void ClientContext::registerBusCommand(const QString &name, BusCommand command)
{
    m_busCommands[name] = std::move(command);
}

ClientContext::BusCommand ClientContext::busCommand(const QString &name) const
{
    const auto it = m_busCommands.find(name);
    // An unknown name gives an empty function, which the caller must test, since calling it
    // throws.
    return it != m_busCommands.end() ? it->second : BusCommand();
}

QStringList ClientContext::busCommandNames() const
{
    // Sorted by name, as the map keeps them, not in order of registration.
    QStringList names;
    for (const auto &[name, command] : m_busCommands)
        names.append(name);
    return names;
}

void ClientContext::addStreamExtension(QXmppClientExtension *extension)
{
    if (!extension || m_streamExtensions.contains(extension))
        return;
    // One that already belongs to a stream keeps that parent; reparenting it would take it from
    // its owner.
    if (!qobject_cast<QXmppClient *>(extension->parent()))
        extension->setParent(this);
    m_streamExtensions.append(extension);
    // A login under way gets it now; every later login finds it attached.
    if (m_followed && m_followed->hasStream() && m_followed->connectionState() == TVXConnectionStateConnecting)
        attachStreamExtensions(m_followed->stream());
}

QList<QXmppClientExtension *> ClientContext::streamExtensions() const
{
    QList<QXmppClientExtension *> extensions;
    for (const QPointer<QXmppClientExtension> &extension : m_streamExtensions)
        if (extension)
            extensions.append(extension);
    return extensions;
}

void ClientContext::attachStreamExtensions(QXmppClient *stream)
{
    if (!stream)
        return;
    // Walks a copy of the list, so a slot of streamExtensionAttached may add further extensions
    // meanwhile.
    for (QXmppClientExtension *extension : streamExtensions()) {
        // A stream's extensions are its children.
        auto *attached = qobject_cast<QXmppClient *>(extension->parent());
        if (attached == stream)
            continue;
        if (attached) {
            TVX_LOG_WARNING("A stream extension of another stream is not attached again.");
            continue;
        }
        // Makes the stream the parent, which is how the test above recognises the extension on the
        // next login.
        stream->addExtension(extension);
        TVX_LOG_DEBUG("Stream extension {} attached.", extension->metaObject()->className());
        emit streamExtensionAttached(extension);
    }
}

void ClientContext::followConnectionManager(ConnectionManager *manager)
{
    // Without this, state changes of the manager followed before would still attach extensions.
    if (m_followed)
        QObject::disconnect(m_followed, nullptr, this, nullptr);
    m_followed = manager;
    // The state turns to connecting before the stream connects: the extensions are there for the stream's start.
    QObject::connect(manager, &ConnectionManager::connectionStateChanged, this, [this] {
        if (m_followed && m_followed->connectionState() == TVXConnectionStateConnecting)
            attachStreamExtensions(m_followed->stream());
    });
    // The manager makes its stream on first use: the extensions join it then.
    QObject::connect(manager, &ConnectionManager::streamMade, this, &ClientContext::attachStreamExtensions);
    // Asks hasStream() first because stream() would make one merely by being called.
    if (manager->hasStream())
        attachStreamExtensions(manager->stream());
}

void ClientContext::registerDefaults(const QVariantMap &defaults)
{
    // For a key registered twice the later value wins.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}
