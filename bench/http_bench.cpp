// HTTP requests on loopback through the runner's HTTP layer (request
// contexts, the multi interface stepped by the asynchronous phase, the
// response buffer) against plain libcurl easy calls fetching the same URLs
// from the same server in the same run. Read the ratio of the pairs:
//   Sequential: 100 small GETs one after another;
//   Download:   one body of 10 or 60 MiB (bytes per second are reported).
// BigReply takes one body of 16 or 64 MiB (the most a reply held in memory
// may have) all the way to the game's "result" string, each iteration against
// a bare multi transfer into a string sized to the announced length, stepped
// the same way; it reports three ratios of the layer to that reference:
//   ratio       the time to the finished string;
//   mem_ratio   the most heap in use on the way (C heap and memory manager);
//   step_ratio  the longest single step, what a frame would stall for.
// TrailerFlood (below) gives the cost of a reply with millions of trailer
// lines against a quiet request, by frames.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "Function/Function_Data_Structures.h"
#include "Function/Function_Http.h"
#include "IO/Linux/HttpTestServer.h"
#include "IO/Linux/LoadSave_Http.h"
#include "RatioClock.h"
#include "RatioPairs.h"
#include "Run/Run_Services.h"
#include "Support/Support_Data_Structures.h"

namespace {

httptest::Server& TheServer() {
  static httptest::Server server;
  return server;
}

int g_delivered = 0;
int64_t g_bytes = 0;

int32_t Count(RequestContext* context, void*, int32_t* map) {
  ++g_delivered;
  g_bytes += context->received;
  *map = -1;
  return 0;
}

void InstallHooks() {
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.httpPoll = Http_Poll;
  hooks.dsLock = DsLock;
  hooks.dsUnlock = DsUnlock;
  hooks.mapDestroy = DSMap_Destroy;
  hooks.mapSerial = DSMap_Serial;
  Run_SetFrameHooks(&hooks);
}

// Requests through the layer, delivered by the asynchronous phase, which the
// loop runs as fast as it can (a game runs it once per frame).
void RunLayer(const std::string& url, int count) {
  g_delivered = 0;
  for (int i = 0; i < count; ++i) Http_Get(url.c_str(), Count, nullptr, nullptr);
  while (g_delivered < count) HandleAsyncEvents();
}

size_t Discard(char*, size_t size, size_t count, void* user) {
  *static_cast<int64_t*>(user) += static_cast<int64_t>(size * count);
  return size * count;
}

void RunEasy(CURL* easy, const std::string& url, int count) {
  int64_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  for (int i = 0; i < count; ++i) curl_easy_perform(easy);
  g_bytes += bytes;
}

void BM_SequentialLayer(benchmark::State& state) {
  InstallHooks();
  const std::string url = TheServer().Url("/size/64");
  for (auto _ : state) RunLayer(url, 100);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SequentialLayer)->Unit(benchmark::kMillisecond);

void BM_SequentialCurlEasy(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  const std::string url = TheServer().Url("/size/64");
  for (auto _ : state) RunEasy(easy, url, 100);
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SequentialCurlEasy)->Unit(benchmark::kMillisecond);

void BM_DownloadLayer(benchmark::State& state) {
  InstallHooks();
  const std::string url = TheServer().Url("/size/" + std::to_string(state.range(0) << 20));
  g_bytes = 0;
  for (auto _ : state) RunLayer(url, 1);
  state.SetBytesProcessed(g_bytes);
}
BENCHMARK(BM_DownloadLayer)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_DownloadCurlEasy(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  const std::string url = TheServer().Url("/size/" + std::to_string(state.range(0) << 20));
  g_bytes = 0;
  for (auto _ : state) RunEasy(easy, url, 1);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(g_bytes);
}
BENCHMARK(BM_DownloadCurlEasy)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// Heap bytes in use, whoever allocated them.
int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// What one side saw: the most heap above its start, the longest step.
struct Cost {
  int64_t base = 0;
  int64_t peak = 0;
  double worstStep = 0;
  void Sample() { peak = std::max(peak, HeapInUse() - base); }
};

Cost* g_cost = nullptr;
std::string g_result;

// The layer's own text completion, then a look at the heap while the map
// holds the result, then the map is let go.
int32_t DeliverText(RequestContext* context, void* data, int32_t* map) {
  HttpReply_ToString(context, data, map);
  g_cost->Sample();
  RValue key;
  RValue_InitString(&key, "result");
  const DSMapElement* result = DSMap_Get(*map)->Find(&key);
  RValue_Free(&key);
  const char* text = result != nullptr ? RValue_StringText(&result->value) : nullptr;
  g_bytes += text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
  ++g_delivered;
  DSMap_Destroy(*map);
  *map = -1;
  return 0;
}

template <class F>
void TimedStep(Cost* cost, F&& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  cost->worstStep = std::max(cost->worstStep, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  cost->Sample();
}

void LayerReply(const std::string& url, Cost* cost) {
  g_cost = cost;
  g_delivered = 0;
  cost->base = HeapInUse();
  Http_Get(url.c_str(), DeliverText, nullptr, nullptr);
  while (g_delivered < 1) TimedStep(cost, HandleAsyncEvents);
}

size_t AppendSized(char* data, size_t size, size_t count, void* user) {
  auto* easy = static_cast<CURL*>(user);
  // Sized once, from the first piece (an empty string's capacity is not 0).
  if (g_result.empty()) {
    curl_off_t announced = 0;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    g_result.reserve(static_cast<size_t>(std::max<curl_off_t>(announced, 1)));
  }
  g_result.append(data, size * count);
  return size * count;
}

void ReferenceReply(const std::string& url, Cost* cost) {
  cost->base = HeapInUse();
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendSized);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, easy);
  curl_multi_add_handle(multi, easy);
  int running = 1;
  while (running > 0) TimedStep(cost, [&] { curl_multi_perform(multi, &running); });
  g_bytes += static_cast<int64_t>(g_result.size());
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  cost->Sample();
  std::string().swap(g_result);
}

void BM_BigReply(benchmark::State& state) {
  InstallHooks();
  const std::string url = TheServer().Url("/size/" + std::to_string(state.range(0) << 20));
  RatioClock clock;
  Cost layer, reference;
  g_bytes = 0;
  for (auto _ : state) {
    clock.Reference([&] { ReferenceReply(url, &reference); });
    clock.Project([&] { LayerReply(url, &layer); });
  }
  clock.Report(state);
  state.counters["mem_ratio"] = reference.peak > 0 ? static_cast<double>(layer.peak) / reference.peak : 0;
  state.counters["step_ratio"] = reference.worstStep > 0 ? layer.worstStep / reference.worstStep : 0;
  state.counters["layer_peak_MiB"] = static_cast<double>(layer.peak) / (1 << 20);
  state.counters["layer_step_ms"] = layer.worstStep * 1000;
  state.SetBytesProcessed(g_bytes);
}
BENCHMARK(BM_BigReply)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

// A chunked reply followed by 4,000,000 trailer lines, stepped frame by frame
// from the request to its end, against a quiet small GET from the same
// server stepped the same way:
//   frame_ratio  the longest frame of the flood over the longest quiet one;
//   held_ratio   all the flood's frames together over all the quiet ones.
// A reply stops at its header line limit, so neither grows with the lines.
struct Frames {
  double longest = 0;
  double total = 0;
};

int32_t CountStatus(RequestContext* context, void* data, int32_t* map) {
  *static_cast<int32_t*>(data) = context->status;
  ++g_delivered;
  *map = -1;
  return 0;
}

Frames StepUntilDelivered(const std::string& url, int32_t* status) {
  Frames frames;
  g_delivered = 0;
  Http_Get(url.c_str(), CountStatus, nullptr, status);
  while (g_delivered < 1) {
    auto start = std::chrono::steady_clock::now();
    HandleAsyncEvents();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames.longest = std::max(frames.longest, took);
    frames.total += took;
  }
  return frames;
}

void BM_TrailerFlood(benchmark::State& state) {
  InstallHooks();
  const std::string flood = TheServer().Url("/trailers/4000000"), quiet = TheServer().Url("/size/64");
  Frames worst, calm;
  int32_t status = -1, quietStatus = -1;
  for (auto _ : state) {
    const Frames q = StepUntilDelivered(quiet, &quietStatus);
    const Frames f = StepUntilDelivered(flood, &status);
    calm.longest = std::max(calm.longest, q.longest);
    calm.total += q.total;
    worst.longest = std::max(worst.longest, f.longest);
    worst.total += f.total;
  }
  state.counters["frame_ratio"] = calm.longest > 0 ? worst.longest / calm.longest : 0;
  state.counters["held_ratio"] = calm.total > 0 ? worst.total / calm.total : 0;
  state.counters["flood_held_ms"] = worst.total * 1000 / static_cast<double>(state.iterations());
  state.counters["flood_frame_ms"] = worst.longest * 1000;
  state.counters["status"] = status;
}
BENCHMARK(BM_TrailerFlood)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_SequentialLayer", "BM_SequentialCurlEasy");
ZQ_RATIO_PAIR("BM_DownloadLayer", "BM_DownloadCurlEasy");

}  // namespace
