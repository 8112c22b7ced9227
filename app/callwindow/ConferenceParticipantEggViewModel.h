#pragma once

#include "CallEggAvatarImageLoading.h"

#include <QImage>
#include <QObject>
#include <QVariantMap>

// Another participant of the user's conference room, as a tile shows it: name, number, picture, a speaking overlay
// (a wish to speak before talking), the muted and listening switches and, for the room's administrator, removing the
// participant. The switches ask the server and store nothing; the next record changes them. Reused by position for
// whichever participant takes its place.
//
// Main thread only.
class ConferenceParticipantEggViewModel : public QObject, public CallEggAvatarImageLoading {
    Q_OBJECT
    Q_PROPERTY(QVariantMap conferenceCall READ conferenceCall WRITE setConferenceCall)
    Q_PROPERTY(QImage avatarImage READ avatarImage WRITE setAvatarImage NOTIFY avatarImageChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(bool admin READ isAdmin WRITE setAdmin NOTIFY adminChanged)
    Q_PROPERTY(QString overlayImageName READ overlayImageName NOTIFY overlayImageNameChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool listening READ isListening WRITE setListening NOTIFY listeningChanged)
public:
    explicit ConferenceParticipantEggViewModel(const QVariantMap &conferenceCall, QObject *parent = nullptr);

    QVariantMap conferenceCall() const { return m_conferenceCall; }
    void setConferenceCall(const QVariantMap &conferenceCall);
    QImage avatarImage() const override { return m_avatarImage; }
    void setAvatarImage(const QImage &image) override;
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString number() const { return m_number; }
    void setNumber(const QString &number);
    // Whether the viewing user administers the room.
    bool isAdmin() const { return m_admin; }
    void setAdmin(bool admin);

    QString overlayImageName() const;
    bool isMuted() const;
    void setMuted(bool muted);
    bool isListening() const;
    void setListening(bool listening);

    // Hangs up this participant's leg of the conference.
    Q_INVOKABLE void hangup();

signals:
    void avatarImageChanged();
    void nameChanged();
    void numberChanged();
    void adminChanged();
    void overlayImageNameChanged();
    void mutedChanged();
    void listeningChanged();

private:
    QVariantMap m_conferenceCall;
    QImage m_avatarImage;
    QString m_name;
    QString m_number;
    bool m_admin = false;
};
