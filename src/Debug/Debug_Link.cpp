// The remote debugger link: server, per-frame tick, pause loop, message queue
// and the thread that serves the link while a modal dialog blocks the main
// thread (see Debug_Link.h).
#include "Debug/Debug_Link.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/Console.h"
#include "Code/Code_Services.h"
#include "Code/VM_Debug.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_GameLinks.h"
#include "Debug/Debug_Expression.h"
#include "Debug/Debug_LinkState.h"
#include "Debug/Debug_Profiler.h"
#include "Networking/Network_Internal.h"
#include "Run/Run_Frame.h"
#include "Runner/GameData_State.h"
#include "Run/Startup_State.h"
#include "Support/Clock.h"

DebugLinkState g_DebugLink;

namespace {

bool g_listenAnywhere = false;

struct DebugThread {
  std::thread thread;
  std::mutex termMutex;
  bool stop = false;
};
DebugThread* g_thread = nullptr;
thread_local bool t_linkThread = false;

// How long a reply may wait for the debugger to make room in its window.
// A reply cut short leaves the stream out of step for the rest of the
// session, and the game waits on the debugger anyway while it is attached;
// the usual stall limit of a game's socket is far shorter than a busy
// debugger or a slow network needs for a large answer (pixels, a memory dump).
constexpr int kReplyStallMs = 10000;

void LinkUp(zqServer*, zqSocket* client) {
  g_DebugLink.client = client;
  client->SetTimeouts(client->readTimeout, kReplyStallMs);
  Debug_DestroyAnnounceSocket();
  Debug_SetConnected(true);
}

void LinkDown(zqServer*, zqSocket* client) {
  if (g_DebugLink.client != client) return;
  Breakpoint_ClearAll();
  Debug_SetPaused(false);
  Debug_SetConnected(false);
  g_DebugLink.client = nullptr;
}

bool Packet(zqServer*, zqSocket* client, const uint8_t* bytes, size_t count) {
  if (client != g_DebugLink.client) return false;
  return Debug_ProcessPacket(client, bytes, count);
}

// The virtual machine stopped at a breakpoint or a step.
void Stopped(VMFrame*) {
  Profiler_SetSuspended(true);
  Debug_WaitWhilePaused();
}

// A breakpoint's condition decides with newer game data; older data's
// breakpoints always stop.
bool Condition(const uint8_t* bytes, int32_t length) {
  return !g_DebugLink.extended || Debug_EvaluateCondition(bytes, length);
}

void Poll() {
  if (g_DebugLink.server != nullptr) Server_Poll(g_DebugLink.server);
}

}  // namespace

void Debug_CreateLink(bool enable) {
  if (g_DebugLink.server != nullptr) return;
  g_DebugLink.server = new zqServer(false);
  g_DebugLink.enabled = enable;
  g_DebugLink.extended = g_Header.version2;
  NetworkDebuggerHooks hooks = {LinkUp, LinkDown, Packet};
  Network_SetDebuggerHooks(&hooks);
}

void Debug_DestroyLink() {
  if (g_DebugLink.server == nullptr) return;
  Debug_StopThread();
  Debug_DestroyAnnounceSocket();
  if (g_DebugLink.client != nullptr) Server_Disconnect(g_DebugLink.server, g_DebugLink.client);
  Network_Dispose(g_DebugLink.server);
  Network_SetDebuggerHooks(nullptr);
  VM_SetDebugHooks(nullptr);
  g_DebugLink = DebugLinkState{};
}

bool Debug_HasLink() { return g_DebugLink.server != nullptr; }

void Debug_SetListenAnywhere(bool on) { g_listenAnywhere = on; }

int Debug_StartServer(int port) {
  if (g_DebugLink.server == nullptr || !g_DebugLink.enabled) return -1;
  for (int i = 0; i < 5; ++i) {
    // A bind cuts a number past 65535 to its low 16 bits (65536 to 0, any
    // free port): those are not tried.
    if (static_cast<int64_t>(port) + i < 1 || static_cast<int64_t>(port) + i > 65535) break;
    ReleaseConsole.Output("Creating Debugger server port:%d\n", port + i);
    if (Server_Start(g_DebugLink.server, SOCKET_TCP, port + i, 1, true, !g_listenAnywhere) == 0) {
      ReleaseConsole.Output("[DbgServer]%d\n", port + i);
      g_DebugLink.port = port + i;
      return port + i;
    }
  }
  return -1;
}

int Debug_ListenerDescriptor() {
  zqServer* s = g_DebugLink.server;
  return s != nullptr && s->listener != nullptr ? s->listener->descriptor : -1;
}

void Debug_SetAnnounce(const char* address, int port) {
  g_DebugLink.announceAddress = address != nullptr ? address : "";
  g_DebugLink.announcePort = port;
}

bool Debug_CreateAnnounceSocket() {
  if (g_DebugLink.server == nullptr || g_DebugLink.announceAddress.empty()) return false;
  ReleaseConsole.Output("DebuggerCreateIPSocket\n");
  Debug_DestroyAnnounceSocket();
  // The link's own socket, outside the game's socket table: the game can
  // neither destroy it nor be handed its slot, and the link never sends from
  // or destroys a socket of the game's.
  Network_Startup();
  auto* socket = new zqSocket(SOCKET_UDP);
  if (socket->CreateDescriptor() < 0) {
    delete socket;
    return false;
  }
  g_DebugLink.announceSocket = socket;
  g_DebugLink.announce = true;
  g_DebugLink.lastAnnounce = 0;
  return true;
}

void Debug_DestroyAnnounceSocket() {
  if (g_DebugLink.announceSocket != nullptr) {
    ReleaseConsole.Output("DebuggerDestroyIPSocket %d\n", g_DebugLink.announceSocket->id);
    Network_Dispose(g_DebugLink.announceSocket);
    g_DebugLink.announceSocket = nullptr;
  }
  g_DebugLink.announce = false;
}

int Debug_Announce() {
  int64_t now = Timing_Now();
  if (g_DebugLink.lastAnnounce != 0 && now - g_DebugLink.lastAnnounce < 500000) return 0;
  g_DebugLink.lastAnnounce = now;
  ReleaseConsole.Output("PingIP %s Port:%d\n", g_DebugLink.announceAddress.c_str(), g_DebugLink.announcePort);
  zqSocket* socket = g_DebugLink.announceSocket;
  if (socket == nullptr) return 0;
  int sent = Packet_SendDatagram(socket, g_DebugLink.announceAddress.c_str(), g_DebugLink.announcePort, "TSR:Ping",
                                 8, true);
  ReleaseConsole.Output("---sent= %d\n", sent);
  return sent;
}

bool Debug_StartFromCommandLine(int port, const char* announce) {
  if (port <= 0 || port > 65535) port = static_cast<int>(g_Header.debuggerPort);
  Debug_CreateLink(true);
  if (Debug_StartServer(port) < 0) {
    ReleaseConsole.Output("Debugger: no port from %d to %d could be opened, the debugger link is off\n", port,
                          port + 4);
    Debug_DestroyLink();
    return false;
  }
  if (announce == nullptr || *announce == 0) return true;
  std::string text = announce;
  size_t colon = text.rfind(':');
  std::string address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  char* end = nullptr;
  long announcePort = strtol(portText.c_str(), &end, 10);
  in_addr parsed{};
  if (portText.empty() || *end != 0 || announcePort <= 0 || announcePort > 65535 ||
      inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    ReleaseConsole.Output("Debugger: \"%s\" is not ADDRESS:PORT, nothing is announced\n", announce);
    return true;
  }
  Debug_SetAnnounce(address.c_str(), static_cast<int>(announcePort));
  // The first announce goes out at once; the frame tick sends the others.
  if (Debug_CreateAnnounceSocket()) Debug_Announce();
  return true;
}

bool Debug_IsConnected() { return g_DebugLink.connected; }

void Debug_SetConnected(bool on) {
  g_DebugLink.connected = on;
  ReleaseConsole.Output(on ? "Debugger connected\n" : "Debugger disconnected\n");
  if (on) {
    Debug_ResetSentVariables();
    VMDebugHooks hooks = {Stopped, Condition};
    VM_SetDebugHooks(&hooks);
  } else {
    g_FrameWaitEnabled = true;
    Profiler_SetCaptureEnabled(false);
    VM_SetDebugHooks(nullptr);
    Debug_ForgetHandles();
  }
}

bool Debug_IsPaused() { return g_DebugLink.server != nullptr && g_DebuggerPause; }

void Debug_SetPaused(bool on) {
  Profiler_SetSuspended(on);
  g_DebuggerPause = on;
  DebugStepState& step = VM_DebugStep();
  step.line = -1;
  step.code = nullptr;
  step.mode = -1;
}

void Debug_Tick() {
  if (g_DebugLink.server == nullptr) return;
  EngineStepScope mark(MARK_TICK_DEBUGGER);
  g_DebugLink.lastService = Timing_Now();
  // Whatever the game does from here may free what the handles named.
  if (!g_DebuggerPause) Debug_ForgetHandles();
  Poll();
  if (g_DebugLink.server == nullptr) return;
  if (g_DebugLink.announce) Debug_Announce();
  if (!g_DebuggerPause) {
    float fps = g_GameRun.fpsReal;
    if (g_DebugLink.extended) {
      if (g_DebugLink.samples.size() < 128) g_DebugLink.samples.push_back(fps);
    } else {
      g_DebugLink.sampleSum += fps;
      ++g_DebugLink.sampleCount;
    }
  }
  if (!g_DebugLink.connected && g_DebugLink.quit) {
    ReleaseConsole.Output("Killing debug server\n");
    g_DebugLink.quit = false;
    Debug_DestroyLink();
  }
}

bool Debug_WaitWhilePaused() {
  if (g_DebugLink.server == nullptr || !g_DebugLink.connected) return false;
  g_DebuggerPause = true;
  do {
    g_DebugLink.lastService = Timing_Now();
    if (g_DebugLink.pump != nullptr) g_DebugLink.pump();
    Poll();
    if (VM_DebugStep().mode >= 0) return true;
    if (!g_DebugLink.connected) break;
    usleep(1000);
  } while (g_DebuggerPause && g_Running);
  return false;
}

void Debug_QueueMessage(int kind, const char* format, ...) {
  if (g_DebugLink.messages.size() >= DEBUG_MAX_QUEUED) {
    g_DebugLink.overflow = true;
    return;
  }
  if (g_DebugLink.messages.capacity() == 0) g_DebugLink.messages.reserve(64);
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_DebugLink.messages.push_back(DebugMessage{static_cast<uint16_t>(kind), text});
}

size_t Debug_QueuedMessages() { return g_DebugLink.messages.size(); }
bool Debug_QueueOverflowed() { return g_DebugLink.overflow; }

void Debug_CaptureConsole(const char* text) {
  if (text == nullptr) return;
  size_t n = strlen(text);
  if (g_DebugLink.capture.size() + n > DEBUG_CAPTURE_LIMIT) return;
  g_DebugLink.capture.append(text, n);
}

void Debug_ShowError(const char* text) {
  g_DebugLink.lastError = text != nullptr ? text : "";
  g_DebugLink.hasError = true;
  Profiler_SetSuspended(true);
  Debug_WaitWhilePaused();
}

void Debug_StartThread() {
  if (g_DebugLink.server == nullptr) return;
  Profiler_SetSuspended(true);
  if (g_thread != nullptr) return;
  g_thread = new DebugThread;
  g_thread->thread = std::thread([] {
    t_linkThread = true;
    for (;;) {
      Poll();
      {
        std::lock_guard<std::mutex> lock(g_thread->termMutex);
        if (g_thread->stop) break;
      }
      usleep(16000);
    }
  });
}

void Debug_StopThread() {
  if (g_thread == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_thread->termMutex);
    g_thread->stop = true;
  }
  g_thread->thread.join();
  delete g_thread;
  g_thread = nullptr;
  // Once the thread has served its last packet (a pause or a client leaving
  // may come in that one): the profiler runs again unless the debugger has
  // the game paused.
  Profiler_SetSuspended(g_DebuggerPause);
}

bool Debug_OnLinkThread() { return t_linkThread; }

bool Debug_HoldsStart() { return g_DebugLink.server != nullptr && g_DebugLink.waitAtStart; }

void Debug_RestartDone() {
  if (g_DebugLink.server != nullptr && g_DebugLink.restart) g_DebugLink.restart = false;
}

bool Debug_QuitRequested() { return g_DebugLink.quit; }

void Debug_SetMessagePump(void (*pump)()) { g_DebugLink.pump = pump; }

DebugMemory Debug_MemoryInUse() {
  struct mallinfo2 info = mallinfo2();
  DebugMemory m;
  uint64_t used = info.hblkhd + info.uordblks;
  uint64_t ours = g_DebugLink.reply != nullptr ? static_cast<uint64_t>(g_DebugLink.reply->size) : 0;
  if (g_DebugLink.server != nullptr) ours += g_DebugLink.server->receive.size();
  ours += g_DebugLink.capture.capacity();
  m.inUse = used > ours ? static_cast<uint32_t>(used - ours) : 0;
  m.freeHeap = info.fordblks;
  return m;
}
