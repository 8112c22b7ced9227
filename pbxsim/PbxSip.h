#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

namespace linphone {
class Core;
class Call;
} // namespace linphone
class PbxSipListener;
class PbxSimulator;

// The telephone server's side of a softphone call: a SIP user agent of its own, registered at the loopback
// registrar over TCP, that places calls to the softphone with the server's headers, answers the calls the softphone
// places and accepts re-INVITEs (hold, resume, video). Driven from the thread that made it (a timer), so it runs
// while a test waits in the event loop.
class PbxSip : public QObject {
public:
    // dir: its databases and sound files; playFile is what its microphone sends. stackLock: held around all stack
    // work when other SIP cores of this process run on other threads.
    PbxSip(const QString &dir, const QString &user, const QString &password, quint16 registrarPort, const QString &playFile,
           const QString &recordFile, std::recursive_mutex *stackLock = nullptr);
    ~PbxSip() override;

    bool isRegistered() const { return m_registered; }
    // Calls user at the registrar with extra headers.
    void call(const QString &user, const QMap<QString, QString> &headers);
    QString lastCallState() const;
    // The SIP status of the current call's failure; 0 while it has none.
    int lastCallErrorCode() const;
    bool pause();
    bool resume();
    void hangUp();
    QString receivedDtmf() const { return m_dtmf; }
    // The stack's SIP Call-ID of the current call.
    QString callID() const;
    // Sends the still test picture and accepts video that the softphone adds.
    void enableVideo();
    // Whether the current call carries video.
    bool callHasVideo() const;
    std::shared_ptr<linphone::Core> core() const { return m_core; }

    // Becomes the simulator's SIP side: its INVITEs to softphones go out from here, and what they do goes back.
    void serve(PbxSimulator *simulator);

    // The stack's messages go to this program's log instead of standard output, errors only, and a missing sound card
    // (the stack says so for every device it probes) as one warning. For the process; once.
    static void logToProgramLog();

private:
    friend class PbxSipListener;
    std::unique_lock<std::recursive_mutex> lock() const;

    std::recursive_mutex *m_stackLock;

    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<PbxSipListener> m_listener;
    std::shared_ptr<linphone::Call> m_call;
    quint16 m_registrarPort;
    bool m_registered = false;
    QString m_dtmf;
    QString m_state;
    PbxSimulator *m_simulator = nullptr;
};
