// File layer, INI and CSV speed. Whole-file reads are measured against plain
// stdio fread of the same file; INI parsing and CSV loading against a plain
// pass that only finds the line and field breaks of the same text (memchr), so
// the figures read as ratios to the cost of touching every byte once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Base/CsvLoader.h"
#include "Base/IniFile.h"
#include "Function/Function_Data_Structures.h"
#include "RatioPairs.h"
#include "Support/Support_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// The runner starts its memory manager (and its size-class pools) first.
const bool kMemoryManagerStarted = [] {
  // Runs during static initialisation, before main, so the manager is already up when the first
  // timed loop allocates.
  MemoryManager_Init();
  return true;
}();

// Files of 1 MB and 50 MB in a temporary folder, removed at exit.
const std::string& TestFile(size_t size) {
  // Both statics finish construction before atexit is called below, so at exit the handler runs
  // ahead of their destructors and still reads valid strings.
  static std::string folder;
  static std::string paths[2];
  if (folder.empty()) {
    char pattern[] = "/tmp/zq_files_bench_XXXXXX";
    folder = mkdtemp(pattern);
    atexit([] {
      for (auto& path : paths)
        if (!path.empty()) unlink(path.c_str());
      // rmdir removes only an empty folder, so the files have to be unlinked first.
      rmdir(folder.c_str());
    });
  }
  // The slot depends only on which side of 1 MB the size falls: 1048576 is not greater and takes
  // slot 0, 52428800 takes slot 1. A third size would get back whichever file its slot already
  // holds.
  std::string& path = paths[size > (1u << 20) ? 1 : 0];
  if (path.empty()) {
    path = folder + "/data" + std::to_string(size) + ".bin";
    std::string data(size, '\0');
    // The product is formed before the shift, and the cast keeps its bits 24 to 31: i = 1 gives
    // 0x9E, i = 2 gives 0x3C.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 2654435761u >> 24);
    _WriteFile(path.c_str(), data.data(), data.size());
  }
  return path;
}

void BM_ReadWhole(benchmark::State& state) {
  // The file is made here on first use, outside the timed loop, so writing it is not measured.
  const std::string& path = TestFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t size = 0;
    char* data = File_ReadWhole(path.c_str(), &size);
    benchmark::DoNotOptimize(data);
    // The buffer belongs to the caller. Releasing it inside the loop keeps 50 MB buffers from
    // piling up and matches the free in the stdio version.
    MemFree(data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWhole)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReadWhole_Fread(benchmark::State& state) {
  const std::string& path = TestFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "rb");
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    // The extra byte leaves room for the terminator at data[got], even when fread returns the full
    // size.
    char* data = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    size_t got = fread(data, 1, static_cast<size_t>(size), file);
    data[got] = 0;
    fclose(file);
    benchmark::DoNotOptimize(data);
    free(data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWhole_Fread)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);

const std::string& IniText() {
  static std::string text;
  if (text.empty()) {
    // 100 sections of 100 keys give the 10000 items that both INI benchmarks report, so these
    // bounds and that figure must change together. Section 3, key 7 holds "value 307".
    for (int section = 0; section < 100; ++section) {
      text += "[section" + std::to_string(section) + "]\r\n";
      for (int key = 0; key < 100; ++key)
        text += "key" + std::to_string(key) + " = \"value " + std::to_string(section * 100 + key) + "\" ; note\r\n";
    }
  }
  return text;
}

// Counts lines and '=' signs: the least any INI reader must do.
size_t ScanBreaks(const std::string& text, char field) {
  size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* line = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    // A last line without a line feed runs to end; p then becomes end + 1 and the loop stops.
    if (line == nullptr) line = end;
    // A line counts once however many field characters it has, as memchr stops at the first. In
    // the INI text the section headers have none, so the result is 10000.
    if (memchr(p, field, static_cast<size_t>(line - p)) != nullptr) ++count;
    p = line + 1;
  }
  return count;
}

void BM_IniParse10000Keys(benchmark::State& state) {
  const std::string& text = IniText();
  for (auto _ : state) {
    IniFile* ini = IniFile::OpenFromString(text.c_str());
    benchmark::DoNotOptimize(ini->sections);
    // Teardown of the parsed sections is part of the timed work.
    delete ini;
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParse10000Keys)->Unit(benchmark::kMicrosecond);

void BM_IniParse10000Keys_LineScan(benchmark::State& state) {
  const std::string& text = IniText();
  for (auto _ : state) benchmark::DoNotOptimize(ScanBreaks(text, '='));
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParse10000Keys_LineScan)->Unit(benchmark::kMicrosecond);

const std::string& CsvText() {
  static std::string text;
  if (text.empty()) {
    // Whole rows are added until the text reaches 1 MB, so it ends slightly above that; the byte
    // rates use text.size() for this reason.
    for (int row = 0; text.size() < (1u << 20); ++row) {
      // Each row has five fields but five commas, since the one inside quotes separates nothing.
      // The doubled quotes in the last field stand for say "hi".
      text += std::to_string(row) + ",name " + std::to_string(row) + ",\"quoted, with comma\",3.25,\"say \"\"hi\"\"\"\r\n";
    }
  }
  return text;
}

void BM_CsvLoad1MB(benchmark::State& state) {
  const std::string& text = CsvText();
  std::string copy;
  // The comma expression runs DS_Register once, before the first grid is made, even if the library
  // calls this function several times to settle its iteration count.
  static bool registered = (DS_Register(), true);
  benchmark::DoNotOptimize(registered);
  for (auto _ : state) {
    // The loader gets a writable pointer, so every pass starts from a fresh copy. Declaring copy
    // outside the loop lets later passes reuse its storage.
    copy = text;
    int grid = Csv_LoadText(copy.data());
    benchmark::DoNotOptimize(grid);
    DSGrid_Destroy(grid);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CsvLoad1MB)->Unit(benchmark::kMicrosecond);

void BM_CsvLoad1MB_LineScan(benchmark::State& state) {
  const std::string& text = CsvText();
  std::string copy;
  for (auto _ : state) {
    // Nothing here changes the text; the copy is made so that both CSV benchmarks carry the same
    // copying cost.
    copy = text;
    benchmark::DoNotOptimize(ScanBreaks(copy, ','));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CsvLoad1MB_LineScan)->Unit(benchmark::kMicrosecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_ReadWhole", "BM_ReadWhole_Fread");
ZQ_RATIO_PAIR("BM_IniParse10000Keys", "BM_IniParse10000Keys_LineScan");
ZQ_RATIO_PAIR("BM_CsvLoad1MB", "BM_CsvLoad1MB_LineScan");

}  // namespace
