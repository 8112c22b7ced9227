// The bare stack the program is built on, for the benchmarks to run beside it: Qt Widgets with one window, the SIP
// engine registering one account over TLS, and the XMPP client logging in over TLS, each set up as the program sets it
// up (the same media plug-ins, video only when asked for, the stack driven at the busy pace until its account is registered
// and for a while after, then at the idle pace), and nothing more. Says on standard output when its window is shown, its
// stream logged in and its account registered. Its account comes from the environment (passwords never on a command line):
//   TOLVANEX_HOME (its data), TOLVANEX_CA_CERTIFICATES (PEM, trusted by both), BARE_STACK_XMPP_PORT, BARE_STACK_XMPP_USER,
//   BARE_STACK_XMPP_PASSWORD, BARE_STACK_SIP_HOST, BARE_STACK_SIP_PORT, BARE_STACK_SIP_USER, BARE_STACK_SIP_PASSWORD
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSslCertificate>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <cstdio>
#include <dlfcn.h>
#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <linphone/factory.h>

namespace {

// The program's paces of the SIP stack.
constexpr int BusyIterateMs = 20;
constexpr int IdleIterateMs = 200;
constexpr int BusyHoldMs = 2000;

// The stack's media plug-ins without its Qt Quick video display, as the program loads them (that one brings QtQuick and
// QML into the process): links to the others in a folder of its own.
void pluginsWithoutQuickDisplay(const std::shared_ptr<linphone::Factory> &factory, const QString &dir)
{
    Dl_info info{};
    void *symbol = dlsym(RTLD_DEFAULT, "ms_factory_new");
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return;
    const QDir system(
        QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QStringLiteral("mediastreamer/plugins")));
    QDir().mkpath(dir);
    for (const QFileInfo &plugin : system.entryInfoList({QStringLiteral("*.so")}, QDir::Files))
        if (!plugin.fileName().startsWith(QLatin1String("libmsqogl")))
            QFile::link(plugin.absoluteFilePath(), QDir(dir).filePath(plugin.fileName()));
    factory->setMspluginsDir(QDir(dir).path().toStdString());
}

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Registration : public linphone::CoreListener {
public:
    explicit Registration(QTimer &iterate) : m_iterate(iterate) {}

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Account> &,
                                           linphone::RegistrationState state, const std::string &) override
    {
        if (state == linphone::RegistrationState::Ok && !m_said) {
            m_said = true;
            say("Baseline: SIP account registered");
            QTimer::singleShot(BusyHoldMs, &m_iterate, [this] { m_iterate.setInterval(IdleIterateMs); });
        }
    }

private:
    QTimer &m_iterate;
    bool m_said = false;
};

} // namespace

int main(int argc, char **argv)
{
    // Windows draw without OpenGL, as the program's: the first window would otherwise load the GL stack.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const QString dataDir = QDir(env("TOLVANEX_HOME")).filePath(QStringLiteral("baseline"));
    QDir().mkpath(dataDir);
    QFile caFile(env("TOLVANEX_CA_CERTIFICATES"));
    const QByteArray ca = caFile.open(QIODevice::ReadOnly) ? caFile.readAll() : QByteArray();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Qt Widgets, the SIP engine and the XMPP client"), &window));
    window.resize(640, 120);
    window.show();
    say("Baseline: window shown");
    // The rest once the window is on its way to the display.
    std::shared_ptr<linphone::Core> core;
    QTimer iterate;
    auto registration = std::make_shared<Registration>(iterate);
    QXmppClient client;
    QTimer::singleShot(0, [&] {
        // The SIP engine, on this thread: configuration in memory, TLS only, SRTP, verified certificates.
        linphone_logging_service_set_log_level_mask(linphone_logging_service_get(),
                                                    LinphoneLogLevelError | LinphoneLogLevelFatal);
        auto factory = linphone::Factory::get();
        factory->setDataDir((dataDir + QLatin1Char('/')).toStdString());
        factory->setConfigDir((dataDir + QLatin1Char('/')).toStdString());
        pluginsWithoutQuickDisplay(factory, QDir(dataDir).filePath(QStringLiteral("plugins")));
        const QString rc = QStringLiteral("[sip]\nguess_hostname=0\nstore_auth_info=0\nsip_port=0\nsip_tcp_port=0\nsip_tls_port=-1\n[storage]\nuri=%1/linphone.db\n"
                                          "call_logs_db_uri=%1/call-history.db\n")
                               .arg(dataDir);
        core = factory->createCoreWithConfig(factory->createConfigFromString(rc.toStdString()), nullptr);
        core->enableIpv6(false);
        core->setAudioPort(-1);
        core->setVideoPort(-1);
        core->setRootCaData(ca.toStdString());
        core->verifyServerCertificates(true);
        core->verifyServerCn(true);
        core->setMediaEncryption(linphone::MediaEncryption::SRTP);
        core->setMediaEncryptionMandatory(true);
        auto transports = factory->createTransports();
        transports->setUdpPort(0);
        transports->setTcpPort(0);
        transports->setDtlsPort(0);
        transports->setTlsPort(-1);
        core->setTransports(transports);
        auto video = factory->createVideoActivationPolicy();
        video->setAutomaticallyAccept(false);
        video->setAutomaticallyInitiate(false);
        core->setVideoActivationPolicy(video);
        core->addListener(registration);
        if (core->start() != 0) {
            say("Baseline: the SIP engine did not start");
            QCoreApplication::exit(1);
            return;
        }
        const QString sipHost = env("BARE_STACK_SIP_HOST"), sipPort = env("BARE_STACK_SIP_PORT"),
                      sipUser = env("BARE_STACK_SIP_USER");
        auto params = core->createAccountParams();
        params->setIdentityAddress(
            factory->createAddress(QStringLiteral("sips:%1@%2:%3;transport=tls").arg(sipUser, sipHost, sipPort).toStdString()));
        params->setServerAddress(factory->createAddress(QStringLiteral("sips:%1:%2").arg(sipHost, sipPort).toStdString()));
        params->enableRegister(true);
        params->enableOutboundProxy(true);
        params->setExpires(300);
        core->addAuthInfo(
            factory->createAuthInfo(sipUser.toStdString(), "", env("BARE_STACK_SIP_PASSWORD").toStdString(), "", "", ""));
        auto account = core->createAccount(params);
        core->addAccount(account);
        core->setDefaultAccount(account);
        QObject::connect(&iterate, &QTimer::timeout, [&] { core->iterate(); });
        iterate.start(BusyIterateMs);

        // The XMPP client.
        QXmppConfiguration config;
        config.setHost(QStringLiteral("localhost"));
        config.setPort(quint16(env("BARE_STACK_XMPP_PORT").toUInt()));
        config.setDomain(QStringLiteral("localhost"));
        config.setUser(env("BARE_STACK_XMPP_USER"));
        config.setPassword(env("BARE_STACK_XMPP_PASSWORD"));
        config.setResource(QStringLiteral("baseline"));
        config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
        config.setCaCertificates(QSslCertificate::fromData(ca));
        QObject::connect(&client, &QXmppClient::connected, [] { say("Baseline: XMPP stream logged in"); });
        client.connectToServer(config);
    });

    const int status = app.exec();
    if (core) {
        core->removeListener(registration);
        core->stop();
    }
    return status;
}
