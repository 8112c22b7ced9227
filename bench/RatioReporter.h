#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Remembers the time per iteration of each benchmark, for the ratio a bench prints at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
