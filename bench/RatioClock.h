// Times a project operation and its reference inside the same benchmark
// iteration, one right after the other, so their ratio (project time over
// reference time) holds on a busy machine. Report() puts it in a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

class RatioClock {
 public:
  template <class F>
  void Project(F&& f) {
    project_ += Time(f);
  }
  template <class F>
  void Reference(F&& f) {
    reference_ += Time(f);
  }
  void Report(benchmark::State& state, const char* counter = "ratio") const {
    state.counters[counter] = reference_ > 0 ? project_ / reference_ : 0;
  }
  // Total seconds measured on each side.
  double ProjectSeconds() const { return project_; }
  double ReferenceSeconds() const { return reference_; }

 private:
  template <class F>
  static double Time(F& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double project_ = 0;
  double reference_ = 0;
};
