// md5_file and sha1_file on a 64 MB file in a temporary save area, in MB/s,
// against the system's md5sum and sha1sum over the same file (each started
// as a process per run, as a script would see the runner's answer): read
// BM_Md5File against BM_Md5sum and BM_Sha1File against BM_Sha1sum.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Function/Zarq_Hash.h"
#include "IO/LoadSave.h"
#include "RatioPairs.h"

namespace {

constexpr int64_t kFileBytes = int64_t{64} << 20;
const char kName[] = "digest_bench.bin";

// The save area under a temporary HOME, with the file in it; removed at exit.
struct BenchFile {
  std::filesystem::path root;
  std::string path;
  BenchFile() {
    char pattern[] = "/tmp/zq_digest_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    root = pattern;
    setenv("HOME", root.c_str(), 1);
    SaveArea_SetGameName("digest_bench");
    char mapped[FILE_PATH_MAX];
    File_SavePath(mapped, kName);
    path = std::filesystem::path(mapped).lexically_normal().string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<char> block(1 << 20);
    std::mt19937 rng(7);
    std::ofstream out(path, std::ios::binary);
    for (int64_t written = 0; written < kFileBytes; written += int64_t(block.size())) {
      for (char& c : block) c = static_cast<char>(rng());
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  ~BenchFile() { std::filesystem::remove_all(root); }
};

const BenchFile& File() {
  static BenchFile file;
  return file;
}

// The digest a system tool prints for the file.
std::string Tool(const char* tool) {
  const std::string command = std::string(tool) + " '" + File().path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  if (fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
  pclose(pipe);
  std::string digest(line);
  return digest.substr(0, digest.find(' '));
}

template <std::string (*Digest)(const char*)>
void BM_Runner(benchmark::State& state) {
  File();
  for (auto _ : state) benchmark::DoNotOptimize(Digest(kName));
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_Md5File(benchmark::State& state) { BM_Runner<Hash_Md5File>(state); }
void BM_Sha1File(benchmark::State& state) { BM_Runner<Hash_Sha1File>(state); }

void BM_Md5sum(benchmark::State& state) {
  File();
  const std::string tool = Tool("md5sum"), ours = Hash_Md5File(kName);
  if (tool != ours) state.SkipWithError(("md5sum disagrees with md5_file: " + tool + " " + ours).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(Tool("md5sum"));
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_Sha1sum(benchmark::State& state) {
  File();
  const std::string tool = Tool("sha1sum"), ours = Hash_Sha1File(kName);
  if (tool != ours) state.SkipWithError(("sha1sum disagrees with sha1_file: " + tool + " " + ours).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(Tool("sha1sum"));
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha1File)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Md5File", "BM_Md5sum");
ZQ_RATIO_PAIR("BM_Sha1File", "BM_Sha1sum");

}  // namespace
