/*
 * Builds the softphone's settings pane: a status line, two ring tone menus with preview buttons,
 * and a sheet for the audio devices. Changes of the switch, the connection and the account are
 * queued to updateStatus(), which reduces them to a text through statusFor() and signals only when
 * that text differs. Showing the pane rebuilds both menus from the sound folders, and a choice is
 * stored under the menu's own settings key. Both previews share one ringer, created on the first
 * play, polled by a timer for its progress, and deleted once it is off and the pane is not
 * visible.
 */
#include "SoftPhonePreferences.h"

#include "TVXThemeWindow.h"

#include "AudioPreferences.h"
#include "ConnectionManager.h"
#include "Settings.h"
#include "TVXPlayPauseButton.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

const QString RingToneKey = QStringLiteral("RingTone");
const QString InternalRingToneKey = QStringLiteral("InternalRingTone");
const QString SIPEnabledKey = QStringLiteral("SIPEnabled");
// The application's own tone, "Default" in the menus.
const QString DefaultTone = QStringLiteral("Ringing");
// The two fixed menu entries are found by these tags, kept in a data role of their own, because
// their titles are translated.
constexpr int NoToneTag = -1;
constexpr int DefaultToneTag = 1;
constexpr int PreviewIntervalMs = 100;

} // namespace

// The early return leaves the text without a value, which is distinct from an empty string.
// Otherwise the account status picks the text by range: 0 or 100 reads as connecting, 200 as
// connected, 403 as failed.
SoftPhonePreferences::Status SoftPhonePreferences::statusFor(bool sipEnabled, int connectionState, int accountStatus,
                                                             const QString &server, quint64 port)
{
    if (!sipEnabled || connectionState != TVXConnectionStateConnected)
        return {};
    Status status;
    status.toolTip = tr("Server: %1:%2").arg(server).arg(port) + QLatin1Char('\n') + tr("Account Status: %1").arg(accountStatus);
    if (accountStatus < 200)
        status.text = tr("Connecting");
    else if (accountStatus < 300)
        status.text = tr("Connected");
    else
        status.text = tr("Connection Failed");
    return status;
}

QStringList SoftPhonePreferences::soundFolders()
{
    // The ringer's folders after its own resources (the user's sounds before the system's).
    return TVXRinger::soundFolders().mid(1);
}

SoftPhonePreferences::SoftPhonePreferences(Settings *settings, TVXSIPController *controller, ConnectionManager *connectionManager,
                                           QWidget *parent)
    : QWidget(parent), m_settings(settings), m_controller(controller), m_connectionManager(connectionManager),
      m_statusLabel(new QLabel(this)), m_internalCallRingTonePopUpButton(new QComboBox(this)),
      m_externalCallRingTonePopUpButton(new QComboBox(this)), m_internalPlay(new TVXPlayPauseButton(this)),
      m_externalPlay(new TVXPlayPauseButton(this)), m_timer(new QTimer(this))
{
    setWindowTitle(tr("SoftPhone"));
    m_timer->setInterval(PreviewIntervalMs);
    // The buttons are refreshed before the ringer's state is tested, so the last tick puts the
    // progress back to 0. A ringer whose preview outlived the visible pane is released here.
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        updatePlayPauseButtons();
        if (!m_ringer || m_ringer->state() == TVXRinger::Off) {
            m_timer->stop();
            releaseIdleRinger();
        }
    });
    for (TVXPlayPauseButton *button : {m_internalPlay, m_externalPlay}) {
        button->setMouseOverRow(true);
        button->setColor(palette().color(QPalette::Highlight));
        QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { play(button); });
    }
    for (QComboBox *popUp : {m_internalCallRingTonePopUpButton, m_externalCallRingTonePopUpButton}) {
        popUp->setMinimumWidth(240);
        // activated is sent for the user's choices only, so menuNeedsUpdate() can clear, fill and
        // select without writing to the settings.
        QObject::connect(popUp, QOverload<int>::of(&QComboBox::activated), this, [this, popUp] { updateRingTone(popUp); });
    }

    auto *audio = new QPushButton(tr("Audio Devices…"), this);
    QObject::connect(audio, &QPushButton::clicked, this, &SoftPhonePreferences::openAudioPreferences);
    const auto toneRow = [this](QComboBox *popUp, TVXPlayPauseButton *button) {
        auto *row = new QHBoxLayout;
        row->addWidget(popUp, 1);
        row->addWidget(button);
        return row;
    };
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(QString(), tvx_settingsCheckBox(tr("Use the softphone"), settings, "SIPEnabled", this));
    form->addRow(tr("Status:"), m_statusLabel);
    form->addRow(tr("Ring tone for external calls:"), toneRow(m_externalCallRingTonePopUpButton, m_externalPlay));
    form->addRow(tr("Ring tone for internal calls:"), toneRow(m_internalCallRingTonePopUpButton, m_internalPlay));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(audio);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addStretch();

    // The status follows the softphone switch, the connection and the registration; changes may come from the
    // softphone engine's threads and are handled on the main thread.
    const auto scheduleStatus = [this] {
        // Queued even on the main thread: updateStatus() runs after the sender is done and reads
        // the values as they are then, not as they were at the signal.
        QMetaObject::invokeMethod(this, &SoftPhonePreferences::updateStatus, Qt::QueuedConnection);
    };
    // A changed tone key only refreshes the play buttons; the menus' selection is brought up to
    // date by the rebuild in showEvent().
    QObject::connect(settings, &Settings::valueChanged, this, [this, scheduleStatus](const QString &key) {
        if (key == SIPEnabledKey)
            scheduleStatus();
        else if (key == RingToneKey || key == InternalRingToneKey)
            updatePlayPauseButtons();
    });
    if (connectionManager) {
        QObject::connect(connectionManager, &ConnectionManager::connectionStateChanged, this, scheduleStatus);
        QObject::connect(connectionManager, &ConnectionManager::permissionsChanged, this, scheduleStatus);
    }
    if (controller)
        QObject::connect(controller, &TVXSIPController::accountStatusChanged, this, scheduleStatus);
    updateStatus();
}

SoftPhonePreferences::~SoftPhonePreferences()
{
    // The sheet's parent is the window, so it would outlive the pane. If the window has already
    // destroyed it, the guarded pointer is null and the delete does nothing.
    delete m_audioSheet.data();
    if (m_ringer)
        m_ringer->setState(TVXRinger::Off);
}

void SoftPhonePreferences::updateStatus()
{
    const Status status =
        statusFor(m_settings->boolForKey(SIPEnabledKey), m_connectionManager ? m_connectionManager->connectionState() : 0,
                  m_controller ? m_controller->accountStatus() : 0, m_controller ? m_controller->server() : QString(),
                  m_controller ? m_controller->port() : 0);
    m_statusToolTip = status.toolTip;
    m_statusLabel->setToolTip(status.toolTip);
    m_statusLabel->setText(status.text.value_or(QString()));
    // The tool tip can change without a signal: going from status 100 to 180 alters the number in
    // it, while the text stays the same.
    if (status.text != m_status) {
        m_status = status.text;
        emit statusChanged();
    }
}

void SoftPhonePreferences::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Rebuilt each time the pane is shown, so sound files added or removed since then are
    // reflected.
    menuNeedsUpdate(m_internalCallRingTonePopUpButton);
    menuNeedsUpdate(m_externalCallRingTonePopUpButton);
    updatePlayPauseButtons();
    updateStatus();
}

void SoftPhonePreferences::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A preview still playing is not cut off: the ringer stays, and the timer releases it once it
    // is off.
    releaseIdleRinger();
}

QString SoftPhonePreferences::toneKey(QComboBox *popUp) const
{
    // Anything but the internal menu maps to the external key, so callers must pass one of the two
    // menus; menuNeedsUpdate() checks this itself.
    return popUp == m_internalCallRingTonePopUpButton ? InternalRingToneKey : RingToneKey;
}

void SoftPhonePreferences::menuNeedsUpdate(QComboBox *popUp)
{
    if (popUp != m_internalCallRingTonePopUpButton && popUp != m_externalCallRingTonePopUpButton)
        return;
    popUp->clear();
    // The null value becomes an empty string in updateRingTone(). An empty stored tone in turn
    // selects this entry and hides the play button.
    popUp->addItem(tr("No Ring Tone"), QVariant());
    popUp->setItemData(0, NoToneTag, Qt::UserRole + 1);
    popUp->insertSeparator(1);
    popUp->addItem(tr("Default"), DefaultTone);
    // The separator counts as an item and holds index 1, so the default entry is at 2.
    popUp->setItemData(2, DefaultToneTag, Qt::UserRole + 1);
    // Starts with the fixed titles, so that a sound file named like one of them does not appear as
    // a second entry.
    QStringList titles{tr("No Ring Tone"), tr("Default")};
    for (const QString &folder : soundFolders()) {
        bool first = true;
        QStringList found;
        QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
        // Subfolders are searched too, but only the name without its last suffix is kept:
        // Old.Phone.wav becomes Old.Phone, wherever it lies below the folder.
        while (it.hasNext())
            found.append(QFileInfo(it.next()).completeBaseName());
        // Sorted within one folder only, so the folders keep their precedence. Sorting ignores
        // case but the duplicate check does not: Bell and bell are both listed.
        found.sort(Qt::CaseInsensitive);
        for (const QString &name : std::as_const(found)) {
            // A name found in an earlier folder hides the same name in later ones.
            if (titles.contains(name))
                continue;
            // The separator waits for the folder's first new name; a folder that adds nothing
            // leaves no stray line.
            if (first)
                popUp->insertSeparator(popUp->count());
            first = false;
            titles.append(name);
            popUp->addItem(name, name);
        }
    }
    const QString stored = m_settings->stringForKey(toneKey(popUp));
    int selected = popUp->findData(NoToneTag, Qt::UserRole + 1);
    // A stored name that no entry carries, such as a deleted sound, shows as the default tone.
    // Only the selection changes; the setting keeps the name, and the entry is selected again if
    // the file returns.
    if (!stored.isEmpty()) {
        selected = popUp->findData(stored);
        if (selected < 0)
            selected = popUp->findData(DefaultToneTag, Qt::UserRole + 1);
    }
    popUp->setCurrentIndex(selected);
}

void SoftPhonePreferences::updateRingTone(QComboBox *popUp)
{
    m_settings->setValue(toneKey(popUp), popUp->currentData().toString());
    updatePlayPauseButtons();
}

void SoftPhonePreferences::play(TVXPlayPauseButton *sender)
{
    const quint64 tone = sender == m_internalPlay ? TVXRinger::Internal : TVXRinger::External;
    TVXRinger *ringer = previewRinger();
    // The button of the playing tone stops it; the other button switches straight to its own tone,
    // as the ringer holds a single state.
    ringer->setState(ringer->state() == tone ? TVXRinger::Off : tone);
    m_timer->stop();
    // The state is read back from the ringer, so the timer runs only if a preview is really under
    // way.
    if (ringer->state() != TVXRinger::Off)
        m_timer->start();
    updatePlayPauseButtons();
    releaseIdleRinger();
}

TVXRinger *SoftPhonePreferences::previewRinger()
{
    // May run again after releaseIdleRinger() has deleted an earlier ringer, so whatever a preview
    // needs has to be set up in this block.
    if (!m_ringer) {
        m_ringer = new TVXRinger(m_settings, this);
        // The preview plays once.
        m_ringer->setLoops(false);
        m_ringer->followDevices(m_controller.data());
    }
    return m_ringer;
}

void SoftPhonePreferences::releaseIdleRinger()
{
    // While the pane is visible a silent ringer is kept for the next preview. The member is
    // cleared before the delete, so ringer() and the timer never see a destroyed object.
    if (m_ringer && m_ringer->state() == TVXRinger::Off && !isVisible())
        delete std::exchange(m_ringer, nullptr);
}

void SoftPhonePreferences::updatePlayPauseButtons()
{
    m_internalPlay->setHidden(m_settings->stringForKey(InternalRingToneKey).isEmpty());
    m_externalPlay->setHidden(m_settings->stringForKey(RingToneKey).isEmpty());
    // Without a ringer the state counts as off, so both lines below take 0 and do not touch the
    // null pointer.
    const quint64 state = m_ringer ? m_ringer->state() : quint64(TVXRinger::Off);
    m_internalPlay->setProgress(state == TVXRinger::Internal ? m_ringer->playbackProgress() : 0);
    m_externalPlay->setProgress(state == TVXRinger::External ? m_ringer->playbackProgress() : 0);
}

void SoftPhonePreferences::openAudioPreferences()
{
    // A sheet of the preferences window: no frame of its own, hung below its title bar, window-modal.
    QWidget *window = this->window();
    // Built on first use and then reused, since closing only hides it. Should the window destroy
    // it, the guarded pointer is null and the next call builds a new one.
    if (!m_audioSheet) {
        m_audioSheet = new QDialog(window, Qt::Sheet | Qt::FramelessWindowHint);
        m_audioSheet->setObjectName(QStringLiteral("audioDevicesSheet"));
        m_audioSheet->setWindowTitle(tr("Audio Devices"));
        m_audioSheet->setAutoFillBackground(true);
        auto *title = new QLabel(tr("Audio Devices"), m_audioSheet);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        m_audioPreferences = new AudioPreferences(m_settings, m_controller, m_audioSheet);
        auto *close = new QDialogButtonBox(QDialogButtonBox::Close, m_audioSheet);
        // The Close button has the reject role, so the button box reports it as rejected and never
        // as accepted.
        QObject::connect(close, &QDialogButtonBox::rejected, m_audioSheet, &QDialog::reject);
        auto *layout = new QVBoxLayout(m_audioSheet);
        layout->addWidget(title);
        layout->addWidget(m_audioPreferences);
        layout->addWidget(close);
        m_audioSheet->resize(520, 560);
    }
    m_audioSheet->setWindowModality(Qt::WindowModal);
    // Unlike exec(), open() returns at once, which lets the sheet be positioned below while it is
    // already on screen.
    m_audioSheet->open();
    // Placed once it has its shown size.
    if (auto *themed = qobject_cast<TVXThemeWindow *>(window))
        themed->positionSheet(m_audioSheet);
}
