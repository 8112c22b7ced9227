#pragma once

#include "CallProtocol.h"
#include "DerivedProperties.h"
#include "VideoDisplay.h"
#include "VideoWindowViewModel.h"

#include <QObject>
#include <QPointer>
#include <memory>

// The video area of a call window: the partner's chat address, whether the partner lets this client control the
// partner's screen, whether the softphone sends video in the call, and the frame sink of the partner's video (none
// while no video arrives), from which the area makes its render view. Any softphone call's video change makes every
// call's model read again; a new record, or a softphone call matched to the call later, announces the video values
// when they come out different.
//
// Main thread only.
class CallVideoViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall NOTIFY callChanged)
    Q_PROPERTY(bool isRemoteControlEnabled READ isRemoteControlEnabled WRITE setIsRemoteControlEnabled NOTIFY
                   isRemoteControlEnabledChanged)
    Q_PROPERTY(bool isSendingVideo READ isSendingVideo NOTIFY videoStateChanged)
    Q_PROPERTY(TVXVideoFrameSink *videoSink READ videoSinkObject NOTIFY videoStateChanged)
public:
    explicit CallVideoViewModel(const CallRecord &call, QObject *parent = nullptr);
    ~CallVideoViewModel() override;

    CallRecord call() const { return m_call; }
    // The chat address of the record becomes the model's (and the window model's) JID.
    void setCall(const CallRecord &call);
    QString jid() const { return m_jid; }
    void setJid(const QString &jid);
    bool isRemoteControlEnabled() const { return m_remoteControlEnabled; }
    void setIsRemoteControlEnabled(bool enabled);
    // Made on first use with the JID and remote control off; a replacement is not owned.
    VideoWindowViewModel *videoWindowViewModel();
    void setVideoWindowViewModel(VideoWindowViewModel *model) { m_videoWindowViewModel = model; }

    bool isSendingVideo() const;
    std::shared_ptr<TVXVideoFrameSink> videoSink() const;
    TVXVideoFrameSink *videoSinkObject() const { return videoSink().get(); }

    // The bare form of a JID ("user@host" without "/resource"); empty for text that is not one.
    static QString bareJID(const QString &jid);

signals:
    void callChanged();
    void isRemoteControlEnabledChanged();
    void videoStateChanged();

private:
    void enabledJIDsDidChange();

    CallRecord m_call;
    QString m_jid;
    bool m_remoteControlEnabled = false;
    QPointer<VideoWindowViewModel> m_videoWindowViewModel;
    DerivedProperties *m_derived = nullptr;
};
