#include "CallVideoServices.h"

#include "ClientContext.h"

#include "ServiceRegistry.h"
#include "SoftphoneServices.h"
#include "TVXSIPController.h"
#include "VideoDisplay.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<SoftphoneVideo> sharedReplacement;
bool replaced = false;
} // namespace

SoftphoneVideo *SoftphoneVideo::shared()
{
    if (replaced)
        return sharedReplacement;
    // The registry's softphone, once it has one (the program's is the shared SIP controller).
    static QPointer<SoftphoneVideo> video;
    if (!video)
        if (auto *softphone = ClientContext::program().service<TVXSIPController>())
            video = new SIPControllerVideo(softphone, QCoreApplication::instance());
    return video;
}

void SoftphoneVideo::setShared(SoftphoneVideo *video)
{
    sharedReplacement = video;
    replaced = video != nullptr;
}

SIPControllerVideo::SIPControllerVideo(TVXSIPController *controller, QObject *parent)
    : SoftphoneVideo(parent), m_controller(controller)
{
    // Queued: the controller emits on its engine thread.
    connect(controller, &TVXSIPController::sendingVideoChanged, this, &SoftphoneVideo::sendingVideoChanged, Qt::QueuedConnection);
    connect(controller, &TVXSIPController::videoCaptureDevicesChanged, this, &SoftphoneVideo::videoCaptureDevicesChanged,
            Qt::QueuedConnection);
    connect(controller, &TVXSIPController::videoCaptureDeviceChanged, this, &SoftphoneVideo::videoCaptureDeviceChanged,
            Qt::QueuedConnection);
}

bool SIPControllerVideo::isSendingVideo() const
{
    return m_controller->isSendingVideo();
}

QList<TVXVideoCaptureDevice> SIPControllerVideo::videoCaptureDevices() const
{
    return m_controller->videoCaptureDevices();
}

std::optional<TVXVideoCaptureDevice> SIPControllerVideo::videoCaptureDevice() const
{
    return m_controller->videoCaptureDevice();
}

void SIPControllerVideo::setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device)
{
    m_controller->setVideoCaptureDevice(device);
}

bool SIPControllerVideo::isSendingVideo(const QString &sipCallID) const
{
    const TVXSIPCallPtr call = m_controller->SIPCallWithID(sipCallID);
    return call && call->sendingVideo();
}

std::shared_ptr<TVXVideoFrameSink> SIPControllerVideo::receivedVideoSink(const QString &sipCallID) const
{
    const TVXSIPCallPtr call = m_controller->SIPCallWithID(sipCallID);
    return call && call->receivingVideo() ? call->videoSink() : nullptr;
}
