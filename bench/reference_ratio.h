// Side-by-side figures: a benchmark named "<family>/reference" is the
// yardstick of every other "<family>/<form>" in the same program, and the
// run ends with one line per form giving its time per iteration divided by
// the reference's (below 1.0: the form is faster). With repetitions the
// medians are compared, so one noisy repetition does not decide a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace hlxbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // A median replaces the single figures of its benchmark.
            const bool median = r.run_type == Run::RT_Aggregate;
            if (median && r.aggregate_name != "median") continue;
            const std::string name = r.run_name.str();
            Figure& f = figures_[name];
            if (f.fromMedian && !median) continue;
            f.fromMedian = median;
            f.time = r.GetAdjustedCPUTime();
            if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %12s %8s\n", "form", "time", "reference", "ratio");
        for (const std::string& name : order_) {
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos || name.compare(slash + 1, std::string::npos, "reference") == 0) continue;
            const auto ref = figures_.find(name.substr(0, slash) + "/reference");
            const double t = figures_[name].time;
            if (ref == figures_.end()) {
                std::printf("%-44s %12.2f %12s %8s\n", name.c_str(), t, "-", "-");
                continue;
            }
            std::printf("%-44s %12.2f %12.2f %8.2f\n", name.c_str(), t, ref->second.time, t / ref->second.time);
        }
    }

private:
    struct Figure {
        double time = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Figure> figures_;
    std::vector<std::string> order_;
};

// Runs the registered benchmarks, three repetitions unless the command line
// says otherwise, and prints the ratios.
inline int RunWithRatios(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false;
    for (int i = 1; i < argc; ++i) repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    static char kThree[] = "--benchmark_repetitions=3";
    if (!repetitions) args.push_back(kThree);
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace hlxbench
