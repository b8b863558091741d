// Declares which benchmark of a program is measured against which reference,
// so that the shared reporter (RatioReporter) can print the project's time
// over the reference's. A pair names benchmark families, not single runs:
// "BM_TreeInsert" against "BM_ScanInsert" pairs BM_TreeInsert/1000 with
// BM_ScanInsert/1000, and with the bare BM_ScanInsert where the reference has
// no arguments. One project family has one reference; a reference may serve
// several projects. The ratio is of wall time per iteration, or, where the
// pair names a counter (a cost such as "cpu_pct" whose time is fixed by the
// benchmark), of that counter's values.
#pragma once

#include <string>
#include <vector>

struct RatioPair {
  std::string project;
  std::string reference;
  std::string counter;  // empty: wall time per iteration
};

// Every pair declared in this program, in declaration order.
std::vector<RatioPair>& RatioPairs();
bool DeclareRatioPair(const char* project, const char* reference, const char* counter = "");

#define ZQ_RATIO_PAIR_NAME2(line) zq_ratio_pair_##line
#define ZQ_RATIO_PAIR_NAME(line) ZQ_RATIO_PAIR_NAME2(line)
// Use at namespace scope, after the two BENCHMARK registrations:
//   ZQ_RATIO_PAIR("BM_Fill", "BM_Fill_Reference");
//   ZQ_RATIO_PAIR("BM_StreamingCpu/streamed", "BM_StreamingCpu/whole_reference", "cpu_pct");
#define ZQ_RATIO_PAIR(...) \
  [[maybe_unused]] static const bool ZQ_RATIO_PAIR_NAME(__LINE__) = DeclareRatioPair(__VA_ARGS__)
