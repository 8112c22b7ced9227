#pragma once

#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"

#include <QObject>
#include <QString>

// Sends remote-control events to the call partner, through the program's remote-control module, while the partner
// allows control and the partner's address is known; otherwise nothing.
class RemoteControlEventSending : public RemoteControlModuleInjectable {
public:
    virtual ~RemoteControlEventSending() = default;
    virtual QString jid() const = 0;
    virtual bool isRemoteControlEnabled() const = 0;
    void sendRemoteControlEvent(const RemoteControlEvent &event) const;
};

// What the video window's content view sends through. Written by the window's model. Main thread.
class VideoWrapperViewViewModel : public QObject, public RemoteControlEventSending {
    Q_OBJECT
public:
    explicit VideoWrapperViewViewModel(const QString &jid, QObject *parent = nullptr) : QObject(parent), m_jid(jid) {}

    QString jid() const override { return m_jid; }
    void setJid(const QString &jid) { m_jid = jid; }
    bool isRemoteControlEnabled() const override { return m_enabled; }
    void setRemoteControlEnabled(bool enabled) { m_enabled = enabled; }
    // A modifier key went down or up (its Qt key and the modifiers after the change).
    void sendModifierKeyEvent(int qtKey, bool pressed, quint64 modifierFlags) const;

private:
    QString m_jid;
    bool m_enabled = false;
};

// The model of a call's video window: the partner's address and whether the partner allows this client to control
// the partner's screen; the content view's model follows both. Main thread.
class VideoWindowViewModel : public QObject, public RemoteControlEventSending {
    Q_OBJECT
    Q_PROPERTY(
        bool remoteControlEnabled READ isRemoteControlEnabled WRITE setRemoteControlEnabled NOTIFY remoteControlEnabledChanged)
public:
    explicit VideoWindowViewModel(const QString &jid, QObject *parent = nullptr) : QObject(parent), m_jid(jid) {}

    QString jid() const override { return m_jid; }
    void setJid(const QString &jid);
    bool isRemoteControlEnabled() const override { return m_enabled; }
    void setRemoteControlEnabled(bool enabled);
    // Made on first use with this model's address and state.
    VideoWrapperViewViewModel *videoWrapperViewViewModel();

signals:
    void remoteControlEnabledChanged();

private:
    QString m_jid;
    bool m_enabled = false;
    VideoWrapperViewViewModel *m_wrapper = nullptr;
};
