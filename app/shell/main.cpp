#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ClientModules.h"
#include "ClosedWindowMemory.h"
#include "ConnectionManager.h"
#include "CredentialsProtocol.h"
#include "CursorBlinkTimeout.h"
#include "DesktopActions.h"
#include "DesktopSession.h"
#include "LateDeactivationMenus.h"
#include "LaunchArguments.h"
#include "Log.h"
#include "ProvScoutOperation.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftphoneServices.h"
#include "TVXAlertWindow.h"
#include "TVXChatWindowController.h"
#include "TVXSIPController.h"
#include "TVXScriptCommands.h"
#include "TVXSound.h"
#include "TVXUIEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QXmppClient.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM quit the way the Quit menu does, logged out first, but end any open question as its
// cancel answer and ask none.
void quitOnSignals(ClientAppDelegate *delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, delegate, [delegate] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        delegate->terminationRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Certificates the local user asks to trust in addition to the system's (a PEM file; the local demo servers'). The
// softphone's registrar takes the file's certificate blocks as they are written, as it takes the system's bundle.
QString trustedCertificatesFile()
{
    return qEnvironmentVariable("TOLVANEX_CA_CERTIFICATES");
}

void addTrustedCertificates(TVXSIPEngineOptions *sip)
{
    QFile file(trustedCertificatesFile());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    const QByteArray pem = file.readAll();
    for (int from = pem.indexOf(begin); from >= 0; from = pem.indexOf(begin, from + 1)) {
        const int to = pem.indexOf(end, from);
        if (to < 0)
            break;
        sip->trustedCertificates.append(pem.mid(from, to + end.size() - from) + '\n');
    }
}

// The same certificates for the server connections, read once, before the first connection: reading them sets up
// the TLS library, which the first window does not need.
void trustForServerConnections()
{
    static bool done = false;
    const QString file = trustedCertificatesFile();
    if (std::exchange(done, true) || file.isEmpty())
        return;
    const auto certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty()) {
        TVX_LOG_WARNING("No certificates in {}", file);
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
}

// Sound files in place of a sound card for the softphone, for machines without one (the local demo on a server,
// tests): its microphone plays microphone.wav of that folder (when missing, a soft 660 Hz tone, half a second on and
// half a second off, so that a call's far end hears it), its speaker writes speaker.wav.
void useSoundFiles(TVXSIPEngineOptions *sip)
{
    const QString folder = qEnvironmentVariable("TOLVANEX_SOUND_FILES");
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    sip->playFile = dir.filePath(QStringLiteral("microphone.wav"));
    sip->recordFile = dir.filePath(QStringLiteral("speaker.wav"));
    QFile microphone(sip->playFile);
    if (!microphone.exists() && QDir().mkpath(folder) && microphone.open(QIODevice::WriteOnly))
        microphone.write(TVXSound::wav(TVXSound::tone(660, 500, 16000, 3000) + TVXSound::tone(0, 500, 16000), 16000));
    TVX_LOG_INFO("The softphone uses the sound files in {}", folder);
}

// The password of this launch through an inherited pipe, for the local demo without a usable keyring: one line from
// the descriptor TOLVANEX_PASSWORD_FD names, held as the password with SavePassword off (in memory only). The
// descriptor is closed and the variable removed, so nothing started later inherits either.
void usePasswordFromDescriptor(CredentialsProtocol *credentials)
{
    bool named = false;
    const int fd = qEnvironmentVariableIntValue("TOLVANEX_PASSWORD_FD", &named);
    qunsetenv("TOLVANEX_PASSWORD_FD");
    if (!named)
        return;
    QFile pipe;
    if (fd < 3 || !pipe.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        TVX_LOG_WARNING("No password to read from descriptor {}", fd);
        return;
    }
    QByteArray line = pipe.readLine(1024);
    pipe.close();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.isEmpty() || !credentials)
        return;
    if (credentials->savePassword())
        TVX_LOG_WARNING("The password of this launch goes to the keychain: SavePassword is on");
    credentials->setPassword(QString::fromUtf8(line));
    line.fill('\0');
}

// Shorter keep-alive and reconnect intervals (milliseconds), for tests and benchmarks of the whole program.
void useIntervalsFromEnvironment(ConnectionManager *manager)
{
    bool ok = false;
    if (const int keepAlive = qEnvironmentVariableIntValue("TOLVANEX_KEEP_ALIVE_MS", &ok); ok && keepAlive > 0)
        manager->YXPModule()->setKeepAliveInterval(keepAlive);
    if (const int reconnect = qEnvironmentVariableIntValue("TOLVANEX_RECONNECT_MS", &ok); ok && reconnect > 0)
        manager->setReconnectInterval(reconnect);
}

} // namespace

int main(int argc, char *argv[])
{
    TVXUIEnvironment::setApplicationAttributes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvanex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvanex BQC Client"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    ClosedWindowMemory::install(&app);
    LateDeactivationMenus::install(&app);
    // A field left focused in an idle window stops blinking after a while, as the desktop's do.
    CursorBlinkTimeout cursorBlink;
    const QStringList arguments = app.arguments().mid(1);

    // The composition root: the program's services and what the modules register; it outlives every window.
    ClientContext context;
    ClientContext::setProgram(&context);
    Settings *settings = context.settings();
    useIntervalsFromEnvironment(context.connectionManager());
    ClientAppDelegate delegate(ServiceRegistry::connectionManager(), ServiceRegistry::credentials(), settings);
    delegate.applicationWillFinishLaunching();

    SingleInstance instance;
    if (!instance.claim(LaunchArguments::forHandOver(arguments, QDir::currentPath()))) {
        if (arguments.isEmpty() && qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
            DesktopActions::alreadyRunningAlert()->exec();
        }
        Log::flush();
        return 0;
    }

    usePasswordFromDescriptor(ServiceRegistry::credentials());
    TVXSIPEngineOptions sip;
    addTrustedCertificates(&sip);
    useSoundFiles(&sip);
    TVXSIPController::setSharedEngineOptions(sip);
    ClientModules::installAll(context);
    // The account pane's provisioning asks the auto-provisioning service, started when it first asks.
    ProvScoutOperation::setRequester(ProvScoutOperation::serviceRequester());

    SessionMonitor session;
    QObject::connect(&session, &SessionMonitor::powerChanged, &delegate, &ClientAppDelegate::powerHandler);
    QObject::connect(&session, &SessionMonitor::sessionActiveChanged, &delegate, &ClientAppDelegate::userSwitchHandler);
    // The locked screen is a reason for the chat's automatic away.
    QObject::connect(&session, &SessionMonitor::screenLockChanged, &delegate, [&context](bool locked) {
        if (auto *chat = context.service<TVXChatWindowController>())
            chat->setScreenLocked(locked);
    });
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &ClientAppDelegate::argumentsHandedOver);
    // The script commands: the integration's table, then the commands other subsystems registered on the context.
    instance.setCommands([&context](const QString &name) -> SingleInstance::Command {
        if (auto *table = context.service<TVXScriptCommandTable>())
            if (auto command = table->command(name))
                return command;
        const ClientContext::BusCommand command = context.busCommand(name);
        if (!command)
            return {};
        return [command](const QVariant &directParameter, const QVariantMap &, auto resume, auto) {
            return command(directParameter, [resume](const std::optional<QVariantMap> &record) {
                resume(QVariant(record.value_or(QVariantMap())));
            });
        };
    });
    quitOnSignals(&delegate);
    // The connections' certificates: once the first window is up, or before a login that comes sooner.
    QObject::connect(&delegate, &ClientAppDelegate::modulesWillStart, &trustForServerConnections);
    QObject::connect(context.connectionManager(), &ConnectionManager::streamMade, &trustForServerConnections);

    delegate.handleArguments(arguments);
    delegate.applicationDidFinishLaunching();
    // A termination request during a question at launch has ended the launch already.
    const int rc = delegate.quitCalled() ? 0 : app.exec();
    delegate.applicationWillTerminate();
    SoftphoneServices::shutdown();
    Log::flush();
    return rc;
}
