#pragma once

#include "PulseAudioServer.h"
#include "Settings.h"
#include "TVXRinger.h"
#include "TVXSound.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

inline constexpr int SoundServerWaitMs = 30000;

// A ringer's test on the process's own sound server: a tone of a second in the ringer's sound folder, as both ring
// tones, and what plays on the server, read there.
class RingerOnSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        s_pulse = PulseAudioServer::ofProcess(&error);
        ASSERT_TRUE(s_pulse) << error.toStdString();
        // A second of sound: the null sink plays it in real time.
        QFile tone(dir.filePath("Tone.wav"));
        ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
        tone.write(TVXSound::wav(QByteArray(8000 * 2, '\x10'), 8000));
        tone.close();
        TVXRinger::setSoundFolders({dir.path()});
        settings.setValue("RingTone", "Tone");
        settings.setValue("InternalRingTone", "Tone");
    }
    void TearDown() override
    {
        TVXRinger::setSoundFolders({});
        if (!s_pulse)
            return;
        for (int module : modules)
            pulse().removeDevice(module);
        pulse().pactl({"set-default-sink", "speaker"});
    }

    PulseAudioServer &pulse() { return *s_pulse; }
    // A headset (a null sink) is plugged in; answers its module.
    int plug(const QString &name, const QString &description)
    {
        const int module = pulse().addSink(name, description);
        if (module >= 0)
            modules << module;
        return module;
    }
    void unplug(int module)
    {
        modules.removeAll(module);
        ASSERT_TRUE(pulse().removeDevice(module));
    }
    // Whether a stream plays on the server, every one of them on sink, and one of them began after the stream after
    // (a tone played anew).
    bool ringsOn(const QString &sink, int after = -1) const
    {
        const auto streams = s_pulse->playingStreams();
        if (!streams || streams->isEmpty())
            return false;
        bool began = false;
        for (const auto &stream : *streams) {
            if (stream.sink != sink)
                return false;
            began = began || stream.index > after;
        }
        return began;
    }
    // The newest stream on the server; -1 with none.
    int lastStream() const
    {
        int last = -1;
        for (const auto &stream : s_pulse->playingStreams().value_or(QList<PulseAudioServer::Stream>()))
            last = std::max(last, stream.index);
        return last;
    }
    bool silent() const
    {
        const auto streams = s_pulse->playingStreams();
        return streams && streams->isEmpty();
    }
    std::string playing() const
    {
        const auto streams = s_pulse->playingStreams();
        if (!streams)
            return "pactl failed";
        QStringList out;
        for (const auto &stream : *streams)
            out << QStringLiteral("#%1 on %2").arg(stream.index).arg(stream.sink);
        return "playing: " + out.join(", ").toStdString();
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    QList<int> modules;

    static inline PulseAudioServer *s_pulse = nullptr;
};
