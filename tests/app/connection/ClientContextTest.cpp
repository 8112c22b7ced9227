// The program's context: typed services with their lifetimes, the registries the modules fill, the modules' order.
#include "ClientContext.h"
#include "ClientModule.h"
#include "ConnectionManager.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"

#include <QSignalSpy>
#include <QWidget>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <gtest/gtest.h>

namespace {

struct Base {
    virtual ~Base() = default;
};
// Logs its own end under the given name, which shows when the context destroys a service it owns.
// The log must outlive the object.
struct Derived : Base {
    explicit Derived(QStringList *log, QString name) : log(log), name(std::move(name)) {}
    ~Derived() override { log->append(QStringLiteral("~") + name); }
    QStringList *log;
    QString name;
};
struct Other {
    explicit Other(QStringList *log) : log(log) {}
    ~Other() { log->append(QStringLiteral("~other")); }
    QStringList *log;
};

// Writes both of its steps into a log shared between modules, so the order across modules can be
// compared as one list. The name is kept as a pointer and must stay valid as long as the module;
// the tests pass literals.
class RecordingModule : public ClientModule {
public:
    RecordingModule(const char *name, QStringList *log) : m_name(name), m_log(log) {}
    const char *name() const override { return m_name; }
    void install(ClientContext &) override { m_log->append(QStringLiteral("install ") + QLatin1String(m_name)); }
    void start(ClientContext &) override { m_log->append(QStringLiteral("start ") + QLatin1String(m_name)); }

private:
    const char *m_name;
    QStringList *m_log;
};

// A stream extension that leaves every stanza to others and only shows which client it is attached
// to; null means none yet. Q_OBJECT in a source file is why the moc output is included at the end.
class NamedExtension : public QXmppClientExtension {
    Q_OBJECT
public:
    bool handleStanza(const QDomElement &) override { return false; }
    QXmppClient *stream() { return client(); }
};
// The same as the extension above but a distinct type, so a lookup by type can miss one while
// finding the other.
class OtherExtension : public QXmppClientExtension {
    Q_OBJECT
public:
    bool handleStanza(const QDomElement &) override { return false; }
    QXmppClient *stream() { return client(); }
};

// The remote-control subsystem's module as it plugs in: a stream extension that is the remote-control service.
class RemoteModule : public QXmppClientExtension, public RemoteControlModuleProtocol {
    Q_OBJECT
public:
    bool handleStanza(const QDomElement &) override { return false; }
    QXmppClient *stream() { return client(); }
    QSet<QString> enabledJIDs() const override { return {}; }
    void subscribe(const QString &) override {}
    void unsubscribe(const QString &) override {}
    void send(const RemoteControlEvent &, const QString &) override {}
    bool isRemoteControlEnabled() const override { return false; }
    void enableRemoteControl(quint32) override {}
    void disableRemoteControl() override {}
};

} // namespace

TEST(ClientContext, ServicesByTypeWithTheirLifetimes)
{
    // Declared outside the block because the destructors run at its end still append to it.
    QStringList log;
    {
        ClientContext context;
        EXPECT_EQ(context.service<Base>(), nullptr) << "nothing installed: none";
        EXPECT_FALSE(context.hasService<Base>());

        int made = 0;
        // Registering only stores the factory; the counter shows when it runs.
        context.setOwnedServiceFactory<Derived>([&] {
            ++made;
            return std::make_unique<Derived>(&log, QStringLiteral("derived"));
        });
        // The same object under its protocol: an upcast at registration, nothing cast down on reading.
        context.setServiceFactory<Base>([&context]() -> Base * { return context.service<Derived>(); });
        EXPECT_TRUE(context.hasService<Base>());
        EXPECT_EQ(made, 0) << "made on first read";
        // This read runs the Base factory, which reads Derived, which in turn runs the counted
        // factory. One read therefore makes the single object behind both types.
        Base *base = context.service<Base>();
        EXPECT_EQ(made, 1);
        EXPECT_EQ(base, static_cast<Base *>(context.service<Derived>()));
        EXPECT_EQ(made, 1) << "made once";

        context.adoptService(std::make_unique<Other>(&log));
        // Declared after the context, so it is destroyed before it. The context is then left with
        // a pointer to a dead object, which its own destructor must not use.
        Derived replacement(&log, QStringLiteral("replacement"));
        context.setService<Base>(&replacement);
        EXPECT_EQ(context.service<Base>(), &replacement) << "a replacement wins and is not owned";
        // Replacing the Base entry does not destroy the Derived object: it stays owned under its
        // own type until the context goes.
        EXPECT_TRUE(log.isEmpty());
    }
    // The replacement is its owner's (gone first here); the owned ones go with the context, the last made first.
    EXPECT_EQ(log, (QStringList{"~replacement", "~other", "~derived"}));
}

TEST(ClientContext, RegistriesOfTheModules)
{
    ClientContext context;
    QSignalSpy registered(&context, &ClientContext::windowRegistered);
    context.registerWindow({"VXChatWindow", "ChatWindow", "Chat", [] { return new QWidget; }});
    context.registerWindow({"VXChatWindow", "ChatWindow", "Chats", [] { return new QWidget; }});
    // Fatal on a mismatch, because the next line indexes the first window.
    ASSERT_EQ(context.windows().size(), 1) << "one registration per identifier";
    EXPECT_EQ(context.windows()[0].title, QStringLiteral("Chats"));
    // The signal is sent for the replacing registration too, not just for a new identifier.
    EXPECT_EQ(registered.size(), 2);
    EXPECT_EQ(context.window(QStringLiteral("VXChatWindow")), nullptr) << "no window provider yet";

    const struct {
        const char *pane;
        bool registered;
    } panes[] = {{"Chat", true}, {"Browser", false}};
    context.registerPreferencesPane(QStringLiteral("Chat"), [] { return new QWidget; });
    for (const auto &row : panes) {
        // Each call hands over a new widget without a parent, so the test takes ownership. An
        // unknown name gives null.
        std::unique_ptr<QWidget> pane(context.makePreferencesPane(QString::fromLatin1(row.pane)));
        EXPECT_EQ(pane != nullptr, row.registered) << row.pane;
        EXPECT_EQ(context.hasPreferencesPane(QString::fromLatin1(row.pane)), row.registered) << row.pane;
    }
    // An empty factory removes the pane instead of leaving an entry that cannot make one.
    context.registerPreferencesPane(QStringLiteral("Chat"), {});
    EXPECT_FALSE(context.hasPreferencesPane(QStringLiteral("Chat")));

    int opened = 0;
    // Without an action set, running it reports false and does nothing else.
    EXPECT_FALSE(context.runAction(ClientContext::OpenAccountPreferencesAction));
    context.setAction(ClientContext::OpenAccountPreferencesAction, [&] { ++opened; });
    EXPECT_TRUE(context.runAction(ClientContext::OpenAccountPreferencesAction));
    EXPECT_EQ(opened, 1);

    // Bar buttons: their own action, else the window of that identifier.
    QStringList toggled;
    int faxes = 0;
    context.registerBarButton({QStringLiteral("Fax"), QStringLiteral("Fax"), [&] { ++faxes; }});
    // With no toggle set yet, an identifier that has no button action of its own has nowhere to
    // go.
    EXPECT_FALSE(context.pressBarButton(QStringLiteral("VXChatWindow")));
    // The toggle's answer becomes the result of the press, so an identifier it does not know comes
    // back as false.
    context.setWindowToggle([&](const QString &identifier) {
        toggled.append(identifier);
        return identifier == QLatin1String("VXChatWindow");
    });
    EXPECT_TRUE(context.pressBarButton(QStringLiteral("Fax")));
    EXPECT_TRUE(context.pressBarButton(QStringLiteral("VXChatWindow")));
    EXPECT_FALSE(context.pressBarButton(QStringLiteral("VXNoSuchWindow")));
    EXPECT_EQ(faxes, 1);
    // Fax is absent because its own action took the press before the toggle was asked. The unknown
    // window is present: the context passes it on and does not judge identifiers itself.
    EXPECT_EQ(toggled, (QStringList{"VXChatWindow", "VXNoSuchWindow"}));

    // A command has two results: the returned number, and the reply handed to the callback. Here
    // the reply is given before the command returns, so the test can read it at once.
    context.registerBusCommand(QStringLiteral("GetCallState"), [](const QVariant &argument, auto resume) {
        resume(QVariantMap{{QStringLiteral("id"), argument}});
        return 0;
    });
    EXPECT_EQ(context.busCommandNames(), QStringList{"GetCallState"});
    // An unknown name gives an empty function, which must be tested before it is called.
    EXPECT_FALSE(context.busCommand(QStringLiteral("Other")));
    std::optional<QVariantMap> reply;
    EXPECT_EQ(context.busCommand(QStringLiteral("GetCallState"))(7, [&](const auto &r) { reply = r; }), 0);
    EXPECT_EQ(reply->value(QStringLiteral("id")).toInt(), 7);

    context.registerDefaults({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}});
    // Defaults are merged key by key and the later registration wins: B goes from 2 to 3 while A
    // stays 1.
    context.registerDefaults({{QStringLiteral("B"), 3}});
    EXPECT_EQ(context.defaults(), (QVariantMap{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 3}}));

    context.registerNotificationRoute(QStringLiteral("Missed"), {[](const auto &) { return false; }, {}, {}});
    EXPECT_EQ(context.notificationRoutes().count(QStringLiteral("Missed")), 1u);
    // A default-made route removes the entry, as an empty factory does for a pane.
    context.registerNotificationRoute(QStringLiteral("Missed"), {});
    EXPECT_EQ(context.notificationRoutes().count(QStringLiteral("Missed")), 0u);
}

TEST(ClientContext, ModulesInstallInOrderAndStartOnceAtLaunch)
{
    QStringList log;
    ClientContext context;
    // Installing runs at once, while starting waits for startModules. So both installs come before
    // the first start, and a module may rely in start on what the others set up in install.
    context.installModule(std::make_unique<RecordingModule>("connection", &log));
    context.installModule(std::make_unique<RecordingModule>("calls", &log));
    EXPECT_EQ(log, (QStringList{"install connection", "install calls"}));
    context.startModules();
    // The second call must add nothing to the log: each module starts once.
    context.startModules();
    // A module installed after the launch starts at once.
    context.installModule(std::make_unique<RecordingModule>("chat", &log));
    EXPECT_EQ(log, (QStringList{"install connection", "install calls", "start connection", "start calls", "install chat",
                                "start chat"}));
    EXPECT_EQ(context.moduleNames(), (QStringList{"connection", "calls", "chat"}));
}

TEST(ClientContext, StreamExtensionsFollowTheConnectionManager)
{
    ClientContext context;
    auto *early = new NamedExtension;
    context.addStreamExtension(early);
    EXPECT_EQ(early->parent(), &context) << "the context keeps it until a stream takes it";
    EXPECT_EQ(context.findStreamExtension<NamedExtension>(), early);
    EXPECT_EQ(context.findStreamExtension<OtherExtension>(), nullptr);

    ConnectionManager manager;
    // Setting the manager attaches what was added before it, without waiting for a login.
    context.setConnectionManager(&manager);
    EXPECT_EQ(early->stream(), manager.stream());
    EXPECT_EQ(manager.stream()->findExtension<NamedExtension>(), early);

    // Added while a login is under way: attached at once; added otherwise: at the next login's start.
    auto *late = new OtherExtension;
    context.addStreamExtension(late);
    EXPECT_EQ(late->stream(), nullptr);
    // The state is set by hand to play a login's start without a server; the context reacts to the
    // change.
    manager.setConnectionState(TVXConnectionStateConnecting);
    EXPECT_EQ(late->stream(), manager.stream());
    auto *during = new OtherExtension;
    context.addStreamExtension(during);
    EXPECT_EQ(during->stream(), manager.stream());
    manager.setConnectionState(TVXConnectionStateNone);
    // Two of the three have the same type: the list keeps every instance and is not keyed by type.
    EXPECT_EQ(context.streamExtensions().size(), 3);
}

TEST(ClientContext, RemoteControlModuleIsOneServiceOnEveryLoginsStream)
{
    ClientContext context;
    ConnectionManager manager;
    context.setConnectionManager(&manager);
    // Installed after the manager made its stream (a late module): the service at once, the next login's stream.
    auto *module = new RemoteModule;
    RemoteControl::install(context, module);
    // The module has two bases, so the pointer is converted to the protocol's part before the two
    // are compared.
    EXPECT_EQ(context.service<RemoteControlModuleProtocol>(), module);
    EXPECT_EQ(context.findStreamExtension<RemoteModule>(), module);
    EXPECT_EQ(module->stream(), nullptr);
    manager.setConnectionState(TVXConnectionStateConnecting);
    EXPECT_EQ(module->stream(), manager.stream());
    EXPECT_EQ(manager.stream()->findExtension<RemoteModule>(), module);
    manager.setConnectionState(TVXConnectionStateNone);

    // The registry's getter and the connection manager's read the program context's one entry.
    EXPECT_EQ(ServiceRegistry::remoteControlModule(), nullptr);
    // The program's context is shared by the whole process, unlike the local one above, so what is
    // set here lasts beyond this test.
    ClientContext::program().setService<RemoteControlModuleProtocol>(module);
    EXPECT_EQ(ServiceRegistry::remoteControlModule(), module);
    EXPECT_EQ(manager.remoteControlModule(), module);
    // Clears the shared entry again, as the module goes with this test's objects and a later
    // reader would get a dangling pointer.
    ClientContext::program().setService<RemoteControlModuleProtocol>(nullptr);
}

#include "ClientContextTest.moc"
