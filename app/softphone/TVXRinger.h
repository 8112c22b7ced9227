#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class Settings;
class SoundServerWatch;
class TVXSIPController;
class TVXSound;

// Plays the ring tone of a ringing softphone call: the external tone (state 1) or the internal tone (state 2),
// on the output device ranked first for ring tones, or on the system's default output. Follows the settings
// RingTone, InternalRingTone, UseDefaultRingtoneDevice and RingtoneDevices by itself, and the sound server's outputs
// and default output (without a sound server, the devices the softphone finds: followDevices); a tone that rings
// while the sound server restarts rings again when it is back. Main thread.
class TVXRinger : public QObject {
    Q_OBJECT

public:
    enum State : quint64 { Off = 0, External = 1, Internal = 2 };

    explicit TVXRinger(Settings *settings = nullptr, QObject *parent = nullptr);
    ~TVXRinger() override;

    quint64 state() const { return m_state; }
    void setState(quint64 state);
    bool loops() const { return m_loops; }
    void setLoops(bool loops);
    QString playbackDeviceIdentifier() const { return m_playbackDeviceIdentifier; }
    void setPlaybackDeviceIdentifier(const QString &identifier);
    // Replaces the tone of a type (0 external, 1 internal) with a copy of sound, or with none.
    void setRingTone(const TVXSound *sound, quint64 type);
    // The tone of a type, or null.
    TVXSound *ringTone(quint64 type) const;
    void updatePlaybackDevice();
    // Chooses the output again whenever the softphone's device refresh finds sound devices come or go or the
    // system's default output change.
    void followDevices(const TVXSIPController *controller);
    double playbackProgress() const;

    // The sound of a ring tone by name: the application's own WAV of that name (its resources: "Ringing"), else
    // a system sound.
    static std::unique_ptr<TVXSound> ringToneNamed(const QString &name);
    // Folders searched by ringToneNamed, in order: the application's sounds first, then the user's
    // ($XDG_DATA_HOME/sounds), then the system's ($XDG_DATA_DIRS/sounds).
    static QStringList soundFolders();
    static void setSoundFolders(const QStringList &folders);
    // The identifier of the output device a ranked name names, or empty: with a sound server, the output whose
    // name or description it is, also in the SIP engine's form "<driver> <kind>: <description>".
    static QString playbackDeviceIdentifierForName(const QString &name);
    // The sound server's default output, as the watch knows it, else as the sounds' own connection does.
    static QString playbackDeviceIdentifierForSoundEffectsDevice();

private:
    void loadTone(const QString &key, quint64 type);
    void soundFinished(TVXSound *sound, bool finishedPlaying);
    int selectedIndex() const;
    // Where the tones play: the chosen device, else the default output by name.
    QString toneOutputDevice() const;

    Settings *m_settings;
    std::shared_ptr<SoundServerWatch> m_soundServer;
    std::unique_ptr<TVXSound> m_ringTones[2];
    quint64 m_state = Off;
    bool m_loops = true;
    QString m_playbackDeviceIdentifier;
};
