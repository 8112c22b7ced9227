#pragma once

#include "DispatchQueue.h"
#include "Log.h"
#include "TVXSIPCall.h"
#include "TVXVideoCaptureDevice.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SoundServerWatch;
class TVXHeadsetControlling;
class TVXVideoFrameSink;
class Settings;
class QTimer;
namespace linphone {
class Core;
class Account;
class Call;
} // namespace linphone
class SIPEngineListener;

inline constexpr const char *TVXSIPControllerConnectionDidFailNotification = "TVXSIPControllerConnectionDidFailNotification";
inline constexpr const char *TVXSIPControllerCallDidDisconnectNotification = "TVXSIPControllerCallDidDisconnectNotification";
inline constexpr const char *TVXSIPControllerVideoStateDidChangeNotification = "TVXSIPControllerVideoStateDidChangeNotification";

// How the engine is set up; fixed for the life of a controller.
struct TVXSIPEngineOptions {
    // Where the stack keeps its databases; a "softphone" folder in the data folder when empty.
    QString dataDir;
    // Local address for SIP and RTP; the stack's choice when empty.
    QString bindAddress;
    // Certificates trusted for the registrar besides the system's and the one the user accepted for its host: those
    // the local user adds through TOLVANEX_CA_CERTIFICATES (PEM).
    QList<QByteArray> trustedCertificates;
    QString systemCertificates = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    // File sound devices instead of a sound card: the microphone plays playFile, the speaker writes recordFile.
    QString playFile;
    QString recordFile;
    // The test picture; the application's own "DefaultVideoStream.png" when empty.
    QString testPicture;
    // Settings for SIPSPort and ServerName; Settings::standard() when null.
    Settings *settings = nullptr;
    // The stack is driven at the busy pace while a call or a registration is under way, or for busyHoldMs after
    // other SIP work or a stack event; at the idle pace otherwise.
    int iterateIntervalMs = 20;
    int idleIterateIntervalMs = 200;
    int busyHoldMs = 2000;
    // How long the stack waits before it sends a failed registration again; the stack's own interval when 0.
    int registrationRetryMs = 0;
};

// The softphone: owns the SIP stack, registers the softphone account at the registrar over TLS, keeps the
// softphone calls and the registration status. Every stack operation runs on the engine's own thread (the SIP
// queue), which also drives the stack; stack callbacks arrive there too. Properties are read from any thread;
// their change signals are emitted on the engine thread (queued to receivers on other threads).
class TVXSIPController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int accountStatus READ accountStatus NOTIFY accountStatusChanged)
    Q_PROPERTY(bool mute READ isMute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool sendingVideo READ isSendingVideo NOTIFY sendingVideoChanged)

public:
    // The SIP configuration record's keys.
    static constexpr const char *ConfigKeyRealm = "sipIP";
    static constexpr const char *ConfigKeySIPPort = "sipPort";
    static constexpr const char *ConfigKeySIPUserID = "sipUserId";
    static constexpr const char *ConfigKeySIPPassword = "sipPassword";

    static TVXSIPController *sharedSIPController();
    // Options of the shared controller; only before its first use.
    static void setSharedEngineOptions(const TVXSIPEngineOptions &options);

    explicit TVXSIPController(TVXSIPEngineOptions options = {}, QObject *parent = nullptr);
    // Shuts the engine down when that has not happened yet.
    ~TVXSIPController() override;

    // Ends the calls, unregisters (waiting up to unregisterTimeoutMs for the registrar), stops and releases the
    // stack on the engine thread and stops that thread. Work queued before or after is dropped. Call it before
    // the application object and static objects go; the controller stays readable but inert.
    void shutdown(int unregisterTimeoutMs = 3000);
    bool isShutDown() const { return m_shutDown; }

    // The softphone account, as the connection manager hands it over.
    QString server() const;
    void setServer(const QString &server);
    quint64 port() const;
    void setPort(quint64 port);
    QString userName() const;
    void setUserName(const QString &userName);
    QString password() const;
    void setPassword(const QString &password);
    // Alternative registrars, consumed from the front; std::nullopt when none were given.
    std::optional<QStringList> availableServerAddresses() const;
    void setAvailableServerAddresses(const std::optional<QStringList> &addresses);
    // Sets the five account properties from the SIP configuration record and the server's address list.
    void configure(const QVariantMap &sipConfiguration, const QStringList &serverAddresses);

    void setHeadsetController(TVXHeadsetControlling *headset);

    void connect();
    void disconnect();

    int accountStatus() const { return m_accountStatus; }

    QList<TVXSIPCallPtr> SIPCalls() const;
    TVXSIPCallPtr SIPCallWithID(const QString &ID) const;
    // Calls that are connecting or confirmed.
    QList<TVXSIPCallPtr> activeCalls() const;

    void answerCallWithID(const QString &ID);
    void answerCall(const TVXSIPCallPtr &call);
    void hangupCallWithID(const QString &ID);
    void hangupCall(const TVXSIPCallPtr &call);
    void playDTMF(const QString &digits, const QString &callID);
    bool isMute() const { return m_mute; }
    void setMute(bool mute);
    bool isSendingVideo() const { return m_sendingVideo; }

    // Sound devices by name.
    QStringList devices() const;
    QStringList captureDevices() const;
    QStringList playbackDevices() const;
    void updateDevices();
    // The chosen microphone and speaker; empty means the system's default device.
    QString captureDevice() const;
    QString playbackDevice() const;
    void setCaptureDevice(const QString &name);
    void setPlaybackDevice(const QString &name);
    // Main thread: merges the present device names into the stored priority lists.
    void updateAudioUserDefaults();
    // Main thread: chooses the microphone or speaker from the stored ranking.
    void updateInputDevice();
    void updateOutputDevice();
    // The system's default devices as the stack last reported them; empty when none.
    QString defaultInputDeviceName() const;
    QString defaultOutputDeviceName() const;
    // The stored list with every name of current it lacks appended, or nothing when they are equal.
    static std::optional<QStringList> mergedDeviceList(const QStringList &stored, const QStringList &current);
    // What the log says when a device refresh finds a sound card or none (hasCard), after the last refresh found
    // hadCard (nothing before the first): a line only when that changes. No card is a warning, as calls would have
    // no sound, unless the sound files stand in for one.
    struct SoundCardNotice {
        Log::Level level;
        QString message;
    };
    static std::optional<SoundCardNotice> soundCardNotice(std::optional<bool> hadCard, bool hasCard, bool soundFiles);

    // Video sources, in the stack's order, and the chosen one.
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const;
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const;
    // Chooses a source; one the stack does not list falls back to the default source (the test picture).
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device);
    void updateVideoDevices();
    std::optional<TVXVideoCaptureDevice> defaultVideoCaptureDevice() const;
    void addVideoToCallWithID(const QString &ID);
    void addVideoToCall(const TVXSIPCallPtr &call);
    void removeVideoFromCallWithID(const QString &ID);
    void removeVideoFromCall(const TVXSIPCallPtr &call);
    // Main thread: the preview of the video being sent; its sink gets every picture sent until the preview stops
    // (nothing while no call sends video). The same sink each time.
    std::shared_ptr<TVXVideoFrameSink> startVideoPreview();
    void stopVideoPreview();

    // Runs work on the SIP queue, in order, holding stackMutex().
    void scheduleBlock(std::function<void()> work);
    // The SIP stack's shared state is not safe for cores on two threads at once: every core of the process (a
    // second one in the tests and the simulator) does its stack work holding this.
    static std::recursive_mutex &stackMutex();
    // Engine thread only: the stack (for the engine's own parts and tests).
    std::shared_ptr<linphone::Core> core() const;
    // The SIP queue.
    DispatchQueue *queue() { return m_queue.get(); }

    // Whether the call-waiting tone plays.
    bool isSecondCallRinging() const { return m_secondCallRinging; }
    // The stack's current pace in milliseconds (one of the options' intervals); 0 while the engine does not run.
    int iterateInterval() const { return m_iterateInterval; }

signals:
    void accountStatusChanged(int status);
    void SIPCallsChanged();
    void muteChanged(bool mute);
    void sendingVideoChanged(bool sending);
    // The sound devices or the system's default input or output changed.
    void devicesChanged();
    void playbackDeviceChanged(const QString &name);
    void videoCaptureDevicesChanged();
    void videoCaptureDeviceChanged();

private:
    friend class SIPEngineListener;

    void scheduleAfter(int msec, std::function<void()> work);
    void createEngine();
    void destroyEngine(int unregisterTimeoutMs);
    void setRootCertificates(const QString &server);
    void connectOnQueue();
    void disconnectOnQueue();
    void setAccountStatus(int status);
    std::optional<QString> getNextServerAddress();
    void failConnect(int status);
    // Engine thread: SIP work ran or the stack reported something: the busy pace for a while.
    void noteStackActivity();
    // Engine thread: the busy pace while a call or registration is under way or activity was recent, else idle.
    void updateIteratePace();
    void setIterateInterval(int msec);
    // Engine thread: hands each call's next DTMF digit to the stack once the one before has gone out.
    void sendPendingDtmf();

    void onRegistration(const std::shared_ptr<linphone::Account> &account, int state);
    void onIncomingCall(const std::shared_ptr<linphone::Call> &call);
    void onCallState(const std::shared_ptr<linphone::Call> &call, int state);
    void onMediaStarted(const std::shared_ptr<linphone::Call> &call);
    TVXSIPCallPtr recordForStackCall(const linphone::Call *call) const;
    void addSIPCall(const TVXSIPCallPtr &call);
    void removeSIPCallWithID(const QString &ID);
    void updateSendingVideo();
    bool cameThroughRegistrar(const std::shared_ptr<linphone::Call> &call) const;
    void hookButtonPressed();
    void startSecondCallRinging();
    void stopSecondCallRinging();
    void playSecondCallTone(quint64 generation);
    void answerOnQueue(const TVXSIPCallPtr &call);
    // With file sound devices: the call about to be answered records into an empty speaker file.
    void startRecordingAfresh();
    void hangupOnQueue(const TVXSIPCallPtr &call);
    void readDevicesOnQueue();
    // Main thread: follows a change of the sound server's default input or output where the user asks for that.
    void followSoundServerDefaults();
    // Main thread: the server's new default input (or output) becomes the choice by the engine's name; one the engine
    // does not list yet is noted, and followUnlistedDefault() follows it once a look at the devices finds it.
    void followServerDefault(bool input);
    // Whether it followed such a default.
    bool followUnlistedDefault(bool input);
    // Main thread: the sound server's default input (or output) by the engine's name; empty while the server's watch
    // is not connected or the engine does not list it.
    QString serverDefaultName(bool input) const;
    // Main thread: the default input (or output) is now name, which becomes the choice where the user asks for the
    // default; told: the change is logged (the first look at the devices is none).
    void followDefaultDevice(bool input, const QString &name, bool told);
    // Main thread: the default input (or output) by the stack's name: the sound server's while it is connected and the
    // stack lists it, else the stack's own (which need not follow the sound server's).
    QString defaultDeviceName(bool input) const;
    void startAudio();
    // The audio codecs the server was told of, offerable.
    void setUpAudioCodecs();
    void setUpVideo();
    void readVideoDevicesOnQueue();
    void applyVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device);
    void setCallVideo(const TVXSIPCallPtr &call, bool send);
    void updateVideoState();
    void updateCallSendingVideo(const TVXSIPCallPtr &record);
    // Whether the call has a video stream (its own parameters ask for video: the partner's offer alone is declined).
    static bool hasVideoStream(const std::shared_ptr<linphone::Call> &stackCall);
    // The receiving-video poll runs while a call has a video stream.
    void updateVideoPoll();
    // Whether the call has no offer of its own or of the partner's under way.
    static bool isMediaSettled(const std::shared_ptr<linphone::Call> &stackCall);
    Settings *settings() const;
    void observeAudioSettings();
    void subscribeToDeviceChanges();
    void subscribeToVideoDeviceChanges();
    void setHeadset(const std::function<void(TVXHeadsetControlling *)> &action);
    QString waitingTonePath() const;
    QString dataDirectory() const;

    const TVXSIPEngineOptions m_options;
    std::unique_ptr<DispatchQueue> m_queue;
    QMutex m_queueMutex; // keeps the queue alive while work is handed to it from other threads

    mutable QMutex m_mutex; // guards the account properties, the calls and the device lists
    QString m_server;
    quint64 m_port = 0;
    QString m_userName;
    QString m_password;
    std::optional<QStringList> m_availableServerAddresses;
    QList<TVXSIPCallPtr> m_calls;
    QStringList m_captureDevices;
    QStringList m_playbackDevices;
    QString m_captureDevice;
    QString m_playbackDevice;
    QString m_defaultInputDevice;
    QString m_defaultOutputDevice;
    bool m_devicesRead = false; // a device read with the engine has found the defaults
    QList<TVXVideoCaptureDevice> m_videoCaptureDevices;
    std::optional<TVXVideoCaptureDevice> m_videoCaptureDevice;
    TVXHeadsetControlling *m_headset = nullptr;

    std::atomic_int m_accountStatus{0};
    std::atomic_bool m_mute{false};
    std::atomic_bool m_sendingVideo{false};
    std::atomic_bool m_secondCallRinging{false};
    std::atomic_bool m_shutDown{false};
    std::atomic_int m_iterateInterval{0};

    // Engine thread only.
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<linphone::Account> m_account;
    std::shared_ptr<SIPEngineListener> m_listener;
    QStringList m_registrarAddresses;   // the registrar's addresses, resolved at connect
    std::optional<bool> m_hadSoundCard; // what the last device refresh found
    QString m_registeredPassword;       // the secret masked in the stack's log while the account exists
    quint64 m_toneGeneration = 0;
    bool m_hookObserved = false;
    QTimer *m_videoPoll = nullptr;
    QTimer *m_iterateTimer = nullptr;
    QElapsedTimer m_lastActivity;
    // DTMF digits still to send, by call ID: one at a time, the next once the last has gone out.
    struct PendingDtmf {
        QByteArray digits;
        int eventsSentBefore = -1; // the call's sent telephone events when the last digit was handed over
        QElapsedTimer handedOver;  // invalid before the first
    };
    QHash<QString, PendingDtmf> m_pendingDtmf;

    // Main thread only.
    std::shared_ptr<TVXVideoFrameSink> m_previewSink;
    std::shared_ptr<SoundServerWatch> m_soundServer;                  // until shutdown
    std::optional<std::pair<QString, QString>> m_soundServerDefaults; // main thread: the default source and sink last seen
    bool m_defaultUnlisted[2] = {false, false}; // by input: the server's default, not listed by the engine when it came
};
