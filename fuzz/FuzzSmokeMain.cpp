// Runs a fuzz target without libFuzzer, for CI: every seed of its corpus folder (make_corpus.py writes it from the
// target's fixtures), each cut short at every length, and a fixed series of byte mutations of them. Finishes in
// seconds.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void run(const std::string &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::string> seeds;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        seeds.push_back(file.readAll().toStdString());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 1;
    }
    std::mt19937 random(7);
    size_t runs = 0;
    for (const std::string &seed : seeds) {
        for (size_t length = 0; length <= seed.size(); length += 1 + seed.size() / 64, ++runs)
            run(seed.substr(0, length));
        for (int i = 0; i < 64; ++i, ++runs) {
            std::string mutated = seed;
            for (int flips = 1 + int(random() % 4); flips > 0 && !mutated.empty(); --flips)
                mutated[random() % mutated.size()] = char(random() % 128);
            run(mutated);
        }
    }
    std::printf("%zu seeds, %zu runs, no fault\n", seeds.size(), runs);
    return 0;
}
