/*
 * Passes remote-control events to the program's module, but only while a module exists, control is
 * allowed and the address is not empty. The window's model holds the address and the permission
 * and copies changes into the content view's model, which it creates on demand. Both send through
 * the same check, made anew for each event.
 */
#include "VideoWindowViewModel.h"

void RemoteControlEventSending::sendRemoteControlEvent(const RemoteControlEvent &event) const
{
    RemoteControlModuleProtocol *module = remoteControlModule();
    if (module && isRemoteControlEnabled() && !jid().isEmpty())
        module->send(event, jid());
}

void VideoWrapperViewViewModel::sendModifierKeyEvent(int qtKey, bool pressed, quint64 modifierFlags) const
{
    QString characters;
    switch (qtKey) {
    case Qt::Key_Shift:
        characters = QChar(RemoteControlEvent::ShiftKey);
        break;
    case Qt::Key_CapsLock:
        characters = QChar(RemoteControlEvent::CapsLockKey);
        break;
    case Qt::Key_Control:
        characters = QChar(RemoteControlEvent::ControlKey);
        break;
    // These keys have no character here. The event still goes out, with empty characters, so only
    // its flags tell of the change.
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        break;
    default:
        return;
    }
    const auto kind = pressed ? RemoteControlEvent::Kind::KeyDown : RemoteControlEvent::Kind::KeyUp;
    sendRemoteControlEvent(
        RemoteControlEvent::key(kind, characters, modifierFlags & RemoteControlEvent::DeviceIndependentFlagsMask));
}

void VideoWindowViewModel::setJid(const QString &jid)
{
    m_jid = jid;
    videoWrapperViewViewModel()->setJid(jid);
}

void VideoWindowViewModel::setRemoteControlEnabled(bool enabled)
{
    // Compared before the store, or the change would be lost. The signal comes last, so a slot
    // finds both models in agreement.
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    videoWrapperViewViewModel()->setRemoteControlEnabled(enabled);
    if (changed)
        emit remoteControlEnabledChanged();
}

VideoWrapperViewViewModel *VideoWindowViewModel::videoWrapperViewViewModel()
{
    if (!m_wrapper) {
        m_wrapper = new VideoWrapperViewViewModel(m_jid, this);
        m_wrapper->setRemoteControlEnabled(m_enabled);
    }
    return m_wrapper;
}
