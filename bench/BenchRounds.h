#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

// How a benchmark compares two ways of doing the same work in one run: the sides take turns in rounds, the order
// reversed every other round, each figure is the median of its rounds, and each is printed beside its target with the
// machine's load (other programs may share the machine: a slow moment then slows one round of each side, not a side).
namespace BenchRounds {

// The upper median; 0 when empty.
double median(std::vector<double> values);
double msSince(const QElapsedTimer &timer);
// Milliseconds one call of work takes, as the mean of as many calls as fit in minMs (at least one).
double msPerCall(const std::function<void()> &work, double minMs);

// One side of a comparison: what it does in a round, and the samples of its figures.
class Side {
public:
    Side(std::string name, std::function<void(Side &)> round);

    const std::string &name() const { return m_name; }
    // Runs one round, which adds samples.
    void run() { m_round(*this); }
    void add(const std::string &figure, double value) { m_samples[figure].push_back(value); }
    const std::vector<double> &samples(const std::string &figure) const;
    double median(const std::string &figure) const { return BenchRounds::median(samples(figure)); }
    void clear() { m_samples.clear(); }

private:
    std::string m_name;
    std::function<void(Side &)> m_round;
    std::map<std::string, std::vector<double>> m_samples;
};

// Runs warmups rounds whose samples are dropped (caches, fonts, a heap that must grow), then rounds in which each side
// runs once, in turn, the order reversed every other round (A B, B A, A B, ...), so that no side always runs first or
// always after another.
void alternate(const std::vector<Side *> &sides, int rounds, int warmups = 1);

enum class Better { Lower, Higher };

// Prints one figure of two sides, their medians of the rounds and the ratio of ours to the baseline's with the range of
// the rounds' own ratios, beside its target ("at most" for Better::Lower, "at least" for Better::Higher); returns
// whether it met the target.
//   "  first paint: users source 41.2 ms, bare list 35.0 ms (medians of 7) -> 1.18x (rounds 1.05-1.31; target: at most
//   1.5x): met"
bool printRatio(const char *what, const Side &ours, const Side &baseline, const std::string &figure, double target,
                Better better = Better::Lower, const char *unit = "ms");
// The same, the verdict taken on the median of the rounds' own ratios (each round's two samples were taken one after
// the other, so a busy spell of the machine weighs on both of a pair; the ratio of the medians, printed beside it, may
// pair one side's quiet rounds with the other's busy ones).
//   "  first window: Tolvanex 0.31 s, bare stack 0.25 s (medians of 15) -> 1.24x, the rounds' ratios 1.21x (median;
//   rounds 1.02-1.60; target: at most 1.30x): met"
bool printPairedRatio(const char *what, const Side &ours, const Side &baseline, const std::string &figure, double target,
                      Better better = Better::Lower, const char *unit = "ms");
// The same for two medians measured otherwise.
bool printRatio(const char *what, const char *oursName, double ours, const char *baselineName, double baseline, double target,
                Better better = Better::Lower, const char *unit = "ms");

// Prints one figure of two sides beside each other without a target (a figure that explains another): their medians
// and the ratio of ours to the baseline's with the range of the rounds' own ratios.
//   "  the client's processor time per event: calls 41.20 us, bare 35.00 us (medians of 7) -> 1.18x (rounds 1.05-1.31;
//   no target)"
void printComparison(const char *what, const Side &ours, const Side &baseline, const std::string &figure,
                     const char *unit = "ms");

// Prints one figure of one side against a fixed target: its median of the rounds and their range, beside the target and
// the machine's load now (a fixed target, unlike a ratio of two sides, moves with what else runs); returns whether the
// median met it.
//   "  server events: module alone 47012.00 /s (median of 41, rounds 41200.00-49800.00; target: at least 50000.00 /s;
//   load average 3.10, 2.90, 2.40 on 8 processors): MISSED"
bool printTarget(const char *what, const Side &side, const std::string &figure, double target, Better better = Better::Lower,
                 const char *unit = "ms");

// The machine's load average over 1, 5 and 15 minutes, and its processors: "load average 11.70, 6.53, 2.83 on 8
// processors".
QString load();
// Prints that line, prefixed with when ("at the start", "at the end").
void printLoad(const char *when);

} // namespace BenchRounds
