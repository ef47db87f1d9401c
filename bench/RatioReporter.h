// A console reporter that also keeps every run's processor time per iteration by name, so that a
// benchmark's main can print the ratios of this system's times to a peer's (processor time is less
// disturbed than wall-clock time on a busy machine).
#pragma once

#include <benchmark/benchmark.h>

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
};
