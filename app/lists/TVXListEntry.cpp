/*
 * Turns server records (variant maps) into list entries for calls, faxes, voicemails and monitor
 * recordings, and plays the two kinds that have audio. The constructors only read fields; the
 * static factories then run the steps that need a finished object, namely looking up names and
 * groups and taking a player from the cache. Playback is shared by the voicemail and monitor
 * kinds, which supply the cache access and download behind load(). Its state rests on m_loading,
 * m_playing and m_stopRequested, which decide whether a late download or a player signal still
 * counts.
 */
#include "TVXListEntry.h"

#include "ConnectionManager.h"
#include "ListsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "TVXCacheManager.h"
#include "TVXPhoneNumberTypes.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QAudioDeviceInfo>
#include <QFile>
#include <QMediaPlayer>

// --- TVXListEntry ---

TVXListEntry::TVXListEntry(const QVariantMap &record) : m_dictionary(record)
{
}

TVXListEntry::~TVXListEntry() = default;

// Only a value that is already a string is taken. A missing key, or a number such as 42, gives an
// empty string rather than "42".
QString TVXListEntry::stringValue(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// The record must already hold a QDateTime. A raw millisecond number is not converted here and
// gives an invalid date.
QDateTime TVXListEntry::dateValue(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.userType() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// An empty key means that this kind of record has no such field, and the member is left as it was.
// Reads from m_dictionary, so subclasses can call it from their constructors once the base is
// built.
void TVXListEntry::readCommonFields(const QString &idKey, const QString &calledKey, const QString &callerKey,
                                    const QString &descriptionKey, const QString &groupKey)
{
    m_ID = stringValue(m_dictionary, idKey);
    if (!calledKey.isEmpty())
        m_calledNumber = stringValue(m_dictionary, calledKey);
    if (!callerKey.isEmpty())
        m_callerNumber = stringValue(m_dictionary, callerKey);
    if (!descriptionKey.isEmpty())
        m_callDescription = stringValue(m_dictionary, descriptionKey);
    if (!groupKey.isEmpty())
        m_groupID = stringValue(m_dictionary, groupKey);
}

// Keeps m_hasRemoteNumber in step with the number; lookUpName() relies on that flag to skip the
// contact lookup when there is nothing to look up.
void TVXListEntry::setRemoteNumber(const QString &number)
{
    m_remoteNumber = number;
    m_hasRemoteNumber = !number.isEmpty();
}

void TVXListEntry::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

// Needs m_callDescription and the remote number to be set, so the factories call it after
// construction. The name can change twice: first to the description, then to the contact's full
// name once the lookup answers.
void TVXListEntry::lookUpName()
{
    std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    if (!lookup || !m_hasRemoteNumber) {
        setName(m_callDescription);
        return;
    }
    // Shown at once under the server's description; the contact's name follows.
    setName(m_callDescription);
    // The answer may come after the entry has been destroyed, so the continuations hold a guarded
    // pointer and do nothing once it is null.
    QPointer<TVXListEntry> self(this);
    lookup->contact(m_remoteNumber, TVXPhoneNumberSourceVoicemailList)
        .then([self](const std::optional<AddressBookContact> &contact) {
            if (!self)
                return;
            // No contact, or a contact with an empty full name, falls back to the server's
            // description, so an empty name never replaces it.
            const QString name = contact ? contact->fullName() : QString();
            self->setName(name.isEmpty() ? self->m_callDescription : name);
        })
        .catchError([self](const Error &) {
            if (self)
                self->setName(self->m_callDescription);
        });
}

// Takes the name of the first group setting whose id equals m_groupID. Without a connection
// manager or a match, m_group stays as it is.
void TVXListEntry::lookUpGroup()
{
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    if (!manager)
        return;
    const QVariantList settings = manager->groupSettings();
    for (const QVariant &setting : settings) {
        const QVariantMap record = setting.toMap();
        if (record.value(YXPGroupSettingKeyID).toString() == m_groupID) {
            m_group = record.value(YXPGroupSettingKeyName).toString();
            return;
        }
    }
}

// --- TVXCallListEntry ---

std::shared_ptr<TVXCallListEntry> TVXCallListEntry::callListEntryWithDictionary(const QVariantMap &record)
{
    // The entry is owned by a shared_ptr before the lookups start, and these need the numbers and
    // the group id that the constructor reads.
    std::shared_ptr<TVXCallListEntry> entry(new TVXCallListEntry(record));
    entry->lookUpName();
    entry->lookUpGroup();
    return entry;
}

TVXCallListEntry::TVXCallListEntry(const QVariantMap &record) : TVXListEntry(record)
{
    readCommonFields(YXPCallListEntryKeyID, YXPCallListEntryKeyCalledNumber, YXPCallListEntryKeyCallerNumber,
                     YXPCallListEntryKeyCallDescription, YXPCallListEntryKeyGroupID);
    m_startTime = dateValue(record, YXPCallListEntryKeyStartTime);
    // A missing or non-numeric duration becomes 0.
    m_duration = record.value(YXPCallListEntryKeyDuration).toLongLong();
    m_direction = stringValue(record, YXPCallListEntryKeyDirection);
    m_result = stringValue(record, YXPCallListEntryKeyResult);
    m_voicemailID = stringValue(record, YXPCallListEntryKeyVoicemailID);
    // The icon and the remote number depend on the direction and the result, so both must be
    // worked out after those fields are read.
    m_icon = iconFor(m_direction, m_result);
    // The other party is the caller for an inbound call and the called number for any other
    // direction, including an unknown one.
    setRemoteNumber(m_direction == YXPCallListEntryDirectionInbound ? m_callerNumber : m_calledNumber);
}

// An inbound call with the missed result gives "icon_call_incoming_missed"; any other result gives
// the plain incoming icon. An unknown direction gives an empty name, so the entry has no icon.
QString TVXCallListEntry::iconFor(const QString &direction, const QString &result)
{
    const bool missed = result == YXPCallListEntryResultMissed;
    if (direction == YXPCallListEntryDirectionInbound)
        return missed ? QStringLiteral("icon_call_incoming_missed") : QStringLiteral("icon_call_incoming");
    if (direction == YXPCallListEntryDirectionOutbound)
        return missed ? QStringLiteral("icon_call_outgoing_missed") : QStringLiteral("icon_call_outgoing");
    return {};
}

// --- TVXFaxListEntry ---

std::shared_ptr<TVXFaxListEntry> TVXFaxListEntry::faxListEntryWithDictionary(const QVariantMap &record)
{
    std::shared_ptr<TVXFaxListEntry> entry(new TVXFaxListEntry(record));
    entry->lookUpName();
    entry->lookUpGroup();
    return entry;
}

TVXFaxListEntry::TVXFaxListEntry(const QVariantMap &record) : TVXListEntry(record)
{
    readCommonFields(YXPFaxListEntryKeyID, YXPFaxListEntryKeyCalledNumber, YXPFaxListEntryKeyCallerNumber,
                     YXPFaxListEntryKeyCallDescription, YXPFaxListEntryKeyGroupID);
    m_folder = stringValue(record, YXPFaxListEntryKeyFolder);
    m_receptionTime = dateValue(record, YXPFaxListEntryKeyReceptionTime);
    m_partial = record.value(YXPFaxListEntryKeyIsPartial).toBool();
    m_icon = iconFor(m_folder, m_partial);
    // Only the sent folder makes the called number the other party; a fax in any other folder, or
    // with no folder, counts as incoming, as it does in iconFor().
    setRemoteNumber(m_folder == YXPFaxListFolderSent ? m_calledNumber : m_callerNumber);
}

// A partial fax gets the failed icon of its direction: a partial one in the sent folder gives
// "icon_fax_outgoing_failed".
QString TVXFaxListEntry::iconFor(const QString &folder, bool partial)
{
    const bool sent = folder == YXPFaxListFolderSent;
    if (partial)
        return sent ? QStringLiteral("icon_fax_outgoing_failed") : QStringLiteral("icon_fax_incoming_failed");
    return sent ? QStringLiteral("icon_fax_outgoing") : QStringLiteral("icon_fax_incoming");
}

// Asks the cache on each call and stores nothing, so the answer follows the cache's current state.
// Without a cache manager the URL is empty.
QUrl TVXFaxListEntry::previewItemURL() const
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    return cache ? cache->faxFileURLForID(m_ID) : QUrl();
}

QString TVXFaxListEntry::previewItemTitle() const
{
    return tr("Fax from %1").arg(m_remoteNumber);
}

// --- TVXRecording ---

TVXRecording::TVXRecording(const QVariantMap &record) : TVXListEntry(record)
{
    m_icon = QStringLiteral("icon_voicemail");
    m_timer.setInterval(ListsConstants::PlaybackProgressIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TVXRecording::timerFired);
}

TVXRecording::~TVXRecording()
{
    if (m_sound) {
        // Disconnecting comes before stopping. Otherwise the stop signal would run soundStopped()
        // on a half-destroyed entry and could call the playback callbacks.
        m_sound->disconnect(this);
        m_sound->stop();
        delete m_sound;
    }
}

// Takes a player from the cache at most once and wires its signals. The entry deletes this player
// in its destructor, so the cache must hand over one that nobody else deletes.
void TVXRecording::takeCachedSound()
{
    if (m_sound)
        return;
    QMediaPlayer *sound = cachedSound();
    if (!sound)
        return;
    m_sound = sound;
    connect(sound, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
        // Stops count only while m_playing is set. That lets endPlayback() clear the flag first
        // and then stop the player without being called back.
        if (state == QMediaPlayer::StoppedState && m_playing)
            soundStopped();
    });
    connect(sound, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this, site = TVX_LOG_SITE](QMediaPlayer::Error) {
                site.logError("Error playing recording {}: {}", m_ID, m_sound ? m_sound->errorString() : QString());
                // An error is logged in any state but reported as a failed playback only while
                // playing. If there is no output device by now, that is given as the cause instead
                // of the audio.
                if (m_playing)
                    soundDidFailPlaying(hasSoundOutput() ? UnreadableAudio : NoSoundOutput);
            });
}

// The end of the media or a stop the user asked for ends playback; a player that stops by itself before the end
// (it could not read the file or open the output) has played nothing.
void TVXRecording::soundStopped()
{
    // m_stopRequested tells a stop by the user from one the player made itself, since both arrive
    // as the same StoppedState.
    if (m_stopRequested || (m_sound && m_sound->mediaStatus() == QMediaPlayer::EndOfMedia)) {
        soundDidFinishPlaying();
        return;
    }
    // A missing output is checked first, as it explains the stop whatever the media status is.
    // With an output present, InvalidMedia means unreadable audio and any other status means
    // playback broke off.
    if (!hasSoundOutput())
        soundDidFailPlaying(NoSoundOutput);
    else
        soundDidFailPlaying(m_sound && m_sound->mediaStatus() == QMediaPlayer::InvalidMedia ? UnreadableAudio : PlaybackStopped);
}

const QString TVXRecording::PlaybackErrorDomain = QStringLiteral("com.tolvanex.Tolvanex-Client.RecordingPlayback");

bool TVXRecording::hasSoundOutput()
{
    // The sound server's default sink; none without a server or without an output device. A player would
    // otherwise play to nowhere, in silence, as if it had been heard.
    return !QAudioDeviceInfo::defaultOutputDevice().isNull();
}

// The description names the kind of entry and the suggestion depends on the code. A code other
// than NoSoundOutput and UnreadableAudio gets the text about playback stopping early.
Error TVXRecording::playbackError(int code) const
{
    const bool voicemail = kind() == Kind::Voicemail;
    const QString description = voicemail ? tr("The voicemail could not be played.") : tr("The recording could not be played.");
    QString suggestion;
    switch (code) {
    case NoSoundOutput:
        suggestion = tr("There is no sound output. Connect speakers or a headset, or check the sound settings of your "
                        "desktop, then try again.");
        break;
    case UnreadableAudio:
        suggestion = voicemail ? tr("The audio of this voicemail could not be read.")
                               : tr("The audio of this recording could not be read.");
        break;
    default:
        suggestion = tr("Playback stopped before the end.");
        break;
    }
    return Error(PlaybackErrorDomain, code, description, {{Error::LocalizedRecoverySuggestionKey, suggestion}});
}

// Tries the cheapest source first: the player already held, then the cache, then a download.
// Playing and exporting both go through it. Calls made while a download is running are not merged;
// each starts its own.
Promise<void> TVXRecording::load()
{
    if (m_sound)
        return Promise<void>::fulfilled();
    takeCachedSound();
    if (m_sound)
        return Promise<void>::fulfilled();
    // The id comes from the server record and is used to name a file, so one that fails the check
    // is rejected before anything is requested.
    if (!TVXCacheManager::isSafeFileName(m_ID))
        return Promise<void>::rejected(Error(Error::GenericDomain, 0, QStringLiteral("The entry id names no file.")));
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    const QString folder = cache ? cache->downloadFolder() : QString();
    if (folder.isEmpty())
        return Promise<void>::rejected(Error(Error::GenericDomain, 0, QStringLiteral("There is no folder to download into.")));
    QPointer<TVXRecording> self(this);
    return download(QUrl::fromLocalFile(folder)).then([self](const QVariant &file) {
        if (!self)
            return;
        // The file must be stored before the player is taken, because takeCachedSound() looks for
        // it in the cache. Both steps run even if stop() was called meanwhile, so the download is
        // kept for the next play.
        self->storeInCache(file.toUrl());
        self->takeCachedSound();
    });
}

void TVXRecording::play()
{
    if (!hasSoundOutput()) {
        // Told at once; nothing is fetched for a message that cannot be heard now.
        QPointer<TVXRecording> self(this);
        // The zero timer reports the failure from the event loop, after play() has returned.
        // reportFailure() is called directly because playback never began, and
        // soundDidFailPlaying() would return without reporting.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->reportFailure(NoSoundOutput);
        });
        return;
    }
    if (m_sound) {
        startPlayback();
        return;
    }
    setLoading(true);
    QPointer<TVXRecording> self(this);
    load()
        .then([self] {
            // stop() clears m_loading, so a download that completes after the user has stopped
            // does not start playing.
            if (self && self->m_loading) {
                self->setLoading(false);
                self->startPlayback();
            }
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting voicemail: {}", error.description());
            if (self)
                self->setLoading(false);
        })
        .finally([self] {
            if (self)
                self->setLoading(false);
        });
}

// Starts from the beginning each time. It does nothing without a player, which can happen when
// load() succeeded but the cache gave none.
void TVXRecording::startPlayback()
{
    if (!m_sound)
        return;
    m_stopRequested = false;
    m_sound->setPosition(0);
    // The flag is set before play() because the signal handlers ignore a stop or an error while
    // m_playing is false; a failure raised inside play() would otherwise be lost.
    setPlaying(true);
    m_timer.start();
    m_sound->play();
}

void TVXRecording::stop()
{
    // Clearing the loading flag first also calls off a playback that is still waiting for its
    // download, in which case m_playing is false and nothing else is left to do.
    setLoading(false);
    if (!m_playing)
        return;
    // Must be set before the player is stopped, since soundStopped() may run inside that call and
    // would otherwise report a failure.
    m_stopRequested = true;
    if (m_sound)
        m_sound->stop();
    // A player that never started reports no stop of its own.
    if (m_playing)
        soundDidFinishPlaying();
}

// Returns true only for the call that really ends the playback. Its callers use that to notify
// once, even when a stop signal and an error arrive for the same playback.
bool TVXRecording::endPlayback()
{
    if (!m_playing)
        return false;
    setPlaying(false);
    m_timer.stop();
    setPlaybackProgress(0);
    return true;
}

void TVXRecording::soundDidFinishPlaying()
{
    if (endPlayback() && m_playbackDidFinish)
        m_playbackDidFinish();
}

void TVXRecording::soundDidFailPlaying(int code)
{
    if (!endPlayback())
        return;
    // m_playing is already false here, so the stop signal this causes is ignored and the failure
    // is not reported twice.
    if (m_sound)
        m_sound->stop();
    reportFailure(code);
}

void TVXRecording::reportFailure(int code)
{
    const Error error = playbackError(code);
    TVX_LOG_WARNING("Recording {} was not played: {}", m_ID, error.localizedRecoverySuggestion());
    if (m_playbackDidFail)
        m_playbackDidFail(error);
}

// Progress is a share from 0 to 1: position 1500 of duration 6000 gives 0.25. A duration of 0 or
// less, as before the player knows it, gives 0 instead of a division by zero.
void TVXRecording::timerFired()
{
    if (!m_sound)
        return;
    const double duration = double(m_sound->duration());
    setPlaybackProgress(duration <= 0 ? 0 : qBound(0.0, double(m_sound->position()) / duration, 1.0));
}

// Exports the audio by loading it if needed and copying the cached file. The completion receives
// no value on success and an Error otherwise, also when the entry was destroyed during the load.
void TVXRecording::writePromiseToURL(const QUrl &destination, std::function<void(const std::optional<Error> &)> completion)
{
    QPointer<TVXRecording> self(this);
    load()
        .then([self, destination, completion] {
            if (!self)
                return completion(Error(Error::GenericDomain, 0, QStringLiteral("The entry is gone.")));
            const QString source = self->cachedFileURL().toLocalFile();
            const QString target = destination.toLocalFile();
            // QFile::copy does not overwrite, so a target that already exists ends in the error
            // too. An empty source means that the cache has no local file for this id.
            if (source.isEmpty() || !QFile::copy(source, target))
                return completion(Error(Error::GenericDomain, 0, QStringLiteral("Could not copy %1 to %2").arg(source, target)));
            completion(std::nullopt);
        })
        .catchError([completion](const Error &error) { completion(error); });
}

// Signals only a real change, so the repeated setLoading(false) calls at the end of play() notify
// listeners once.
void TVXRecording::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void TVXRecording::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void TVXRecording::setPlaybackProgress(double progress)
{
    if (progress == m_playbackProgress)
        return;
    m_playbackProgress = progress;
    emit playbackProgressChanged();
}

// --- TVXVoicemail ---

std::shared_ptr<TVXVoicemail> TVXVoicemail::voicemailWithDictionary(const QVariantMap &record)
{
    // The player is taken last, when the constructor has read the id that the cache is asked for.
    std::shared_ptr<TVXVoicemail> entry(new TVXVoicemail(record));
    entry->lookUpName();
    entry->lookUpGroup();
    entry->takeCachedSound();
    return entry;
}

TVXVoicemail::TVXVoicemail(const QVariantMap &record) : TVXRecording(record)
{
    readCommonFields(YXPVoicemailListEntryKeyID, YXPVoicemailListEntryKeyCalledNumber, YXPVoicemailListEntryKeyCallerNumber,
                     YXPVoicemailListEntryKeyCallDescription, YXPVoicemailListEntryKeyGroupID);
    m_startTime = dateValue(record, YXPVoicemailListEntryKeyStartTime);
    m_duration = record.value(YXPVoicemailListEntryKeyDuration).toLongLong();
    m_mailboxID = stringValue(record, YXPVoicemailListEntryKeyMailboxID);
    m_mailboxName = stringValue(record, YXPVoicemailListEntryKeyMailboxName);
    m_folder = stringValue(record, YXPVoicemailListEntryKeyFolder);
    // The remote party of a voicemail is the caller whatever the folder, unlike a fax.
    setRemoteNumber(m_callerNumber);
}

// An id that does not pass the file name check gives an empty name, so callers must be ready for
// that.
QString TVXVoicemail::fileName() const
{
    return TVXCacheManager::isSafeFileName(m_ID) ? QString::fromLatin1(ListsConstants::VoicemailFileNameFormat).arg(m_ID)
                                                 : QString();
}

QMediaPlayer *TVXVoicemail::cachedSound() const
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    return cache ? cache->voicemailForID(m_ID) : nullptr;
}

QUrl TVXVoicemail::cachedFileURL() const
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    return cache ? cache->voicemailFileURLForID(m_ID) : QUrl();
}

// load() reads the promise's value as the URL of the downloaded file and passes it to
// storeInCache().
Promise<QVariant> TVXVoicemail::download(const QUrl &directory) const
{
    return XMPPYXPModulePromises(ServiceRegistry::yxpModule()).getVoicemailFile(m_ID, directory);
}

void TVXVoicemail::storeInCache(const QUrl &file) const
{
    if (CacheManagerProtocol *cache = ServiceRegistry::cacheManager())
        cache->setVoicemailFile(file, m_ID);
}

// --- TVXMonitorRecording ---

std::shared_ptr<TVXMonitorRecording> TVXMonitorRecording::recordingWithDictionary(const QVariantMap &record)
{
    std::shared_ptr<TVXMonitorRecording> entry(new TVXMonitorRecording(record));
    // The name is the description built in the constructor. No contact is looked up, and no group
    // either, since these records are read without a group key.
    entry->setName(entry->callDescription());
    entry->takeCachedSound();
    return entry;
}

TVXMonitorRecording::TVXMonitorRecording(const QVariantMap &record) : TVXRecording(record)
{
    // The empty keys skip the called number, the description and the group; the callback number
    // serves as the caller's number.
    readCommonFields(YXPMonitorListEntryKeyID, {}, YXPMonitorListEntryKeyCallbackNumber, {}, {});
    m_calledNumber = QString();
    // Both parts go into one arg() call, so a "%2" inside the first caller ID is not replaced by
    // the second. Caller IDs "Ann" and "200" give "Ann/200"; with both missing, the text is "/".
    m_callDescription = QStringLiteral("%1/%2").arg(stringValue(record, YXPMonitorListEntryKeyCallerCallerID),
                                                    stringValue(record, YXPMonitorListEntryKeyCalledCallerID));
    m_startTime = dateValue(record, YXPMonitorListEntryKeyMonitorTimeStart);
    // The record's value is divided by 1000 and the remainder dropped: 12500 becomes 12, and 999
    // becomes 0.
    m_duration = record.value(YXPMonitorListEntryKeyDuration).toLongLong() / 1000;
    setRemoteNumber(m_callerNumber);
}

QString TVXMonitorRecording::fileName() const
{
    return TVXCacheManager::isSafeFileName(m_ID) ? QString::fromLatin1(ListsConstants::RecordFileNameFormat).arg(m_ID)
                                                 : QString();
}

QMediaPlayer *TVXMonitorRecording::cachedSound() const
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    return cache ? cache->monitorForID(m_ID) : nullptr;
}

QUrl TVXMonitorRecording::cachedFileURL() const
{
    CacheManagerProtocol *cache = ServiceRegistry::cacheManager();
    return cache ? cache->monitorFileURLForID(m_ID) : QUrl();
}

Promise<QVariant> TVXMonitorRecording::download(const QUrl &directory) const
{
    return XMPPYXPModulePromises(ServiceRegistry::yxpModule()).getMonitorFile(m_ID, directory);
}

// Without a cache manager the file is not registered, and the takeCachedSound() that follows in
// load() finds no player.
void TVXMonitorRecording::storeInCache(const QUrl &file) const
{
    if (CacheManagerProtocol *cache = ServiceRegistry::cacheManager())
        cache->setMonitorFile(file, m_ID);
}
