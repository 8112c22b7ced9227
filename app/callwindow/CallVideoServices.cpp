/*
 * Connects the call window's video interface to the SIP controller by plain forwarding, with no
 * values cached here. Getters and the setter run directly on the caller's thread, while change
 * signals take a queued path to the adapter's thread. A receiver learns that something changed,
 * not what, and reads the getters for the value.
 */
#include "CallVideoServices.h"

#include "ClientContext.h"
#include "TVXSIPController.h"

SoftphoneVideo *SoftphoneVideo::shared()
{
    // The adapter is made on first need and handed over to the context, which owns it from then
    // on. While there is no softphone nothing is stored, so a later call tries again.
    ClientContext &context = ClientContext::program();
    if (!context.hasService<SoftphoneVideo>())
        if (auto *softphone = context.service<TVXSIPController>())
            return context.adoptService<SoftphoneVideo>(std::make_unique<SIPControllerVideo>(softphone));
    return context.service<SoftphoneVideo>();
}

// The controller is not owned and is used without a null check, so it must be valid and outlive
// this object.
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
    // An ID without a call gives a null pointer, which counts as not sending.
    const TVXSIPCallPtr call = m_controller->SIPCallWithID(sipCallID);
    return call && call->sendingVideo();
}

std::shared_ptr<TVXVideoFrameSink> SIPControllerVideo::receivedVideoSink(const QString &sipCallID) const
{
    const TVXSIPCallPtr call = m_controller->SIPCallWithID(sipCallID);
    return call && call->receivingVideo() ? call->videoSink() : nullptr;
}
