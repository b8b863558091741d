// The debugger's end of a loopback connection to the link's server, request
// bodies, and a fixture that loads the machine tests' tool-made game and
// starts the link on a port of its own.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Debug.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Link.h"
#include "FreePorts.h"
#include "Javascript/RValue.h"
#include "Networking/Network_Internal.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"

namespace debugtest {

using Words = std::vector<uint32_t>;

// The debugger's end of the connection, with blocking reads bounded by a
// time-out so that a link that stops answering fails the test, not hangs it.
class Peer {
 public:
  // `receiveBuffer` (bytes, 0 for the system's own) keeps the socket's
  // receive window small, so a large reply cannot all wait in the kernel.
  bool Connect(int port, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // A large answer (12 MiB of pixels, a batch up to the answer's bound)
    // takes seconds on a busy machine and several times longer under a
    // sanitizer: a read that gave up first would look like a link that never
    // answered.
    timeval tv{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    std::vector<uint8_t> greeting;
    if (!Read(18, &greeting) || memcmp(greeting.data(), "TS:Ostrel-Connect", 18) != 0) return false;
    uint8_t answer[HANDSHAKE_ANSWER_SIZE];
    Packet_MakeAnswer(answer);
    if (!Write(answer, sizeof answer)) return false;
    std::vector<uint8_t> confirmation;
    return Read(12, &confirmation) && Packet_IsConfirmation(confirmation.data(), confirmation.size());
  }
  ~Peer() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // A request: header {magic, 44, size, command} and the body words/bytes.
  bool Send(uint32_t command, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p(16);
    uint32_t header[4] = {DEBUG_MAGIC, 44, static_cast<uint32_t>(16 + body.size()), command};
    memcpy(p.data(), header, 16);
    p.insert(p.end(), body.begin(), body.end());
    return Write(p.data(), p.size());
  }
  // The next reply whole (its size from word 1).
  bool Reply(std::vector<uint8_t>* out) {
    std::vector<uint8_t> head;
    if (!Read(8, &head)) return false;
    uint32_t size;
    memcpy(&size, head.data() + 4, 4);
    if (size < 8 || size > (64u << 20)) return false;
    std::vector<uint8_t> rest;
    if (!Read(size - 8, &rest)) return false;
    *out = head;
    out->insert(out->end(), rest.begin(), rest.end());
    return true;
  }
  bool Write(const void* p, size_t n) { return send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n); }
  bool Read(size_t n, std::vector<uint8_t>* out) {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(fd_, out->data() + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  // True when the link closed the connection (a read sees the end).
  bool Closed() {
    uint8_t b;
    return recv(fd_, &b, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
};

// Little-endian request bodies.
struct Body {
  std::vector<uint8_t> b;
  Body& U32(uint32_t v) {
    b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    return *this;
  }
  Body& U64(uint64_t v) {
    b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
    return *this;
  }
  Body& F64(double v) {
    b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8);
    return *this;
  }
  // uint32 byte count with the zero, the text and its zero.
  Body& Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  // One breakpoint entry; newer game data adds its condition (none here).
  Body& Breakpoint(uint64_t address, uint32_t enable) {
    U64(address).U32(enable);
    if (g_Header.version2) U32(0);
    return *this;
  }
};

inline uint32_t Word(const std::vector<uint8_t>& p, size_t byteOffset) {
  uint32_t v = 0;
  if (byteOffset + 4 <= p.size()) memcpy(&v, p.data() + byteOffset, 4);
  return v;
}
inline uint64_t Word64(const std::vector<uint8_t>& p, size_t byteOffset) {
  uint64_t v = 0;
  if (byteOffset + 8 <= p.size()) memcpy(&v, p.data() + byteOffset, 8);
  return v;
}

// The machine tests' game calls these built-ins; here they only give 0.
inline void Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, 0.0); }

// Serves the link after a peer closed until the link has seen it leave.
inline void TickUntilThePeerLeaves() {
  for (int i = 0; i < 50 && Debug_IsConnected(); ++i) {
    Debug_Tick();
    usleep(1000);
  }
}

inline std::vector<uint8_t> ReadFixture() {
  std::ifstream in(std::string(ZQ_VM_FIXTURE), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class DebugLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Code_Init();
    Error_Reset();
    g_Error.headless = true;
    GameData_Free();
    Function_Clear();
    for (const char* name : {"vm_record", "vm_with_probe", "vm_new_object", "vm_gc_probe", "vm_three", "vm_profile",
                             "vm_lookup_local", "vm_mark_locals", "vm_locals_marked"})
      Function_Add(name, Zero, -1, 0);
    Code_Variable_FreeAll();
    VM_Init();
    image_ = ReadFixture();
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    bool loaded = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                  LoadGameData(image_.data(), uint32_t(image_.size())) && Script_Prepare();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << log;
    const CodeChunkView* chunk = Code_GetChunk();
    for (int32_t i = 0; i < chunk->entryCount; ++i) codes_.push_back(new CCode(i, 0));
    g_Running = true;
    Debug_CreateLink(true);
    port_ = Debug_StartServer(FreeLoopbackPorts(1));
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    Debug_DestroyLink();
    Network_DestroyAll();
    g_Running = false;
    g_DebuggerPause = false;
    for (CCode* c : codes_) delete c;
    Script_Free();
    GameData_Free();
    Code_Variable_FreeAll();
  }

  CCode* Code(const char* name) {
    for (CCode* c : codes_)
      if (c->name != nullptr && strcmp(c->name, name) == 0) return c;
    ADD_FAILURE() << "no code " << name;
    return nullptr;
  }

  // Runs `peer` in its own thread while the main thread ticks the link (as
  // the frame loop does) until the peer is done. `onTick`, when given, runs on
  // the main thread after each tick: the runner's state is read there, not
  // from the peer's thread.
  void WithPeer(const std::function<void(Peer&)>& script, const std::function<void()>& onTick = {}) {
    std::atomic<bool> done{false};
    std::thread t = StartPeer(script, done);
    for (int i = 0; i < 20000 && !done; ++i) {
      Debug_Tick();
      if (onTick) onTick();
      usleep(500);
    }
    t.join();
    TickUntilThePeerLeaves();
  }

  // The peer's thread: connects, runs `script`, closes and sets `done`.
  std::thread StartPeer(const std::function<void(Peer&)>& script, std::atomic<bool>& done) {
    return std::thread([this, &script, &done] {
      Peer p;
      if (!p.Connect(port_)) {
        ADD_FAILURE() << "no connection";
      } else {
        script(p);
      }
      p.Close();
      done = true;
    });
  }

  // Runs `code` with `self` while `debugger` drives the link from its own
  // thread, connected first. The link is served here until the debugger has
  // set a breakpoint, then by the machine's stops while the code runs, then
  // here again until the debugger is done. Gives the breakpoints set when the
  // code started.
  int RunDebugged(CCode* code, CInstance* self, RValue* result, const std::function<void(Peer&)>& debugger) {
    std::atomic<bool> done{false};
    std::thread t = StartPeer(debugger, done);
    for (int i = 0; i < 5000 && !Debug_IsConnected() && !done; ++i) {
      Debug_Tick();
      usleep(500);
    }
    for (int i = 0; i < 200 && Breakpoint_Count() == 0 && !done; ++i) {
      Debug_Tick();
      usleep(500);
    }
    int set = Breakpoint_Count();
    VM::Exec(code, self, nullptr, result, nullptr, 0, nullptr, 0, nullptr);
    for (int i = 0; i < 5000 && !done; ++i) {
      Debug_Tick();
      usleep(500);
    }
    t.join();
    TickUntilThePeerLeaves();
    return set;
  }

  std::vector<uint8_t> image_;
  std::vector<CCode*> codes_;
  int port_ = -1;
};

}  // namespace debugtest
