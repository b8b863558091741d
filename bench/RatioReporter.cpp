// The shared ratio reporter and the pair registry of a benchmark program.
#include "RatioReporter.h"

#include <sstream>
#include <utility>

// Pairs each finished benchmark group with its declared reference and adds the quotient of their
// costs as a "ratio" counter before the inner reporter writes the rows. The registry is a
// function-local static, so declarations run by static initialisers elsewhere find it constructed.
// ReportRuns files each group in done_ under its settings-free name, holds a project group whose
// reference is still absent and releases it through PassOn; Finalize flushes what remains.
std::vector<RatioPair>& RatioPairs() {
  static std::vector<RatioPair> pairs;
  return pairs;
}

bool DeclareRatioPair(const char* project, const char* reference, const char* counter) {
  RatioPairs().push_back({project, reference, counter});
  return true;
}

std::string RatioVariant(const std::string& fullName) {
  // "BM_X/32/iterations:4/manual_time" becomes "BM_X/32", so two benchmarks registered with
  // different settings still match.
  static const char* const kSettings[] = {"min_time:", "min_warmup_time:", "iterations:", "repeats:"};
  std::string variant;
  std::istringstream parts(fullName);
  std::string part;
  while (std::getline(parts, part, '/')) {
    bool setting = part == "real_time" || part == "manual_time" || part == "process_time";
    for (const char* prefix : kSettings) setting = setting || part.rfind(prefix, 0) == 0;
    if (setting) continue;
    if (!variant.empty()) variant += '/';
    variant += part;
  }
  return variant;
}

const RatioPair* RatioPairOf(const std::vector<RatioPair>& pairs, const std::string& variant) {
  // "BM_X/streamed" is preferred to "BM_X" for BM_X/streamed/32.
  const RatioPair* best = nullptr;
  for (const RatioPair& pair : pairs) {
    const std::string& p = pair.project;
    // The '/' test keeps "BM_Fill" from claiming "BM_FillAll/8".
    bool match = variant == p || (variant.size() > p.size() && variant.compare(0, p.size(), p) == 0 && variant[p.size()] == '/');
    // The strict comparison lets the first of two equal project names win, which CheckPairs relies
    // on to spot duplicates.
    if (match && (!best || p.size() > best->project.size())) best = &pair;
  }
  return best;
}

std::vector<std::string> RatioReferencesOf(const RatioPair& pair, const std::string& variant) {
  // The variant must begin with the project name, as RatioPairOf ensures.
  // "BM_StreamingCpu/streamed/32" leaves "/32", which is then appended to the reference.
  std::string suffix = variant.substr(pair.project.size());
  if (suffix.empty()) return {pair.reference};
  return {pair.reference + suffix, pair.reference};
}

RatioReporter::RatioReporter(benchmark::BenchmarkReporter* inner, std::vector<RatioPair> pairs, bool notes)
    : inner_(inner), pairs_(std::move(pairs)), notes_(notes) {}

bool RatioReporter::ReportContext(const Context& context) {
  // Hands over the streams set on this wrapper; otherwise the inner reporter would write to its
  // own defaults.
  inner_->SetOutputStream(&GetOutputStream());
  inner_->SetErrorStream(&GetErrorStream());
  return inner_->ReportContext(context);
}

namespace {

const std::vector<benchmark::BenchmarkReporter::Run>* FirstDone(
    const std::map<std::string, std::vector<benchmark::BenchmarkReporter::Run>>& done,
    const std::vector<std::string>& references) {
  for (const std::string& name : references) {
    auto it = done.find(name);
    if (it != done.end()) return &it->second;
  }
  return nullptr;
}

// Wall seconds per iteration, or the pair's counter; negative when missing.
double Cost(const benchmark::BenchmarkReporter::Run& run, const std::string& counter) {
  // The adjusted time is in the run's own unit, so it is brought to seconds (2 ms / 1000 = 0.002)
  // and differing units can be compared.
  if (counter.empty()) return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  auto it = run.counters.find(counter);
  return it == run.counters.end() ? -1 : it->second.value;
}

// The reference run to set against `run`: the same repetition, or the same
// mean or median; a single-run reference stands against every repetition.
const benchmark::BenchmarkReporter::Run* Counterpart(const benchmark::BenchmarkReporter::Run& run,
                                                     const std::vector<benchmark::BenchmarkReporter::Run>& reference) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred || run.report_big_o || run.report_rms) return nullptr;
  const Run* single = nullptr;
  for (const Run& r : reference) {
    if (r.error_occurred || r.run_type != run.run_type) continue;
    if (run.run_type == Run::RT_Aggregate) {
      // Spreads such as stddev get no ratio.
      if (r.aggregate_name == run.aggregate_name && (run.aggregate_name == "mean" || run.aggregate_name == "median")) return &r;
      continue;
    }
    if (r.repetition_index == run.repetition_index) return &r;
    if (!single) single = &r;
  }
  return run.run_type == Run::RT_Iteration ? single : nullptr;
}

}  // namespace

void RatioReporter::PassOn(std::vector<Run> runs, const RatioPair* pair, const std::vector<Run>* reference) {
  if (pair && reference) {
    for (Run& run : runs) {
      const Run* against = Counterpart(run, *reference);
      // A "ratio" the benchmark set itself, as RatioClock does, is kept.
      if (!against || run.counters.count("ratio")) continue;
      double base = Cost(*against, pair->counter), cost = Cost(run, pair->counter);
      // Excludes a zero base and the -1 of a missing counter. Costs of 30 and 12 give 2.5.
      if (base > 0 && cost >= 0) run.counters["ratio"] = benchmark::Counter(cost / base);
    }
  }
  inner_->ReportRuns(runs);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  if (runs.empty()) return;
  std::string variant = RatioVariant(runs.front().run_name.str());
  // Stored before the lookups below, so a reference arriving now can release its waiting projects
  // in this same call.
  done_[variant] = runs;
  const RatioPair* pair = RatioPairOf(pairs_, variant);
  std::vector<std::string> references;
  if (pair) references = RatioReferencesOf(*pair, variant);
  bool hold = pair && !FirstDone(done_, references);
  // The held pointer refers into pairs_, which must not change while groups wait.
  if (hold) held_.push_back({runs, pair, references});
  for (auto it = held_.begin(); it != held_.end();) {
    if (const std::vector<Run>* reference = FirstDone(done_, it->references)) {
      PassOn(std::move(it->runs), it->pair, reference);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  // Comes after the release loop, so waiting projects are written ahead of their reference.
  // Without a pair, the rows pass unchanged.
  if (!hold) PassOn(runs, pair, FirstDone(done_, references));
}

void RatioReporter::Finalize() {
  for (Held& held : held_) {
    if (notes_)
      GetErrorStream() << "no ratio for " << RatioVariant(held.runs.front().run_name.str()) << ": its reference "
                     << held.references.front() << " did not run\n";
    // Must precede the inner Finalize, which closes the report.
    inner_->ReportRuns(held.runs);
  }
  held_.clear();
  inner_->Finalize();
}
