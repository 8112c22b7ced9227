/*
 * Builds the chat preferences pane, whose controls write to the settings as soon as they change,
 * with no step to apply or undo. The sound list is rebuilt from the sound folders each time the
 * pane activates, and a chosen sound is stored before it can be played, because the preview reads
 * its name from the settings. The preview's state is a playing flag, a playback object and a timer
 * that moves the button's progress; its end, by the user, the clock or the sound itself, passes
 * through one method that resets all three. Turning archiving off may lead to a question about
 * deleting the messages already stored.
 */
#include "ChatPreferences.h"

#include "ChatConstants.h"
#include "Log.h"
#include "Settings.h"
#include "TVXAlertSound.h"
#include "TVXAlertWindow.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXPlayPauseButton.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

constexpr const char *CalendarFileKey = "AutomaticAwayCalendarFile";
// Counts the names accepted, not the files looked at, so files of other types do not use up the
// limit.
constexpr int MaxSoundsPerFolder = 1000;

// The length of a WAV file from its header; 1 s for anything else.
double soundDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // 44 bytes is the size of the plain WAV header, with the sound data right behind it; a shorter
    // file cannot hold one.
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return 1;
    // RIFF numbers are little-endian, and offset 28 of the plain header holds the bytes played per
    // second.
    const quint32 byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    if (byteRate == 0)
        return 1;
    // The length comes from the file's size and not from a length field. A file of 352,844 bytes
    // at 176,400 bytes per second gives 352,800 / 176,400 = 2 s. The limits keep a wrong byte rate
    // from giving a bar that jumps at once or hardly moves.
    return std::clamp(double(file.size() - 44) / byteRate, 0.1, 600.0);
}

// The box is set before its signal is connected, so showing a stored value does not write it back.
// The lambda keeps the key as a bare pointer, so it must be a literal or another string that lives
// as long as the box.
QCheckBox *settingCheckBox(Settings *settings, const char *key, const QString &title, QWidget *parent)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(QString::fromLatin1(key));
    box->setChecked(settings->boolForKey(QString::fromLatin1(key)));
    QObject::connect(box, &QCheckBox::toggled, parent,
                     [settings, key](bool on) { settings->setValue(QString::fromLatin1(key), on); });
    return box;
}

} // namespace

// Null settings fall back to the shared ones. The storage may be null, and then no question about
// the archive is asked; without a library the list offers just its two fixed entries.
ChatPreferences::ChatPreferences(Settings *settings, TVXMessageArchivingCoreDataStorage *storage,
                                 const TVXAlertSoundLibrary *sounds, QWidget *parent)
    : QWidget(parent), m_settings(settings ? settings : Settings::standard()), m_storage(storage), m_library(sounds)
{
    setObjectName(QStringLiteral("ChatPreferences"));
    setWindowTitle(title());

    m_sounds = new QComboBox(this);
    m_sounds->setObjectName(QStringLiteral("messageReceivedSoundPopUpButton"));
    m_sounds->setMinimumWidth(200);
    m_play = new TVXPlayPauseButton(this);
    m_play->setObjectName(QStringLiteral("playPauseButton"));
    m_play->setMouseOverRow(true);
    m_play->setColor(palette().highlight().color());
    m_play->setToolTip(tr("Play"));
    auto *soundRow = new QHBoxLayout;
    soundRow->setSpacing(6);
    soundRow->addWidget(m_sounds);
    soundRow->addWidget(m_play);
    soundRow->addStretch(1);

    m_archiving = settingCheckBox(m_settings, ChatConstants::MessageArchivingKey, tr("Archive messages on this computer"), this);
    auto *emoticons = settingCheckBox(m_settings, ChatConstants::ReplaceEmoticonsKey, tr("Replace emoticons"), this);

    auto *inactivity = settingCheckBox(m_settings, "AutomaticAwayOnInactivity", tr("When inactive for"), this);
    auto *minutes = new QSpinBox(this);
    minutes->setObjectName(QStringLiteral("AutomaticAwayInactivityDuration"));
    minutes->setRange(1, 240);
    minutes->setSuffix(tr(" min"));
    // Clamped as a 64-bit number before the cast, so a huge stored value such as 5,000,000,000
    // shows as 240 and is not cut to some other number. The signal is connected afterwards, so the
    // clamped value is stored only once the user changes it.
    minutes->setValue(
        int(std::clamp<qint64>(m_settings->integerForKey(QStringLiteral("AutomaticAwayInactivityDuration")), 1, 240)));
    connect(minutes, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { m_settings->setValue(QStringLiteral("AutomaticAwayInactivityDuration"), value); });
    auto *inactivityRow = new QHBoxLayout;
    inactivityRow->addWidget(inactivity);
    inactivityRow->addWidget(minutes);
    inactivityRow->addStretch(1);
    auto *screensaver = settingCheckBox(m_settings, "AutomaticAwayOnScreensaver", tr("When the screensaver starts"), this);
    auto *screenLock = settingCheckBox(m_settings, "AutomaticAwayOnScreenLock", tr("When the screen is locked"), this);
    auto *calendar = settingCheckBox(m_settings, "AutomaticAwayOnCalendarEvent", tr("During events of my calendar file"), this);
    // A calendar file the user picks, in place of access to a calendar store.
    m_calendarFile = new QLineEdit(this);
    m_calendarFile->setObjectName(QStringLiteral("AutomaticAwayCalendarFile"));
    m_calendarFile->setReadOnly(true);
    m_calendarFile->setPlaceholderText(tr("No calendar file (.ics)"));
    m_calendarFile->setText(m_settings->stringForKey(QString::fromLatin1(CalendarFileKey)));
    auto *choose = new QPushButton(tr("Choose…"), this);
    choose->setObjectName(QStringLiteral("chooseCalendarFile"));
    // The path is filled in before the box is checked, so the toggled handler below finds a file
    // and does not ask a second time. Cancelling the dialog changes nothing.
    connect(choose, &QPushButton::clicked, this, [this, calendar] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Calendar File"), QDir::homePath(), tr("Calendar files (*.ics)"));
        if (path.isEmpty())
            return;
        m_calendarFile->setText(path);
        m_settings->setValue(QString::fromLatin1(CalendarFileKey), path);
        calendar->setChecked(true);
    });
    // The question is queued so that the click on the box is finished before a modal dialog opens,
    // and the text is looked at again because a file may have been chosen by then.
    connect(calendar, &QCheckBox::toggled, this, [this, calendar](bool on) {
        // Without a file the rule has nothing to read: ask for one.
        if (on && m_calendarFile->text().isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, calendar] {
                    // click() returns only after the file dialog has closed, so the next check
                    // sees its result. The button is found by its object name, which must stay the
                    // same as the one set above.
                    if (m_calendarFile->text().isEmpty())
                        findChild<QPushButton *>(QStringLiteral("chooseCalendarFile"))->click();
                    if (m_calendarFile->text().isEmpty())
                        calendar->setChecked(false);
                },
                Qt::QueuedConnection);
    });
    auto *calendarRow = new QHBoxLayout;
    calendarRow->setContentsMargins(22, 0, 0, 0);
    calendarRow->addWidget(m_calendarFile, 1);
    calendarRow->addWidget(choose);
    auto *message = new QLineEdit(this);
    message->setObjectName(QStringLiteral("AutomaticAwayMessage"));
    message->setMaxLength(500);
    message->setPlaceholderText(tr("Away"));
    message->setText(m_settings->stringForKey(QStringLiteral("AutomaticAwayMessage")));
    // textEdited comes only from the user's typing, not from setText(), so loading the stored
    // message does not write it.
    connect(message, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_settings->setValue(QStringLiteral("AutomaticAwayMessage"), text); });

    auto *away = new QVBoxLayout;
    away->setSpacing(4);
    away->addLayout(inactivityRow);
    away->addWidget(screensaver);
    away->addWidget(screenLock);
    away->addWidget(calendar);
    away->addLayout(calendarRow);

    auto *form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(tr("Message received:"), soundRow);
    form->addRow(tr("Archive:"), m_archiving);
    form->addRow(tr("Emoticons:"), emoticons);
    form->addRow(tr("Automatic away:"), away);
    form->addRow(tr("Away message:"), message);

    m_timer.setInterval(ProgressIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ChatPreferences::timerFired);
    // Any choice of the user's, by pointer or keyboard; the list's own rebuilds are silent.
    connect(m_sounds, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateMessageReceivedSound(); });
    connect(m_play, &QAbstractButton::clicked, this, &ChatPreferences::play);
    connect(m_archiving, &QCheckBox::clicked, this, &ChatPreferences::messageArchivingCheckboxClicked);
    paneDidActivate();
}

ChatPreferences::~ChatPreferences() = default;

QString ChatPreferences::title() const
{
    return tr("Chat");
}

// Rows 0 to 2 are fixed: no sound, a separator, the default; the sounds of the folders start at 3,
// and the code that picks the current row relies on this. An item's data is the name that gets
// stored, and its tag sits one role higher.
void ChatPreferences::menuNeedsUpdate()
{
    // Clearing and filling the list moves its current row, which would otherwise run
    // updateMessageReceivedSound() and overwrite the user's stored sound.
    const QSignalBlocker blocker(m_sounds);
    m_sounds->clear();
    m_sounds->addItem(tr("No Sound"), QString());
    m_sounds->setItemData(0, NoSoundTag, Qt::UserRole + 1);
    m_sounds->insertSeparator(1);
    m_sounds->addItem(tr("Default"), QString::fromLatin1(DefaultSoundName));
    m_sounds->setItemData(2, DefaultSoundTag, Qt::UserRole + 1);
    // Names already listed, shared by all folders: when two folders hold a sound of the same name,
    // the first folder's entry stays. The two fixed titles are in it so that no file can look like
    // them.
    QSet<QString> titles{tr("No Sound"), tr("Default")};
    const QStringList playable = TVXAlertSound::playableTypes();
    for (const QString &folder : m_library ? m_library->soundFolders() : QStringList()) {
        QStringList names;
        QDirIterator files(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (files.hasNext() && names.size() < MaxSoundsPerFolder) {
            const QFileInfo file(files.next());
            if (!playable.contains(file.suffix(), Qt::CaseInsensitive))
                continue;
            // The name is the path below the folder without its suffix: "sub/ding.ogg" has 12
            // characters, less 3 for the suffix and 1 for the dot leaves 8, "sub/ding". Two files
            // that differ only in their suffix therefore share one entry.
            const QString relative = QDir(folder).relativeFilePath(file.filePath());
            const QString name = relative.left(relative.size() - file.suffix().size() - 1);
            // A file that is no sound it can play is left out.
            if (!titles.contains(name) && !names.contains(name) && TVXAlertSound::isPlayableFile(file.filePath()))
                names.append(name);
        }
        if (names.isEmpty())
            continue;
        names.sort(Qt::CaseInsensitive);
        // Added only once the folder is known to have sounds, so no two separators stand next to
        // each other.
        m_sounds->insertSeparator(m_sounds->count());
        for (const QString &name : names) {
            titles.insert(name);
            m_sounds->addItem(name, name);
        }
    }
    const QString stored = m_settings->stringForKey(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey));
    // No stored sound selects row 0. A stored name that is not in the list, such as that of a
    // removed file, shows as the default in row 2, while the setting itself keeps the name because
    // signals are blocked here.
    int at = 0;
    if (!stored.isEmpty()) {
        at = 2;
        for (int i = 3; i < m_sounds->count(); ++i)
            if (m_sounds->itemData(i).toString() == stored) {
                at = i;
                break;
            }
        // Checked last, so the default's name selects row 2 even if an entry further down carries
        // the same name.
        if (stored == QLatin1String(DefaultSoundName))
            at = 2;
    }
    m_sounds->setCurrentIndex(at);
}

void ChatPreferences::paneDidActivate()
{
    menuNeedsUpdate();
    // The rebuild is silent, so the button has to be brought in line here; it is hidden for the
    // row without a sound, where there is nothing to play.
    m_play->setVisible(!m_sounds->currentData().toString().isEmpty());
}

void ChatPreferences::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored; the list and the keyboard focus are then left as they were.
    if (event->spontaneous())
        return;
    paneDidActivate();
    m_sounds->setFocus(Qt::OtherFocusReason);
    TVX_LOG_DEBUG("Chat preferences shown.");
}

void ChatPreferences::updateMessageReceivedSound()
{
    const QString name = m_sounds->currentData().toString();
    const QString key = QString::fromLatin1(ChatConstants::MessageReceivedSoundKey);
    if (name != m_settings->stringForKey(key)) {
        // A running preview plays the sound chosen before, so it ends before the new name is
        // stored.
        stopPreview();
        TVX_LOG_INFO("Chat message sound set to \"{}\".", name);
    }
    m_settings->setValue(key, name);
    m_play->setVisible(!name.isEmpty());
}

QString ChatPreferences::soundPath(const QString &name) const
{
    return TVXAlertSound(name, m_library).tvx_filePath();
}

// One button starts and stops: a second click while a preview runs ends it. The name is taken from
// the settings, where updateMessageReceivedSound() has put the choice.
void ChatPreferences::play()
{
    if (m_playing) {
        stopPreview();
        return;
    }
    const QString name = m_settings->stringForKey(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey));
    const TVXAlertSound sound(name, m_library);
    const QString path = sound.tvx_filePath();
    m_playback = sound.tvx_playStoppable();
    // Without a playback object the preview still counts as running, and the timer resets the
    // button once the time is up.
    if (!m_playback)
        TVX_LOG_DEBUG("Chat sound {} not played.", name);
    else
        connect(m_playback.get(), &TVXAlertSoundPlayback::finished, this, &ChatPreferences::soundDidFinishPlaying);
    m_playing = true;
    m_duration = path.isEmpty() ? 1 : soundDuration(path);
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    m_timer.start();
}

void ChatPreferences::timerFired()
{
    // m_elapsed, when set, replaces the clock and gives seconds. Half a second into a sound of 2 s
    // the progress is 0.5 / 2 = 0.25.
    const double elapsed = m_elapsed ? m_elapsed() : (QDateTime::currentMSecsSinceEpoch() - m_startedMs) / 1000.0;
    if (m_duration <= 0) {
        m_play->setProgress(0);
        return;
    }
    if (elapsed >= m_duration) {
        stopPreview();
        return;
    }
    m_play->setProgress(elapsed / m_duration);
}

void ChatPreferences::stopPreview()
{
    // Stopping reports the end through soundDidFinishPlaying(), like a sound that ends by itself.
    if (m_playback && m_playback->isPlaying())
        m_playback->stop();
    // Called again here for a preview that had no playback or had already ended. If stop() has
    // reported the end by then, m_playback is null and this second call only repeats the reset, so
    // soundDidFinishPlaying() must stay harmless when run twice.
    soundDidFinishPlaying();
}

void ChatPreferences::soundDidFinishPlaying()
{
    m_timer.stop();
    m_playing = false;
    m_play->setProgress(0);
    if (m_playback) {
        // Cut off first, because the object lives on until the event loop deletes it and a late
        // signal from it could end the next preview.
        m_playback->disconnect(this);
        // Dropped once its signal has returned.
        m_playback.release()->deleteLater();
    }
}

// Qt emits toggled before clicked, so settingCheckBox() has already stored the new value and a
// true here means that archiving was just turned on. As clicked does not come from setChecked(),
// only the user's own action leads to the question.
void ChatPreferences::messageArchivingCheckboxClicked()
{
    if (m_settings->boolForKey(QString::fromLatin1(ChatConstants::MessageArchivingKey)) || !m_storage)
        return;
    QSqlQuery query(m_storage->database());
    // One row is enough to know that there is something to delete. Rows marked as composing do not
    // count, and a query that fails ends here without a question, with the archive left alone.
    if (!query.exec(QStringLiteral("SELECT 1 FROM messages WHERE isComposing = 0 LIMIT 1")) || !query.next())
        return;
    auto *alert = new TVXAlertWindow({tr("Delete Message Archive?"),
                                      tr("All archived messages will be deleted from this computer."),
                                      {tr("Delete Message Archive"), tr("Don't delete Message Archive")}},
                                     this);
    alert->setObjectName(QStringLiteral("deleteMessageArchiveAlert"));
    // The answer comes later, through the signal, when the pane may be gone.
    const QPointer<ChatPreferences> self(this);
    connect(alert, &QDialog::finished, this, [self](int result) {
        if (!self || result != 0)
            return;
        // The sync date goes together with the messages, so that no date is left standing for an
        // archive that no longer holds them.
        self->m_settings->removeObject(QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey));
        if (self->m_storage)
            self->m_storage->destroyPersistentStore();
    });
    TVXAlertWindow::beginSheet(alert, window());
}
