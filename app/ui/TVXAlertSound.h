#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// A named sound of the sound folders (those the ringer searches), played as an alert: the chat plays the sound
// the user chose for a received message this way. A name is a path relative to a sound folder without its
// extension, so a file in a subfolder matches only a name that includes the subfolder.
//
// Main thread only (each playback lives on the main thread's event loop until its sound ends).
class TVXAlertSound {
public:
    explicit TVXAlertSound(const QString &name) : m_name(name) {}

    QString name() const { return m_name; }
    // The sound's file: the first match in the folders' order; empty for no name or no match.
    QString tvx_filePath() const;
    // Plays the file as an alert; false when there is no file or it is not a playable sound.
    bool tvx_playAsAlert() const;

    // The folders searched, in order (replaceable: the shell hands in the ringer's).
    static void setSoundFolderProvider(std::function<QStringList()> provider);
    static QStringList soundFolders();
    // File suffixes the alert can play.
    static QStringList playableTypes();
    // Replaces playback for tests: called with each file played; answers whether it started.
    static void setPlayer(std::function<bool(const QString &path)> player);

private:
    QString m_name;
};
