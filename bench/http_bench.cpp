// HTTP requests on loopback through the runner's HTTP layer (request
// contexts, the multi interface stepped by the asynchronous phase, the
// response buffer) against plain libcurl easy calls fetching the same URLs
// from the same server in the same run. Read the ratio of the pairs:
//   Sequential: 100 small GETs one after another;
//   Download:   one body of 10 or 100 MB (bytes per second are reported).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "Function/Function_Data_Structures.h"
#include "IO/Linux/HttpTestServer.h"
#include "IO/Linux/LoadSave_Http.h"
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
BENCHMARK(BM_DownloadLayer)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_DownloadCurlEasy(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  const std::string url = TheServer().Url("/size/" + std::to_string(state.range(0) << 20));
  g_bytes = 0;
  for (auto _ : state) RunEasy(easy, url, 1);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(g_bytes);
}
BENCHMARK(BM_DownloadCurlEasy)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_SequentialLayer", "BM_SequentialCurlEasy");
ZQ_RATIO_PAIR("BM_DownloadLayer", "BM_DownloadCurlEasy");

}  // namespace
