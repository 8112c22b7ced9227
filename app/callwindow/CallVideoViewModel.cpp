/*
 * Follows one call's video and remote control state for the video area. The video values are read
 * on demand through the call controller and the shared softphone video, and notifications merely
 * trigger a new read on the model's own thread. The JID drives the rest: a new one moves the
 * subscription at the remote control module and is passed on to the window model.
 */
#include "CallVideoViewModel.h"

#include "CallControllerProtocol.h"
#include "CallVideoServices.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"
#include "TVXSIPController.h"

CallVideoViewModel::CallVideoViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    m_derived = new DerivedProperties(this, {"isSendingVideo", "videoSink"});
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Posted on the engine's thread: read again on the main thread.
    center->addObserver(this, QString::fromLatin1(TVXSIPControllerVideoStateDidChangeNotification), [this](const Notification &) {
        // The queued call is bound to this object, so it is dropped if the model is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this] { m_derived->announce({"videoSink"}); }, Qt::QueuedConnection);
    });
    center->addObserver(this, QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification),
                        [this](const Notification &) {
                            QMetaObject::invokeMethod(this, &CallVideoViewModel::enabledJIDsDidChange, Qt::QueuedConnection);
                        });
    // m_call is set already; this is needed for the JID and its subscription, and it announces
    // through m_derived, which must exist by now.
    setCall(call);
}

CallVideoViewModel::~CallVideoViewModel()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (RemoteControlModuleProtocol *module = ServiceRegistry::remoteControlModule(); module && !m_jid.isEmpty())
        module->unsubscribe(m_jid);
}

QString CallVideoViewModel::bareJID(const QString &jid)
{
    // "user@host/desk/2" gives "user@host"; text without a slash comes back whole, trimmed.
    return jid.section(QLatin1Char('/'), 0, 0).trimmed();
}

void CallVideoViewModel::setCall(const CallRecord &call)
{
    m_call = call;
    emit callChanged();
    m_derived->announce();
    const QString jid = CallProtocol(call).jabberID().trimmed();
    // An unchanged address keeps its subscription as it is.
    if (jid != m_jid)
        setJid(jid);
}

void CallVideoViewModel::setJid(const QString &jid)
{
    RemoteControlModuleProtocol *module = ServiceRegistry::remoteControlModule();
    // The old address must be given up before m_jid is overwritten.
    if (module && !m_jid.isEmpty())
        module->unsubscribe(m_jid);
    m_jid = jid;
    videoWindowViewModel()->setJid(jid);
    if (module && !jid.isEmpty())
        module->subscribe(jid);
}

void CallVideoViewModel::setIsRemoteControlEnabled(bool enabled)
{
    const bool changed = enabled != m_remoteControlEnabled;
    m_remoteControlEnabled = enabled;
    // Passed on even when unchanged, since a window model made just now starts with remote control
    // off. It comes before the signal, whose receiver may open the video window.
    videoWindowViewModel()->setRemoteControlEnabled(enabled);
    if (changed)
        emit isRemoteControlEnabledChanged();
}

VideoWindowViewModel *CallVideoViewModel::videoWindowViewModel()
{
    // The QPointer turns null when a replacement is destroyed; a new model is then made as a child
    // of this one.
    if (!m_videoWindowViewModel)
        m_videoWindowViewModel = new VideoWindowViewModel(m_jid, this);
    return m_videoWindowViewModel;
}

void CallVideoViewModel::enabledJIDsDidChange()
{
    RemoteControlModuleProtocol *module = ServiceRegistry::remoteControlModule();
    bool enabled = false;
    // Resources are ignored on both sides. Without a module or an address the answer is no, which
    // also withdraws an earlier permission.
    if (module && !m_jid.isEmpty()) {
        const QString mine = bareJID(m_jid);
        for (const QString &jid : module->enabledJIDs())
            enabled = enabled || bareJID(jid) == mine;
    }
    setIsRemoteControlEnabled(enabled);
}

bool CallVideoViewModel::isSendingVideo() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const auto sip = calls ? calls->sipCall(m_call) : std::nullopt;
    SoftphoneVideo *video = SoftphoneVideo::shared();
    // Also false while the call controller knows no softphone call for this record.
    return sip && video && video->isSendingVideo(sip->ID);
}

std::shared_ptr<TVXVideoFrameSink> CallVideoViewModel::videoSink() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const auto sip = calls ? calls->sipCall(m_call) : std::nullopt;
    SoftphoneVideo *video = SoftphoneVideo::shared();
    return sip && video ? video->receivedVideoSink(sip->ID) : nullptr;
}
