#include "TVXAlertSound.h"

#include "Log.h"
#include "LogSite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace {

QUrl sourceOf(const QString &path)
{
    return path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

// The alert sounds' own thread: every sound effect is made, played and dropped there, so a sound server that is
// missing or slow never holds the main thread. An alert keeps one effect per file and plays it again; an alert asked
// for while the previous one still waits for the thread joins it, so a burst queues nothing. Stoppable playbacks
// (previews) get an effect each, and their end is reported on the main thread.
//
// Made on the main thread on first use; stopped when the application object goes.
class AlertSoundThread {
public:
    static AlertSoundThread &instance()
    {
        static AlertSoundThread *thread = nullptr;
        if (!thread) {
            thread = new AlertSoundThread;
            qAddPostRoutine([] { delete std::exchange(thread, nullptr); });
        }
        return *thread;
    }

    void playAlert(const QString &path)
    {
        if (m_alertQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_context,
            [this, path] {
                m_alertQueued = false;
                alertOnThread(path);
            },
            Qt::QueuedConnection);
    }

    // A playback whose end calls ended on the main thread (unless stopped first); its number, for stop().
    quint64 startPlayback(const QString &path, std::function<void()> ended)
    {
        const quint64 id = ++m_lastPlayback;
        m_ended.insert(id, std::move(ended));
        QMetaObject::invokeMethod(
            m_context, [this, id, path] { playbackOnThread(id, path); }, Qt::QueuedConnection);
        return id;
    }
    void stopPlayback(quint64 id)
    {
        m_ended.remove(id);
        QMetaObject::invokeMethod(
            m_context, [this, id] { delete m_playbacks.take(id); }, Qt::QueuedConnection);
    }

    // The effects the thread holds: one per file played as an alert, one per running playback. Waits for the thread.
    int effectCount()
    {
        int count = 0;
        QSemaphore done;
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                count = m_alerts.size() + m_playbacks.size();
                done.release();
            },
            Qt::QueuedConnection);
        done.acquire();
        return count;
    }

private:
    static constexpr int MaxAlertEffects = 8;

    AlertSoundThread() : m_thread(new QThread), m_context(new QObject)
    {
        m_thread->setObjectName(QStringLiteral("Alert sounds"));
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
    ~AlertSoundThread()
    {
        // The effects go on their thread. A thread stuck in the sound server is left to the end of the process.
        // The thread is ended from here once its context is gone: a thread that ended itself could free its event
        // dispatcher while this thread, still inside postEvent, wakes it.
        QObject *context = m_context;
        auto drained = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            context,
            [context, drained] {
                delete context;
                drained->release();
            },
            Qt::QueuedConnection);
        if (drained->tryAcquire(1, 2000)) {
            m_thread->quit();
            m_thread->wait();
            delete m_thread;
        } else
            TVX_LOG_WARNING("The alert sounds' thread did not end."); // and is never destroyed while it runs
    }

    QSoundEffect *effectOnThread(const QString &path, std::function<void()> ended)
    {
        auto *effect = new QSoundEffect(m_context);
        effect->setSource(sourceOf(path));
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, path, ended, site = TVX_LOG_SITE] {
            if (effect->status() != QSoundEffect::Error)
                return;
            site.logError("Error playing {} as an alert", path);
            ended();
        });
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect, ended] {
            if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading)
                ended();
        });
        return effect;
    }

    void alertOnThread(const QString &path)
    {
        QSoundEffect *effect = m_alerts.value(path);
        if (!effect) {
            if (m_alerts.size() >= MaxAlertEffects) {
                QSoundEffect *oldest = m_alerts.take(m_alertOrder.takeFirst());
                oldest->deleteLater();
            }
            // A file that cannot be played is tried afresh next time.
            effect = effectOnThread(path, [this, path] {
                if (QSoundEffect *failed = m_alerts.value(path); failed && failed->status() == QSoundEffect::Error) {
                    m_alerts.remove(path);
                    m_alertOrder.removeOne(path);
                    failed->deleteLater();
                }
            });
            m_alerts.insert(path, effect);
            m_alertOrder.append(path);
        }
        effect->play();
    }

    void playbackOnThread(quint64 id, const QString &path)
    {
        QSoundEffect *effect = effectOnThread(path, [this, id] {
            if (QSoundEffect *done = m_playbacks.take(id))
                done->deleteLater();
            QMetaObject::invokeMethod(
                qApp,
                [this, id] {
                    if (auto ended = m_ended.take(id))
                        ended();
                },
                Qt::QueuedConnection);
        });
        m_playbacks.insert(id, effect);
        effect->play();
    }

    QThread *m_thread;
    QObject *m_context;
    std::atomic<bool> m_alertQueued{false};
    // Main thread.
    quint64 m_lastPlayback = 0;
    QHash<quint64, std::function<void()>> m_ended;
    // The thread's.
    QHash<QString, QSoundEffect *> m_alerts;
    QStringList m_alertOrder;
    QHash<quint64, QSoundEffect *> m_playbacks;
};

// A playback on the alert sounds' thread: stopping or deleting it silences it.
class SoundEffectPlayback : public TVXAlertSoundPlayback {
public:
    explicit SoundEffectPlayback(const QString &path)
    {
        m_playing = true;
        m_id = AlertSoundThread::instance().startPlayback(path, [this] { finish(); });
    }
    ~SoundEffectPlayback() override
    {
        if (m_playing)
            AlertSoundThread::instance().stopPlayback(m_id);
    }
    void stop() override
    {
        if (!m_playing)
            return;
        AlertSoundThread::instance().stopPlayback(m_id);
        finish();
    }
    bool isPlaying() const override { return m_playing; }

private:
    void finish()
    {
        if (!std::exchange(m_playing, false))
            return;
        emit finished();
    }
    quint64 m_id = 0;
    bool m_playing = false;
};

} // namespace

std::unique_ptr<TVXAlertSoundPlayback> TVXAlertSoundLibrary::playStoppable(const QString &path) const
{
    return std::make_unique<SoundEffectPlayback>(path);
}

bool TVXAlertSoundLibrary::play(const QString &path) const
{
    AlertSoundThread::instance().playAlert(path);
    return true;
}

int TVXAlertSoundLibrary::soundEffectCount()
{
    return AlertSoundThread::instance().effectCount();
}

QStringList TVXAlertSound::playableTypes()
{
    return {QStringLiteral("wav")};
}

bool TVXAlertSound::isPlayableFile(const QString &path)
{
    // A WAV file: RIFF container of WAVE data.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") && header.mid(8, 4) == "WAVE";
}

QString TVXAlertSound::tvx_filePath() const
{
    if (m_name.isEmpty() || !m_library)
        return {};
    const QStringList types = playableTypes();
    for (const QString &folder : m_library->soundFolders()) {
        const QDir root(folder);
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (!types.contains(info.suffix(), Qt::CaseInsensitive))
                continue;
            const QString relative = root.relativeFilePath(path);
            if (relative.left(relative.size() - info.suffix().size() - 1) == m_name && isPlayableFile(path))
                return path;
        }
    }
    return {};
}

bool TVXAlertSound::tvx_playAsAlert() const
{
    const QString path = tvx_filePath();
    if (path.isEmpty() || !isPlayableFile(path))
        return false;
    return m_library->play(path);
}

std::unique_ptr<TVXAlertSoundPlayback> TVXAlertSound::tvx_playStoppable() const
{
    const QString path = tvx_filePath();
    if (path.isEmpty() || !isPlayableFile(path))
        return nullptr;
    return m_library->playStoppable(path);
}
