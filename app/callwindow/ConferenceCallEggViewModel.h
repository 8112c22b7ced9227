#pragma once

#include "CallProtocol.h"
#include "DerivedProperties.h"

#include <QImage>
#include <QObject>
#include <optional>

// The user's own tile in a conference room: the user's name (following the connection manager's) and picture, a
// pause overlay while the user's leg is on hold, and the room actions: hang up the room (its administrator), leave
// (a member), rejoin, ask to speak, let everybody speak or listen. The actions go to the conference call controller
// and change nothing here; the next record does. The overlay and the buttons are announced with a new state, and,
// like the picture and the administrator flag, whenever they come out different.
//
// Main thread only.
class ConferenceCallEggViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage avatarImage READ avatarImage NOTIFY avatarImageChanged)
    Q_PROPERTY(QString overlayImageName READ overlayImageName NOTIFY overlayImageNameChanged)
    Q_PROPERTY(bool admin READ isAdmin NOTIFY adminChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool isHangupButtonHidden READ isHangupButtonHidden NOTIFY isHangupButtonHiddenChanged)
    Q_PROPERTY(bool isLeaveButtonHidden READ isLeaveButtonHidden NOTIFY isLeaveButtonHiddenChanged)
    Q_PROPERTY(bool isResumeButtonHidden READ isResumeButtonHidden NOTIFY isResumeButtonHiddenChanged)
public:
    explicit ConferenceCallEggViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    // Announces the overlay and the three buttons when the state differs, and whatever else changed.
    void setCall(const CallRecord &call);
    // The room's record of the user's own leg, or none.
    std::optional<QVariantMap> conferenceCall() const { return m_conferenceCall; }
    void setConferenceCall(const std::optional<QVariantMap> &conferenceCall);
    // A null string while the user's name is unknown.
    QString name() const { return m_name; }
    void setName(const QString &name);

    // The user's own picture, read afresh each time.
    QImage avatarImage() const;
    QString overlayImageName() const;
    bool isAdmin() const;
    bool isMuted() const;
    // Asks the server to mute or unmute the user's leg; stores nothing.
    void setMuted(bool muted);
    bool isHangupButtonHidden() const;
    bool isLeaveButtonHidden() const;
    bool isResumeButtonHidden() const;

    Q_INVOKABLE void hangup();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void wantToTalk();
    Q_INVOKABLE void allCanSpeak();
    Q_INVOKABLE void allCanListen();

signals:
    void nameChanged();
    void avatarImageChanged();
    void adminChanged();
    void overlayImageNameChanged();
    void mutedChanged();
    void isHangupButtonHiddenChanged();
    void isLeaveButtonHiddenChanged();
    void isResumeButtonHiddenChanged();

private:
    CallRecord m_call;
    std::optional<QVariantMap> m_conferenceCall;
    QString m_name;
    DerivedProperties *m_derived = nullptr;
};
