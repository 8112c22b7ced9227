#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ClientModule.h"

class ConnectionManager;
class QWidget;
class QXmppClient;
class QXmppClientExtension;
class Settings;

// The program's composition root: the services of the program by type, and the typed registries every subsystem
// fills from its module's install() (ClientModule.h): feature windows, preferences panes, desktop-notification
// providers and their click and reply routes, quick access bar buttons, commands of the single-instance object on
// the session bus, XMPP stream extensions and settings defaults.
//
// Services: one entry per type, set as it is (not owned), adopted (owned: destroyed with the context, the last one
// made first), or made by its factory on its first read. An entry is read as the type it was registered under,
// so nothing handed out is cast down.
//
// Stream extensions: attached to the connection manager's stream before every login, however late they are
// added (QXmppClient's addExtension/findExtension are the shape).
//
// Services are read from any thread (under the context's lock); the registries are the main thread's.
class ClientContext : public QObject {
    Q_OBJECT
public:
    explicit ClientContext(QObject *parent = nullptr);
    ~ClientContext() override;

    // The program's context: the one main() made and named with setProgram(), else one made on first use that
    // lives to the end of the process (tests that never build the whole program).
    static ClientContext &program();
    static void setProgram(ClientContext *context);

    // --- Modules: installed into this context (in the order added) and kept; started once, in the same order, at
    // the end of the launch.
    void installModule(std::unique_ptr<ClientModule> module);
    void startModules();
    QStringList moduleNames() const;

    // --- Services
    template <typename T>
    T *service()
    {
        return static_cast<T *>(read(key<T>()));
    }
    template <typename T>
    void setService(T *instance)
    {
        replace(key<T>(), instance, {});
    }
    template <typename T>
    T *adoptService(std::unique_ptr<T> instance)
    {
        T *raw = instance.get();
        replace(key<T>(), raw, std::shared_ptr<void>(std::move(instance)));
        return raw;
    }
    // Made on the first read of the entry (not owned).
    template <typename T>
    void setServiceFactory(std::function<T *()> factory)
    {
        setFactory(key<T>(), [factory = std::move(factory)]() -> Made { return {factory ? factory() : nullptr, {}}; });
    }
    // Made on the first read of the entry and owned.
    template <typename T>
    void setOwnedServiceFactory(std::function<std::unique_ptr<T>()> factory)
    {
        setFactory(key<T>(), [factory = std::move(factory)]() -> Made {
            std::unique_ptr<T> made = factory ? factory() : nullptr;
            T *raw = made.get();
            return {raw, std::shared_ptr<void>(std::move(made))};
        });
    }
    // Whether the entry has an instance or a factory.
    template <typename T>
    bool hasService() const
    {
        return has(key<T>());
    }
    // The service if it is there, without making it.
    template <typename T>
    T *existingService() const
    {
        return static_cast<T *>(peek(key<T>()));
    }
    // Calls made with the service once it is there (made by its factory on its first read, or set), at once when it
    // is there already; none once receiver is gone. For what must follow a service made on first use without making
    // it.
    template <typename T>
    void whenMade(QObject *receiver, std::function<void(T *)> made)
    {
        onMade(key<T>(), receiver, [made = std::move(made)](void *instance) { made(static_cast<T *>(instance)); });
    }

    // The services every part of the program has: the connection manager (made on first use, owned), the user
    // defaults.
    ConnectionManager *connectionManager();
    // Replaces the connection manager (not owned; tests, other front ends); the stream extensions follow it.
    void setConnectionManager(ConnectionManager *manager);
    Settings *settings();

    // --- Actions by name: what one subsystem offers the others to do ("OpenAccountPreferences").
    static constexpr const char *OpenAccountPreferencesAction = "OpenAccountPreferences";
    void setAction(const QString &name, std::function<void()> action);
    // Runs the action; false when none is registered under the name.
    bool runAction(const QString &name) const;
    bool hasAction(const QString &name) const { return m_actions.count(name) != 0; }

    // --- Feature windows, as WindowSetups opens them by identifier.
    struct WindowRegistration {
        QString identifier; // "VXCallListViewControllerWindow"
        QString actionName; // "CallListWindow": the menu actions are "open" and "toggle" followed by it
        QString title;      // the menu items' title
        std::function<QWidget *()> makeWindow;
    };
    void registerWindow(const WindowRegistration &registration);
    const QList<WindowRegistration> &windows() const { return m_windows; }
    // The window of a registered identifier, made when not made yet (the shell's window setups keep them); none
    // before the shell provides them or for an identifier nobody registered.
    void setWindowProvider(std::function<QWidget *(const QString &identifier)> provider)
    {
        m_windowProvider = std::move(provider);
    }
    QWidget *window(const QString &identifier) const { return m_windowProvider ? m_windowProvider(identifier) : nullptr; }

    // --- Preferences panes by their raw name ("General", "Account", "SoftPhone", ...): the pane's view controller,
    // made when the preferences window loads.
    // None takes the pane away again.
    void registerPreferencesPane(const QString &pane, std::function<QWidget *()> makePane);
    // Null for a pane nobody registered.
    QWidget *makePreferencesPane(const QString &pane) const;
    bool hasPreferencesPane(const QString &pane) const { return m_panes.count(pane) != 0; }

    // --- Desktop notifications: providers (made with the notification controller, kept by it) and, by a
    // notification's "type", whether it shows while the program is in front, who answers a click and who a reply.
    struct NotificationContent {
        QString title;
        QString informativeText;
        QVariantMap userInfo;
    };
    struct NotificationRoute {
        std::function<bool(const NotificationContent &)> shouldPresent;
        std::function<void(const NotificationContent &)> didActivate;
        std::function<void(const NotificationContent &, const QString &reply)> didReply;
    };
    // A provider is made once by its factory; its object lives as long as whoever made it keeps it.
    using NotificationProviderFactory = std::function<std::shared_ptr<void>()>;
    void registerNotificationProvider(const QString &name, NotificationProviderFactory factory);
    QList<QPair<QString, NotificationProviderFactory>> notificationProviders() const { return m_notificationProviders; }
    // An empty route takes the type's route away again.
    void registerNotificationRoute(const QString &type, NotificationRoute route);
    const std::map<QString, NotificationRoute> &notificationRoutes() const { return m_notificationRoutes; }

    // --- Quick access bar buttons: a button of the bar opens or closes its window, or runs its action.
    struct BarButton {
        QString identifier; // the window's identifier, or the button's own name
        QString title;
        std::function<void()> action; // none: toggles the window of that identifier
    };
    void registerBarButton(const BarButton &button);
    const QList<BarButton> &barButtons() const { return m_barButtons; }
    // Runs the bar button's action or toggles its window; false when nothing answers the identifier.
    bool pressBarButton(const QString &identifier) const;
    // The window toggle the shell provides for bar buttons without an action of their own.
    void setWindowToggle(std::function<bool(const QString &identifier)> toggle) { m_windowToggle = std::move(toggle); }

    // --- Commands of the single-instance object on the session bus, by method name: a script error number at once,
    // or 0 and the reply (a record or none) later through resume.
    using BusCommand =
        std::function<int(const QVariant &argument, std::function<void(const std::optional<QVariantMap> &)> resume)>;
    void registerBusCommand(const QString &name, BusCommand command);
    BusCommand busCommand(const QString &name) const;
    QStringList busCommandNames() const;

    // --- XMPP stream extensions: children of the context until attached, then of the stream. Attached to the
    // connection manager's stream when the manager starts a login (at once when it is connecting already).
    void addStreamExtension(QXmppClientExtension *extension);
    QList<QXmppClientExtension *> streamExtensions() const;
    template <typename T>
    T *findStreamExtension() const
    {
        for (QXmppClientExtension *extension : streamExtensions())
            if (auto *found = qobject_cast<T *>(extension))
                return found;
        return nullptr;
    }
    // Attaches every extension not attached yet to that stream (the connection manager's login calls it through
    // its state change; tests of other streams may call it themselves).
    void attachStreamExtensions(QXmppClient *stream);

    // --- Settings defaults: registered on the user defaults by the shell at launch, every module's in one go.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap defaults() const { return m_defaults; }

signals:
    void windowRegistered(const ClientContext::WindowRegistration &registration);
    void streamExtensionAttached(QXmppClientExtension *extension);

private:
    // One key per type, the type's declaration enough (protocols are often only declared where they are read).
    using Key = const void *;
    template <typename T>
    static Key key()
    {
        static const char tag = 0;
        return &tag;
    }
    struct Made {
        void *instance = nullptr;
        std::shared_ptr<void> owned;
    };
    struct Entry {
        void *instance = nullptr;
        bool made = false;
        std::function<Made()> factory;
    };
    void *read(Key type);
    void replace(Key type, void *instance, std::shared_ptr<void> owned);
    void setFactory(Key type, std::function<Made()> factory);
    bool has(Key type) const;
    void *peek(Key type) const;
    void onMade(Key type, QObject *receiver, std::function<void(void *)> made);
    // Runs and drops the calls waiting for the entry's instance.
    void madeNow(Key type, void *instance);
    void followConnectionManager(ConnectionManager *manager);

    mutable QRecursiveMutex m_mutex;
    std::vector<std::unique_ptr<ClientModule>> m_modules;
    bool m_modulesStarted = false;
    std::map<Key, Entry> m_entries;
    std::map<Key, QList<QPair<QPointer<QObject>, std::function<void(void *)>>>> m_whenMade;
    // Owned services in the order they were made; destroyed last first.
    std::vector<std::shared_ptr<void>> m_owned;
    std::map<QString, std::function<void()>> m_actions;
    QList<WindowRegistration> m_windows;
    std::function<QWidget *(const QString &)> m_windowProvider;
    std::map<QString, std::function<QWidget *()>> m_panes;
    QList<QPair<QString, NotificationProviderFactory>> m_notificationProviders;
    std::map<QString, NotificationRoute> m_notificationRoutes;
    QList<BarButton> m_barButtons;
    std::function<bool(const QString &)> m_windowToggle;
    std::map<QString, BusCommand> m_busCommands;
    // Children of the context until attached, then of the stream.
    QList<QPointer<QXmppClientExtension>> m_streamExtensions;
    QPointer<ConnectionManager> m_followed;
    QVariantMap m_defaults;
};

Q_DECLARE_METATYPE(ClientContext::WindowRegistration)
