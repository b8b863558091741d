// The main of every benchmark program: Google Benchmark's own flags, with
// each declared pair's ratio added to the report (RatioReporter). Two flags of
// its own:
//   --ratio_pair=PROJECT,REFERENCE[,COUNTER]  compare two families not
//                                   declared in the source (may be given
//                                   more than once);
//   --ratio_check                   run nothing; check that every declared
//                                   pair names registered benchmarks and that
//                                   each project variant has its reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RatioPairs.h"
#include "RatioReporter.h"

namespace {

// Lists the registered benchmarks through the library's own listing.
std::set<std::string> RegisteredVariants() {
  std::ostringstream listing;
  benchmark::ConsoleReporter lister(benchmark::ConsoleReporter::OO_None);
  lister.SetOutputStream(&listing);
  benchmark::RunSpecifiedBenchmarks(&lister);
  std::set<std::string> variants;
  std::istringstream lines(listing.str());
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) variants.insert(RatioVariant(line));
  return variants;
}

int CheckPairs(const char* program) {
  std::set<std::string> variants = RegisteredVariants();
  int faults = 0;
  for (const RatioPair& pair : RatioPairs()) {
    if (RatioPairOf(RatioPairs(), pair.project) != &pair && RatioPairOf(RatioPairs(), pair.project)->project == pair.project) {
      std::cout << program << ": " << pair.project << " is declared with more than one reference\n";
      ++faults;
      continue;
    }
    int projects = 0;
    for (const std::string& variant : variants) {
      if (RatioPairOf(RatioPairs(), variant) != &pair) continue;
      ++projects;
      std::vector<std::string> references = RatioReferencesOf(pair, variant);
      bool found = false;
      for (const std::string& reference : references) found = found || variants.count(reference) > 0;
      if (!found) {
        std::cout << program << ": " << variant << " has no reference (looked for " << references.front() << ")\n";
        ++faults;
      }
    }
    if (projects == 0) {
      std::cout << program << ": the pair " << pair.project << " / " << pair.reference
                << " names no registered benchmark\n";
      ++faults;
    }
  }
  std::cout << program << ": " << RatioPairs().size() << " ratio pairs, " << faults << " faults\n";
  return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool toFile = false;
  std::string outFormat = "json";
  std::vector<char*> args;
  static char listFlag[] = "--benchmark_list_tests=true";
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--ratio_check") == 0) {
      check = true;
    } else if (std::strncmp(arg, "--ratio_pair=", 13) == 0) {
      std::vector<std::string> names;
      std::istringstream spec(arg + 13);
      for (std::string name; std::getline(spec, name, ',');) names.push_back(name);
      if (names.size() < 2 || names.size() > 3) {
        std::cerr << "--ratio_pair wants PROJECT,REFERENCE[,COUNTER]: " << (arg + 13) << "\n";
        return 1;
      }
      DeclareRatioPair(names[0].c_str(), names[1].c_str(), names.size() == 3 ? names[2].c_str() : "");
    } else {
      if (std::strncmp(arg, "--benchmark_out_format=", 23) == 0)
        outFormat = arg + 23;
      else if (std::strncmp(arg, "--benchmark_out=", 16) == 0)
        toFile = true;
      args.push_back(argv[i]);
    }
  }
  if (check) args.push_back(listFlag);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (check) return CheckPairs(args[0]);

  RatioReporter display(benchmark::CreateDefaultDisplayReporter(), RatioPairs(), true);
  // A file asked for with --benchmark_out gets the ratios too when it is JSON
  // (the default); other file formats are written by the library alone.
  benchmark::JSONReporter json;
  RatioReporter file(&json, RatioPairs(), false);
  benchmark::RunSpecifiedBenchmarks(&display, toFile && outFormat == "json" ? &file : nullptr);
  benchmark::Shutdown();
  return 0;
}
