#pragma once

#include "CallServices.h"
#include "ServiceProtocols.h"

#include <memory>

class TVXRinger;
class TVXSIPController;

// The SIP controller as the connection manager and call control see it.
class SIPControllerServices : public SIPControllerProtocol, public SIPCallControlProtocol {
public:
    explicit SIPControllerServices(TVXSIPController *controller);

    TVXSIPController *controller() const { return m_controller; }

    void setServer(const QString &server) override;
    void setPort(uint port) override;
    std::optional<QString> userName() const override;
    void setUserName(const std::optional<QString> &userName) override;
    void setPassword(const QString &password) override;
    void setAvailableServerAddresses(const QStringList &addresses) override;
    void connect() override;
    void disconnect() override;

    int accountStatus() const override;
    QList<SoftPhoneCallRecord> SIPCalls() const override;
    std::optional<SoftPhoneCallRecord> SIPCallWithID(const QString &ID) const override;
    QList<SoftPhoneCallRecord> activeCalls() const override;
    void answerCall(const SoftPhoneCallRecord &call) override;
    bool isMute() const override;
    void setMute(bool mute) override;
    void playDTMF(const QString &digits, const QString &callID) override;
    void addVideoToCall(const SoftPhoneCallRecord &call) override;
    void removeVideoFromCall(const SoftPhoneCallRecord &call) override;
    void observe(QObject *receiver, std::function<void()> changed) override;

private:
    TVXSIPController *m_controller;
};

// The call model's ring-tone player: a TVXRinger on the settings. Main thread.
class RingerServices : public RingerProtocol {
public:
    explicit RingerServices(std::unique_ptr<TVXRinger> ringer);
    ~RingerServices() override;

    TVXRinger *ringer() const { return m_ringer.get(); }
    void setState(uint state) override;

private:
    std::unique_ptr<TVXRinger> m_ringer;
};

// Plugs the shared SIP controller into the service registry and the ringer into call control. Called once at start-up.
namespace SoftphoneServices {

void install();
// Stops the shared controller's engine (unregistering first) if the registry made it; before the application
// object goes.
void shutdown();
// The shared controller once the registry has made it (the program reads the registry's entry at start-up); null
// before, and where install() never ran.
TVXSIPController *sharedController();

} // namespace SoftphoneServices
