#include "IntegrationModule.h"

#include "BusyLight.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "LogSite.h"
#include "Paths.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SoftphoneServices.h"
#include "TVXBrowserController.h"
#include "TVXBrowserWindowController.h"
#include "TVXBusylightController.h"
#include "TVXFunctionKeyController.h"
#include "TVXHeadsetController.h"
#include "TVXKM9Controller.h"
#include "TVXKM9ControllerConnection.h"
#include "TVXRunUserAppleScriptTasks.h"
#include "TVXSIPController.h"
#include "TVXScriptCommands.h"
#include "XPCConnectionController.h"

#include <memory>

namespace {

// The bus methods of the script commands.
constexpr const char *PlaceCallCommand = "PlaceCall";
constexpr const char *HangupCallCommand = "HangupCall";
constexpr const char *GetCallIDsCommand = "GetCallIDs";
constexpr const char *GetPhoneIDsCommand = "GetPhoneIDs";
constexpr const char *GetFaxStateCommand = "GetFaxState";
constexpr const char *SendFaxCommand = "SendFax";

// What the web view module gets of the program.
TVXBrowserViewHost browserViewHost()
{
    TVXBrowserViewHost host;
    host.askServerTrust = [](const QList<QSslCertificate> &chain, const QString &server, QWidget *window,
                             std::function<void(bool)> answer) {
        if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts())
            prompts->askServerTrust(chain, server, {}, window, std::move(answer));
        else
            answer(false);
    };
    host.errorPageHTML = TVXBrowserWindowController::errorPageHTML();
    // Each line names the web view's operation that writes it.
    host.log = [](int level, const char *file, const char *function, int line, const QString &message) {
        LogSite{file, function, line}.log(level > 0 ? Log::Level::Error : Log::Level::Debug, "{}", message);
    };
    // The pages' cookies and storage (numbers of callers among them) stay in the program's folders.
    host.storagePath = Paths::dataDir() + QStringLiteral("/browser");
    host.cachePath = Paths::cacheDir() + QStringLiteral("/browser");
    return host;
}

} // namespace

void IntegrationModule::install(ClientContext &context)
{
    // The script commands of the single-instance object on the session bus.
    ConnectionManager *manager = context.connectionManager();
    auto commands = std::make_unique<TVXScriptCommandTable>();
    commands->add(QString::fromLatin1(PlaceCallCommand), std::make_shared<TVXPlaceCallCommand>(manager));
    commands->add(QString::fromLatin1(HangupCallCommand), std::make_shared<TVXHangupCallCommand>(manager));
    commands->add(QString::fromLatin1(GetCallIDsCommand), std::make_shared<TVXGetCallIDsCommand>(manager));
    commands->add(QString::fromLatin1(GetPhoneIDsCommand), std::make_shared<TVXGetPhoneIDsCommand>(manager));
    commands->add(QString::fromLatin1(GetFaxStateCommand), std::make_shared<TVXGetFaxStateCommand>(manager));
    commands->add(QString::fromLatin1(SendFaxCommand), std::make_shared<TVXSendFaxCommand>(manager));
    context.adoptService(std::move(commands));

    // The call-response pages and the browser windows of both lists (the call window's and the lists' menus, the
    // window setups reach them through BrowserControllerProtocol).
    context.setOwnedServiceFactory<BrowserControllerProtocol>([&context]() -> std::unique_ptr<BrowserControllerProtocol> {
        Settings *settings = context.settings();
        return std::make_unique<TVXBrowserController>(context.connectionManager(), settings, [](const QVariantMap &config) {
            return std::make_unique<TVXBrowserWindowController>(config, browserViewHost());
        });
    });
}

void IntegrationModule::start(ClientContext &context)
{
    // The user's scripts, found once now, run on every call and fax event from here on.
    context.adoptService(std::make_unique<TVXRunUserAppleScriptTasks>(context.connectionManager()->YXPModule()));
    // Opens call-response pages on call events from here on.
    context.service<BrowserControllerProtocol>();
    // The helper link and the fax plug-ins' listener.
    context.adoptService(std::make_unique<XPCConnectionController>(context.connectionManager()));
    // The key modules' client: starts the key-strip service and keeps its link for the life of the program.
    context.adoptService(std::make_unique<TVXKM9Controller>(context.service<TVXFunctionKeyController>(), context.settings(),
                                                            std::make_unique<TVXKM9ControllerConnection>()));
    // The busylight shows the user's state from now on; it goes off when the context ends.
    auto busylight = std::make_unique<TVXBusylightController>(std::make_unique<BusyLight>(BusyLightBackend::makeDefault()));
    busylight->bind(context.connectionManager());
    context.adoptService(std::move(busylight));
    // The softphone's headset: its lamps and hook button through the headset hook service.
    SIPControllerServices *sip = context.service<SIPControllerServices>();
    TVXHeadsetController *headset =
        context.adoptService(std::make_unique<TVXHeadsetController>(sip ? sip->controller() : nullptr));
    if (sip && sip->controller())
        sip->controller()->setHeadsetController(headset);
}
