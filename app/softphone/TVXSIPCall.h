#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace linphone {
class Call;
}
class TVXVideoFrameSink;

// The softphone's record of one SIP call, shared between the SIP engine and the rest of the application.
// Fields are read from any thread; the engine writes them. The stack call is touched only on the engine thread.
class TVXSIPCall {
public:
    // The stack's invite states.
    enum State { Null = 0, Calling = 1, Incoming = 2, Early = 3, Connecting = 4, Confirmed = 5, Disconnected = 6 };

    explicit TVXSIPCall(const QString &ID) : m_ID(ID) {}

    // The SIP Call-ID.
    QString ID() const { return m_ID; }
    QString description() const { return m_ID; }

    QString YXICallID() const;
    void setYXICallID(const QString &value);
    QString switchphoneYXICallID() const;
    void setSwitchphoneYXICallID(const QString &value);

    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    bool sendingVideo() const { return m_sendingVideo; }
    void setSendingVideo(bool value) { m_sendingVideo = value; }
    bool receivingVideo() const { return m_receivingVideo; }
    void setReceivingVideo(bool value) { m_receivingVideo = value; }
    // The last SIP status code this side sent for the INVITE (180 while ringing, 200 once answered).
    int lastStatusCode() const { return m_lastStatusCode; }
    void setLastStatusCode(int code) { m_lastStatusCode = code; }

    // Where the partner's video goes, set once when the call is made: the user interface makes the views that
    // show its frames.
    const std::shared_ptr<TVXVideoFrameSink> &videoSink() const { return m_videoSink; }
    void setVideoSink(std::shared_ptr<TVXVideoFrameSink> sink) { m_videoSink = std::move(sink); }

    // Engine thread only: the stack's call, null once the call has ended.
    const std::shared_ptr<linphone::Call> &stackCall() const { return m_stackCall; }
    void setStackCall(std::shared_ptr<linphone::Call> call) { m_stackCall = std::move(call); }
    // Engine thread only: a change of sending video asked for while the call's media were being renegotiated,
    // made once they have settled.
    std::optional<bool> wantedVideo() const { return m_wantedVideo; }
    void setWantedVideo(std::optional<bool> send) { m_wantedVideo = send; }

private:
    const QString m_ID;
    mutable QMutex m_mutex;
    QString m_YXICallID;
    QString m_switchphoneYXICallID;
    std::atomic_int m_state{Null};
    std::atomic_bool m_sendingVideo{false};
    std::atomic_bool m_receivingVideo{false};
    std::atomic_int m_lastStatusCode{0};
    std::shared_ptr<linphone::Call> m_stackCall;
    std::optional<bool> m_wantedVideo;
    std::shared_ptr<TVXVideoFrameSink> m_videoSink;
};

using TVXSIPCallPtr = std::shared_ptr<TVXSIPCall>;
