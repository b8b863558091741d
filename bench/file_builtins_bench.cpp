// The file built-ins as a script uses them, against the plain C library doing
// the same work in the same run: text written line by line through a slot and
// closed, against fputs and fclose; text read line by line, against fgets;
// json_encode and json_decode of nested maps of 10,000 entries, against
// json-c's own parse and print of the same text; zip_unzip of an archive of
// 64 MiB of zeros, against zlib inflating the same deflated bytes into the
// same file a piece at a time (time, and the peak resident memory of each in
// BM_ZipUnzipMemory's "mem_ratio"); zip_unzip of an archive of 20,000
// one-byte entries (the call's time is one frame of a game), against the
// C library writing the same unpacked entries to plain files (time, and
// BM_ZipUnzipManyEntriesMemory's "mem_ratio"). Bytes per second are shown, so
// the ratio of the paired figures is the cost of the built-ins.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "Function/Function_FileSystem.h"
#include "Function/Json_Routines.h"
#include "IO/LoadSave.h"
#include "Javascript/RValue.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int kLines = 20000;  // about 1 MB of text
const std::string kLine(50, 'x');

// A save area in a temporary home, and the file and data-structure families.
struct Setup {
  std::filesystem::path root;
  Setup() {
    MemoryManager_Init();
    char pattern[] = "/tmp/zq-file-bench-XXXXXX";
    root = mkdtemp(pattern);
    setenv("HOME", root.c_str(), 1);
    SaveArea_SetGameName("filebench");
    GetSavePrePend();
    Function_Clear();
    File_Register();
    DS_Register();
  }
  ~Setup() { std::filesystem::remove_all(root); }
  std::string SaveFile(const char* name) const { return (root / ".config" / "filebench" / name).string(); }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Calls a built-in by name with numbers and texts; the result as a number.
struct Arg {
  RValue v;
  Arg(double d) { RValue_MakeReal(&v, d); }        // NOLINT
  Arg(const char* s) { RValue_InitString(&v, s); }  // NOLINT
  ~Arg() { RValue_Free(&v); }
};

BuiltinHandler Handler(const char* name) {
  int32_t index = -1;
  Function_Find(name, &index);
  return Function_Entry(index)->handler;
}

double Call(BuiltinHandler handler, std::vector<RValue> args, std::string* text = nullptr) {
  RValue result;
  RValue_MakeReal(&result, 0);
  handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  double number = RValue_Kind(&result) == VALUE_REAL ? result.val : 0;
  if (text != nullptr && RValue_Kind(&result) == VALUE_STRING) *text = RValue_StringText(&result);
  RValue_Free(&result);
  return number;
}

void BM_TextWrite_Slots(benchmark::State& state) {
  TheSetup();
  BuiltinHandler open = Handler("file_text_open_write"), write = Handler("file_text_write_string"),
                 writeln = Handler("file_text_writeln"), close = Handler("file_text_close");
  Arg name("bench.txt"), line(kLine.c_str());
  for (auto _ : state) {
    Arg file(Call(open, {name.v}));
    for (int i = 0; i < kLines; ++i) {
      Call(write, {file.v, line.v});
      Call(writeln, {file.v});
    }
    Call(close, {file.v});
  }
  state.SetBytesProcessed(state.iterations() * kLines * static_cast<int64_t>(kLine.size() + 2));
}
BENCHMARK(BM_TextWrite_Slots)->Unit(benchmark::kMillisecond);

void BM_TextWrite_Stdio(benchmark::State& state) {
  const std::string path = TheSetup().SaveFile("stdio.txt");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kLines; ++i) {
      std::fputs(kLine.c_str(), f);
      std::fputs("\r\n", f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kLines * static_cast<int64_t>(kLine.size() + 2));
}
BENCHMARK(BM_TextWrite_Stdio)->Unit(benchmark::kMillisecond);

void BM_TextRead_Slots(benchmark::State& state) {
  TheSetup();
  {
    FILE* f = std::fopen(TheSetup().SaveFile("read.txt").c_str(), "wb");
    for (int i = 0; i < kLines; ++i) std::fprintf(f, "%s\r\n", kLine.c_str());
    std::fclose(f);
  }
  BuiltinHandler open = Handler("file_text_open_read"), readln = Handler("file_text_readln"),
                 eof = Handler("file_text_eof"), close = Handler("file_text_close");
  Arg name("read.txt");
  std::string text;
  for (auto _ : state) {
    Arg file(Call(open, {name.v}));
    while (Call(eof, {file.v}) == 0) Call(readln, {file.v}, &text);
    Call(close, {file.v});
  }
  state.SetBytesProcessed(state.iterations() * kLines * static_cast<int64_t>(kLine.size() + 2));
}
BENCHMARK(BM_TextRead_Slots)->Unit(benchmark::kMillisecond);

void BM_TextRead_Stdio(benchmark::State& state) {
  const std::string path = TheSetup().SaveFile("read.txt");
  char line[256];
  std::string text;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    while (std::fgets(line, sizeof line, f) != nullptr) text = line;
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kLines * static_cast<int64_t>(kLine.size() + 2));
}
BENCHMARK(BM_TextRead_Stdio)->Unit(benchmark::kMillisecond);

// 100 nested objects of 100 members each: 10,000 entries.
const std::string& NestedJson() {
  static const std::string text = [] {
    std::string t = "{";
    for (int i = 0; i < 100; ++i) {
      t += (i ? ",\"group" : "\"group") + std::to_string(i) + "\":{";
      for (int j = 0; j < 100; ++j)
        t += (j ? ",\"key" : "\"key") + std::to_string(j) + "\":" + (j % 2 ? "\"text value\"" : std::to_string(j * 1.5));
      t += "}";
    }
    return t + "}";
  }();
  return text;
}

void BM_JsonDecode_Builtin(benchmark::State& state) {
  TheSetup();
  for (auto _ : state) {
    int32_t map = Json_Decode(NestedJson().c_str());
    benchmark::DoNotOptimize(map);
    state.PauseTiming();
    DS_DestroyAll();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(NestedJson().size()));
}
BENCHMARK(BM_JsonDecode_Builtin)->Unit(benchmark::kMillisecond);

void BM_JsonDecode_JsonC(benchmark::State& state) {
  for (auto _ : state) {
    json_object* o = json_tokener_parse(NestedJson().c_str());
    benchmark::DoNotOptimize(o);
    json_object_put(o);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(NestedJson().size()));
}
BENCHMARK(BM_JsonDecode_JsonC)->Unit(benchmark::kMillisecond);

void BM_JsonEncode_Builtin(benchmark::State& state) {
  TheSetup();
  int32_t map = Json_Decode(NestedJson().c_str());
  for (auto _ : state) {
    char* text = Json_EncodeMap(map);
    benchmark::DoNotOptimize(text);
    MemFree(text);
  }
  DS_DestroyAll();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(NestedJson().size()));
}
BENCHMARK(BM_JsonEncode_Builtin)->Unit(benchmark::kMillisecond);

void BM_JsonEncode_JsonC(benchmark::State& state) {
  json_object* o = json_tokener_parse(NestedJson().c_str());
  for (auto _ : state) {
    // A fresh object each time: json-c keeps the last text it printed.
    state.PauseTiming();
    json_object* copy = nullptr;
    json_object_deep_copy(o, &copy, nullptr);
    state.ResumeTiming();
    const char* text = json_object_to_json_string_ext(copy, JSON_C_TO_STRING_PLAIN);
    benchmark::DoNotOptimize(text);
    state.PauseTiming();
    json_object_put(copy);
    state.ResumeTiming();
  }
  json_object_put(o);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(NestedJson().size()));
}
BENCHMARK(BM_JsonEncode_JsonC)->Unit(benchmark::kMillisecond);

// ---- zip_unzip -------------------------------------------------------------

constexpr size_t kZipBytes = size_t{64} << 20;

// The archive in the save area (one entry of 64 MiB of zeros) and the entry's
// deflated bytes as the archive holds them, made once.
const std::string& ZipDeflated() {
  static const std::string deflated = [] {
    const std::string path = TheSetup().SaveFile("bomb.zip");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    static const std::string zeros(kZipBytes, '\0');
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(z, "zeros.bin", zip_source_buffer(z, zeros.data(), zeros.size(), 0), 0);
    zip_close(z);
    z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    zip_stat_t info;
    zip_stat_index(z, 0, 0, &info);
    std::string bytes(info.comp_size, '\0');
    zip_file_t* f = zip_fopen_index(z, 0, ZIP_FL_COMPRESSED);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
    zip_discard(z);
    return bytes;
  }();
  return deflated;
}

// What zip_unzip does for the entry, with zlib alone: inflate 64 KiB at a
// time into a temporary file, flush it to disk and rename it into place.
void InflateToFile(const std::string& deflated, const std::string& path) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  std::vector<char> piece(64 * 1024);
  const std::string temp = path + ".tmp";
  FILE* out = fopen(temp.c_str(), "wb");
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    rc = inflate(&z, Z_NO_FLUSH);
    fwrite(piece.data(), 1, piece.size() - z.avail_out, out);
  }
  inflateEnd(&z);
  fflush(out);
  fsync(fileno(out));
  fclose(out);
  rename(temp.c_str(), path.c_str());
}

void BM_ZipUnzip(benchmark::State& state) {
  ZipDeflated();
  BuiltinHandler unzip = Handler("zip_unzip");
  Arg archive("bomb.zip"), folder("unzipped");
  for (auto _ : state) benchmark::DoNotOptimize(Call(unzip, {archive.v, folder.v}));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kZipBytes));
}
BENCHMARK(BM_ZipUnzip)->Unit(benchmark::kMillisecond);

void BM_ZipUnzip_ZlibInflate(benchmark::State& state) {
  const std::string& deflated = ZipDeflated();
  const std::string path = TheSetup().SaveFile("zeros_reference.bin");
  for (auto _ : state) InflateToFile(deflated, path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kZipBytes));
}
BENCHMARK(BM_ZipUnzip_ZlibInflate)->Unit(benchmark::kMillisecond);

// An archive of 20,000 one-byte entries, made once: zip_unzip unpacks at
// most the entry limit's first entries of it in one call (one frame of the
// game), against the C library writing those entries' bytes to plain files
// (no temporary file, no sync) from the same archive.
constexpr int kManyEntries = 20000;

// Standard output goes nowhere while it lives (the refused entries' console
// line would come once per iteration).
struct QuietOutput {
  int saved = dup(1);
  QuietOutput() {
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void MakeManyEntries() {
  static const bool made = [] {
    const std::string path = TheSetup().SaveFile("many.zip");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    static const char byte = 'x';
    for (int i = 0; i < kManyEntries; ++i) {
      char name[32];
      snprintf(name, sizeof name, "e%05d", i);
      zip_file_add(z, name, zip_source_buffer(z, &byte, 1, 0), 0);
    }
    zip_close(z);
    return true;
  }();
  (void)made;
}

void UnpackPlain(const std::string& folder) {
  int error = 0;
  zip_t* z = zip_open(TheSetup().SaveFile("many.zip").c_str(), ZIP_RDONLY, &error);
  std::filesystem::create_directories(folder);
  char byte = 0;
  const zip_int64_t count = std::min<zip_int64_t>(zip_get_num_entries(z, 0), FILE_UNZIP_ENTRY_LIMIT);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t n = zip_fread(f, &byte, 1);
    zip_fclose(f);
    FILE* out = fopen((folder + "/" + zip_get_name(z, static_cast<zip_uint64_t>(i), 0)).c_str(), "wb");
    fwrite(&byte, 1, static_cast<size_t>(n), out);
    fclose(out);
  }
  zip_discard(z);
}

void BM_ZipUnzipManyEntries(benchmark::State& state) {
  MakeManyEntries();
  BuiltinHandler unzip = Handler("zip_unzip");
  Arg archive("many.zip"), folder("many");
  QuietOutput quiet;
  for (auto _ : state) benchmark::DoNotOptimize(Call(unzip, {archive.v, folder.v}));
}
BENCHMARK(BM_ZipUnzipManyEntries)->Unit(benchmark::kMillisecond);

void BM_ZipUnzipManyEntries_Plain(benchmark::State& state) {
  MakeManyEntries();
  const std::string folder = TheSetup().SaveFile("many_reference");
  for (auto _ : state) UnpackPlain(folder);
}
BENCHMARK(BM_ZipUnzipManyEntries_Plain)->Unit(benchmark::kMillisecond);

// The process's resident bytes now, and the peak since the last reset.
int64_t StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + strlen(key));
  return 0;
}

// The peak resident memory that one run of `work` adds (the kernel's
// high-water mark, reset before it).
double PeakAddedMiB(const std::function<void()>& work) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = StatusKiB("VmRSS:");
  work();
  return static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0;
}

void BM_ZipUnzipMemory(benchmark::State& state) {
  const std::string& deflated = ZipDeflated();
  BuiltinHandler unzip = Handler("zip_unzip");
  Arg archive("bomb.zip"), folder("unzipped");
  const std::string path = TheSetup().SaveFile("zeros_reference.bin");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = PeakAddedMiB([&] { Call(unzip, {archive.v, folder.v}); });
    theirs = PeakAddedMiB([&] { InflateToFile(deflated, path); });
  }
  // A floor of one page keeps the ratio finite when a side adds nothing.
  state.counters["mem_ratio"] = std::max(ours, 0.004) / std::max(theirs, 0.004);
  state.counters["ours_MiB"] = ours;
  state.counters["zlib_MiB"] = theirs;
}
BENCHMARK(BM_ZipUnzipMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ZipUnzipManyEntriesMemory(benchmark::State& state) {
  MakeManyEntries();
  BuiltinHandler unzip = Handler("zip_unzip");
  Arg archive("many.zip"), folder("many");
  const std::string reference = TheSetup().SaveFile("many_reference");
  double ours = 0, theirs = 0;
  QuietOutput quiet;
  for (auto _ : state) {
    ours = PeakAddedMiB([&] { Call(unzip, {archive.v, folder.v}); });
    theirs = PeakAddedMiB([&] { UnpackPlain(reference); });
  }
  state.counters["mem_ratio"] = std::max(ours, 0.004) / std::max(theirs, 0.004);
  state.counters["ours_MiB"] = ours;
  state.counters["plain_MiB"] = theirs;
}
BENCHMARK(BM_ZipUnzipManyEntriesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_TextWrite_Slots", "BM_TextWrite_Stdio");
ZQ_RATIO_PAIR("BM_TextRead_Slots", "BM_TextRead_Stdio");
ZQ_RATIO_PAIR("BM_JsonDecode_Builtin", "BM_JsonDecode_JsonC");
ZQ_RATIO_PAIR("BM_JsonEncode_Builtin", "BM_JsonEncode_JsonC");
ZQ_RATIO_PAIR("BM_ZipUnzip", "BM_ZipUnzip_ZlibInflate");
ZQ_RATIO_PAIR("BM_ZipUnzipManyEntries", "BM_ZipUnzipManyEntries_Plain");

}  // namespace
