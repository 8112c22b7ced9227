#pragma once

#include "ChatConstants.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class Settings;
class TVXAlertSoundLibrary;
class TVXAlertSoundPlayback;
class TVXMessageArchivingCoreDataStorage;
class TVXPlayPauseButton;

// The Chat pane of the preferences: the sound of a received message (with a preview), the local archive (switching
// it off offers to delete the archive when it holds messages), emoticons, and automatic away with the calendar
// file it reads. The check boxes and fields write their settings at once.
//
// Main thread.
class ChatPreferences : public QWidget {
    Q_OBJECT
public:
    static constexpr int NoSoundTag = -1;
    static constexpr int DefaultSoundTag = 1;
    static constexpr const char *DefaultSoundName = ChatConstants::DefaultSoundName;
    static constexpr int ProgressIntervalMs = 100;

    ChatPreferences(Settings *settings, TVXMessageArchivingCoreDataStorage *storage, const TVXAlertSoundLibrary *sounds,
                    QWidget *parent = nullptr);
    ~ChatPreferences() override;

    QString title() const;
    QComboBox *messageReceivedSoundPopUpButton() const { return m_sounds; }
    TVXPlayPauseButton *playPauseButton() const { return m_play; }
    QCheckBox *messageArchivingCheckbox() const { return m_archiving; }
    QLineEdit *calendarFileField() const { return m_calendarFile; }
    bool isPlaying() const { return m_playing; }

    // Rebuilds the sound list: "No Sound", "Default" ("Glass"), then each folder's sounds (first folder wins).
    void menuNeedsUpdate();
    void paneDidActivate();
    void updateMessageReceivedSound();
    void play();
    void messageArchivingCheckboxClicked();
    // The elapsed and whole time of the preview (tests and the timer read it).
    void setPreviewClock(std::function<double()> elapsedSeconds) { m_elapsed = std::move(elapsedSeconds); }

protected:
    // Shown (its tab chosen): the sound list is read again and the sound menu takes the keyboard.
    void showEvent(QShowEvent *event) override;

private:
    void stopPreview();
    // The preview ended by itself, or was stopped.
    void soundDidFinishPlaying();
    void timerFired();
    QString soundPath(const QString &name) const;

    Settings *m_settings;
    QPointer<TVXMessageArchivingCoreDataStorage> m_storage;
    const TVXAlertSoundLibrary *m_library;
    QComboBox *m_sounds;
    TVXPlayPauseButton *m_play;
    QCheckBox *m_archiving;
    QLineEdit *m_calendarFile;
    QTimer m_timer;
    std::unique_ptr<TVXAlertSoundPlayback> m_playback;
    bool m_playing = false;
    double m_duration = 0;
    qint64 m_startedMs = 0;
    std::function<double()> m_elapsed;
};
