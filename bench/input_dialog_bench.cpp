// Input recording and playback cost per frame against the live frame alone
// and against a plain write and read of one record's bytes; the first paint
// of a message dialog against clearing the same window. The dialog runs need
// an X display (they are skipped without one).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "IO/IO_Main.h"
#include "IO/Linux/Dialog_Window.h"
#include "RatioPairs.h"

namespace {

std::string TempFile(const char* name) { return std::string("/tmp/zq-bench-") + std::to_string(getpid()) + name; }

void Feed(int n) {
  Input_MouseDown(1 + n % 3);
  Input_MouseUp(1 + (n + 1) % 3);
  Input_CharTyped('a' + n % 26);
  g_InputIncoming.mouseX = n % 640;
}

void BM_FrameLive(benchmark::State& state) {
  Input_Startup();
  int n = 0;
  for (auto _ : state) {
    Feed(n++);
    Input_Update();
  }
  Input_Shutdown();
}
BENCHMARK(BM_FrameLive);

void BM_FrameRecording(benchmark::State& state) {
  const std::string file = TempFile("record");
  Input_Startup();
  Input_OpenFile(file.c_str(), true);
  int n = 0;
  for (auto _ : state) {
    Feed(n++);
    Input_Update();
  }
  Input_Shutdown();
  unlink(file.c_str());
}
BENCHMARK(BM_FrameRecording);

void BM_FramePlayback(benchmark::State& state) {
  const std::string file = TempFile("playback");
  Input_Startup();
  Input_OpenFile(file.c_str(), true);
  for (int n = 0; n < 4096; ++n) {
    Feed(n);
    Input_Update();
  }
  Input_Shutdown();
  Input_Startup();
  Input_OpenFile(file.c_str(), false);
  int frames = 0;
  for (auto _ : state) {
    if (++frames == 4096) {
      state.PauseTiming();
      Input_OpenFile(file.c_str(), false);
      frames = 0;
      state.ResumeTiming();
    }
    Input_Update();
  }
  Input_Shutdown();
  unlink(file.c_str());
}
BENCHMARK(BM_FramePlayback);

// The bytes of one record written and read back with plain system calls.
void BM_RecordBytesReference(benchmark::State& state) {
  const std::string file = TempFile("reference");
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<char> record(kInputRecordSize, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(fd, record.data(), record.size(), 0));
    benchmark::DoNotOptimize(pread(fd, record.data(), record.size(), 0));
  }
  close(fd);
  unlink(file.c_str());
}
BENCHMARK(BM_RecordBytesReference);

struct DialogWindow {
  Display* display = nullptr;
  Window window = 0;
  DialogWindow() {
    // A server that is still starting refuses for a moment.
    for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt) {
      display = XOpenDisplay(nullptr);
      if (display == nullptr) usleep(50000);
    }
    if (display == nullptr) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 480, 240, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~DialogWindow() {
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

void BM_DialogFirstPaint(benchmark::State& state) {
  DialogWindow w;
  if (w.display == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  InputQueryDialog& dialog = Dialog_Object();
  dialog.Init(w.display, w.window, 480, 240);
  const std::string text(400, 'w');
  for (auto _ : state) {
    dialog.ShowMessage("bench", text.c_str(), nullptr, false);
    XEvent expose = {};
    expose.type = Expose;
    expose.xexpose.window = w.window;
    dialog.HandleEvent(&expose);
    XSync(w.display, False);
  }
  dialog.Shutdown();
}
BENCHMARK(BM_DialogFirstPaint);

void BM_WindowClearReference(benchmark::State& state) {
  DialogWindow w;
  if (w.display == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state) {
    XClearWindow(w.display, w.window);
    XSync(w.display, False);
  }
}
BENCHMARK(BM_WindowClearReference);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_FrameRecording", "BM_FrameLive");
ZQ_RATIO_PAIR("BM_FramePlayback", "BM_FrameLive");
ZQ_RATIO_PAIR("BM_DialogFirstPaint", "BM_WindowClearReference");

}  // namespace
