// A benchmark program that carries its references beside its subjects: the
// runs print as usual, then one line per pair gives the subject's time over
// the reference's, both measured in the same run, with the pair's target and
// whether the ratio met it. Pairs are listed, or taken from the names:
// "<family>/reference" is the yardstick of every other "<family>/<form>",
// and "<family>/softpipe", where the family has one, a second yardstick of
// the same forms (CPU time; a target only where a rule gives one). Each
// benchmark repeats three times by default and the ratio is taken between
// medians, so a machine that is busy for a moment moves both sides or neither.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Which clock a pair compares. A single-threaded loop compares CPU time, which
// a loaded machine does not inflate by descheduling it; a hand-off between
// threads compares real time, since the waiting is the figure.
enum class Clock { kReal, kCpu };

struct RatioRow {
    std::string label;
    std::string subject;    // run names as the console prints them
    std::string reference;
    double target;          // the most subject/reference may be; 0 when there is none
    Clock clock = Clock::kReal;
};

// Keeps every run's times per iteration (seconds): the median of the
// repetitions, or the single run when nothing repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            Times t{r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit};
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") median_[r.run_name.str()] = t;
            } else {
                single_[r.run_name.str()] = t;
            }
            if (std::find(order_.begin(), order_.end(), r.run_name.str()) == order_.end())
                order_.push_back(r.run_name.str());
        }
    }
    // Run names in the order they first reported.
    const std::vector<std::string>& order() const { return order_; }
    bool empty() const { return median_.empty() && single_.empty(); }
    // Seconds per iteration, or -1 when the run is missing.
    double seconds(const std::string& name, Clock clock) const {
        auto m = median_.find(name);
        if (m == median_.end()) m = single_.find(name);
        if (m == single_.end()) return -1.0;
        return clock == Clock::kCpu ? m->second.cpu : m->second.real;
    }

private:
    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> median_;
    std::map<std::string, Times> single_;
    std::vector<std::string> order_;
};

// The most a subject may take over a reference (run names), 0 for no target.
using TargetRule = double (*)(const std::string& subject, const std::string& reference);

// The forms that are yardsticks rather than subjects, the first the one a
// subject's row is named after.
constexpr const char* kReferenceForms[] = {"reference", "softpipe"};

// The pairs the names give: each "<family>/<form>" against
// "<family>/reference", and against "<family>/softpipe" where that ran.
inline std::vector<RatioRow> RowsByName(const RatioReporter& reporter, TargetRule rule = nullptr) {
    std::vector<RatioRow> rows;
    const std::vector<std::string>& order = reporter.order();
    // By name, so that a family's forms stand together whatever order the
    // runs took (random interleaving shuffles it).
    std::vector<std::string> names = order;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string form = name.substr(slash + 1), family = name.substr(0, slash);
        if (std::find(std::begin(kReferenceForms), std::end(kReferenceForms), form) != std::end(kReferenceForms)) continue;
        for (const char* yardstick : kReferenceForms) {
            const std::string reference = family + "/" + yardstick;
            const bool first = yardstick == kReferenceForms[0];
            if (!first && std::find(order.begin(), order.end(), reference) == order.end()) continue;
            rows.push_back({first ? name : name + " vs " + yardstick, name, reference, rule ? rule(name, reference) : 0,
                            Clock::kCpu});
        }
    }
    return rows;
}

inline void PrintRatios(const RatioReporter& reporter, const std::vector<RatioRow>& rows) {
    if (reporter.empty()) return;
    std::printf("\n%-56s %5s %12s %12s %8s %8s  %s\n", "subject / reference", "clock", "subject", "reference", "ratio",
                "target", "mark");
    for (const RatioRow& row : rows) {
        const char* clock = row.clock == Clock::kCpu ? "cpu" : "real";
        double s = reporter.seconds(row.subject, row.clock), r = reporter.seconds(row.reference, row.clock);
        if (s < 0 || r <= 0) {
            std::printf("%-56s %5s %12s %12s %8s\n", row.label.c_str(), clock, "-", "-", "not run");
            continue;
        }
        char target[16] = "";
        if (row.target > 0) std::snprintf(target, sizeof target, "<= %.2f", row.target);
        const char* mark = row.target <= 0 ? "" : s / r <= row.target ? "met" : "not met";
        std::printf("%-56s %5s %10.1fns %10.1fns %8.2f %8s  %s\n", row.label.c_str(), clock, s * 1e9, r * 1e9, s / r,
                    target, mark);
    }
    std::fflush(stdout);
}

// main() of such a program: three repetitions reported as aggregates unless
// the command line says otherwise, then the ratio table: the rows given, or
// those the names give with the rule's targets.
inline int RunWithRatios(int argc, char** argv, const std::vector<RatioRow>& rows, TargetRule rule = nullptr) {
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=3"),
                            const_cast<char*>("--benchmark_report_aggregates_only=true")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, rows.empty() ? RowsByName(reporter, rule) : rows);
    benchmark::Shutdown();
    return 0;
}

// The same, pairing by name.
inline int RunWithRatios(int argc, char** argv, TargetRule rule = nullptr) { return RunWithRatios(argc, argv, {}, rule); }

}  // namespace bench
