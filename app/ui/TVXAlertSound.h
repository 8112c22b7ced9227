#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// A sound a library plays until it ends or is stopped; finished() follows either once. Deleting it stops it.
//
// Main thread only.
class TVXAlertSoundPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

signals:
    void finished();
};

// Where alert sounds are looked for and how one is played. The program's is the softphone module's (the ringer's
// sound folders), in the program's context; tests hand in their own.
//
// Main thread only.
class TVXAlertSoundLibrary {
public:
    virtual ~TVXAlertSoundLibrary() = default;
    // The folders searched, in order.
    virtual QStringList soundFolders() const = 0;
    // Plays a playable file as an alert; answers whether it was taken. The sound plays on a thread of its own (the
    // sound server is never waited for here), through one kept effect per file; an alert asked for while the
    // previous one still waits for that thread joins it.
    virtual bool play(const QString &path) const;
    // Plays a playable file that the caller can stop (a preview) on that thread; null when it cannot start.
    virtual std::unique_ptr<TVXAlertSoundPlayback> playStoppable(const QString &path) const;

    // The sound effects the alert thread holds (kept alerts and running playbacks); waits for that thread.
    static int soundEffectCount();
};

// A named sound of a library's sound folders, played as an alert: the chat plays the sound the user chose for a
// received message this way. A name is a path relative to a sound folder without its extension, so a file in a
// subfolder matches only a name that includes the subfolder.
//
// Main thread only.
class TVXAlertSound {
public:
    // Without a library the sound has no file and plays nothing.
    TVXAlertSound(const QString &name, const TVXAlertSoundLibrary *library) : m_name(name), m_library(library) {}

    QString name() const { return m_name; }
    // The sound's file: the first playable match in the folders' order; empty for no name or no match.
    QString tvx_filePath() const;
    // Plays the file as an alert; false when there is no file or it is not a playable sound.
    bool tvx_playAsAlert() const;
    // Plays the file so that the caller can stop it; null when there is no file or it is not a playable sound.
    std::unique_ptr<TVXAlertSoundPlayback> tvx_playStoppable() const;

    // File suffixes the alert can play.
    static QStringList playableTypes();
    // Whether the file at path is a sound the alert can play (its header, not only its suffix).
    static bool isPlayableFile(const QString &path);

private:
    QString m_name;
    const TVXAlertSoundLibrary *m_library;
};
