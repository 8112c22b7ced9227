/*
 * Follows the softphone's outgoing video and keeps two things in step with it: the sidebar window
 * and the remote-control module. Signals of the softphone lead to update(), which works out the
 * source being sent afresh and then creates, refreshes or discards the sidebar, so it can be
 * called at any time. The sidebar in turn asks for the device picker, whose choice goes back to
 * the softphone and so returns through update(). A notification from the remote-control module
 * takes the other path and removes the video from the calls that send it.
 */
#include "TVXVideoAndRemoteControlController.h"

#include "CallTabViewModels.h"
#include "CallVideoServices.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "TVXSIPController.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TVXVideoSidebarWindowController.h"

TVXVideoAndRemoteControlController::TVXVideoAndRemoteControlController(RemoteControlModuleProtocol *remoteControlModule,
                                                                       SoftphoneVideo *video, TVXSIPController *sipController,
                                                                       QObject *parent)
    : QObject(parent), m_remoteControlModule(remoteControlModule), m_video(video), m_sipController(sipController)
{
    if (video) {
        connect(video, &SoftphoneVideo::sendingVideoChanged, this, &TVXVideoAndRemoteControlController::update);
        connect(video, &SoftphoneVideo::videoCaptureDeviceChanged, this, &TVXVideoAndRemoteControlController::update);
    }
    // The signals tell only of later changes, so a source that is already being sent is picked up
    // here. It runs without a softphone too and then finds no source.
    update();
    // The partner's command reaches this controller from the remote-control module only: the same name posted by
    // anyone else stops nothing. Without a module there is no partner to hear.
    if (const QObject *module = dynamic_cast<const QObject *>(remoteControlModule))
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(RemoteControlModuleDidReceiveStopScreenSharingCommandNotification), module,
            [this](const Notification &) { stopVideoInEveryCall(); });
}

TVXVideoAndRemoteControlController::~TVXVideoAndRemoteControlController()
{
    // The observer's handler captures this, so it has to be gone before the object is.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The pointer is a QPointer: a sidebar already destroyed elsewhere reads as null here, and
    // deleting null does nothing.
    delete m_sidebar;
}

void TVXVideoAndRemoteControlController::update()
{
    // The source stays empty when nothing is sent, when no device is set and when the device is
    // the test image; all three take the path that ends remote control and closes the sidebar.
    std::optional<TVXVideoCaptureDevice> source;
    if (m_video && m_video->isSendingVideo())
        if (const auto device = m_video->videoCaptureDevice(); device && device->type != TVXVideoCaptureDevice::TestImage)
            source = device;
    m_videoCaptureDevice = source;
    if (!source) {
        if (m_remoteControlModule)
            m_remoteControlModule->disableRemoteControl();
        if (m_sidebar) {
            m_sidebar->setDevice(std::nullopt);
            m_sidebar->close();
            m_sidebar->deleteLater();
            // deleteLater leaves the window alive until control is back in the event loop, so a
            // sidebar method still on the stack can finish. Clearing the pointer now lets an
            // update before then build a new sidebar instead of showing the dying one.
            m_sidebar = nullptr;
        }
        return;
    }
    if (m_remoteControlModule) {
        // Remote control follows the display being sent, and ends with anything else.
        if (m_remoteControlModule->isRemoteControlEnabled() && source->type == TVXVideoCaptureDevice::Screen)
            m_remoteControlModule->enableRemoteControl(source->display);
        else
            m_remoteControlModule->disableRemoteControl();
    }
    // One sidebar serves as long as something is sent: going from a camera to a display only hands
    // it the new device below.
    if (!m_sidebar) {
        m_sidebar = new TVXVideoSidebarWindowController(m_sipController, m_remoteControlModule);
        connect(m_sidebar, &TVXVideoSidebarWindowController::deviceChooserRequested, this,
                &TVXVideoAndRemoteControlController::presentDeviceChooser);
    }
    m_sidebar->setDevice(source);
    m_sidebar->show();
}

void TVXVideoAndRemoteControlController::stopVideoInEveryCall()
{
    if (!m_sipController)
        return;
    for (const TVXSIPCallPtr &call : m_sipController->activeCalls())
        if (call->sendingVideo())
            m_sipController->removeVideoFromCall(call);
}

void TVXVideoAndRemoteControlController::presentDeviceChooser(quint64 type)
{
    if (!m_video || !m_sidebar)
        return;
    auto *picker = new TVXSelectVideoCaptureDeviceViewController(m_video, type);
    picker->setDelegate([this](TVXSelectVideoCaptureDeviceViewController *, const TVXVideoCaptureDevice &device, bool save) {
        // The choice is remembered or forgotten for its type; the same source again changes nothing.
        CallInteractionTabViewModel::setDefaultDevice(save ? std::optional(device) : std::nullopt, device.type);
        // Asked again because the picker can outlive the softphone, which the QPointer then
        // reports as null. When no device is set the comparison is unequal too, so the choice is
        // applied.
        if (m_video && m_video->videoCaptureDevice() != device)
            m_video->setVideoCaptureDevice(device);
    });
    picker->presentBeside(m_sidebar);
}
