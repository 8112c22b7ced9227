#pragma once

#include "RemoteControlEvent.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class RenderView;

// Sends remote-control events to the call partner while the partner allows control and the partner's address is
// known; otherwise nothing.
class RemoteControlEventSending {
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

// The content view of a call's video window: holds the partner's render view (filling it) and turns the user's
// mouse, wheel, keys and typed text over it into remote-control events. Mouse positions become video pixels
// (origin top left); plain moves over a control of an overlay (the remote-control toolbar) are not sent.
//
// Main thread only.
class VideoWrapperView : public QWidget {
    Q_OBJECT
public:
    explicit VideoWrapperView(QWidget *parent = nullptr);

    VideoWrapperViewViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(VideoWrapperViewViewModel *viewModel) { m_viewModel = viewModel; }
    QWidget *videoView() const { return m_videoView; }
    // Places the render view under every other child, filling the view.
    void setVideoView(QWidget *view);

    // A point of the view in video pixels; none without a render view of known size.
    std::optional<QPointF> videoLocation(const QPointF &point) const;
    // The characters a key press or release stands for, with dead keys composed here when the platform did not.
    QString remoteCharacters(QKeyEvent *event);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void send(const RemoteControlEvent &event) const;
    bool isOverOverlayControl(const QPoint &point) const;
    QString plainCharacters(QKeyEvent *event) const;

    QPointer<VideoWrapperViewViewModel> m_viewModel;
    QPointer<QWidget> m_videoView;
    std::optional<int> m_deadKey; // the Qt dead key pending
};
