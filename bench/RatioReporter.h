// A console reporter that also keeps every run's processor time per iteration by name, so that a
// benchmark's main can print the ratios of this system's times to a peer's (processor time is less
// disturbed than wall-clock time on a busy machine).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      times[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  std::map<std::string, double> times;

  // For every run named ".../veltor" with a ".../pixman" partner: pixman's time over ours (1 is as
  // fast; above 1 faster), one line each under the title.
  void PrintThroughputRatios(const char* title) const {
    std::printf("\n%s\n", title);
    for (const auto& [name, mine] : times) {
      auto slash = name.find("/veltor");
      if (slash == std::string::npos) continue;
      std::string theirs = name;
      theirs.replace(slash, 7, "/pixman");
      auto found = times.find(theirs);
      if (found == times.end() || mine <= 0) continue;
      std::printf("%-22s %6.2f\n", name.substr(0, slash).append(name.substr(slash + 7)).c_str(),
                  found->second / mine);
    }
  }
};

// Runs the benchmarks that the command line selects with this reporter, then prints the throughput
// ratios under the title.
inline int RunPrintingThroughputRatios(int argc, char** argv, const char* title) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintThroughputRatios(title);
  benchmark::Shutdown();
  return 0;
}
