/*
 * Mirrors the listening, off-hook and ringing states to the headset service and passes its hook
 * button message on as a notification. The setters store a state first and then send it, so the
 * stored flags are the reference and the service holds a copy that restoreService() can rebuild
 * after an interruption. Messages to the service go through send(), which moves them to this
 * object's thread, where the connection is used.
 */
#include "TVXHeadsetController.h"

#include "HelperService.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TVXSIPController.h"

#include <QThread>

namespace {

// The service's messages and their fields.
constexpr const char *SetCurrentHeadsetNameOp = "setCurrentHeadsetName";
constexpr const char *StartListeningOp = "startListening";
constexpr const char *StopListeningOp = "stopListening";
constexpr const char *SetOffHookOp = "setOffHook";
constexpr const char *SetRingingOp = "setRinging";
constexpr const char *ResetHeadsetOp = "resetHeadset";
// The one message here that comes from the service; the other names are sent to it.
constexpr const char *HookButtonPressedOp = "hookButtonPressed";
constexpr const char *NameKey = "name";
constexpr const char *OffHookKey = "offHook";
constexpr const char *RingingKey = "ringing";

QString op(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

TVXHeadsetController::TVXHeadsetController(TVXSIPController *sipController, QObject *parent)
    : QObject(parent), m_sipController(sipController),
      m_connection(new HelperServiceConnection(QString::fromLatin1(ServiceName), QString::fromLatin1(ServiceExecutable), this))
{
    connect(m_connection, &HelperServiceConnection::interrupted, this, &TVXHeadsetController::restoreService);
    // Only the message name counts: its fields are not read, and messages with other names are
    // ignored.
    connect(m_connection, &HelperServiceConnection::messageReceived, this, [this](const QString &name, const QVariantMap &) {
        if (name == QLatin1String(HookButtonPressedOp))
            hookButtonPressed();
    });
    // Both signals are connected before this call, so an early message or interruption already
    // finds its receiver.
    m_connection->resume();
    // The name goes to the service at once, and again at every change (announced on the engine's thread).
    if (sipController)
        connect(sipController, &TVXSIPController::playbackDeviceChanged, this, &TVXHeadsetController::updateCurrentHeadset);
    updateCurrentHeadset();
}

TVXHeadsetController::~TVXHeadsetController()
{
    // Null when the SIP controller was destroyed first; then there is nothing to detach from.
    if (m_sipController) {
        disconnect(m_sipController, nullptr, this, nullptr);
        m_sipController->setHeadsetController(nullptr);
    }
    m_connection->invalidate();
}

void TVXHeadsetController::send(const QString &name, const QVariantMap &args)
{
    if (QThread::currentThread() == thread()) {
        m_connection->send(name, args);
        return;
    }
    // The lambda copies name and args because the caller's references may be gone by the time it
    // runs. Calls queued from one thread run in the order they were made, so ringing on and then
    // off arrives that way round. Qt drops the call if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, name, args] { m_connection->send(name, args); }, Qt::QueuedConnection);
}

void TVXHeadsetController::setListening(bool listening)
{
    TVX_LOG_DEBUG("{}", __func__);
    // Stored before the message is sent, so a restoreService() that runs while the message is
    // still queued already replays the new value. The flag is atomic because the setter and the
    // restore can run on different threads.
    m_listening = listening;
    send(op(listening ? StartListeningOp : StopListeningOp));
}

void TVXHeadsetController::setOffHook(bool offHook)
{
    TVX_LOG_DEBUG("{} offHook: {}", __func__, int(offHook));
    m_offHook = offHook;
    send(op(SetOffHookOp), {{QString::fromLatin1(OffHookKey), offHook}});
}

void TVXHeadsetController::setRinging(bool ringing)
{
    TVX_LOG_DEBUG("{} ringing: {}", __func__, int(ringing));
    m_ringing = ringing;
    send(op(SetRingingOp), {{QString::fromLatin1(RingingKey), ringing}});
}

void TVXHeadsetController::resetHeadset()
{
    TVX_LOG_DEBUG("{}", __func__);
    // Cleared as well as reset in the service; otherwise the next restoreService() would switch
    // the old states on again.
    m_listening = false;
    m_offHook = false;
    m_ringing = false;
    send(op(ResetHeadsetOp));
}

// A change signal emitted on the engine's thread reaches this slot through Qt's automatic
// connection, which queues it to this object's thread.
void TVXHeadsetController::updateCurrentHeadset()
{
    const QString name = m_sipController ? m_sipController->playbackDevice() : QString();
    // No device chosen: none (null), so the service has no headset.
    send(op(SetCurrentHeadsetNameOp), {{QString::fromLatin1(NameKey), name.isEmpty() ? QVariant() : QVariant(name)}});
}

void TVXHeadsetController::restoreService()
{
    updateCurrentHeadset();
    send(op(ResetHeadsetOp)); // the service's reset, not ours: the stored states stay
    // After the reset only the states that are on need a message. With just off hook set, the
    // service gets the name, the reset and setOffHook.
    if (m_listening)
        send(op(StartListeningOp));
    if (m_offHook)
        send(op(SetOffHookOp), {{QString::fromLatin1(OffHookKey), true}});
    if (m_ringing)
        send(op(SetRingingOp), {{QString::fromLatin1(RingingKey), true}});
}

void TVXHeadsetController::hookButtonPressed()
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXHeadsetControllerHookButtonPressedNotification), this);
}
