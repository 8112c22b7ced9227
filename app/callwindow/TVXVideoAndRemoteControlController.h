#pragma once

#include "TVXVideoCaptureDevice.h"

#include <QObject>
#include <QPointer>
#include <optional>

class RemoteControlModuleProtocol;
class SoftphoneVideo;
class TVXSIPController;
#include "TVXVideoSidebarWindowController.h"

// The application's one follower of what the softphone sends: while a camera or a display is sent it shows the video
// sidebar for it; remote control stays on only while a display is sent (and moves to the display being sent);
// the partner's stop-screen-sharing command stops video in every softphone call. Made by the application delegate at
// start-up.
//
// Main thread only.
class TVXVideoAndRemoteControlController : public QObject {
    Q_OBJECT
public:
    // Any of them may be null: no remote-control module yet, no softphone, or no SIP controller to stop calls on.
    TVXVideoAndRemoteControlController(RemoteControlModuleProtocol *remoteControlModule, SoftphoneVideo *video,
                                       TVXSIPController *sipController, QObject *parent = nullptr);
    ~TVXVideoAndRemoteControlController() override;

    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const { return m_videoCaptureDevice; }
    TVXVideoSidebarWindowController *sidebarWindowController() const { return m_sidebar; }

    void update();
    void stopVideoInEveryCall();

private:
    void presentDeviceChooser(quint64 type);

    RemoteControlModuleProtocol *m_remoteControlModule;
    QPointer<SoftphoneVideo> m_video;
    TVXSIPController *m_sipController;
    QPointer<TVXVideoSidebarWindowController> m_sidebar;
    std::optional<TVXVideoCaptureDevice> m_videoCaptureDevice;
};
