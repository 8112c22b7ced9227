/*
 * Runs the sides of a benchmark in turns and turns their samples into printed figures and
 * verdicts. alternate calls each side's round, which stores samples under a figure's name; the
 * print functions look that name up, take medians and, for two sides, pair the samples by index.
 * So alternate comes first, and a round should add one sample per figure to its side, or the pairs
 * no longer stem from the same round. The load is read afresh whenever it is printed.
 */
#include "BenchRounds.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace BenchRounds {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // values is a copy, so sorting it leaves the caller's samples in round order, which
    // roundRatios needs for its pairs.
    std::sort(values.begin(), values.end());
    // The middle two are not averaged: 1, 2, 3, 9 gives index 2, so 3.
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    // Dividing nanoseconds as a double keeps the fraction: 1500000 ns is 1.5 ms.
    return timer.nsecsElapsed() / 1e6;
}

double msPerCall(const std::function<void()> &work, double minMs)
{
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    // The check comes after the work, so calls is at least 1 at the division, even with minMs 0.
    do {
        work();
        ++calls;
    } while (msSince(timer) < minMs);
    // The clock is read again, so the call that ran past minMs counts in full: with minMs 10 and
    // calls of 4 ms, three calls take 12 ms, which gives 4.
    return msSince(timer) / calls;
}

Side::Side(std::string name, std::function<void(Side &)> round) : m_name(std::move(name)), m_round(std::move(round))
{
}

const std::vector<double> &Side::samples(const std::string &figure) const
{
    // The result is a reference, so an unknown figure needs an empty vector that outlives the
    // call. A found one refers into the side's map and is valid only until clear().
    static const std::vector<double> none;
    const auto it = m_samples.find(figure);
    return it == m_samples.end() ? none : it->second;
}

void alternate(const std::vector<Side *> &sides, int rounds, int warmups)
{
    for (int round = 0; round < warmups + rounds; ++round) {
        // With warmups 0 this holds in the first round, so samples left from an earlier alternate
        // are dropped too.
        if (round == warmups)
            for (Side *side : sides)
                side->clear();
        // The parity counts the warmups: with one warmup, A B is dropped and the first counted
        // round is B A.
        if (round % 2 == 0)
            for (auto it = sides.begin(); it != sides.end(); ++it)
                (*it)->run();
        else
            for (auto it = sides.rbegin(); it != sides.rend(); ++it)
                (*it)->run();
    }
}

namespace {

bool meets(double ratio, double target, Better better)
{
    // A ratio equal to the target meets it in both directions.
    return better == Better::Lower ? ratio <= target : ratio >= target;
}

const char *bound(Better better)
{
    return better == Better::Lower ? "at most" : "at least";
}

// Each round's own ratio, ours over the baseline's.
std::vector<double> roundRatios(const std::vector<double> &ours, const std::vector<double> &baseline)
{
    std::vector<double> ratios;
    // Sample i of both sides is taken as round i, up to the shorter list. A round whose baseline
    // is 0 is left out, so ours 6, 8 against 4, 0 gives the single ratio 1.5.
    for (size_t i = 0; i < std::min(ours.size(), baseline.size()); ++i)
        if (baseline[i] > 0)
            ratios.push_back(ours[i] / baseline[i]);
    return ratios;
}

} // namespace

bool printRatio(const char *what, const Side &ours, const Side &baseline, const std::string &figure, double target, Better better,
                const char *unit)
{
    const std::vector<double> &o = ours.samples(figure), &b = baseline.samples(figure);
    const std::vector<double> ratios = roundRatios(o, b);
    const double om = median(o), bm = median(b);
    // The verdict rests on the ratio of the medians; the rounds' ratios only give the printed
    // range. Ours 10, 12, 30 against 10, 10, 20 gives 12 / 10 = 1.20x, rounds 1.00-1.50.
    const double ratio = bm > 0 ? om / bm : 0;
    const bool met = meets(ratio, target, better);
    // min_element of an empty vector returns its end, which must not be dereferenced, hence the
    // zeros.
    const auto [low, high] = ratios.empty() ? std::pair(0.0, 0.0)
                                            : std::pair(*std::min_element(ratios.begin(), ratios.end()),
                                                        *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  %s: %s %.2f %s, %s %.2f %s (medians of %zu) -> %.2fx (rounds %.2f-%.2f; target: %s %.2fx): %s\n", what,
                ours.name().c_str(), om, unit, baseline.name().c_str(), bm, unit, o.size(), ratio, low, high, bound(better),
                target, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

void printComparison(const char *what, const Side &ours, const Side &baseline, const std::string &figure, const char *unit)
{
    const std::vector<double> &o = ours.samples(figure), &b = baseline.samples(figure);
    const std::vector<double> ratios = roundRatios(o, b);
    const double om = median(o), bm = median(b);
    const auto [low, high] = ratios.empty() ? std::pair(0.0, 0.0)
                                            : std::pair(*std::min_element(ratios.begin(), ratios.end()),
                                                        *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  %s: %s %.2f %s, %s %.2f %s (medians of %zu) -> %.2fx (rounds %.2f-%.2f; no target)\n", what,
                ours.name().c_str(), om, unit, baseline.name().c_str(), bm, unit, o.size(), bm > 0 ? om / bm : 0.0, low, high);
    std::fflush(stdout);
}

bool printPairedRatio(const char *what, const Side &ours, const Side &baseline, const std::string &figure, double target,
                      Better better, const char *unit)
{
    const std::vector<double> &o = ours.samples(figure), &b = baseline.samples(figure);
    const std::vector<double> ratios = roundRatios(o, b);
    const double om = median(o), bm = median(b);
    const double ofMedians = bm > 0 ? om / bm : 0;
    // This can differ from the ratio of the medians: ours 10, 12, 30 against 5, 10, 12 has the
    // ratios 2.0, 1.2 and 2.5, so 2.00x is judged, while the medians give 1.20x.
    const double paired = median(ratios);
    // Without a usable pair the median is 0, which would pass an "at most" target, so no ratios
    // count as missed.
    const bool met = !ratios.empty() && meets(paired, target, better);
    const auto [low, high] = ratios.empty() ? std::pair(0.0, 0.0)
                                            : std::pair(*std::min_element(ratios.begin(), ratios.end()),
                                                        *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  %s: %s %.3f %s, %s %.3f %s (medians of %zu) -> %.2fx, the rounds' ratios %.2fx (median; rounds "
                "%.2f-%.2f; target: %s %.2fx): %s\n",
                what, ours.name().c_str(), om, unit, baseline.name().c_str(), bm, unit, o.size(), ofMedians, paired, low, high,
                bound(better), target, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

bool printRatio(const char *what, const char *oursName, double ours, const char *baselineName, double baseline, double target,
                Better better, const char *unit)
{
    const double ratio = baseline > 0 ? ours / baseline : 0;
    const bool met = meets(ratio, target, better);
    std::printf("  %s: %s %.2f %s, %s %.2f %s -> %.2fx (target: %s %.2fx): %s\n", what, oursName, ours, unit, baselineName,
                baseline, unit, ratio, bound(better), target, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

bool printTarget(const char *what, const Side &side, const std::string &figure, double target, Better better, const char *unit)
{
    const std::vector<double> &samples = side.samples(figure);
    const double value = median(samples);
    // As with the paired ratios, a side without samples misses its target instead of passing with
    // a median of 0.
    const bool met = !samples.empty() && meets(value, target, better);
    const auto [low, high] = samples.empty() ? std::pair(0.0, 0.0)
                                             : std::pair(*std::min_element(samples.begin(), samples.end()),
                                                         *std::max_element(samples.begin(), samples.end()));
    std::printf("  %s: %s %.2f %s (median of %zu, rounds %.2f-%.2f; target: %s %.2f %s; %s): %s\n", what, side.name().c_str(),
                value, unit, samples.size(), low, high, bound(better), target, unit, qPrintable(load()), met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The file is one line of fields parted by spaces, the three averages first. If it can't be
    // opened the list is empty and the size check below catches it.
    const QList<QByteArray> fields = file.open(QIODevice::ReadOnly) ? file.readAll().split(' ') : QList<QByteArray>();
    if (fields.size() < 3)
        return QStringLiteral("load average unknown");
    // The three strings go in with one arg call, which leaves %4 for the processor count.
    return QStringLiteral("load average %1, %2, %3 on %4 processors")
        .arg(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2]))
        .arg(QThread::idealThreadCount());
}

void printLoad(const char *when)
{
    std::printf("machine %s: %s (other programs may share it)\n", when, qPrintable(load()));
    std::fflush(stdout);
}

} // namespace BenchRounds
