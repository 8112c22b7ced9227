#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <optional>

#include "TVXHeadsetControlling.h"

class HelperServiceConnection;
class TVXSIPController;

// The program's side of the headset hook service: tells it which headset is the softphone's (named like the
// softphone's audio output device, again at every change), whether to listen for the hook button, and the ring and
// off-hook lamps; the service's hookButtonPressed becomes TVXHeadsetControllerHookButtonPressedNotification (object:
// the controller). When the service ends (crashed, killed) the next message starts it again, and the controller
// brings it back to its state: the headset name, a reset, then listening, off hook and ringing where they are on.
//
// The softphone calls the setters on its engine thread: they store the state at once and send from the main thread,
// in order. Everything else runs on the main thread.
class TVXHeadsetController : public QObject, public TVXHeadsetControlling {
    Q_OBJECT
public:
    static constexpr const char *ServiceName = "com.tolvanex.Tolvanex-Client.HeadsetHookService";
    static constexpr const char *ServiceExecutable = "tolvanex-headsethook";

    // sipController: whose playback device names the headset (none without one).
    explicit TVXHeadsetController(TVXSIPController *sipController, QObject *parent = nullptr);
    // Stops following the playback device and ends the link.
    ~TVXHeadsetController() override;

    void setListening(bool listening) override;
    void setOffHook(bool offHook) override;
    void setRinging(bool ringing) override;
    void resetHeadset() override;
    // Tells the service the current playback device's name.
    void updateCurrentHeadset();
    // The service's callback.
    void hookButtonPressed();

    bool isListening() const { return m_listening; }
    bool isOffHook() const { return m_offHook; }
    bool isRinging() const { return m_ringing; }
    HelperServiceConnection *connection() const { return m_connection; }

private:
    void send(const QString &op, const QVariantMap &args = {});
    void restoreService();

    QPointer<TVXSIPController> m_sipController;
    HelperServiceConnection *m_connection;
    std::atomic_bool m_listening{false};
    std::atomic_bool m_offHook{false};
    std::atomic_bool m_ringing{false};
};
