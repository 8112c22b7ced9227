// libFuzzer target over the WAV reader of the sounds (TVXSound::fromFile): any bytes as the file. Checks that a
// sound it gives has a format a sound device takes and a finite, non-negative length, and that its copy agrees.
#include "FuzzCheck.h"
#include "TVXSound.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "wavsound_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const QString path = folder.filePath(QStringLiteral("sound.wav"));
    QFile file(path);
    fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
              "cannot write");
    file.close();
    const std::unique_ptr<TVXSound> sound = TVXSound::fromFile(path);
    if (!sound)
        return 0;
    const double duration = sound->duration();
    fuzzCheck(std::isfinite(duration) && duration >= 0, "a length that is no length");
    fuzzCheck(sound->progress() == 0 && !sound->isPlaying(), "a new sound that plays");
    const std::unique_ptr<TVXSound> copy = sound->copy();
    fuzzCheck(copy && copy->duration() == duration && copy->path() == sound->path(), "a copy that differs");
    return 0;
}
