#pragma once

#include "Promise.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include <QMediaPlayer>

// One record of the server's call, fax, voicemail or recording list as a row shows it: display-ready fields
// (remote number, name from the local address book, group name, icon name) built once from the server's record.
// Only the name (filled in by the asynchronous look-up) and a recording's playback fields change afterwards.
//
// The kinds: TVXCallListEntry, TVXFaxListEntry, TVXRecording (TVXVoicemail, TVXMonitorRecording). Entries are
// shared (TVXListEntryPtr): a recording that plays outlives the list reload that dropped it.
//
// Main thread only.
class TVXListEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
public:
    enum class Kind { CallList, Fax, Voicemail, Monitor };

    ~TVXListEntry() override;

    virtual Kind kind() const = 0;

    bool hasRemoteNumber() const { return m_hasRemoteNumber; }
    QString ID() const { return m_ID; }
    QString callDescription() const { return m_callDescription; }
    QString calledNumber() const { return m_calledNumber; }
    QString callerNumber() const { return m_callerNumber; }
    QString groupID() const { return m_groupID; }
    // The icon's image name ("icon_call_incoming"); empty when none.
    QString icon() const { return m_icon; }
    QString name() const { return m_name; }
    QString remoteNumber() const { return m_remoteNumber; }
    QString group() const { return m_group; }
    // The record the entry was made from, whole.
    QVariantMap dictionary() const { return m_dictionary; }
    // The time the list sorts and ranges by: start of the call or recording, reception of a fax.
    virtual QDateTime time() const = 0;

    // Sets name: the local contact's name for the remote number (source 2), else the call description.
    void lookUpName();
    // Sets group from the connection manager's group settings; no match leaves it empty.
    void lookUpGroup();

signals:
    void nameChanged();

protected:
    explicit TVXListEntry(const QVariantMap &record);
    void readCommonFields(const QString &idKey, const QString &calledKey, const QString &callerKey, const QString &descriptionKey,
                          const QString &groupKey);
    void setRemoteNumber(const QString &number);
    void setName(const QString &name);
    static QString stringValue(const QVariantMap &record, const QString &key);
    static QDateTime dateValue(const QVariantMap &record, const QString &key);

    bool m_hasRemoteNumber = false;
    QString m_ID;
    QString m_callDescription;
    QString m_calledNumber;
    QString m_callerNumber;
    QString m_groupID;
    QString m_icon;
    QString m_name;
    QString m_remoteNumber;
    QString m_group;
    QVariantMap m_dictionary;
};

using TVXListEntryPtr = std::shared_ptr<TVXListEntry>;

class TVXCallListEntry : public TVXListEntry {
    Q_OBJECT
public:
    static std::shared_ptr<TVXCallListEntry> callListEntryWithDictionary(const QVariantMap &record);
    Kind kind() const override { return Kind::CallList; }
    QDateTime time() const override { return m_startTime; }

    QDateTime startTime() const { return m_startTime; }
    qint64 duration() const { return m_duration; }
    QString direction() const { return m_direction; }
    QString result() const { return m_result; }
    QString voicemailID() const { return m_voicemailID; }
    // The icon by direction and result: none for an unknown direction.
    static QString iconFor(const QString &direction, const QString &result);

private:
    explicit TVXCallListEntry(const QVariantMap &record);
    QDateTime m_startTime;
    qint64 m_duration = 0;
    QString m_direction;
    QString m_result;
    QString m_voicemailID;
};

class TVXFaxListEntry : public TVXListEntry {
    Q_OBJECT
public:
    static std::shared_ptr<TVXFaxListEntry> faxListEntryWithDictionary(const QVariantMap &record);
    Kind kind() const override { return Kind::Fax; }
    QDateTime time() const override { return m_receptionTime; }

    QString folder() const { return m_folder; }
    QDateTime receptionTime() const { return m_receptionTime; }
    bool isPartial() const { return m_partial; }
    static QString iconFor(const QString &folder, bool partial);
    // The cached document, or an empty URL when it is not cached yet.
    QUrl previewItemURL() const;
    QString previewItemTitle() const;

private:
    explicit TVXFaxListEntry(const QVariantMap &record);
    QString m_folder;
    QDateTime m_receptionTime;
    bool m_partial = false;
};

// A voicemail or a call recording: loaded on demand (the cache, else the server, into the cache), played with a
// progress of 0.1 s steps, and written out as a file for a drag.
//   idle --play (no sound)--> loading --loaded--> playing --finished or stopped--> idle
//                                                         --failed-------------> idle
// stop() while loading returns to idle and keeps the later load from playing. Playback fails, rather than
// finishes, when there is no sound output to play to or the player gives up before the end: the finished
// callback then does not run (a message nobody heard stays new) and the failed one gets the reason.
class TVXRecording : public TVXListEntry {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(double playbackProgress READ playbackProgress NOTIFY playbackProgressChanged)
public:
    ~TVXRecording() override;

    QDateTime time() const override { return m_startTime; }
    QDateTime startTime() const { return m_startTime; }
    qint64 duration() const { return m_duration; }
    bool isLoading() const { return m_loading; }
    bool isPlaying() const { return m_playing; }
    double playbackProgress() const { return m_playbackProgress; }
    bool hasSound() const { return m_sound != nullptr; }

    // Makes the sound available: from the cache, else downloaded into the cache. Rejects when the download
    // fails or the id cannot name a cache file.
    Promise<void> load();
    void play();
    void stop();
    // The same recording: of the same kind with the same id (a reload makes new entries for the same recordings).
    bool isEqual(const TVXRecording *other) const { return other && other->kind() == kind() && other->ID() == m_ID; }
    // Called once playback ends, also when it was stopped; stays set until replaced.
    void setPlaybackDidFinishBlock(std::function<void()> block) { m_playbackDidFinish = std::move(block); }
    // Called instead when it could not be played; stays set until replaced.
    void setPlaybackDidFailBlock(std::function<void(const Error &)> block) { m_playbackDidFail = std::move(block); }

    // Whether the desktop has a sound output to play to.
    static bool hasSoundOutput();
    // The errors of a recording that could not be played.
    static const QString PlaybackErrorDomain;
    enum PlaybackError { NoSoundOutput = 1, UnreadableAudio = 2, PlaybackStopped = 3 };

    // The drag-out file name ("voicemail<ID>.wav", "record<ID>.wav"); empty when the id is no safe file name.
    virtual QString fileName() const = 0;
    // The cached audio file; empty when not cached.
    virtual QUrl cachedFileURL() const = 0;
    // Loads, then copies the cached file to destination; the completion gets the error, if any.
    void writePromiseToURL(const QUrl &destination, std::function<void(const std::optional<Error> &)> completion);

    // The sound's end of playback (also when stopped).
    void soundDidFinishPlaying();
    // Playback ends without the message having been played.
    void soundDidFailPlaying(int code);
    void timerFired();

signals:
    void loadingChanged();
    void playingChanged();
    void playbackProgressChanged();

protected:
    explicit TVXRecording(const QVariantMap &record);
    virtual QMediaPlayer *cachedSound() const = 0;
    virtual Promise<QVariant> download(const QUrl &directory) const = 0;
    virtual void storeInCache(const QUrl &file) const = 0;
    void takeCachedSound();

    QDateTime m_startTime;
    qint64 m_duration = 0;

private:
    void startPlayback();
    void soundStopped();
    // Back to idle; false when it was not playing.
    bool endPlayback();
    Error playbackError(int code) const;
    void reportFailure(int code);
    void setLoading(bool loading);
    void setPlaying(bool playing);
    void setPlaybackProgress(double progress);

    bool m_loading = false;
    bool m_playing = false;
    double m_playbackProgress = 0;
    QPointer<QMediaPlayer> m_sound;
    std::function<void()> m_playbackDidFinish;
    std::function<void(const Error &)> m_playbackDidFail;
    // stop() was asked while playing: the player's stop is the end of playback.
    bool m_stopRequested = false;
    QTimer m_timer;
};

class TVXVoicemail : public TVXRecording {
    Q_OBJECT
public:
    static std::shared_ptr<TVXVoicemail> voicemailWithDictionary(const QVariantMap &record);
    Kind kind() const override { return Kind::Voicemail; }
    QString mailboxID() const { return m_mailboxID; }
    QString mailboxName() const { return m_mailboxName; }
    QString folder() const { return m_folder; }
    QString fileName() const override;
    QUrl cachedFileURL() const override;

protected:
    QMediaPlayer *cachedSound() const override;
    Promise<QVariant> download(const QUrl &directory) const override;
    void storeInCache(const QUrl &file) const override;

private:
    explicit TVXVoicemail(const QVariantMap &record);
    QString m_mailboxID;
    QString m_mailboxName;
    QString m_folder;
};

class TVXMonitorRecording : public TVXRecording {
    Q_OBJECT
public:
    static std::shared_ptr<TVXMonitorRecording> recordingWithDictionary(const QVariantMap &record);
    Kind kind() const override { return Kind::Monitor; }
    QString fileName() const override;
    QUrl cachedFileURL() const override;

protected:
    QMediaPlayer *cachedSound() const override;
    Promise<QVariant> download(const QUrl &directory) const override;
    void storeInCache(const QUrl &file) const override;

private:
    explicit TVXMonitorRecording(const QVariantMap &record);
};
