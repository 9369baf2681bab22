// The main of every benchmark program: the library's own, except that a benchmark that ended
// with an error (a set-up that failed and said so with SkipWithError) makes the program fail.
// The library alone prints such an error in the benchmark's row and exits with 0, so that a run
// of the programs, by hand or by a script, would take a benchmark that measured nothing for a
// figure. The failed benchmarks are named again on standard error after the table.
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Passes every report to the display reporter the flags choose and keeps the failed runs.
class FailureKeepingReporter : public benchmark::BenchmarkReporter {
  public:
    // The library keeps the display reporter it makes for the program's whole run.
    explicit FailureKeepingReporter(benchmark::BenchmarkReporter* display)
        : display_(display) {}

    bool ReportContext(const Context& context) override {
        return display_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred)
                failures_.push_back(run.benchmark_name() + ": " + run.error_message);
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    const std::vector<std::string>& failures() const { return failures_; }

  private:
    benchmark::BenchmarkReporter* display_;
    std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FailureKeepingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& failure : reporter.failures())
        std::cerr << "benchmark failed: " << failure << "\n";
    return reporter.failures().empty() ? 0 : 1;
}
