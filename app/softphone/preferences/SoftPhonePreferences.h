#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class AudioPreferences;
class ConnectionManager;
class QComboBox;
class QDialog;
class QLabel;
class QTimer;
class Settings;
class TVXPlayPauseButton;
class TVXRinger;
class TVXSIPController;

// The "SoftPhone" pane: the softphone's registration status, the ring tones of external and internal calls (the
// application's own tone and the sounds of the sound folders, each name once, the first folder winning) with a
// preview and its progress, and the audio devices' priority lists as a sheet. Main thread only.
class SoftPhonePreferences : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    // The status text and tool tip for the softphone switch, the connection state and the account's SIP status;
    // no text when the softphone is off or the connection is not up.
    struct Status {
        std::optional<QString> text;
        QString toolTip;
    };
    static Status statusFor(bool sipEnabled, int connectionState, int accountStatus, const QString &server, quint64 port);

    SoftPhonePreferences(Settings *settings, TVXSIPController *controller, ConnectionManager *connectionManager,
                         QWidget *parent = nullptr);
    ~SoftPhonePreferences() override;

    // Empty when there is nothing to show.
    QString status() const { return m_status.value_or(QString()); }
    QString statusToolTip() const { return m_statusToolTip; }
    QComboBox *internalCallRingTonePopUpButton() const { return m_internalCallRingTonePopUpButton; }
    QComboBox *externalCallRingTonePopUpButton() const { return m_externalCallRingTonePopUpButton; }
    TVXPlayPauseButton *internalCallRingTonePlayPauseButton() const { return m_internalPlay; }
    TVXPlayPauseButton *externalCallRingTonePlayPauseButton() const { return m_externalPlay; }
    // The preview's ringer: none before the first preview, and none again once the pane is hidden with no preview
    // playing (it holds both tones' sounds).
    TVXRinger *ringer() const { return m_ringer; }
    AudioPreferences *audioPreferences() const { return m_audioPreferences; }

    // The folders whose sounds the menus list, after the application's own tone.
    static QStringList soundFolders();
    // Rebuilds a tone menu and selects the stored tone.
    void menuNeedsUpdate(QComboBox *popUp);
    // Stores the tone chosen in popUp.
    void updateRingTone(QComboBox *popUp);
    // Starts or stops the preview of a button's tone.
    void play(TVXPlayPauseButton *sender);
    void updatePlayPauseButtons();
    void openAudioPreferences();
    void updateStatus();

signals:
    void statusChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString toneKey(QComboBox *popUp) const;
    TVXRinger *previewRinger();
    void releaseIdleRinger();

    Settings *m_settings;
    QPointer<TVXSIPController> m_controller;
    QPointer<ConnectionManager> m_connectionManager;
    std::optional<QString> m_status;
    QString m_statusToolTip;
    QLabel *m_statusLabel;
    QComboBox *m_internalCallRingTonePopUpButton;
    QComboBox *m_externalCallRingTonePopUpButton;
    TVXPlayPauseButton *m_internalPlay;
    TVXPlayPauseButton *m_externalPlay;
    TVXRinger *m_ringer = nullptr;
    QTimer *m_timer;
    AudioPreferences *m_audioPreferences = nullptr;
    // Hangs from the preferences window, not from the pane; goes with the pane.
    QPointer<QDialog> m_audioSheet;
};
