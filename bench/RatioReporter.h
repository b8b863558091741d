// A reporter that sits in front of Google Benchmark's own (console, JSON or
// CSV) and adds a "ratio" counter to every run of a declared pair's project
// side: its wall time per iteration over that of its reference, both measured
// in this run of the program. The project's rows are held back until their
// reference has run (references registered after their project are common),
// then passed on in their original order; rows of a project whose reference
// never runs (filtered out, failed) are passed on at the end without a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "RatioPairs.h"

// The run's name without its settings (min_time, iterations, repeats,
// real_time, manual_time): the family, its arguments and its thread count.
std::string RatioVariant(const std::string& fullName);

// The pair whose project family the run named `variant` belongs to (the
// longest matching project name), or null.
const RatioPair* RatioPairOf(const std::vector<RatioPair>& pairs, const std::string& variant);

// The names the reference of `variant` may run under, best first: the same
// arguments, then the reference without arguments.
std::vector<std::string> RatioReferencesOf(const RatioPair& pair, const std::string& variant);

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  // `notes`: say on the error stream which projects went without a ratio.
  RatioReporter(benchmark::BenchmarkReporter* inner, std::vector<RatioPair> pairs, bool notes);

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Held {
    std::vector<Run> runs;
    const RatioPair* pair;
    std::vector<std::string> references;
  };
  void PassOn(std::vector<Run> runs, const RatioPair* pair, const std::vector<Run>* reference);

  benchmark::BenchmarkReporter* inner_;
  std::vector<RatioPair> pairs_;
  bool notes_;
  std::map<std::string, std::vector<Run>> done_;
  std::vector<Held> held_;
};
