#include "CallControlServices.h"
#include "ClientAppDelegate.h"
#include "ConnectionManager.h"
#include "DesktopSession.h"
#include "Log.h"
#include "RESTServices.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftphoneServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM quit the way the Quit menu does: logged out first.
void quitOnSignals(ClientAppDelegate *delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, delegate, [delegate] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        delegate->terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Certificates the local user asks to trust in addition to the system's (a PEM file; the local demo server's).
void addTrustedCertificates()
{
    const QString file = qEnvironmentVariable("TOLVANEX_CA_CERTIFICATES");
    if (file.isEmpty())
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvanex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvanex BQC Client"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments().mid(1);

    Settings *settings = Settings::standard();
    ClientAppDelegate delegate(ServiceRegistry::connectionManager(), ServiceRegistry::credentials(), settings);
    delegate.applicationWillFinishLaunching();

    SingleInstance instance;
    if (!instance.claim(arguments)) {
        if (arguments.isEmpty() && qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
            QMessageBox box(QMessageBox::Critical, QObject::tr("Tolvanex BQC Client for Linux is already running"),
                            QObject::tr("Tolvanex BQC Client for Linux is already running"), QMessageBox::NoButton);
            box.setInformativeText(QObject::tr(
                "Only one instance of Tolvanex BQC Client for Linux may be run at a time. This instance will quit now."));
            box.addButton(QObject::tr("Quit"), QMessageBox::AcceptRole);
            box.exec();
        }
        Log::flush();
        return 0;
    }

    addTrustedCertificates();
    SoftphoneServices::install();
    CallControlServices::install();
    RESTServices::install();

    SessionMonitor session;
    QObject::connect(&session, &SessionMonitor::powerChanged, &delegate, &ClientAppDelegate::powerHandler);
    QObject::connect(&session, &SessionMonitor::sessionActiveChanged, &delegate, &ClientAppDelegate::userSwitchHandler);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &ClientAppDelegate::handleArguments);
    quitOnSignals(&delegate);

    delegate.handleArguments(arguments);
    delegate.applicationDidFinishLaunching();
    const int rc = app.exec();
    delegate.applicationWillTerminate();
    SoftphoneServices::shutdown();
    Log::flush();
    return rc;
}
