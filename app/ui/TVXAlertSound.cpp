#include "TVXAlertSound.h"

#include "Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace {

std::function<QStringList()> &folderProvider()
{
    static std::function<QStringList()> provider = [] { return QStringList{QStringLiteral("/usr/share/sounds")}; };
    return provider;
}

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

std::function<bool(const QString &)> &player()
{
    static std::function<bool(const QString &)> play = playWithSoundEffect;
    return play;
}

} // namespace

void TVXAlertSound::setSoundFolderProvider(std::function<QStringList()> provider)
{
    folderProvider() = std::move(provider);
}

QStringList TVXAlertSound::soundFolders()
{
    return folderProvider() ? folderProvider()() : QStringList();
}

QStringList TVXAlertSound::playableTypes()
{
    return {QStringLiteral("wav")};
}

void TVXAlertSound::setPlayer(std::function<bool(const QString &)> play)
{
    player() = play ? std::move(play) : playWithSoundEffect;
}

QString TVXAlertSound::tvx_filePath() const
{
    if (m_name.isEmpty())
        return {};
    const QStringList types = playableTypes();
    for (const QString &folder : soundFolders()) {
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
    return player()(path);
}
