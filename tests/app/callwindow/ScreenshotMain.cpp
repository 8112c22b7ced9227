// Saves pictures of call windows as PNG files in the folder given as the argument: a ringing call, a connected
// call, a conference, a door intercom call with its camera and a missed call under the pointer with its close
// button, each in its own window as the program shows them, and the screen with all five placed; then the connected
// call held and consulting another party, and a consultation handed over. Run it on an X server
// (scripts/screenshots starts a virtual one).
#include "CCBSCallController.h"
#include "CacheManagerProtocol.h"
#include "CallController.h"
#include "CallEggsViewController.h"
#include "CallEggsViewModel.h"
#include "CallManagerWindowsController.h"
#include "CallTabsViewController.h"
#include "CallTabsViewModel.h"
#include "CallVideoServices.h"
#include "CallVideoViewController.h"
#include "CallViewController.h"
#include "CallViewModel.h"
#include "CallWindowTestSupport.h"
#include "ClientContext.h"
#include "ConferenceCallController.h"
#include "ConferenceCallEggViewModel.h"
#include "DoorCamera.h"
#include "NotificationCenter.h"
#include "RemoteControlModule.h"
#include "RenderView.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXCallManagerWindowController.h"
#include "TVXCallWindowController.h"
#include "TVXRurerureImageViewController.h"
#include "TVXSIPController.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TVXTheme.h"
#include "TVXThemeWindow.h"
#include "TVXVideoSidebarWindowController.h"
#include "TestSupport.h"
#include "VideoDisplay.h"
#include "VideoFrameSource.h"
#include "VideoWindowController.h"
#include "X11ScreenSource.h"
#include "XMPPYXPModule.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QDomDocument>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QXmppClient.h>
#include <cstdio>

namespace {

// A photo-like avatar: a face on a coloured ground.
QByteArray avatarPNG(const QColor &ground)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 205, 175));
    painter.drawEllipse(QPoint(48, 40), 22, 25);
    QPainterPath shoulders;
    shoulders.addEllipse(QRectF(14, 70, 68, 60));
    painter.fillPath(shoulders, QColor(50, 60, 80));
    painter.setBrush(QColor(90, 60, 40));
    painter.drawChord(QRect(26, 12, 44, 40), 0, 180 * 16);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A window on a desktop-coloured ground (its corners may be transparent), with extra windows that go with it drawn
// where they stand.
bool saveFramed(QWidget *window, const QString &path, const QList<QWidget *> &extras = {})
{
    const QPixmap content = window->grab();
    QPixmap picture(content.size() + QSize(40, 40));
    picture.fill(QColor(58, 110, 165));
    QPainter painter(&picture);
    painter.drawPixmap(20, 20, content);
    for (QWidget *extra : extras)
        painter.drawPixmap(extra->pos() - window->pos() + QPoint(20, 20), extra->grab());
    painter.end();
    return TestSupport::savePicture(picture, path);
}

// Any other window on the blue of the desktop.
bool savePlainWindow(QWidget *window, const QString &path)
{
    return saveFramed(window, path);
}

// The call window as the user sees it, with its close button when that shows.
bool saveWindow(TVXCallManagerPanel *window, const QString &path)
{
    QList<QWidget *> extras;
    if (window->hasCloseButtonWindow() && window->closeButtonWindow()->isVisible())
        extras.append(window->closeButtonWindow());
    return saveFramed(window, path, extras);
}

QVariantMap participant(const QString &id, const QString &name, const QString &number, const QVariantMap &extra = {})
{
    QVariantMap record = extra;
    record.insert(YXPConferenceCallKeyID, id);
    record.insert(YXPConferenceCallKeyRoomID, QStringLiteral("room-7"));
    record.insert(YXPConferenceCallKeyName, name);
    record.insert(YXPConferenceCallKeyNumber, number);
    record.insert(YXPConferenceCallKeyState, YXPCallStateConnected);
    record.insert(YXPConferenceCallKeyListening, true);
    return record;
}

} // namespace

// The softphone's video sources as the picture shows them.
class ScreenshotVideo : public SoftphoneVideo {
public:
    QList<TVXVideoCaptureDevice> devices;
    bool isSendingVideo() const override { return false; }
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const override { return devices; }
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const override { return std::nullopt; }
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &) override {}
    bool isSendingVideo(const QString &) const override { return false; }
    std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &sipCallID) const override
    {
        return sinks.value(sipCallID);
    }
    QHash<QString, std::shared_ptr<TVXVideoFrameSink>> sinks;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    TVXRegisterThemeImages();
    TVXApplyTheme();

    Settings *settings = Settings::standard();
    SettingsKeys::setupUserDefaults(settings);
    settings->setValue(SettingsKeys::CallManagerStayOnTop, false);

    DoorCamera camera;
    if (!camera.start()) {
        std::fprintf(stderr, "cannot start the door camera\n");
        return 1;
    }

    // The call model of the program, fed with the server's records directly (no server here).
    XMPPYXPModule module;
    StandInSoftphone softphone;
    CallController calls(&module, &softphone);
    ConferenceCallController conferences(&module);
    CCBSCallController bookings(&module);
    ServiceRegistry::setCallController(&calls);
    ServiceRegistry::setConferenceCallController(&conferences);
    ServiceRegistry::setCCBSCallController(&bookings);

    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    cache->setImageData(avatarPNG(QColor(120, 170, 200)), QStringLiteral("erika"));
    cache->setImageData(avatarPNG(QColor(200, 160, 110)), QStringLiteral("max"));
    TestSupport::waitUntil([&] {
        return !cache->imageForHash(QStringLiteral("erika")).isNull() && !cache->imageForHash(QStringLiteral("max")).isNull();
    });

    CallManagerWindowsController windows(settings);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A call ringing on the softphone: accept and hang up.
    softphone.ring(QStringLiteral("c1"));
    calls.update(callRecord(QStringLiteral("c1"), YXPCallStateRinging,
                            {{YXPCallKeyCaller, false},
                             {YXPCallKeyCallerName, QStringLiteral("Erika Mustermann")},
                             {YXPCallKeyCallerNumber, QStringLiteral("+49 30 1234567")},
                             {YXPCallKeyCalledName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCalledNumber, QStringLiteral("2001")},
                             {YXPCallKeyAvatarHash, QStringLiteral("erika")},
                             {YXPCallKeyJabberID, QStringLiteral("erika@localhost")},
                             {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}},
                             {YXPCallKeyTimestamp, now}}));
    // A connected call that is being recorded, on the softphone (so it can be muted).
    calls.update(callRecord(QStringLiteral("c2"), YXPCallStateConnected,
                            {{YXPCallKeyCaller, true},
                             {YXPCallKeyCallerName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCallerNumber, QStringLiteral("2001")},
                             {YXPCallKeyCalledName, QStringLiteral("Max Muster")},
                             {YXPCallKeyCalledNumber, QStringLiteral("2002")},
                             {YXPCallKeyAvatarHash, QStringLiteral("max")},
                             {YXPCallKeyRecorded, true},
                             {YXPCallKeyDuration, QStringLiteral("754000")},
                             {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}}}));
    // A conference the user leads, with three others: one asks to speak, one talks, one is muted.
    for (const QVariantMap &record :
         {participant(QStringLiteral("c3"), QStringLiteral("Alex Sample"), QStringLiteral("2001")),
          participant(QStringLiteral("p1"), QStringLiteral("Jordan Lee"), QStringLiteral("2003"),
                      {{YXPConferenceCallKeyWantToSpeak, true}, {YXPConferenceCallKeyAvatarHash, QStringLiteral("max")}}),
          participant(QStringLiteral("p2"), QStringLiteral("Kim Weber"), QStringLiteral("+49 89 445566"),
                      {{YXPConferenceCallKeyTalking, true}}),
          participant(QStringLiteral("p3"), QStringLiteral("Sam Novak"), QStringLiteral("2005"),
                      {{YXPConferenceCallKeyMuted, true}, {YXPConferenceCallKeyAvatarHash, QStringLiteral("erika")}})})
        conferences.update(record);
    calls.update(callRecord(QStringLiteral("c3"), YXPCallStateConferenceActive,
                            {{YXPCallKeyCaller, true},
                             {YXPCallKeyConferenceRoomID, QStringLiteral("room-7")},
                             {YXPCallKeyConferenceAdmin, true},
                             {YXPCallKeyCallerName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCallerNumber, QStringLiteral("2001")},
                             {YXPCallKeyDuration, QStringLiteral("3725000")}}));
    // The door intercom: its camera above, the open-door button beside hang-up.
    calls.update(callRecord(QStringLiteral("c4"), YXPCallStateConnected,
                            {{YXPCallKeyCaller, false},
                             {YXPCallKeyCallerName, QStringLiteral("Front Door")},
                             {YXPCallKeyCallerNumber, QStringLiteral("2099")},
                             {YXPCallKeyCalledName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCalledNumber, QStringLiteral("2001")},
                             {YXPCallKeyRurerureCamURL, camera.url()},
                             {YXPCallKeyRurerureDTMFCode, QStringLiteral("#9")},
                             {YXPCallKeyDuration, QStringLiteral("12000")},
                             {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001")}}}));
    // A call that rang unanswered: it keeps its window, whose accept button calls back; the pointer over it shows
    // the close button.
    settings->setValue(SettingsKeys::CloseCallManagerOnMissedCall, false);
    const CallRecord missed = callRecord(QStringLiteral("c5"), YXPCallStateRinging,
                                         {{YXPCallKeyCaller, false},
                                          {YXPCallKeyCallerName, QStringLiteral("Robin Miller")},
                                          {YXPCallKeyCallerNumber, QStringLiteral("+49 40 998877")},
                                          {YXPCallKeyCalledName, QStringLiteral("Alex Sample")},
                                          {YXPCallKeyCalledNumber, QStringLiteral("2001")},
                                          {YXPCallKeyTimestamp, now.addSecs(-600)}});
    calls.update(missed);
    QVariantMap ended = missed;
    ended.insert(YXPCallKeyState, YXPCallStateHangup);
    calls.update(ended);
    // The user's name comes from the server at login; there is none here.
    windows.callViewModels().at(2)->callEggsViewModel()->conferenceCallEggViewModel()->setName(QStringLiteral("Alex Sample"));

    // The windows open one per turn of the event loop.
    TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); });
    const QList<TVXCallManagerWindowController *> controllers = windows.windowControllers();
    TestSupport::waitUntil([&] {
        return controllers.size() == 5 && std::all_of(controllers.cbegin(), controllers.cend(),
                                                      [](TVXCallManagerWindowController *c) { return c->window()->isVisible(); });
    });
    // The door's camera picture has arrived, and every window is on the screen; the pointer rests on the missed
    // call's window, so its close button shows.
    TestSupport::waitUntil([&] {
        for (TVXCallManagerWindowController *c : controllers) {
            for (auto *view : c->window()->findChildren<TVXRurerureImageViewController *>())
                if (view->isVisible() && !view->image().isNull())
                    return true;
        }
        return false;
    });
    bool ok = controllers.size() == 5;
    if (ok) {
        TVXCallManagerPanel *window = controllers.at(4)->window();
        QCursor::setPos(window->geometry().center());
        window->mouseMoved();
        ok = window->hasCloseButtonWindow() && TestSupport::waitUntilPainted(window->closeButtonWindow());
    }
    for (TVXCallManagerWindowController *c : controllers)
        ok = ok && TestSupport::waitUntilPainted(c->window());
    const QStringList names{QStringLiteral("call-window-ringing.png"), QStringLiteral("call-window-connected.png"),
                            QStringLiteral("call-window-conference.png"), QStringLiteral("call-window-door.png"),
                            QStringLiteral("call-window-missed.png")};
    for (int i = 0; ok && i < names.size(); ++i)
        ok = saveWindow(controllers.at(i)->window(), out.filePath(names.at(i)));
    QScreen *screen = QGuiApplication::primaryScreen();
    ok = ok && TestSupport::savePicture(screen->grabWindow(0), out.filePath(QStringLiteral("call-windows-placed.png")));

    // The tabs: the connected call's extras, the ringing call's redirect tab.
    windows.callViewModels().at(1)->callEggsViewModel()->callTabsViewModel()->toggle(CallTabsViewModel::SelectedTab::Extras);
    windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel()->toggle(CallTabsViewModel::SelectedTab::Redirect);
    ok = ok && TestSupport::waitUntilPainted(controllers.at(1)->window()) &&
         TestSupport::waitUntilPainted(controllers.at(0)->window());
    ok = ok && saveWindow(controllers.at(1)->window(), out.filePath(QStringLiteral("call-window-extras-tab.png")));
    ok = ok && saveWindow(controllers.at(0)->window(), out.filePath(QStringLiteral("call-window-redirect-tab.png")));
    // The pointer over a tab button: its title in place of its icon.
    QWidget *conferenceButton =
        controllers.at(1)->contentViewController()->callEggsViewController()->tabsViewController()->button(1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(conferenceButton, &enter);
    ok = ok && TestSupport::waitUntilPainted(controllers.at(1)->window());
    ok = ok && saveWindow(controllers.at(1)->window(), out.filePath(QStringLiteral("call-window-tab-title.png")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(conferenceButton, &leave);

    // The connected call on hold, then a consultation from it: the tab row offers what each state allows.
    windows.callViewModels().at(1)->callEggsViewModel()->callTabsViewModel()->closeTab();
    // The server names the other party as the caller of a held call, whoever placed it.
    const QVariantMap maxCall{{YXPCallKeyCaller, true},
                              {YXPCallKeyCallerName, QStringLiteral("Max Muster")},
                              {YXPCallKeyCallerNumber, QStringLiteral("2002")},
                              {YXPCallKeyCalledName, QStringLiteral("Alex Sample")},
                              {YXPCallKeyCalledNumber, QStringLiteral("2001")},
                              {YXPCallKeyAvatarHash, QStringLiteral("max")},
                              {YXPCallKeyDuration, QStringLiteral("754000")},
                              {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}}};
    calls.update(callRecord(QStringLiteral("c2"), YXPCallStateParked, maxCall));
    ok = ok && TestSupport::drainMainQueue() && TestSupport::waitUntilPainted(controllers.at(1)->window());
    ok = ok && saveWindow(controllers.at(1)->window(), out.filePath(QStringLiteral("call-window-held.png")));
    QVariantMap heldForConsultation = maxCall;
    heldForConsultation.insert(YXPCallKeyReferenceOfConsultation, QStringLiteral("c6"));
    calls.update(callRecord(QStringLiteral("c2"), YXPCallStateParked, heldForConsultation));
    calls.update(callRecord(QStringLiteral("c6"), YXPCallStateConsult,
                            {{YXPCallKeyCaller, true},
                             {YXPCallKeyCallerName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCallerNumber, QStringLiteral("2001")},
                             {YXPCallKeyCalledName, QStringLiteral("Jordan Lee")},
                             {YXPCallKeyCalledNumber, QStringLiteral("2003")},
                             {YXPCallKeyReferenceOfConsultation, QStringLiteral("c2")},
                             {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}}}));
    ok = ok && TestSupport::drainMainQueue();
    ok = ok && TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); });
    controllers.at(1)->window()->adjustSize();
    ok = ok && TestSupport::waitUntilPainted(controllers.at(1)->window());
    ok = ok && saveWindow(controllers.at(1)->window(), out.filePath(QStringLiteral("call-window-consult.png")));

    // The dial window with a number from a link.
    TVXCallWindowController dialWindow;
    dialWindow.showNumber(QStringLiteral("+49 30 1234567"), false);
    ok = ok && TestSupport::waitUntilPainted(dialWindow.window());
    ok = ok && savePlainWindow(dialWindow.window(), out.filePath(QStringLiteral("dial-window.png")));

    // The display picker over the screens of this X display, with their pictures.
    for (auto *controller : controllers)
        controller->window()->hide();
    ScreenshotVideo video;
    for (const X11ScreenSource::Screen &source : X11ScreenSource::screens())
        video.devices.append({QStringLiteral("X11Screen-%1: %2").arg(source.number).arg(source.name),
                              TVXVideoCaptureDevice::Screen, quint32(source.number)});
    video.devices.append({QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0});
    auto *picker = new TVXSelectVideoCaptureDeviceViewController(&video, TVXVideoCaptureDevice::Screen);
    QSignalSpy pictures(picker, &TVXSelectVideoCaptureDeviceViewController::snapshotSet);
    picker->move(200, 200);
    picker->show();
    TestSupport::waitUntil([&] { return pictures.size() >= video.devices.size() - 1; });
    ok = ok && TestSupport::waitUntilPainted(picker);
    ok = ok && savePlainWindow(picker, out.filePath(QStringLiteral("video-source-picker.png")));
    picker->close();

    // The softphone call, answered, gets the partner's video: inline, then in the video window with the remote-control
    // toolbar.
    // Remote control through the real module (on a stream that never connects): Erika allows control of her screen,
    // so the video window gets its toolbar; later this desktop's display is shared with control allowed.
    QXmppClient remoteControlStream;
    auto *remoteControl = new RemoteControlModule(
        [](quint32 display) { return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, nullptr); });
    remoteControlStream.configuration().setJid(QStringLiteral("2001@localhost/desk"));
    remoteControlStream.addExtension(remoteControl);
    ClientContext::program().setService<RemoteControlModuleProtocol>(remoteControl);
    remoteControl->subscribe(QStringLiteral("erika@localhost"));
    QDomDocument enable;
    enable.setContent(QStringLiteral("<message from='erika@localhost'><event xmlns='http://jabber.org/protocol/pubsub#event'>"
                                     "<items node='remotecontrol'><item><enable xmlns='http://jabber.org/protocol/pubsub'>"
                                     "erika@localhost/desk</enable></item></items></event></message>"),
                      true);
    windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel()->closeTab();
    calls.update(callRecord(QStringLiteral("c1"), YXPCallStateConnected,
                            {{YXPCallKeyCaller, false},
                             {YXPCallKeyCallerName, QStringLiteral("Erika Mustermann")},
                             {YXPCallKeyCallerNumber, QStringLiteral("+49 30 1234567")},
                             {YXPCallKeyCalledName, QStringLiteral("Alex Sample")},
                             {YXPCallKeyCalledNumber, QStringLiteral("2001")},
                             {YXPCallKeyAvatarHash, QStringLiteral("erika")},
                             {YXPCallKeyDuration, QStringLiteral("95000")},
                             {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}}}));
    // Erika's client announces her permission once the call knows her.
    ok = ok && TestSupport::drainMainQueue();
    remoteControl->handleStanza(enable.documentElement());
    ClientContext::program().setService<SoftphoneVideo>(&video);
    QImage frame(1280, 720, QImage::Format_RGB32);
    {
        QPainter painter(&frame);
        QLinearGradient sky(0, 0, 0, 720);
        sky.setColorAt(0, QColor(40, 90, 150));
        sky.setColorAt(1, QColor(200, 220, 235));
        painter.fillRect(frame.rect(), sky);
        painter.setBrush(QColor(70, 120, 60));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(-200, 480, 1700, 600));
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 64, QFont::Bold));
        painter.drawText(frame.rect(), Qt::AlignCenter, QStringLiteral("Erika's screen"));
    }
    // The partner's picture through the call's frame sink, as the display filter hands it over.
    const auto partner = TVXVideoFrameSink::create();
    {
        std::vector<uint8_t> i420(size_t(frame.width()) * frame.height() * 3 / 2);
        VideoFrameSource::fitIntoI420(frame.constBits(), frame.size(), int(frame.bytesPerLine()), frame.size(), i420.data());
        const int lumaSize = frame.width() * frame.height();
        const uint8_t *planes[3] = {i420.data(), i420.data() + lumaSize, i420.data() + lumaSize + lumaSize / 4};
        const int strides[3] = {frame.width(), frame.width() / 2, frame.width() / 2};
        partner->deliver(planes, strides, frame.size());
    }
    ok = ok && TestSupport::waitUntil([&] { return partner->presentedFrames() == 1; });
    video.sinks.insert(QStringLiteral("sip-1"), partner);
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerVideoStateDidChangeNotification));
    CallVideoViewController *area = controllers.at(0)->contentViewController()->videoViewController();
    ok = ok && TestSupport::waitUntil([&] { return area->videoSink() == partner.get() && area->videoView(); });
    controllers.at(0)->window()->show();
    controllers.at(0)->window()->adjustSize();
    ok = ok && TestSupport::waitUntilPainted(controllers.at(0)->window());
    // From the screen: an OpenGL render view draws in a window of its own, which a widget's grab does not see.
    const auto fromScreen = [&](QWidget *window, const QString &name) {
        return TestSupport::savePicture(
            screen->grabWindow(0, window->x() - 20, window->y() - 20, window->width() + 40, window->height() + 40),
            out.filePath(name));
    };
    ok = ok && fromScreen(controllers.at(0)->window(), QStringLiteral("call-window-video.png"));
    area->moveVideoToWindow();
    if (!area->videoWindowController())
        return 1;
    area->videoWindowController()->viewModel()->setRemoteControlEnabled(true);
    area->videoWindowController()->window()->move(150, 120);
    ok = ok && TestSupport::waitUntilPainted(area->videoWindowController()->window());
    for (auto *controller : controllers)
        controller->window()->hide();
    ok = ok && fromScreen(area->videoWindowController()->window(), QStringLiteral("video-window.png"));
    ok = ok && area->videoWindowController()->viewModel()->isRemoteControlEnabled() &&
         fromScreen(area->videoWindowController()->window(), QStringLiteral("video-window-remote-control.png"));
    if (auto *toolbar = area->videoWindowController()->toolbarViewController()) {
        toolbar->collapse();
        ok = ok && TestSupport::waitUntilPainted(area->videoWindowController()->window());
        ok = ok && fromScreen(area->videoWindowController()->window(), QStringLiteral("video-window-toolbar-collapsed.png"));
    }
    ClientContext::program().setService<SoftphoneVideo>(nullptr);

    // The sidebar while this desktop's display is shared.
    area->videoWindowController()->close();
    TVXVideoSidebarWindowController sidebar(nullptr, nullptr);
    sidebar.setDevice(TVXVideoCaptureDevice{QStringLiteral("X11Screen-0: screen"), TVXVideoCaptureDevice::Screen, 0});
    sidebar.show();
    // What the preview shows of the display being sent.
    sidebar.previewView()->setVideoSize(frame.size());
    sidebar.previewView()->setBuffer(frame.constBits());
    ok = ok && TestSupport::waitUntilPainted(&sidebar);
    ok = ok &&
         TestSupport::savePicture(screen->grabWindow(0, 700, 200, 324, 368), out.filePath(QStringLiteral("video-sidebar.png")));
    sidebar.collapse();
    ok = ok && TestSupport::waitUntilPainted(&sidebar);
    ok = ok && TestSupport::savePicture(screen->grabWindow(0, 700, 200, 324, 368),
                                        out.filePath(QStringLiteral("video-sidebar-collapsed.png")));
    sidebar.close();

    TVXVideoSidebarWindowController controlled(nullptr, remoteControl);
    controlled.setDevice(TVXVideoCaptureDevice{QStringLiteral("X11Screen-0: screen"), TVXVideoCaptureDevice::Screen, 0});
    controlled.show();
    controlled.previewView()->setVideoSize(frame.size());
    controlled.previewView()->setBuffer(frame.constBits());
    remoteControl->enableRemoteControl(0);
    for (auto *controller : controllers)
        controller->window()->hide();
    ok = ok && TestSupport::waitUntilPainted(&controlled);
    ok = ok && TestSupport::savePicture(screen->grabWindow(0, 700, 200, 324, 368),
                                        out.filePath(QStringLiteral("video-sidebar-remote-control.png")));
    remoteControl->disableRemoteControl();
    controlled.close();
    // A consultation handed over (Transfer): the held call ends first, and for a moment the window shows the
    // consultation alone. From the screen, over a desktop-coloured window: the window at its new size, nothing of its
    // old one and no gap (a gap would be black on a desktop without a compositor).
    {
        QWidget desktop(nullptr, Qt::FramelessWindowHint);
        desktop.setAutoFillBackground(true);
        QPalette ground = desktop.palette();
        ground.setColor(QPalette::Window, QColor(58, 110, 165));
        desktop.setPalette(ground);
        desktop.setGeometry(screen->geometry());
        desktop.show();
        desktop.lower();
        // Every call so far ends and its window goes.
        settings->setValue(SettingsKeys::CloseCallManagerOnMissedCall, true);
        for (const CallRecord &record : calls.calls()) {
            QVariantMap ended = record;
            ended.insert(YXPCallKeyState, YXPCallStateHangup);
            calls.update(ended);
        }
        QVariantMap held = maxCall;
        held.insert(YXPCallKeyReferenceOfConsultation, QStringLiteral("c8"));
        calls.update(callRecord(QStringLiteral("c7"), YXPCallStateParked, held));
        const CallRecord consultation = callRecord(QStringLiteral("c8"), YXPCallStateConsult,
                                                   {{YXPCallKeyCaller, true},
                                                    {YXPCallKeyCallerName, QStringLiteral("Alex Sample")},
                                                    {YXPCallKeyCallerNumber, QStringLiteral("2001")},
                                                    {YXPCallKeyCalledName, QStringLiteral("Jordan Lee")},
                                                    {YXPCallKeyCalledNumber, QStringLiteral("2003")},
                                                    {YXPCallKeyReferenceOfConsultation, QStringLiteral("c7")},
                                                    {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001-soft")}}});
        calls.update(consultation);
        ok = ok && TestSupport::drainMainQueue() && TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); });
        TVXCallManagerPanel *window = windows.windowControllers().at(0)->window();
        ok = ok && TestSupport::waitUntilPainted(window);
        const QRect before = window->geometry().adjusted(-20, -20, 20, 20);
        calls.update(callRecord(QStringLiteral("c7"), YXPCallStateHangup, held));
        ok = ok && TestSupport::waitUntilPainted(window);
        ok = ok && TestSupport::savePicture(screen->grabWindow(0, before.x(), before.y(), before.width(), before.height()),
                                            out.filePath(QStringLiteral("call-window-transfer.png")));
        calls.update(callRecord(QStringLiteral("c8"), YXPCallStateHangup, consultation));
        ok = ok && TestSupport::drainMainQueue();
    }
    ClientContext::program().setService<RemoteControlModuleProtocol>(nullptr);
    ServiceRegistry::setCallController(nullptr);
    ServiceRegistry::setConferenceCallController(nullptr);
    ServiceRegistry::setCCBSCallController(nullptr);
    return ok ? 0 : 1;
}
