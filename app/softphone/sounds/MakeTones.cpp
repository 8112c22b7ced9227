// Writes the application's own ring tones as mono 16 kHz PCM WAV files into the folder given as argument.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 16000;

struct Segment {
    double ms;
    double hz1;
    double hz2; // 0: a single tone; both 0: silence
};

void putLE(std::vector<unsigned char> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((value >> (8 * i)) & 0xff);
}

bool writeWav(const std::string &path, const std::vector<Segment> &segments)
{
    std::vector<unsigned char> pcm;
    for (const Segment &s : segments) {
        const int n = int(s.ms * Rate / 1000);
        for (int i = 0; i < n; ++i) {
            double v = 0;
            if (s.hz1 > 0)
                v += std::sin(2 * M_PI * s.hz1 * i / Rate);
            if (s.hz2 > 0)
                v += std::sin(2 * M_PI * s.hz2 * i / Rate);
            // 10 ms ramps at both ends keep the tone free of clicks.
            const double ramp = std::min(1.0, std::min(i, n - 1 - i) / (0.01 * Rate));
            const auto sample = int16_t(6000 * v * ramp);
            putLE(pcm, uint16_t(sample), 2);
        }
    }
    std::vector<unsigned char> wav = {'R', 'I', 'F', 'F'};
    putLE(wav, uint32_t(36 + pcm.size()), 4);
    for (char c : std::string("WAVEfmt "))
        wav.push_back(c);
    putLE(wav, 16, 4);       // fmt chunk size
    putLE(wav, 1, 2);        // PCM
    putLE(wav, 1, 2);        // mono
    putLE(wav, Rate, 4);     // sample rate
    putLE(wav, Rate * 2, 4); // bytes per second
    putLE(wav, 2, 2);        // block align
    putLE(wav, 16, 2);       // bits per sample
    for (char c : std::string("data"))
        wav.push_back(c);
    putLE(wav, uint32_t(pcm.size()), 4);
    wav.insert(wav.end(), pcm.begin(), pcm.end());

    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // "Ringing": two short dual-tone bursts, then a pause; loops while a call rings.
    const bool ok = writeWav(folder + "/Ringing.wav", {{400, 440, 480}, {200, 0, 0}, {400, 440, 480}, {2000, 0, 0}});
    if (!ok) {
        std::fprintf(stderr, "cannot write the tones into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
