// A console reporter that also keeps one figure per benchmark, for the
// summary a benchmark prints at its end: the figure of its run, or the
// median's when the benchmark is repeated (the median then stands over the
// single runs, whatever order they come in).
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Gives the name a run's figure is kept under and the figure; false when
    // the run has none.
    using Figure = bool (*)(const Run& run, std::string* name, double* value);

    explicit MedianReporter(Figure figure) : figure_(figure) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name;
            double value = 0.0;
            if (!figure_(r, &name, &value)) continue;
            if (r.run_type == Run::RT_Iteration && !medians_.count(name)) figures[name] = value;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                figures[name] = value;
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> figures;

private:
    Figure figure_;
    std::set<std::string> medians_;
};
