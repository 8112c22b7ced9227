#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class HidrawDevice;

// The service's side of one client: the headset chosen by product name (the softphone's output device), listening
// to its hook switch and to the headphone remotes' buttons (the remotes in exclusive mode: while the service listens,
// the desktop does not get their buttons), and its off-hook and ring lamps. The client's messages
// arrive through handleMessage(); hookButtonPressed goes back through the function given.
//
// Messages (field "op"): "setCurrentHeadsetName" {"name": text or null}, "startListening", "stopListening",
// "setOffHook" {"offHook"}, "setRinging" {"ringing"}, "resetHeadset". Callback: "hookButtonPressed".
//
// Main thread.
class HeadsetHookService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ServiceName = "com.tolvanex.Tolvanex-Client.HeadsetHookService";
    static constexpr const char *SetCurrentHeadsetNameOp = "setCurrentHeadsetName";
    static constexpr const char *StartListeningOp = "startListening";
    static constexpr const char *StopListeningOp = "stopListening";
    static constexpr const char *SetOffHookOp = "setOffHook";
    static constexpr const char *SetRingingOp = "setRinging";
    static constexpr const char *ResetHeadsetOp = "resetHeadset";
    static constexpr const char *HookButtonPressedOp = "hookButtonPressed";
    static constexpr const char *NameKey = "name";
    static constexpr const char *OffHookKey = "offHook";
    static constexpr const char *RingingKey = "ringing";

    static constexpr quint16 LEDPage = 0x08;
    static constexpr quint16 OffHookLampUsage = 0x17;
    static constexpr quint16 RingLampUsage = 0x18;
    static constexpr quint16 HookSwitchUsage = 0x20;
    static constexpr quint16 RemoteUsages[] = {0xCD, 0x89};
    static constexpr int MinContainedNameLength = 4;

    explicit HeadsetHookService(std::function<void()> hookButtonPressed, QObject *parent = nullptr);
    // Stops listening to the remotes and switches the headset's lamps off.
    ~HeadsetHookService() override;

    void handleMessage(const QVariantMap &message);

    void setCurrentHeadsetName(const std::optional<QString> &name);
    void startListening();
    void stopListening();
    void setOffHook(bool flag);
    void setRinging(bool flag);
    void resetHeadset();

    HidrawDevice *currentHeadset() const { return m_currentHeadset.get(); }
    int remoteCount() const { return m_mikeys ? int(m_mikeys->size()) : 0; }
    bool offHookState() const { return m_offHookState; }
    bool ringingState() const { return m_ringingState; }

    // The headset of a product name: the one named so, else the one whose product name the name holds (the longest).
    static std::shared_ptr<HidrawDevice> headsetNamed(const QList<std::shared_ptr<HidrawDevice>> &headsets, const QString &name);

    // The button events of the devices.
    void headsetButton(quint16 usage, bool down);
    void remoteButton(quint16 usage, bool down);

private:
    void resetDevice(HidrawDevice *headset);
    void listenTo(HidrawDevice *headset);
    bool setLamp(HidrawDevice *headset, quint16 usage, bool on);

    std::function<void()> m_hookButtonPressed;
    std::shared_ptr<HidrawDevice> m_currentHeadset;
    std::optional<QList<std::shared_ptr<HidrawDevice>>> m_mikeys;
    bool m_offHookState = false;
    bool m_ringingState = false;
};
