// Load and link time of a large game data file: both reader passes over a
// generated image of about 100 MB whose bytecode holds 10^6 variable and
// function references, threaded into the chains of the VARI and FUNC chunks.
//
// Linking patches the image, so every load starts from a fresh copy made with
// the timer paused. References in the same run: one memcpy of the image (also
// timed inside the load benchmark, so x_memcpy is a per-run ratio) and one
// read of the same file from a temporary folder, from the page cache and cold;
// and the chain-walk floor, the same scattered reads with nothing else, which
// is what the file's layout costs any linker. A steps benchmark splits the
// load into the first pass, the CODE walk and the FUNC chains.
// Peak memory is the process's resident high-water mark (ru_maxrss), reset
// before each load through /proc/self/clear_refs; "extra" is that peak less
// the resident size just before the load, so for the end-to-end load it holds
// the image itself plus whatever the reader allocates or copies.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace {

// The runner starts its memory manager (and its size-class pools) first.
const bool kMemoryManagerStarted = [] {
  MemoryManager_Init();
  return true;
}();

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// splitmix64: the same file on every run.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(((Next() >> 32) * n) >> 32); }
  // The product of two uniform picks: a few names carry most of the uses, as
  // in a real game.
  uint32_t Skewed(uint32_t n) { return uint32_t(uint64_t(Below(n)) * Below(n) / n); }
};

void BuiltinNoop(RValue&, CInstance*, CInstance*, int, RValue*) {}

// A game data file of GEN8, CODE, VARI, FUNC and STRG chunks, laid out as the
// game data tool lays them (bytecode version 17, major version 2; each code
// entry's bytecode right after its 20-byte record). Every name is a STRG
// string; the function names are registered as built-ins before each load.
struct GeneratedGame {
  static constexpr uint32_t kReferences = 1000000;
  static constexpr uint32_t kRefsPerEntry = 50;
  static constexpr uint32_t kEntries = kReferences / kRefsPerEntry;
  static constexpr uint32_t kInstanceVariables = 24000;
  static constexpr uint32_t kGlobalVariables = 6000;
  static constexpr uint32_t kVariables = kInstanceVariables + kGlobalVariables;
  static constexpr uint32_t kFunctions = 4000;
  // Variable chains keep a signed 28-bit distance.
  static constexpr size_t kMaxSize = size_t(1) << 27;

  std::vector<uint8_t> bytes;
  std::vector<std::string> functionNames;
  std::vector<uint32_t> refAt;      // offset of every reference word
  std::vector<uint32_t> refLinked;  // the word linking leaves there
  uint32_t variableRefs = 0;
  uint32_t functionRefs = 0;
  double generateMs = 0;
  Chunk codeChunk{}, variChunk{}, funcChunk{};
  struct Chain {
    uint32_t first = 0, last = 0, count = 0;
  };
  std::vector<Chain> variableChains, functionChains;

  GeneratedGame() {
    Clock::time_point start = Clock::now();
    Generate();
    generateMs = MsBetween(start, Clock::now());
  }

  uint32_t Size() const { return uint32_t(bytes.size()); }

  // True when every reference word of a loaded copy holds its linked value.
  bool Linked(const uint8_t* image, std::string* why) const {
    for (size_t i = 0; i < refAt.size(); ++i) {
      uint32_t word;
      memcpy(&word, image + refAt[i], 4);
      if (word != refLinked[i]) {
        char text[160];
        snprintf(text, sizeof text, "reference %zu at offset %u holds 0x%08x, expected 0x%08x", i, refAt[i], word,
                 refLinked[i]);
        *why = text;
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::string> strings;
  std::vector<std::pair<uint32_t, uint32_t>> namePatches;  // (field offset, string index)

  uint32_t At() const { return uint32_t(bytes.size()); }
  void Put(uint32_t value) {
    size_t at = bytes.size();
    bytes.resize(at + 4);
    memcpy(&bytes[at], &value, 4);
  }
  void Set(uint32_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); }
  uint32_t Get(uint32_t at) const {
    uint32_t value;
    memcpy(&value, &bytes[at], 4);
    return value;
  }
  // A name field: patched with the string's text offset once STRG is laid.
  void PutName(const std::string& text) {
    namePatches.emplace_back(At(), uint32_t(strings.size()));
    strings.push_back(text);
    Put(0);
  }
  void NameAt(uint32_t at, const std::string& text) {
    namePatches.emplace_back(at, uint32_t(strings.size()));
    strings.push_back(text);
  }
  uint32_t BeginChunk(const char* tag) {
    bytes.insert(bytes.end(), tag, tag + 4);
    Put(0);
    return At();
  }
  void EndChunk(uint32_t data) { Set(data - 4, At() - data); }

  // Links an occurrence (instruction at `at`) into its name's chain: the
  // previous occurrence's reference word gets the distance to this one.
  void Link(Chain& chain, uint32_t at, bool variable) {
    if (chain.count == 0) {
      chain.first = at;
    } else {
      uint32_t distance = at - chain.last;
      uint32_t word = Get(chain.last + 4);
      Set(chain.last + 4, variable ? (word & 0xF0000000u) | (distance & 0x0FFFFFFFu) : distance);
    }
    chain.last = at;
    ++chain.count;
  }

  // Instructions between references: constants, arithmetic, conversions.
  void Filler(Random& rng) {
    for (uint32_t n = rng.Below(34); n > 0; --n) {
      uint32_t pick = rng.Below(20);
      if (pick < 8) {
        Put(0x840F0000u | rng.Below(0x10000));  // push.i of a 16-bit value
      } else if (pick < 11) {
        Put(0x0C220000u);  // add.i.i
      } else if (pick < 13) {
        Put(0x07520000u);  // conv.i.v
      } else if (pick < 14) {
        Put(0x9E050000u);  // popz.v
      } else if (pick < 17) {
        Put(0xC0020000u);  // push.i with a 32-bit operand
        Put(uint32_t(rng.Next()));
      } else if (pick < 18) {
        Put(0xC0060000u);  // push.s: a string-table index
        Put(rng.Below(1000));
      } else {
        Put(0xC0000000u);  // push.d: an 8-byte operand
        Put(uint32_t(rng.Next()));
        Put(uint32_t(rng.Next()));
      }
    }
  }

  void Generate() {
    Random rng{0x5EED};
    bytes.reserve(112u << 20);
    refAt.reserve(kReferences);
    refLinked.reserve(kReferences);
    std::vector<Chain>& variables = variableChains;
    std::vector<Chain>& functions = functionChains;
    variables.resize(kVariables);
    functions.resize(kFunctions);

    const char form[] = "FORM";
    bytes.insert(bytes.end(), form, form + 4);
    Put(0);  // container length, below

    // GEN8: the fields both passes read; no room order.
    uint32_t header = BeginChunk("GEN8");
    bytes.resize(bytes.size() + 132);
    bytes[header + 1] = 17;
    NameAt(header + 8, "Default");
    Set(header + 12, 100000);    // last instance id
    Set(header + 16, 10000000);  // last tile id
    Set(header + 20, 4242);      // game id
    NameAt(header + 40, "GameDataBench");
    Set(header + 44, 2);  // major version
    Set(header + 60, 640);
    Set(header + 64, 480);
    Set(header + 68, 2);  // info flags: vertical sync
    NameAt(header + 100, "Game Data Bench");
    Set(header + 124, 6502);
    EndChunk(header);

    uint32_t code = BeginChunk("CODE");
    Put(kEntries);
    uint32_t table = At();
    bytes.resize(bytes.size() + 4 * kEntries);
    uint32_t uses = 0;
    for (uint32_t e = 0; e < kEntries; ++e) {
      uint32_t entry = At();
      Set(table + 4 * e, entry);
      char name[32];
      snprintf(name, sizeof name, "tsl_Script_s%05u", e);
      PutName(name);
      Put(0);  // bytecode length, below
      Put(0);  // locals, arguments, flags
      Put(8);  // distance from this field to the bytecode: right after the record
      Put(0);  // not shared
      uint32_t start = At();
      for (uint32_t r = 0; r < kRefsPerEntry; ++r, ++uses) {
        Filler(rng);
        uint32_t at = At();
        if (rng.Below(10) < 6) {
          // Every name used at least once, then skewed picks.
          uint32_t v = uses < kVariables ? uses : rng.Skewed(kVariables);
          bool global = v >= kInstanceVariables;
          uint32_t slot = global ? v - kInstanceVariables : v;
          uint32_t instance = global ? 0xFFFBu : 0xFFFFu;
          Put(rng.Below(2) ? 0xC0050000u | instance : 0x45550000u | instance);  // push.v / pop.v.v
          uint32_t top = global ? 0xA0000000u : 0;
          Put(top);
          Link(variables[v], at, true);
          refLinked.push_back(top | ((uint32_t(VARIABLE_ID_BASE) + slot) & 0x0FFFFFFFu));
          ++variableRefs;
        } else {
          uint32_t f = functionRefs < kFunctions ? functionRefs : rng.Skewed(kFunctions);
          Put(0xD9020000u | rng.Below(4));  // call.i with its argument count
          Put(0);
          Link(functions[f], at, false);
          refLinked.push_back(f);  // built-ins are registered in name order
          ++functionRefs;
        }
        refAt.push_back(at + 4);
      }
      Put(0x9D0F0000u);  // exit
      Set(entry + 4, At() - start);
    }
    EndChunk(code);
    codeChunk = {ChunkTag("CODE"), code, At() - code};

    uint32_t vari = BeginChunk("VARI");
    Put(kGlobalVariables);
    Put(kInstanceVariables);
    Put(0);  // largest local count
    for (uint32_t v = 0; v < kVariables; ++v) {
      bool global = v >= kInstanceVariables;
      char name[32];
      snprintf(name, sizeof name, global ? "global_%05u" : "var_%05u", global ? v - kInstanceVariables : v);
      PutName(name);
      Put(global ? uint32_t(VARIABLE_GLOBAL) : uint32_t(VARIABLE_SELF));
      Put(global ? v - kInstanceVariables : v);
      Put(variables[v].count);
      Put(variables[v].first);
    }
    bytes.resize(bytes.size() + 20);  // the zero entry that ends the list
    EndChunk(vari);
    variChunk = {ChunkTag("VARI"), vari, At() - vari};

    uint32_t func = BeginChunk("FUNC");
    Put(kFunctions);
    for (uint32_t f = 0; f < kFunctions; ++f) {
      char name[32];
      snprintf(name, sizeof name, "builtin_fn_%04u", f);
      functionNames.emplace_back(name);
      PutName(name);
      Put(functions[f].count);
      Put(functions[f].first);
    }
    Put(0);  // code-locals section: no code has locals
    EndChunk(func);
    funcChunk = {ChunkTag("FUNC"), func, At() - func};

    // STRG: offsets to {length, text, NUL}, padded to 4; name fields point at the text.
    uint32_t strg = BeginChunk("STRG");
    Put(uint32_t(strings.size()));
    uint32_t offsets = At();
    bytes.resize(bytes.size() + 4 * strings.size());
    std::vector<uint32_t> textAt(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
      Set(offsets + 4 * uint32_t(i), At());
      Put(uint32_t(strings[i].size()));
      textAt[i] = At();
      bytes.insert(bytes.end(), strings[i].begin(), strings[i].end());
      bytes.resize((bytes.size() + 4) & ~size_t(3));  // NUL and padding
    }
    EndChunk(strg);
    for (const auto& [field, index] : namePatches) Set(field, textAt[index]);

    Set(4, At() - 8);
    if (bytes.size() >= kMaxSize) {
      fprintf(stderr, "gamedata_bench: the generated file (%zu bytes) is too large for 28-bit chains\n", bytes.size());
      abort();
    }
    strings = {};
    namePatches = {};
  }
};

const GeneratedGame& Game() {
  static const GeneratedGame game;
  return game;
}

// The generated file in a temporary folder, written once, removed at exit.
const std::string& GameFile() {
  static std::string folder, path;
  if (path.empty()) {
    const GeneratedGame& game = Game();
    char pattern[] = "/tmp/zq_gamedata_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("gamedata_bench: mkdtemp");
      abort();
    }
    folder = pattern;
    path = folder + "/game.unx";
    atexit([] {
      unlink(path.c_str());
      rmdir(folder.c_str());
    });
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < game.bytes.size()) {
      ssize_t wrote = write(fd, game.bytes.data() + done, game.bytes.size() - done);
      if (wrote <= 0) break;
      done += size_t(wrote);
    }
    if (fd < 0 || done != game.bytes.size() || fsync(fd) != 0) {
      perror("gamedata_bench: writing the game file");
      abort();
    }
    close(fd);
  }
  return path;
}

// A block the size of the image, touched once so its pages are resident.
uint8_t* ScratchImage(int which) {
  static std::vector<uint8_t> blocks[2];
  std::vector<uint8_t>& block = blocks[which];
  if (block.empty()) block.assign(Game().bytes.size() + 1, 0);
  return block.data();
}

// Back to the state before any game was loaded, with the built-ins registered.
void ResetReader() {
  GameData_Free();
  Code_Variable_FreeAll();
  Function_Clear();
  for (const std::string& name : Game().functionNames) Function_Add(name.c_str(), BuiltinNoop, -1, 0);
  g_GameLoad = GameLoadSettings{};
}

bool Load(uint8_t* image, uint32_t size) { return PreLoadGameData(image, size) && LoadGameData(image, size); }

// The resident high-water mark starts again from the current size.
bool ResetPeakRss() {
  FILE* file = fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return false;
  bool ok = fputs("5", file) >= 0;
  return fclose(file) == 0 && ok;
}

double PeakRssMb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

double CurrentRssMb() {
  long pages = 0, resident = 0;
  FILE* file = fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  if (fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(file);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

constexpr double kMb = 1024.0 * 1024.0;

// Both passes over a fresh copy of the image: the first registers the
// variables and patches their chains, the second walks the bytecode and
// patches the function chains.
void BM_LoadAndLink(benchmark::State& state) {
  const GeneratedGame& game = Game();
  uint8_t* image = ScratchImage(0);
  const uint32_t size = game.Size();

  // One untimed load to check the result (and to make the global object, which
  // outlives GameData_Free).
  ResetReader();
  memcpy(image, game.bytes.data(), size);
  std::string why;
  if (!Load(image, size)) {
    state.SkipWithError(GameData_LastError());
    return;
  }
  if (!game.Linked(image, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }

  double firstMs = 0, secondMs = 0, copyMs = 0, held = 0, peakExtra = 0, peak = 0;
  bool failed = false, peakReset = true;
  for (auto _ : state) {
    state.PauseTiming();
    ResetReader();
    Clock::time_point copyStart = Clock::now();
    memcpy(image, game.bytes.data(), size);
    copyMs += MsBetween(copyStart, Clock::now());
    int64_t bytesBefore = MemoryManager_TotalBytes();
    double rssBefore = CurrentRssMb();
    peakReset = ResetPeakRss() && peakReset;
    state.ResumeTiming();

    Clock::time_point start = Clock::now();
    bool ok = PreLoadGameData(image, size);
    Clock::time_point middle = Clock::now();
    ok = LoadGameData(image, size) && ok;
    Clock::time_point end = Clock::now();

    state.PauseTiming();
    failed = failed || !ok;
    firstMs += MsBetween(start, middle);
    secondMs += MsBetween(middle, end);
    held = double(MemoryManager_TotalBytes() - bytesBefore) / kMb;
    peak = std::max(peak, PeakRssMb());
    peakExtra = std::max(peakExtra, PeakRssMb() - rssBefore);
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError(GameData_LastError());
  if (!peakReset) state.SetLabel("peak is the process's lifetime peak (clear_refs refused)");
  double n = double(state.iterations());
  state.counters["first_pass_ms"] = firstMs / n;
  state.counters["second_pass_ms"] = secondMs / n;
  state.counters["memcpy_ms"] = copyMs / n;
  state.counters["x_memcpy"] = (firstMs + secondMs) / copyMs;
  state.counters["held_MB"] = held;
  state.counters["peak_extra_MB"] = peakExtra;
  state.counters["peak_rss_MB"] = peak;
  state.counters["image_MB"] = size / kMb;
  state.counters["var_refs"] = game.variableRefs;
  state.counters["func_refs"] = game.functionRefs;
  state.counters["generate_ms"] = game.generateMs;
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  ResetReader();
}
BENCHMARK(BM_LoadAndLink)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the load goes: the first pass (header and the VARI chains), the CODE
// walk of the second pass, and the FUNC chains, each called on its own.
void BM_LinkSteps(benchmark::State& state) {
  const GeneratedGame& game = Game();
  uint8_t* image = ScratchImage(0);
  const uint32_t size = game.Size();
  double firstMs = 0, codeMs = 0, funcMs = 0;
  bool failed = false;
  char error[1024] = "";
  for (auto _ : state) {
    state.PauseTiming();
    ResetReader();
    memcpy(image, game.bytes.data(), size);
    state.ResumeTiming();

    GameDataView view(image, size);
    Clock::time_point start = Clock::now();
    bool ok = PreLoadGameData(image, size);
    Clock::time_point afterFirst = Clock::now();
    ok = ok && Code_RemapOpcodes(view, game.codeChunk, error, sizeof error);
    Clock::time_point afterCode = Clock::now();
    ok = ok && FUNC_Load(view, game.funcChunk, error, sizeof error);
    Clock::time_point end = Clock::now();

    failed = failed || !ok;
    firstMs += MsBetween(start, afterFirst);
    codeMs += MsBetween(afterFirst, afterCode);
    funcMs += MsBetween(afterCode, end);
  }
  if (failed) state.SkipWithError(error[0] ? error : GameData_LastError());
  double n = double(state.iterations());
  state.counters["first_pass_ms"] = firstMs / n;
  state.counters["code_walk_ms"] = codeMs / n;
  state.counters["func_chains_ms"] = funcMs / n;
  ResetReader();
}
BENCHMARK(BM_LinkSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the floor the file's layout sets for linking. Follows every
// VARI and FUNC chain through the image reading each reference word once, with
// no name lookups, checks or writes: the same scattered reads the linker makes.
void BM_ChainWalkFloor(benchmark::State& state) {
  const GeneratedGame& game = Game();
  const uint8_t* image = game.bytes.data();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& chain : game.variableChains) {
      uint32_t at = chain.first;
      for (uint32_t i = 0; i < chain.count; ++i) {
        uint32_t word;
        memcpy(&word, image + at + 4, 4);
        sum += word;
        at += uint32_t(int32_t(word << 4) >> 4);
      }
    }
    for (const auto& chain : game.functionChains) {
      uint32_t at = chain.first;
      for (uint32_t i = 0; i < chain.count; ++i) {
        uint32_t word;
        memcpy(&word, image + at + 4, 4);
        sum += word;
        at += word;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["refs"] = double(game.refAt.size());
}
BENCHMARK(BM_ChainWalkFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: one memcpy of the image into a block whose pages are resident.
void BM_MemcpyImage(benchmark::State& state) {
  const GeneratedGame& game = Game();
  uint8_t* image = ScratchImage(0);
  for (auto _ : state) {
    memcpy(image, game.bytes.data(), game.bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(game.bytes.size()));
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the file read with one read into a resident block; cold drops the
// file's pages from the page cache first (untimed), so the read goes to disk.
void BM_ReadFile(benchmark::State& state) {
  const std::string& path = GameFile();
  const size_t size = Game().bytes.size();
  uint8_t* block = ScratchImage(1);
  const bool cold = state.range(0) != 0;
  bool short_read = false;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
      }
      state.ResumeTiming();
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, block, size) : -1;
    if (fd >= 0) close(fd);
    short_read = short_read || got != ssize_t(size);
    benchmark::DoNotOptimize(block);
  }
  if (short_read) state.SkipWithError("the game file was not read whole in one read");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ReadFile)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runner's whole path from the cached file: File_ReadWhole into a fresh
// block (the one read), then both passes over that block in place. Its peak
// above the starting size is the image plus the reader's tables: no copy.
void BM_ReadAndLoad(benchmark::State& state) {
  const std::string& path = GameFile();
  double peakExtra = 0, held = 0, readMs = 0, loadMs = 0;
  bool failed = false, peakReset = true;
  for (auto _ : state) {
    state.PauseTiming();
    ResetReader();
    int64_t bytesBefore = MemoryManager_TotalBytes();
    double rssBefore = CurrentRssMb();
    peakReset = ResetPeakRss() && peakReset;
    state.ResumeTiming();

    Clock::time_point start = Clock::now();
    size_t size = 0;
    auto* image = reinterpret_cast<uint8_t*>(File_ReadWhole(path.c_str(), &size));
    g_GameData.image = image;  // freed by GameData_Free
    g_GameData.size = uint32_t(size);
    Clock::time_point read = Clock::now();
    bool ok = image != nullptr && Load(image, uint32_t(size));
    Clock::time_point end = Clock::now();

    state.PauseTiming();
    failed = failed || !ok;
    readMs += MsBetween(start, read);
    loadMs += MsBetween(read, end);
    held = double(MemoryManager_TotalBytes() - bytesBefore) / kMb;
    peakExtra = std::max(peakExtra, PeakRssMb() - rssBefore);
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError(GameData_LastError());
  if (!peakReset) state.SetLabel("peak is the process's lifetime peak (clear_refs refused)");
  state.counters["read_ms"] = readMs / double(state.iterations());
  state.counters["load_ms"] = loadMs / double(state.iterations());
  state.counters["held_MB"] = held;  // image included
  state.counters["peak_extra_MB"] = peakExtra;
  state.counters["image_MB"] = Game().Size() / kMb;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Game().bytes.size()));
  ResetReader();
}
BENCHMARK(BM_ReadAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_LoadAndLink", "BM_ChainWalkFloor");
ZQ_RATIO_PAIR("BM_ReadAndLoad", "BM_ReadFile/cold:0");

}  // namespace
