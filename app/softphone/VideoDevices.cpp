// Video sources of the softphone, sending video in a call and noticing video that arrives.
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "TVXSIPController.h"
#include "TestImageSource.h"
#include "V4L2Cameras.h"
#include "VideoDisplay.h"
#include "VideoFrameSource.h"
#include "X11ScreenSource.h"

#include <QDir>
#include <QTimer>

#include <linphone++/linphone.hh>
#include <linphone/core.h>

// Only the driver part decides the kind; the full string is kept as the name because
// setVideoDevice() needs it unchanged.
std::optional<TVXVideoCaptureDevice> TVXVideoCaptureDevice::fromStackDevice(const QString &stackName)
{
    // Cut at the first ": ", so a device name may itself contain that separator.
    const QString driver = stackName.section(QStringLiteral(": "), 0, 0);
    if (driver == QLatin1String(TestImageSource::Driver))
        return TVXVideoCaptureDevice{stackName, TestImage, 0};
    if (driver == QLatin1String(V4L2Cameras::Driver))
        return TVXVideoCaptureDevice{stackName, Camera, 0};
    const QLatin1String screen(X11ScreenSource::DriverPrefix);
    if (driver.startsWith(screen)) {
        bool ok = false;
        // The rest of the driver name must be a number: a prefix followed by "1" gives display 1,
        // while a prefix followed by nothing or by letters is no source.
        const uint display = driver.mid(screen.size()).toUInt(&ok);
        if (ok)
            return TVXVideoCaptureDevice{stackName, Screen, display};
    }
    // The stack's own camera entries end here too: their driver is "V4L2", not "V4L2Camera", so a
    // camera is not offered twice.
    return std::nullopt;
}

void TVXSIPController::setUpVideo()
{
    m_core->enableVideoCapture(true);
    m_core->enableVideoDisplay(true);
    // The test picture first, then the cameras the stack finds and the screens of the X display.
    MSFactory *media = linphone_core_get_ms_factory(static_cast<LinphoneCore *>(linphone::Object::sharedPtrToCPtr(m_core)));
    // Frames are handed to the application's views, never to a window of the stack.
    VideoDisplay::registerWith(media);
    // Chosen by name, so the filter has to be registered with the factory before this.
    m_core->setVideoDisplayFilter(VideoDisplay::FilterName);
    TestImageSource::registerWith(media, m_options.testPicture);
    V4L2Cameras::registerWith(media);
    X11ScreenSource::registerWith(media);
    // Video is sent as 1920 x 1080 at 15 frames a second, about 2 Mbit/s and at most 3 Mbit/s (kbit/s here).
    m_core->setPreferredVideoDefinition(linphone::Factory::get()->createVideoDefinition(1920, 1080));
    m_core->setPreferredFramerate(15);
    m_core->setUploadBandwidth(3072);
    // H.264 first among the video codecs.
    auto payloads = m_core->getVideoPayloadTypes();
    // H.264 entries go to the front one by one, which reverses their order among themselves: H264
    // a, VP8, H264 b becomes H264 b, H264 a, VP8. The other codecs keep their order and their
    // enabled state.
    std::list<std::shared_ptr<linphone::PayloadType>> ordered;
    for (const auto &payload : payloads) {
        if (payload->getMimeType() == "H264") {
            payload->enable(true);
            payload->setNormalBitrate(2048);
            ordered.push_front(payload);
        } else {
            ordered.push_back(payload);
        }
    }
    m_core->setVideoPayloadTypes(ordered);
}

void TVXSIPController::subscribeToVideoDeviceChanges()
{
    // Screens that change or a display that goes away; a burst of changes gives one refresh 0.1 s after the last.
    auto *watcher = new X11DisplayWatcher(this);
    auto *debounce = new QTimer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(100);
    // Starting a running timer restarts it: changes at 0, 50 and 90 ms give a single refresh at
    // 190 ms.
    QObject::connect(watcher, &X11DisplayWatcher::screensChanged, debounce, qOverload<>(&QTimer::start));
    QObject::connect(debounce, &QTimer::timeout, this, [this, site = TVX_LOG_SITE] {
        site.logDebug("{} notification: {}", "subscribeToVideoDeviceChanges", "the screens changed");
        updateVideoDevices();
    });
}

QList<TVXVideoCaptureDevice> TVXSIPController::videoCaptureDevices() const
{
    // The list is copied under the lock, so the caller can go through it while a new reading
    // replaces the member.
    QMutexLocker lock(&m_mutex);
    return m_videoCaptureDevices;
}

std::optional<TVXVideoCaptureDevice> TVXSIPController::videoCaptureDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_videoCaptureDevice;
}

std::optional<TVXVideoCaptureDevice> TVXSIPController::defaultVideoCaptureDevice() const
{
    // Works on a copy; the lock is held just while videoCaptureDevices() makes it.
    for (const auto &device : videoCaptureDevices()) {
        if (device.type == TVXVideoCaptureDevice::TestImage)
            return device;
    }
    return std::nullopt;
}

void TVXSIPController::updateVideoDevices()
{
    scheduleBlock([this] { readVideoDevicesOnQueue(); });
}

// Reloads the stack's devices, keeps those that are sources, stores the list and then makes sure
// that the chosen source still exists.
void TVXSIPController::readVideoDevicesOnQueue()
{
    if (!m_core)
        return;
    m_core->reloadVideoDevices();
    QList<TVXVideoCaptureDevice> sources;
    for (const auto &name : m_core->getVideoDevicesList()) {
        if (const auto source = TVXVideoCaptureDevice::fromStackDevice(QString::fromStdString(name)))
            sources << *source;
    }
    std::optional<TVXVideoCaptureDevice> current;
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        // The comparison includes the order, so the same sources listed differently also count as
        // a change.
        changed = sources != m_videoCaptureDevices;
        m_videoCaptureDevices = sources;
        current = m_videoCaptureDevice;
    }
    // Emitted after the lock is released, because a directly connected slot may call
    // videoCaptureDevices(), which takes it.
    if (changed)
        emit videoCaptureDevicesChanged();
    if (current && sources.contains(*current)) {
        // Set again although the choice is the same, since the stack's device list was just
        // reloaded. No change signal results, as the stored device is equal.
        applyVideoCaptureDevice(current);
        return;
    }
    // A source that went away is replaced by the first of its kind; with none left, calls stop sending video.
    const quint64 type = current ? current->type : quint64(TVXVideoCaptureDevice::TestImage);
    // A lost camera is replaced by another camera, not by a screen or the test picture. If none is
    // left, m_videoCaptureDevice keeps the lost source, and a later reading that lists it again
    // selects it again.
    for (const auto &source : sources) {
        if (source.type == type) {
            applyVideoCaptureDevice(source);
            return;
        }
    }
    for (const auto &call : activeCalls()) {
        if (call->sendingVideo())
            setCallVideo(call, false);
    }
}

void TVXSIPController::setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device)
{
    TVX_LOG_DEBUG("{} videoCaptureDevice: {}", __func__, device ? device->name : QString());
    scheduleBlock([this, device] { applyVideoCaptureDevice(device); });
}

void TVXSIPController::applyVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &device)
{
    if (!m_core)
        return;
    // No device, or one that is not listed, means the test picture. The fallback comes from the
    // list itself, so the inner call passes this test and the recursion ends after one step.
    if (!device || !videoCaptureDevices().contains(*device)) {
        const auto fallback = defaultVideoCaptureDevice();
        if (fallback && (!device || *fallback != *device))
            applyVideoCaptureDevice(fallback);
        return;
    }
    // The stack switches the capture of every running call itself.
    if (m_core->setVideoDevice(device->name.toStdString()) != 0) {
        TVX_LOG_ERROR("Error setting video capture device: {}", device->name);
        return;
    }
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        // Compared and stored under one lock; the signal follows outside it, so that slots can
        // read the new device.
        changed = m_videoCaptureDevice != device;
        m_videoCaptureDevice = device;
    }
    if (changed) {
        TVX_LOG_DEBUG("New video capture device: {}", device->name);
        emit videoCaptureDeviceChanged();
    }
}

std::shared_ptr<TVXVideoFrameSink> TVXSIPController::startVideoPreview()
{
    // Created at the first preview and kept afterwards: stopVideoPreview() only detaches it, so a
    // later start returns the same sink.
    if (!m_previewSink)
        m_previewSink = TVXVideoFrameSink::create();
    VideoFrameSource::setPreviewSink(m_previewSink);
    return m_previewSink;
}

void TVXSIPController::stopVideoPreview()
{
    VideoFrameSource::setPreviewSink(nullptr);
}

void TVXSIPController::addVideoToCallWithID(const QString &ID)
{
    // An ID without a call may give null, which addVideoToCall() ignores.
    addVideoToCall(SIPCallWithID(ID));
}

void TVXSIPController::addVideoToCall(const TVXSIPCallPtr &call)
{
    if (!call)
        return;
    scheduleBlock([this, call] {
        // Tested when the block runs, not when the caller asks, so a source chosen in the meantime
        // is respected. Without one the test picture is selected before the video is offered.
        if (!videoCaptureDevice())
            applyVideoCaptureDevice(defaultVideoCaptureDevice());
        setCallVideo(call, true);
    });
}

void TVXSIPController::removeVideoFromCallWithID(const QString &ID)
{
    removeVideoFromCall(SIPCallWithID(ID));
}

void TVXSIPController::removeVideoFromCall(const TVXSIPCallPtr &call)
{
    if (call)
        scheduleBlock([this, call] { setCallVideo(call, false); });
}

// True only in the three states where no offer of the call is pending; setCallVideo() postpones
// its change in all others.
bool TVXSIPController::isMediaSettled(const std::shared_ptr<linphone::Call> &stackCall)
{
    const linphone::Call::State state = stackCall->getState();
    return state == linphone::Call::State::StreamsRunning || state == linphone::Call::State::Paused ||
           state == linphone::Call::State::PausedByRemote;
}

// Turns the call's video on or off by updating its parameters. The call must not be null. The
// change is made at once, noted on the call for later, or dropped when there is nothing to do.
void TVXSIPController::setCallVideo(const TVXSIPCallPtr &call, bool send)
{
    const auto stackCall = call->stackCall();
    // Cleared before the early returns so that the latest request wins. If an add is waiting and a
    // remove follows, sendingVideo() is still false and the next test returns; an uncleared wish
    // would add the video after all.
    call->setWantedVideo(std::nullopt);
    if (!stackCall || call->sendingVideo() == send)
        return;
    // Video can be added only in these two states; turning it off is not limited.
    if (send && call->state() != TVXSIPCall::Connecting && call->state() != TVXSIPCall::Confirmed)
        return;
    // The stack takes no new offer while one of the call's own is unanswered (a hold, an earlier video change):
    // the change waits until the media have settled.
    if (!isMediaSettled(stackCall)) {
        TVX_LOG_DEBUG("The video change of call {} waits for its media to settle", call->ID());
        call->setWantedVideo(send);
        return;
    }
    auto params = m_core->createCallParams(stackCall);
    // Switches the whole video stream, not just the sending direction: with false, receiving ends
    // too.
    params->enableVideo(send);
    if (send)
        params->setVideoDirection(linphone::MediaDirection::SendRecv);
    // After a refusal sendingVideo() keeps its old value, so the same request can be made again
    // without being taken for done.
    if (stackCall->update(params) != 0) {
        if (send)
            TVX_LOG_ERROR("Error adding video: {}", "the stack refused the update");
        else
            TVX_LOG_ERROR("Error setting video capture device: {}", "the stack refused the update");
        return;
    }
    // Recorded once the stack takes the update, before the other side has answered;
    // updateCallSendingVideo() later corrects it from the parameters in force.
    call->setSendingVideo(send);
    updateSendingVideo();
    updateVideoPoll();
}

// Derives the sending state from the call's current parameters rather than from what was
// requested. A stream that only receives or is inactive counts as not sending.
void TVXSIPController::updateCallSendingVideo(const TVXSIPCallPtr &record)
{
    const auto stackCall = record->stackCall();
    const auto params = stackCall && hasVideoStream(stackCall) ? stackCall->getCurrentParams() : nullptr;
    const bool sending = params && params->videoEnabled() &&
                         (params->getVideoDirection() == linphone::MediaDirection::SendRecv ||
                          params->getVideoDirection() == linphone::MediaDirection::SendOnly);
    if (record->sendingVideo() != sending) {
        record->setSendingVideo(sending);
        updateSendingVideo();
    }
}

bool TVXSIPController::hasVideoStream(const std::shared_ptr<linphone::Call> &stackCall)
{
    // These are the parameters this side set for the call, not the negotiated ones, so they can be
    // asked before there is a video stream.
    const auto own = stackCall->getParams();
    return own && own->videoEnabled();
}

void TVXSIPController::updateVideoPoll()
{
    if (!m_videoPoll)
        return;
    bool video = false;
    // A call that still counts as receiving keeps it until a tick has seen its video end.
    for (const auto &record : SIPCalls())
        if (const auto stackCall = record->stackCall(); record->receivingVideo() || (stackCall && hasVideoStream(stackCall)))
            video = true;
    // Started only when idle: starting a running timer again would put off its next tick each time
    // a call changes.
    if (video && !m_videoPoll->isActive())
        m_videoPoll->start();
    else if (!video && m_videoPoll->isActive())
        m_videoPoll->stop();
}

void TVXSIPController::updateVideoState()
{
    for (const auto &record : SIPCalls()) {
        const auto stackCall = record->stackCall();
        if (!stackCall)
            continue;
        // The current parameters of a call without a video stream make the stack log an error: it is not asked.
        const auto params = hasVideoStream(stackCall) ? stackCall->getCurrentParams() : nullptr;
        // Without video there are no statistics and receiving becomes false, so a call whose video
        // was switched off still gets its closing notification.
        const auto stats = params && params->videoEnabled() ? stackCall->getStats(linphone::StreamType::Video) : nullptr;
        // Per call: what this call's own video stream received in the last second.
        const bool receiving = stats && stats->getDownloadBandwidth() > 0;
        if (receiving != record->receivingVideo()) {
            // Stored before posting, so observers that look at the call see the new state; nothing
            // is posted while it stays the same.
            record->setReceivingVideo(receiving);
            NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerVideoStateDidChangeNotification), this,
                                                      {{QStringLiteral("callID"), record->ID()}});
        }
    }
}
