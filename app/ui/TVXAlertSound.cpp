#include "TVXAlertSound.h"

#include "Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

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

bool playWithSoundEffect(const QString &path)
{
    auto *effect = new QSoundEffect;
    effect->setSource(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path));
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

} // namespace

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
