#include "TVXRinger.h"

#include "Paths.h"
#include "Settings.h"
#include "SoundServerWatch.h"
#include "TVXSIPController.h"
#include "TVXSound.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <mutex>

namespace {

const QString RingToneKey = QStringLiteral("RingTone");
const QString InternalRingToneKey = QStringLiteral("InternalRingTone");
const QString UseDefaultRingtoneDeviceKey = QStringLiteral("UseDefaultRingtoneDevice");
const QString RingtoneDevicesKey = QStringLiteral("RingtoneDevices");

} // namespace

TVXRinger::TVXRinger(Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : Settings::standard()), m_soundServer(SoundServerWatch::acquire())
{
    loadTone(RingToneKey, 0);
    loadTone(InternalRingToneKey, 1);
    updatePlaybackDevice();
    connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == RingToneKey)
            loadTone(key, 0);
        else if (key == InternalRingToneKey)
            loadTone(key, 1);
        else if (key == UseDefaultRingtoneDeviceKey || key == RingtoneDevicesKey)
            updatePlaybackDevice();
    });
    // Outputs that come and go and a default output that moves, as the sound server reports them.
    connect(m_soundServer.get(), &SoundServerWatch::changed, this, &TVXRinger::updatePlaybackDevice);
    // Before the watch has the sound server: the outputs as the sounds' own connection to it lists them.
    connect(TVXSound::outputsNotifier(), &TVXSoundOutputsNotifier::changed, this, &TVXRinger::updatePlaybackDevice);
}

TVXRinger::~TVXRinger() = default;

int TVXRinger::selectedIndex() const
{
    return m_state == External ? 0 : m_state == Internal ? 1 : -1;
}

void TVXRinger::setState(quint64 state)
{
    if (state == m_state)
        return;
    m_state = state;
    const int selected = selectedIndex();
    for (int i = 0; i < 2; ++i) {
        if (!m_ringTones[i])
            continue;
        if (i == selected)
            m_ringTones[i]->play();
        else
            m_ringTones[i]->stop();
    }
}

void TVXRinger::setLoops(bool loops)
{
    m_loops = loops;
    for (const auto &tone : m_ringTones) {
        if (tone)
            tone->setLoops(loops);
    }
}

void TVXRinger::setPlaybackDeviceIdentifier(const QString &identifier)
{
    m_playbackDeviceIdentifier = identifier;
    // Also with the same identifier: none follows the default output, which may have moved.
    const QString device = toneOutputDevice();
    for (const auto &tone : m_ringTones) {
        if (tone)
            tone->setOutputDevice(device);
    }
}

QString TVXRinger::toneOutputDevice() const
{
    // The default output by its name: a tone stays on the output it started on, so it moves only when told.
    if (m_playbackDeviceIdentifier.isEmpty() && m_soundServer)
        return m_soundServer->state().defaultSink;
    return m_playbackDeviceIdentifier;
}

void TVXRinger::setRingTone(const TVXSound *sound, quint64 type)
{
    if (type > 1)
        return;
    auto &slot = m_ringTones[type];
    if (slot && slot->isPlaying())
        slot->stop();
    std::unique_ptr<TVXSound> tone = sound ? sound->copy() : nullptr;
    if (tone) {
        connect(tone.get(), &TVXSound::didFinishPlaying, this, &TVXRinger::soundFinished);
        tone->setLoops(m_loops);
        tone->setOutputDevice(toneOutputDevice());
        if (int(type) == selectedIndex())
            tone->play();
    }
    slot = std::move(tone);
}

TVXSound *TVXRinger::ringTone(quint64 type) const
{
    return type <= 1 ? m_ringTones[type].get() : nullptr;
}

void TVXRinger::loadTone(const QString &key, quint64 type)
{
    const auto sound = ringToneNamed(m_settings->stringForKey(key));
    setRingTone(sound.get(), type);
}

void TVXRinger::soundFinished(TVXSound *sound, bool finishedPlaying)
{
    const int selected = selectedIndex();
    if (finishedPlaying && selected >= 0 && m_ringTones[selected].get() == sound)
        setState(Off);
}

void TVXRinger::updatePlaybackDevice()
{
    // While the sound server restarts, what it had is not known (the sound system's lists are those of the server
    // that went): the tones are named their output again when it is back, which also opens a tone that lost its own.
    if (m_soundServer && m_soundServer->state().away)
        return;
    if (m_settings->boolForKey(UseDefaultRingtoneDeviceKey)) {
        setPlaybackDeviceIdentifier(playbackDeviceIdentifierForSoundEffectsDevice());
        return;
    }
    for (const QVariant &name : m_settings->arrayForKey(RingtoneDevicesKey)) {
        const QString identifier = playbackDeviceIdentifierForName(name.toString());
        if (!identifier.isEmpty()) {
            setPlaybackDeviceIdentifier(identifier);
            return;
        }
    }
    setPlaybackDeviceIdentifier(QString());
}

void TVXRinger::followDevices(const TVXSIPController *controller)
{
    if (!controller)
        return;
    connect(controller, &TVXSIPController::devicesChanged, this, &TVXRinger::updatePlaybackDevice);
}

double TVXRinger::playbackProgress() const
{
    const int selected = selectedIndex();
    return selected >= 0 && m_ringTones[selected] ? m_ringTones[selected]->progress() : 0;
}

namespace {
QStringList &soundFolderOverride()
{
    static QStringList folders;
    return folders;
}
} // namespace

void TVXRinger::setSoundFolders(const QStringList &folders)
{
    soundFolderOverride() = folders;
}

// Outside any namespace, as Q_INIT_RESOURCE requires: the tones are compiled into this static library.
static void initSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

QStringList TVXRinger::soundFolders()
{
    if (!soundFolderOverride().isEmpty())
        return soundFolderOverride();
    static std::once_flag once;
    std::call_once(once, initSoundResources);
    QStringList folders{QStringLiteral(":/tolvanex/sounds"), Paths::userDataHome() + QStringLiteral("/sounds")};
    for (const QString &dir : Paths::systemDataDirs())
        folders.append(dir + QStringLiteral("/sounds"));
    return folders;
}

std::unique_ptr<TVXSound> TVXRinger::ringToneNamed(const QString &name)
{
    // A name is a file name in the sound folders, never a path.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return nullptr;
    const QString fileName = name + QStringLiteral(".wav");
    const QStringList folders = soundFolders();
    if (QFileInfo::exists(QDir(folders.value(0)).filePath(fileName)))
        return TVXSound::fromFile(QDir(folders.value(0)).filePath(fileName));
    for (int i = 1; i < folders.size(); ++i) {
        QDirIterator it(folders[i], {fileName}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return TVXSound::fromFile(it.next());
    }
    return nullptr;
}

QString TVXRinger::playbackDeviceIdentifierForName(const QString &name)
{
    const SoundServerWatch::State server = SoundServerWatch::current();
    if (server.connected)
        return server.sinkNamed(name);
    // Before the watch has the sound server: the outputs the sounds' connection lists, which the SIP engine names
    // "<driver> <kind>: <name>".
    for (const QString &device : TVXSound::outputs().value_or(TVXSound::Outputs()).devices) {
        if (device == name || name.endsWith(QStringLiteral(": ") + device))
            return device;
    }
    return {};
}

QString TVXRinger::playbackDeviceIdentifierForSoundEffectsDevice()
{
    const SoundServerWatch::State server = SoundServerWatch::current();
    if (server.connected)
        return server.defaultSink;
    return TVXSound::outputs().value_or(TVXSound::Outputs()).defaultDevice;
}
