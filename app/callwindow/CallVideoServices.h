#pragma once

#include "TVXVideoCaptureDevice.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class TVXSIPController;
class TVXVideoFrameSink;

// The softphone's video as the call window reads and drives it: whether any call sends video, the video sources
// and the chosen one. The signals arrive on the main thread. The program's is a service of its context, over the
// context's softphone (none without one: no video then); tests set their own on the context.
class SoftphoneVideo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSendingVideo() const = 0;
    virtual QList<TVXVideoCaptureDevice> videoCaptureDevices() const = 0;
    virtual std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const = 0;
    virtual void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device) = 0;
    // One softphone call (by its SIP ID): whether it sends video, and the frame sink of the partner's video while it
    // receives some (none otherwise).
    virtual bool isSendingVideo(const QString &sipCallID) const = 0;
    virtual std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &sipCallID) const = 0;

    // The program context's: the call window module's SIPControllerVideo, or a replacement set on the context. A
    // context without one (tests that install no modules) gets a SIPControllerVideo over its softphone, once it
    // has one.
    static SoftphoneVideo *shared();

signals:
    void sendingVideoChanged();
    void videoCaptureDevicesChanged();
    void videoCaptureDeviceChanged();
};

// A SIP controller's video, its engine-thread signals brought to the main thread.
class SIPControllerVideo : public SoftphoneVideo {
    Q_OBJECT
public:
    explicit SIPControllerVideo(TVXSIPController *controller, QObject *parent = nullptr);

    bool isSendingVideo() const override;
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const override;
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const override;
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device) override;
    bool isSendingVideo(const QString &sipCallID) const override;
    std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &sipCallID) const override;

private:
    TVXSIPController *m_controller;
};
