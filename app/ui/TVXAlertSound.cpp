#include "TVXAlertSound.h"

#include "Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <utility>

namespace {

// A WAV file: RIFF container of WAVE data.
bool isPlayable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") && header.mid(8, 4) == "WAVE";
}

QUrl sourceOf(const QString &path)
{
    return path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

bool playWithSoundEffect(const QString &path)
{
    auto *effect = new QSoundEffect;
    effect->setSource(sourceOf(path));
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, path] {
        if (effect->status() == QSoundEffect::Error) {
            TVX_LOG_ERROR("Error playing {} as an alert", path);
            effect->deleteLater();
        }
    });
    effect->play();
    return true;
}

// A sound effect owned by its playback: stopping or deleting the playback silences it.
class SoundEffectPlayback : public TVXAlertSoundPlayback {
public:
    explicit SoundEffectPlayback(const QString &path) : m_effect(new QSoundEffect(this))
    {
        m_effect->setSource(sourceOf(path));
        QObject::connect(m_effect, &QSoundEffect::playingChanged, this, [this] {
            if (!m_effect->isPlaying() && m_effect->status() != QSoundEffect::Loading)
                finish();
        });
        QObject::connect(m_effect, &QSoundEffect::statusChanged, this, [this, path] {
            if (m_effect->status() == QSoundEffect::Error) {
                TVX_LOG_ERROR("Error playing {} as an alert", path);
                finish();
            }
        });
        m_playing = true;
        m_effect->play();
    }
    void stop() override
    {
        m_effect->stop();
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
    QSoundEffect *m_effect;
    bool m_playing = false;
};

} // namespace

std::unique_ptr<TVXAlertSoundPlayback> TVXAlertSoundLibrary::playStoppable(const QString &path) const
{
    return std::make_unique<SoundEffectPlayback>(path);
}

bool TVXAlertSoundLibrary::play(const QString &path) const
{
    return playWithSoundEffect(path);
}

QStringList TVXAlertSound::playableTypes()
{
    return {QStringLiteral("wav")};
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
            if (relative.left(relative.size() - info.suffix().size() - 1) == m_name)
                return path;
        }
    }
    return {};
}

bool TVXAlertSound::tvx_playAsAlert() const
{
    const QString path = tvx_filePath();
    if (path.isEmpty() || !isPlayable(path))
        return false;
    return m_library->play(path);
}

std::unique_ptr<TVXAlertSoundPlayback> TVXAlertSound::tvx_playStoppable() const
{
    const QString path = tvx_filePath();
    if (path.isEmpty() || !isPlayable(path))
        return nullptr;
    return m_library->playStoppable(path);
}
