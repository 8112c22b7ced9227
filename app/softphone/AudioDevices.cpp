// Sound devices of the softphone: the present devices, the user's ranking in the settings and the choice.
#include "Log.h"
#include "Settings.h"
#include "SoundServerWatch.h"
#include "TVXSIPController.h"

#include <linphone++/linphone.hh>

namespace {

// Device reads run as blocks on the stack's queue: they list the engine's devices, store names and
// defaults under m_mutex, then post to the main thread, which merges new names into the settings
// and follows a changed default. The choice is made there too, either the default device or the
// first ranked one that is present, and is stored as a name. Another queued block turns the stored
// names into engine devices while a call exists. Sound server changes enter through
// followSoundServerDefaults and, when the engine knows the device, take precedence over the
// engine's own default.
const QString InputDevicesKey = QStringLiteral("InputDevices");
const QString OutputDevicesKey = QStringLiteral("OutputDevices");
const QString RingtoneDevicesKey = QStringLiteral("RingtoneDevices");
// While this is on, the ranking in InputDevices is ignored and the choice moves with the default
// device.
const QString UseDefaultInputDeviceKey = QStringLiteral("UseDefaultInputDevice");
const QString UseDefaultOutputDeviceKey = QStringLiteral("UseDefaultOutputDevice");
// Names of the file sound devices that stand in for a sound card.
const QString FileDevicePrefix = QStringLiteral("File: ");

QStringList stringList(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toString();
    return out;
}

// The engine's ID serves as the name in the lists, the settings and the choice, so startAudio can
// find a device again by comparing it. A null device gives an empty name, which stands for no
// particular device.
QString deviceName(const std::shared_ptr<const linphone::AudioDevice> &device)
{
    return device ? QString::fromStdString(device->getId()) : QString();
}

// The stack's name of the sound server's device named server: the one that ends in its description; empty when the
// stack lists none.
QString engineNameOf(const QString &server, const QList<SoundServerWatch::Device> &devices, const QStringList &names)
{
    for (const SoundServerWatch::Device &device : devices) {
        if (device.name != server)
            continue;
        for (const QString &name : names) {
            // With the description "Headset", both "Headset" and "ALSA: Headset" match, but "My
            // Headset" does not, because the separator must precede it. The first match in the
            // engine's order wins.
            if (name == device.description || name.endsWith(QStringLiteral(": ") + device.description))
                return name;
        }
    }
    return {};
}

} // namespace

// Capture devices come first, followed by the devices that only play: capture A, B and playback B,
// C give A, B, C.
QStringList TVXSIPController::devices() const
{
    QMutexLocker lock(&m_mutex);
    QStringList all = m_captureDevices;
    for (const QString &name : m_playbackDevices) {
        if (!all.contains(name))
            all << name;
    }
    return all;
}

QStringList TVXSIPController::captureDevices() const
{
    // The copy is made under the lock because a read on the queue can replace the list at the same
    // time.
    QMutexLocker lock(&m_mutex);
    return m_captureDevices;
}

QStringList TVXSIPController::playbackDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_playbackDevices;
}

QString TVXSIPController::captureDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_captureDevice;
}

QString TVXSIPController::playbackDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_playbackDevice;
}

QString TVXSIPController::defaultInputDeviceName() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultInputDevice;
}

QString TVXSIPController::defaultOutputDeviceName() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultOutputDevice;
}

void TVXSIPController::updateDevices()
{
    scheduleBlock([this] {
        // The re-scan reports a changed list through the stack's callback, which reads it again.
        if (m_core)
            m_core->reloadSoundDevices();
        // Reading here as well covers a re-scan that finds no change, and a missing core, when
        // only the sound files are listed.
        readDevicesOnQueue();
    });
}

void TVXSIPController::readDevicesOnQueue()
{
    QStringList capture;
    QStringList playback;
    QString defaultInput;
    QString defaultOutput;
    // The file device goes in ahead of the engine's devices, so it also ranks first when the
    // stored ranking is still empty.
    if (!m_options.playFile.isEmpty())
        capture << FileDevicePrefix + m_options.playFile;
    if (!m_options.recordFile.isEmpty())
        playback << FileDevicePrefix + m_options.recordFile;
    bool soundCard = false;
    if (m_core) {
        for (const auto &device : m_core->getExtendedAudioDevices()) {
            const QString name = deviceName(device);
            const bool records = device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
            const bool plays = device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
            // One device that can record or play is enough to count as a sound card; the file
            // names added above do not count.
            soundCard = soundCard || records || plays;
            if (records && !capture.contains(name))
                capture << name;
            if (plays && !playback.contains(name))
                playback << name;
        }
        defaultInput = deviceName(m_core->getDefaultInputAudioDevice());
        defaultOutput = deviceName(m_core->getDefaultOutputAudioDevice());
        const bool soundFiles = !m_options.playFile.isEmpty() || !m_options.recordFile.isEmpty();
        // The notice compares with the previous look, so m_hadSoundCard may only be overwritten
        // afterwards. It stays unset until a read with a core, which lets the first look be told
        // apart from a lost card.
        if (const auto notice = soundCardNotice(m_hadSoundCard, soundCard, soundFiles))
            Log::write(notice->level, __FILE__, __func__, __LINE__, notice->message);
        m_hadSoundCard = soundCard;
    }
    bool listsChanged;
    bool inputDefaultChanged;
    bool outputDefaultChanged;
    bool readBefore; // the first read finds the defaults; only later ones see them change
    {
        // Comparing and storing happen under one lock, so other threads see both lists and both
        // defaults from the same read. The signal below is emitted after the lock is released, as
        // a directly connected slot may call the getters, which take it too.
        QMutexLocker lock(&m_mutex);
        listsChanged = capture != m_captureDevices || playback != m_playbackDevices;
        inputDefaultChanged = defaultInput != m_defaultInputDevice;
        outputDefaultChanged = defaultOutput != m_defaultOutputDevice;
        readBefore = m_devicesRead;
        // Reads without a core do not count as the first one, since they cannot find any defaults.
        m_devicesRead = m_devicesRead || m_core;
        m_captureDevices = capture;
        m_playbackDevices = playback;
        m_defaultInputDevice = defaultInput;
        m_defaultOutputDevice = defaultOutput;
    }
    TVX_LOG_DEBUG("Finished updating devices.");
    if (listsChanged || inputDefaultChanged || outputDefaultChanged)
        emit devicesChanged();
    // The settings and the choice belong to the main thread.
    QMetaObject::invokeMethod(
        this,
        [this, inputDefaultChanged, outputDefaultChanged, readBefore] {
            // New names are merged into the rankings before a default is followed.
            updateAudioUserDefaults();
            for (const bool input : {true, false}) {
                // An awaited sound server default goes first; when it has been followed, the
                // engine's own change for that direction is skipped, so the device is not set
                // twice.
                if (!followUnlistedDefault(input) && (input ? inputDefaultChanged : outputDefaultChanged))
                    followDefaultDevice(input, defaultDeviceName(input), readBefore);
            }
        },
        Qt::QueuedConnection);
}

void TVXSIPController::followSoundServerDefaults()
{
    const SoundServerWatch::State state = m_soundServer->state();
    // The remembered defaults are kept while disconnected, so a default that changed in the
    // meantime is noticed at the next look with a connection.
    if (!state.connected)
        return;
    const auto previous = std::exchange(m_soundServerDefaults, std::pair(state.defaultSource, state.defaultSink));
    if (!previous)
        return; // the first look finds the defaults
    if (state.defaultSource != previous->first)
        followServerDefault(true);
    if (state.defaultSink != previous->second)
        followServerDefault(false);
}

// Called when the server names another default. If the engine does not list that device yet, the
// empty name is chosen for now, which makes startAudio take the engine's default, and the flag
// lets a later device read finish the switch.
void TVXSIPController::followServerDefault(bool input)
{
    const SoundServerWatch::State state = m_soundServer->state();
    const QString name = serverDefaultName(input);
    // A device that is the default as it comes is not listed by the engine before its next look at the devices.
    m_defaultUnlisted[input] = name.isEmpty() && !(input ? state.defaultSource : state.defaultSink).isEmpty();
    followDefaultDevice(input, name, true);
}

// Completes a switch that followServerDefault had to leave open. True means the default was
// followed here and the caller has nothing left to do; the flag stays set as long as the engine
// still does not list the device.
bool TVXSIPController::followUnlistedDefault(bool input)
{
    if (!m_defaultUnlisted[input])
        return false;
    const QString name = serverDefaultName(input);
    if (name.isEmpty())
        return false;
    m_defaultUnlisted[input] = false;
    followDefaultDevice(input, name, true);
    return true;
}

// The server and the engine name devices differently, so the server's default is translated
// through its description. Empty without a watch, without a connection, or when no listed device
// matches.
QString TVXSIPController::serverDefaultName(bool input) const
{
    if (!m_soundServer)
        return {};
    const SoundServerWatch::State state = m_soundServer->state();
    if (!state.connected)
        return {};
    return input ? engineNameOf(state.defaultSource, state.sources, captureDevices())
                 : engineNameOf(state.defaultSink, state.sinks, playbackDevices());
}

// Falls back to the engine's default from the last read when the server's has no engine name.
QString TVXSIPController::defaultDeviceName(bool input) const
{
    const QString name = serverDefaultName(input);
    if (!name.isEmpty())
        return name;
    return input ? defaultInputDeviceName() : defaultOutputDeviceName();
}

// The flag told only controls the log lines: the first read sets the default quietly. With the
// "use default" setting off, the user's ranked choice stays untouched.
void TVXSIPController::followDefaultDevice(bool input, const QString &name, bool told)
{
    if (told && input)
        TVX_LOG_DEBUG("Default input device changed.");
    else if (told)
        TVX_LOG_DEBUG("Default output device changed.");
    if (!settings()->boolForKey(input ? UseDefaultInputDeviceKey : UseDefaultOutputDeviceKey))
        return;
    if (input) {
        if (told)
            TVX_LOG_DEBUG("New default input device: {}", name);
        setCaptureDevice(name);
    } else {
        if (told)
            TVX_LOG_DEBUG("New default output device: {}", name);
        setPlaybackDevice(name);
    }
}

std::optional<TVXSIPController::SoundCardNotice> TVXSIPController::soundCardNotice(std::optional<bool> hadCard, bool hasCard,
                                                                                   bool soundFiles)
{
    // An unset hadCard equals neither true nor false, so a first look without a card gets past
    // this line and is reported.
    if (hadCard == hasCard || (!hadCard && hasCard))
        return std::nullopt; // nothing new; a card at the first look is as expected
    // Only a change from no card to a card gets here.
    if (hasCard)
        return SoundCardNotice{Log::Level::Info, QStringLiteral("A sound card is there again: the softphone has sound.")};
    if (soundFiles)
        return SoundCardNotice{Log::Level::Debug, QStringLiteral("No sound card: the sound files stand in for one.")};
    return SoundCardNotice{Log::Level::Warning,
                           QStringLiteral("No sound card: calls on the softphone have no microphone or speaker.")};
}

// Adds present devices the ranking does not know at its end and drops none, so an unplugged device
// keeps its rank. Stored A, B with current B, C gives A, B, C; with current B alone there is
// nothing to write and the result is nullopt.
std::optional<QStringList> TVXSIPController::mergedDeviceList(const QStringList &stored, const QStringList &current)
{
    if (stored == current)
        return std::nullopt;
    QStringList merged = stored;
    for (const QString &name : current) {
        if (!merged.contains(name))
            merged << name;
    }
    if (merged == stored)
        return std::nullopt;
    return merged;
}

void TVXSIPController::updateAudioUserDefaults()
{
    const std::pair<QString, QStringList> pairs[] = {
        {InputDevicesKey, captureDevices()}, {OutputDevicesKey, playbackDevices()}, {RingtoneDevicesKey, playbackDevices()}};
    for (const auto &[key, current] : pairs) {
        // Writing only on a real addition avoids needless setting changes, which
        // observeAudioSettings answers with a new choice.
        if (const auto merged = mergedDeviceList(stringList(settings()->arrayForKey(key)), current))
            settings()->setValue(key, *merged);
    }
}

void TVXSIPController::updateInputDevice()
{
    if (settings()->boolForKey(UseDefaultInputDeviceKey)) {
        setCaptureDevice(defaultDeviceName(true));
        return;
    }
    const QStringList present = captureDevices();
    // The first ranked name that is present wins: with the ranking Headset, Webcam and only Webcam
    // plugged in, Webcam is taken. If none is present, the default is used although the setting is
    // off.
    for (const QString &name : stringList(settings()->arrayForKey(InputDevicesKey))) {
        if (present.contains(name)) {
            setCaptureDevice(name);
            return;
        }
    }
    setCaptureDevice(defaultDeviceName(true));
}

void TVXSIPController::updateOutputDevice()
{
    if (settings()->boolForKey(UseDefaultOutputDeviceKey)) {
        setPlaybackDevice(defaultDeviceName(false));
        return;
    }
    const QStringList present = playbackDevices();
    for (const QString &name : stringList(settings()->arrayForKey(OutputDevicesKey))) {
        if (present.contains(name)) {
            setPlaybackDevice(name);
            return;
        }
    }
    setPlaybackDevice(defaultDeviceName(false));
}

void TVXSIPController::setCaptureDevice(const QString &name)
{
    TVX_LOG_DEBUG("Setting capture device: {}", name);
    {
        QMutexLocker lock(&m_mutex);
        m_captureDevice = name;
    }
    // The block carries no name: startAudio reads the stored one when it runs, so after two quick
    // changes the later one holds. Without a call the name is just kept.
    scheduleBlock([this] {
        if (m_core && m_core->getCallsNb() > 0)
            startAudio();
    });
}

void TVXSIPController::setPlaybackDevice(const QString &name)
{
    TVX_LOG_DEBUG("Setting playback device: {}", name);
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_playbackDevice != name;
        m_playbackDevice = name;
    }
    // Emitted outside the lock, and only for a different name. The block below is scheduled even
    // for the same name, so a running call looks its device up again.
    if (changed)
        emit playbackDeviceChanged(name);
    scheduleBlock([this] {
        if (m_core && m_core->getCallsNb() > 0)
            startAudio();
    });
}

// Runs on the queue and sets both directions, even when only one was changed. Stored names are
// resolved against the engine's present list, and a side that is empty or not found falls back to
// the engine's default.
void TVXSIPController::startAudio()
{
    // File sound devices replace the sound card altogether.
    if (!m_core || m_core->getUseFiles())
        return;
    const QString capture = captureDevice();
    const QString playback = playbackDevice();
    std::shared_ptr<linphone::AudioDevice> input;
    std::shared_ptr<linphone::AudioDevice> output;
    for (const auto &device : m_core->getExtendedAudioDevices()) {
        const QString name = deviceName(device);
        // The capability is checked along with the name, since one device may appear under the
        // same name for the other direction.
        if (!capture.isEmpty() && name == capture && device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
            input = device;
        if (!playback.isEmpty() && name == playback && device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            output = device;
    }
    if (!capture.isEmpty() && !input)
        TVX_LOG_INFO("Device '{}' not found. Using default capture device.", capture);
    if (!playback.isEmpty() && !output)
        TVX_LOG_INFO("Device '{}' not found. Using default playback device.", playback);
    // The cast is needed because the engine returns its defaults as const while the setters below
    // take non-const devices.
    if (!input)
        input = std::const_pointer_cast<linphone::AudioDevice>(m_core->getDefaultInputAudioDevice());
    if (!output)
        output = std::const_pointer_cast<linphone::AudioDevice>(m_core->getDefaultOutputAudioDevice());
    // Without a device on either side there is nothing to open: the calls keep what they have.
    if (!input || !output) {
        TVX_LOG_ERROR("Error setting capture and playback device.");
        return;
    }
    m_core->setInputAudioDevice(input);
    m_core->setOutputAudioDevice(output);
}

// Changes to either the ranking or the "use default" switch lead to a fresh choice for that
// direction only. The ringtone ranking is not watched here.
void TVXSIPController::observeAudioSettings()
{
    QObject::connect(settings(), &Settings::valueChanged, this, [this](const QString &key) {
        if (key == UseDefaultInputDeviceKey || key == InputDevicesKey)
            updateInputDevice();
        else if (key == UseDefaultOutputDeviceKey || key == OutputDevicesKey)
            updateOutputDevice();
    });
    // The first choice follows the first device refresh on the queue.
    scheduleBlock([this] {
        // Going through the queue and back puts this after the main-thread step of a device read
        // scheduled earlier, so the lists are filled and the rankings merged when the first choice
        // is made.
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateInputDevice();
                updateOutputDevice();
            },
            Qt::QueuedConnection);
    });
}
