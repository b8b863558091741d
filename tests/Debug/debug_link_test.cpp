// The remote debugger link over loopback: a peer thread speaks the packet
// format to the link's server (handshake, commands, the structure packet, a
// breakpoint stop) while the main thread runs the link as the frame tick and
// the virtual machine do. The game is the machine tests' tool-made game.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Code/Variable_BuiltIn.h"
#include "DebugLinkFixture.h"
#include "FreePorts.h"
#include "Debug/Debug_LinkState.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"
#include "Support/Clock.h"

namespace {

using namespace debugtest;

TEST_F(DebugLinkTest, AliveStatusAndStructure) {
  testing::internal::CaptureStdout();
  WithPeer([&](Peer& p) {
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Send(DEBUG_ALIVE, {}));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ((Words{DEBUG_MAGIC, 16, 15, 0xFFFFFFFFu}), (Words{Word(r, 0), Word(r, 4), Word(r, 8), Word(r, 12)}));
    EXPECT_EQ(16u, r.size());

    ASSERT_TRUE(p.Send(DEBUG_STATUS, Body().U32(77).U32(0).b));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(DEBUG_MAGIC, Word(r, 0));
    EXPECT_EQ(r.size(), Word(r, 4));
    EXPECT_EQ(1u, Word(r, 8));
    EXPECT_EQ(0u, Word(r, 12));   // not paused
    EXPECT_EQ(77u, Word(r, 16));  // the token comes back

    ASSERT_TRUE(p.Send(DEBUG_STRUCTURE, {}));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(r.size(), Word(r, 4));
    EXPECT_EQ(2u, Word(r, 8));
    EXPECT_EQ((Words{0x5645525Fu, 9, 6, 0x434F4445u, static_cast<uint32_t>(Code_ListCount())}),
              (Words{Word(r, 12), Word(r, 16), Word(r, 20), Word(r, 24), Word(r, 28)}));
  });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Debugger connected\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Debug_SendGameStructure: packet size")) << out;
  EXPECT_NE(std::string::npos, out.find("Debugger disconnected\n")) << out;
  EXPECT_FALSE(Debug_IsConnected());
}

// A game of the older header (major version 1) gets the built-in variables' names
// in its structure packet: exactly the table's, counted, and the reply
// comes at once (a placeholder name past the table's end once made it 100,000
// names, megabytes copied a little at a time).
TEST_F(DebugLinkTest, TheOlderStructureSendsExactlyTheBuiltInVariableNames) {
  Variable_BuiltIn_Init();
  ASSERT_GT(BuiltinVariableCount, 0);
  std::vector<uint8_t> names;
  auto put = [&](const void* p, size_t n) {
    names.insert(names.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  uint32_t count = static_cast<uint32_t>(BuiltinVariableCount);
  put(&count, 4);
  for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
    const char* name = Variable_BuiltIn_GetName(i);
    uint32_t n = static_cast<uint32_t>(strlen(name) + 1);
    put(&n, 4);
    put(name, n);
  }
  g_DebugLink.extended = false;
  testing::internal::CaptureStdout();
  std::vector<uint8_t> r;
  WithPeer([&](Peer& p) {
    ASSERT_TRUE(p.Send(DEBUG_STRUCTURE, {}));
    ASSERT_TRUE(p.Reply(&r));
  });
  testing::internal::GetCapturedStdout();
  Variable_BuiltIn_Free();
  ASSERT_FALSE(r.empty());
  EXPECT_LT(r.size(), 512u * 1024u);
  EXPECT_NE(r.end(), std::search(r.begin(), r.end(), names.begin(), names.end()));
}

// Page 5 of a 3,000-byte buffer answers offset 2,048 and count 952; a buffer
// that does not exist answers 0xFFFFFFFF; a batch of three answers 3 and
// each sub-reply after its command number.
TEST_F(DebugLinkTest, BufferPagesAndBatches) {
  int32_t id = Buffer_Create(3000, BUFFER_FIXED, 1);
  ASSERT_GE(id, 0);
  IBuffer* b = Buffer_Get(id);
  for (int i = 0; i < 3000; ++i) b->data[i] = static_cast<uint8_t>(i * 7);
  testing::internal::CaptureStdout();
  WithPeer([&](Peer& p) {
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Send(DEBUG_BUFFER, Body().U32(2).U32(static_cast<uint32_t>(id)).U32(5).U32(99).U32(0).b));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ(2u, Word(r, 12));
    EXPECT_EQ(static_cast<uint32_t>(id), Word(r, 16));
    EXPECT_EQ(3000u, Word(r, 20));
    EXPECT_EQ(2048u, Word(r, 36));
    EXPECT_EQ(952u, Word(r, 40));
    ASSERT_GE(r.size(), 44u + 952u);
    EXPECT_EQ(0, memcmp(r.data() + 44, b->data + 2048, 952));
    EXPECT_EQ(99u, Word(r, 44 + 952));
    EXPECT_EQ(0xFFFFFFFFu, Word(r, 48 + 952));

    ASSERT_TRUE(p.Send(DEBUG_BATCH, Body().U32(3).U32(15).U32(16).U32(0).U32(5).b));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ((Words{19, 3, 15, 0xFFFFFFFFu, 16, 0, 5}),
              (Words{Word(r, 8), Word(r, 12), Word(r, 16), Word(r, 20), Word(r, 24), Word(r, 28), Word(r, 32)}));
    EXPECT_EQ(36u, r.size());  // command 5 writes nothing

    // A batch inside a batch is an unknown sub-command like any other.
    ASSERT_TRUE(p.Send(DEBUG_BATCH, Body().U32(2).U32(19).U32(15).b));
    ASSERT_TRUE(p.Reply(&r));
    EXPECT_EQ((Words{19, 2, 19, 15, 0xFFFFFFFFu}),
              (Words{Word(r, 8), Word(r, 12), Word(r, 16), Word(r, 20), Word(r, 24)}));
    EXPECT_EQ(28u, r.size());
  });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Debug_ReadCommand: unknown command 5\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Debug_ReadCommand: unknown command 19\n")) << out;
  Buffer_Free(id);
}

// A batch may not multiply bounded reads into a huge answer: eight buffer
// reads of 4,096 pages each would answer 34 MB. The answer stops near its
// bound; every page asked for after it got there answers as a missing buffer,
// the request is read through (the link answers the next packet), and the
// reply buffer gives its memory back once the answer went out.
TEST_F(DebugLinkTest, ABatchAnswerStopsAtItsBound) {
  int32_t id = Buffer_Create(3000, BUFFER_FIXED, 1);
  constexpr uint32_t kReads = 8, kPages = DEBUG_MAX_ITEMS;
  constexpr size_t kPageAnswer = 4 + 6 * 4 + 1024;  // id, six words, the page
  Body batch;
  batch.U32(kReads);
  for (uint32_t i = 0; i < kReads; ++i) {
    batch.U32(DEBUG_BUFFER).U32(kPages);
    for (uint32_t k = 0; k < kPages; ++k) batch.U32(static_cast<uint32_t>(id)).U32(0);
  }
  std::vector<uint8_t> r;
  bool answeredAfter = false;
  WithPeer([&](Peer& p) {
    ASSERT_TRUE(p.Send(DEBUG_BATCH, batch.b));
    ASSERT_TRUE(p.Reply(&r));
    std::vector<uint8_t> alive;
    answeredAfter = p.Send(DEBUG_ALIVE, {}) && p.Reply(&alive) && alive.size() == 16;
  });
  EXPECT_TRUE(answeredAfter);
  ASSERT_GE(r.size(), 16u);
  EXPECT_EQ(r.size(), Word(r, 4));
  EXPECT_EQ(kReads, Word(r, 12));
  size_t at = 16, served = 0, refused = 0, servedEnd = 0;
  for (uint32_t i = 0; i < kReads && at + 8 <= r.size(); ++i) {
    EXPECT_EQ((Words{DEBUG_BUFFER, kPages}), (Words{Word(r, at), Word(r, at + 4)}));
    at += 8;
    for (uint32_t k = 0; k < kPages && at + 8 <= r.size(); ++k) {
      EXPECT_EQ(static_cast<uint32_t>(id), Word(r, at));
      if (Word(r, at + 4) == 0xFFFFFFFFu) {
        ++refused;
        at += 8;
        continue;
      }
      EXPECT_EQ(0u, refused) << "a page served after one was refused";
      EXPECT_EQ((Words{3000, 1024}), (Words{Word(r, at + 4), Word(r, at + 24)}));
      ++served;
      at += kPageAnswer;
      servedEnd = at;
    }
  }
  EXPECT_EQ(r.size(), at);
  EXPECT_EQ(size_t{kReads} * kPages, served + refused);
  EXPECT_GT(refused, 0u);
  // Pages are served up to the bound, the one that crosses it whole.
  EXPECT_LE(servedEnd, DEBUG_MAX_ANSWER + kPageAnswer);
  EXPECT_GT(servedEnd + kPageAnswer, DEBUG_MAX_ANSWER);
  ASSERT_NE(nullptr, g_DebugLink.reply);
  EXPECT_LE(g_DebugLink.reply->allocated, DEBUG_REPLY_KEEP);
  Buffer_Free(id);
}

// A debugger that sends "alive" requests and never reads its answers: the
// link takes every request without waiting for the debugger (each answer the
// kernel cannot take waits in the client's send queue), and once the
// debugger reads it gets every answer in order.
TEST_F(DebugLinkTest, ADebuggerThatNeverReadsDoesNotHoldTheFrames) {
  constexpr int kRequests = 20000;
  std::atomic<bool> sent{false}, taken{false}, done{false};
  int answers = 0;
  std::thread t([&] {
    Peer p;
    if (!p.Connect(port_, 4096)) {
      ADD_FAILURE() << "no connection";
      done = true;
      return;
    }
    for (int i = 0; i < kRequests && p.Send(DEBUG_ALIVE, {}); ++i) {
    }
    sent = true;
    while (!taken && !done) usleep(1000);
    std::vector<uint8_t> r;
    while (answers < kRequests && p.Reply(&r) && r.size() == 16 && Word(r, 8) == DEBUG_ALIVE) ++answers;
    p.Close();
    done = true;
  });
  zqSocket* client = nullptr;
  // A safety limit only: each answer that met a full window once held the
  // frame for 120 ms, 40 minutes for these requests.
  int64_t end = Timing_Now() + 60 * 1000000LL;
  while (!done && Timing_Now() < end) {
    Debug_Tick();
    if (client == nullptr && g_DebugLink.server != nullptr && g_DebugLink.server->clients.size() > 1) {
      client = g_DebugLink.server->clients[1];
      int small = 4096;
      setsockopt(client->descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    if (client != nullptr && sent && !taken && client->BytesAvailable() == 0 && !Packet_HasWaiting(client)) {
      EXPECT_GT(client->sendQueued, 0u);
      taken = true;
    }
    usleep(200);
  }
  bool finished = done;
  if (!finished) Debug_DestroyLink();
  t.join();
  ASSERT_TRUE(finished) << "the link did not take the requests";
  EXPECT_TRUE(taken);
  EXPECT_EQ(kRequests, answers);
}

// Eight values sharing one 8 MiB string once answered 67 MB in one item: the
// bound holds for every value, so values that no longer fit answer as
// undefined, the answer stays under its bound and reads through in step.
TEST_F(DebugLinkTest, EveryValueWrittenIsBoundedNotOnlyEveryItem) {
  std::string big(8u << 20, 's');
  RValue array;
  RValue_MakeArray(&array);
  RValue text;
  RValue_SetString(&text, big.c_str());
  for (int i = 0; i < 8; ++i) Array_Append(&array, &text);
  ZQObjectBase* globals = Code_Variable_GlobalObject();
  const bool withGlobals = globals != nullptr && globals->slots != nullptr && globals->slotCount >= 8;
  std::vector<RValue> saved;
  if (withGlobals) {
    for (uint32_t i = 0; i < 8; ++i) {
      saved.push_back(globals->slots[i]);
      RValue_InitUnset(&globals->slots[i]);
      RValue_Copy(&globals->slots[i], &text);
    }
  }
  {
    // An array row after an answer head that already holds one such string:
    // one more fits, the other seven answer as undefined.
    IBuffer out(DEBUG_REPLY_START, BUFFER_GROW, 1);
    Debug_WriteValue(&out, &text);
    Debug_WriteArrayRows(&out, Debug_HandleOf(array.ptr, DEBUG_HANDLE_ARRAY), 0);
    ASSERT_LE(static_cast<uint64_t>(out.cursor), DEBUG_MAX_ANSWER);
    std::vector<uint8_t> bytes(out.data, out.data + out.cursor);
    EXPECT_EQ((Words{1, 0, 1, 8}), (Words{Word(bytes, big.size() + 9), Word(bytes, big.size() + 13),
                                          Word(bytes, big.size() + 17), Word(bytes, big.size() + 21)}));
    size_t at = 4 + 4 + big.size() + 1 + 16;
    int strings = 0, missing = 0;
    for (int i = 0; i < 8 && at + 4 <= bytes.size(); ++i) {
      uint32_t kind = Word(bytes, at);
      if (kind == VALUE_STRING) {
        EXPECT_EQ(big.size() + 1, Word(bytes, at + 4));
        at += 8 + big.size() + 1;
        ++strings;
      } else {
        EXPECT_EQ(static_cast<uint32_t>(VALUE_UNDEFINED), kind);
        at += 4;
        ++missing;
      }
    }
    EXPECT_EQ(1, strings);
    EXPECT_EQ(7, missing);
    EXPECT_EQ(bytes.size(), at);
  }
  if (withGlobals) {
    // The globals of a global-state request: two strings fit, not eight.
    IBuffer out(DEBUG_REPLY_START, BUFFER_GROW, 1);
    Debug_WriteGlobalState(&out, 8);
    EXPECT_LE(static_cast<uint64_t>(out.cursor), DEBUG_MAX_ANSWER);
    EXPECT_GT(static_cast<uint64_t>(out.cursor), 2 * big.size());
  }
  if (withGlobals)
    for (uint32_t i = 0; i < 8; ++i) {
      RValue_Free(&globals->slots[i]);
      globals->slots[i] = saved[i];
    }
  RValue_Free(&text);
  RValue_Free(&array);
}

// Requests whose counts or lengths do not fit the packet drop the
// connection with a message; nothing past the packet is read.
TEST_F(DebugLinkTest, BadPacketsDropTheConnection) {
  struct Case {
    const char* what;
    uint32_t command;
    std::vector<uint8_t> body;
    const char* message;
  } cases[] = {
      {"count beyond the packet", DEBUG_BUFFER, Body().U32(1000).U32(1).b, "a count beyond the packet"},
      {"count beyond the limit", DEBUG_INSTANCES, Body().U32(0x7FFFFFFF).b, "a count beyond the packet"},
      {"status cut short", DEBUG_STATUS, Body().U32(1).b, "shorter than its fields"},
      {"breakpoints cut short", DEBUG_BREAKPOINTS, Body().U32(2).Breakpoint(1, 1).b, "a count beyond the packet"},
      {"condition beyond the packet", DEBUG_BREAKPOINTS, Body().U32(1).U64(1).U32(1).U32(5000).U32(0).b,
       g_Header.version2 ? "a block longer than the packet" : "a count beyond the packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    WithPeer([&](Peer& p) {
      ASSERT_TRUE(p.Send(c.command, c.body));
      EXPECT_TRUE(p.Closed());
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    EXPECT_NE(std::string::npos, out.find("closing the connection")) << out;
    EXPECT_FALSE(Debug_IsConnected());
  }
}

// A header that is not a debugger packet, and one shorter than the request
// header, end the connection too.
TEST_F(DebugLinkTest, ShortOrForeignPacketsDropTheConnection) {
  testing::internal::CaptureStdout();
  WithPeer([&](Peer& p) {
    uint32_t shortHeader[3] = {DEBUG_MAGIC, 44, 12};
    ASSERT_TRUE(p.Write(shortHeader, sizeof shortHeader));
    EXPECT_TRUE(p.Closed());
  });
  WithPeer([&](Peer& p) {
    ASSERT_TRUE(p.Write("hello there, runner", 19));
    EXPECT_TRUE(p.Closed());
  });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("shorter than its header")) << out;
  EXPECT_NE(std::string::npos, out.find("not a debugger packet")) << out;
}

// The server answers on the loopback address only.
TEST_F(DebugLinkTest, TheServerListensOnLoopbackOnly) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(0, getsockname(Debug_ListenerDescriptor(), reinterpret_cast<sockaddr*>(&bound), &length));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);
  // Any other address of this machine is refused.
  ifaddrs* list = nullptr;
  ASSERT_EQ(0, getifaddrs(&list));
  int tried = 0;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in where = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(where.sin_addr.s_addr) >> 24) == 127) continue;
    where.sin_port = htons(static_cast<uint16_t>(port_));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(0, connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where)) << a->ifa_name;
    close(fd);
    ++tried;
  }
  freeifaddrs(list);
  RecordProperty("non_loopback_addresses_tried", tried);
}

// A breakpoint address outside the loaded code, inside an operand or past the
// last block is refused; one at an instruction is taken.
TEST_F(DebugLinkTest, BreakpointAddressesMustNameInstructions) {
  CCode* loop = Code("sum_loop");
  ASSERT_NE(nullptr, loop);
  uint64_t base = Debug_CodeHandle(loop->code);
  ASSERT_NE(0u, base);
  int32_t second = 4 + ((loop->code->code[0] & INSTR_OPERAND) ? Code_GetOperandSize(int(Instr_Type1(loop->code->code[0]))) : 0);
  testing::internal::CaptureStdout();
  std::atomic<bool> answered{false}, counted{false};
  int whileLinked = -1;
  WithPeer(
      [&](Peer& p) {
        std::vector<uint8_t> r;
        Body body;
        body.U32(6);
        for (uint64_t address : {base + uint64_t(second), uint64_t(0x7F0012345678ull), base + 2,
                                 base + uint64_t(loop->code->size), (uint64_t(1) << 40), uint64_t(0)})
          body.Breakpoint(address, 1);
        ASSERT_TRUE(p.Send(DEBUG_BREAKPOINTS, body.b));
        ASSERT_TRUE(p.Send(DEBUG_ALIVE, {}));  // answered after the breakpoints are set
        ASSERT_TRUE(p.Reply(&r));
        answered = true;
        // Linked until the main thread has counted the breakpoints.
        for (int i = 0; i < 20000 && !counted; ++i) usleep(500);
      },
      [&] {
        if (!answered || counted) return;
        whileLinked = Breakpoint_Count();
        counted = true;
      });
  EXPECT_EQ(1, whileLinked);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, Breakpoint_Count());  // cleared when the debugger left
  size_t refusals = 0;
  for (size_t at = 0; (at = out.find("refused\n", at)) != std::string::npos; ++at) ++refusals;
  EXPECT_EQ(5u, refusals) << out;
}

// The game stops at a breakpoint: the debugger sees it paused at the
// breakpoint's code and offset, steps, sees it stop again on the next pass of
// the loop, removes the breakpoint and resumes; the code ends with its result.
TEST_F(DebugLinkTest, ABreakpointStopsTheGameUntilTheDebuggerResumes) {
  CCode* loop = Code("sum_loop");
  ASSERT_NE(nullptr, loop);
  // The loop's body: the third instruction.
  std::vector<int32_t> starts;
  for (int32_t o = 0; o < loop->code->size && starts.size() < 8;) {
    starts.push_back(o);
    uint32_t w = loop->code->code[o >> 2];
    o += 4 + ((w & INSTR_OPERAND) ? Code_GetOperandSize(int(Instr_Type1(w))) : 0);
  }
  ASSERT_GE(starts.size(), 8u);
  uint64_t handle = Debug_CodeHandle(loop->code);
  int32_t at = starts[6];
  std::atomic<int> stops{0};
  testing::internal::CaptureStdout();
  RValue result;
  RValue_InitUnset(&result);
  int set = RunDebugged(loop, nullptr, &result, [&](Peer& p) {
    std::vector<uint8_t> r;
    p.Send(DEBUG_BREAKPOINTS, Body().U32(1).Breakpoint(handle + uint64_t(at), 1).b);
    auto waitPaused = [&] {
      for (int i = 0; i < 500; ++i) {
        if (!p.Send(DEBUG_STATUS, Body().U32(i).U32(0).b) || !p.Reply(&r)) return false;
        if (Word(r, 12) == 1) return true;
        usleep(2000);
      }
      return false;
    };
    for (int pass = 0; pass < 2; ++pass) {
      if (!waitPaused()) {
        ADD_FAILURE() << "the game did not stop, pass " << pass;
        break;
      }
      ++stops;
      // Where it stopped: the global state while paused carries the status body.
      p.Send(DEBUG_GLOBAL_STATE, Body().U32(0).b);
      p.Reply(&r);
      EXPECT_EQ(1u, Word(r, 12));
      EXPECT_EQ(handle, Word64(r, 28));
      EXPECT_EQ(static_cast<uint32_t>(at), Word(r, 36));
      if (pass == 0) {
        p.Send(DEBUG_STEP, Body().U32(0).b);
      } else {
        p.Send(DEBUG_BREAKPOINTS, Body().U32(1).Breakpoint(handle + uint64_t(at), 0).b);
        p.Send(DEBUG_RESUME, {});
      }
    }
    p.Send(DEBUG_ALIVE, {});
    p.Reply(&r);
  });
  EXPECT_EQ(1, set);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, stops.load()) << out;
  EXPECT_EQ(VALUE_REAL, RValue_Kind(&result));
  EXPECT_EQ(500500.0, result.val);
  EXPECT_EQ(0, Breakpoint_Count());
}

// Stopped with an instance as self, the status shows self and other as ids,
// or in script-object mode as object values, and the instance record's
// bounding box is where the instance is now, not where a stale box left it.
TEST_F(DebugLinkTest, TheStoppedStatusShowsSelfAndItsCurrentBox) {
  CInstance* self = new CInstance(40.0f, 30.0f, 100777, 0, false);
  InstanceIdMap_Add(self);
  CCode* loop = Code("sum_loop");
  ASSERT_NE(nullptr, loop);
  int32_t at = 0;  // the first instruction runs once per call
  uint64_t handle = Debug_CodeHandle(loop->code);
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "script-object mode" : "instance ids");
    ScriptObjectMode = objects;
    self->i_bbox = InstanceBBox{1, 2, 3, 4};  // left as a move or sprite change leaves it
    self->instanceFlags |= INSTANCE_BBOX_DIRTY;
    std::vector<uint8_t> state, found;
    testing::internal::CaptureStdout();
    RValue result;
    RValue_InitUnset(&result);
    RunDebugged(loop, self, &result, [&](Peer& p) {
      std::vector<uint8_t> r;
      p.Send(DEBUG_BREAKPOINTS, Body().U32(1).Breakpoint(handle + uint64_t(at), 1).b);
      bool paused = false;
      for (int i = 0; i < 500 && !paused; ++i) {
        if (!p.Send(DEBUG_STATUS, Body().U32(i).U32(0).b) || !p.Reply(&r)) break;
        paused = Word(r, 12) == 1;
        if (!paused) usleep(2000);
      }
      if (paused) {
        p.Send(DEBUG_GLOBAL_STATE, Body().U32(32).b);  // with self's instance record
        p.Reply(&state);
        if (objects) {  // the self value's handle names an object the debugger can read
          p.Send(DEBUG_SCRIPT_OBJECTS, Body().U32(1).U64(Word64(state, 44)).b);
          p.Reply(&found);
        }
      } else {
        ADD_FAILURE() << "the game did not stop";
      }
      p.Send(DEBUG_BREAKPOINTS, Body().U32(1).Breakpoint(handle + uint64_t(at), 0).b);
      p.Send(DEBUG_RESUME, {});
      p.Send(DEBUG_ALIVE, {});
      p.Reply(&r);
    });
    RValue_Free(&result);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(state.size(), 40u) << out;
    EXPECT_EQ(handle, Word64(state, 28));
    size_t record;
    if (objects) {
      EXPECT_EQ(static_cast<uint32_t>(VALUE_OBJECT), Word(state, 40) & KIND_MASK);
      EXPECT_NE(0u, Word64(state, 44));
      EXPECT_EQ(static_cast<uint32_t>(VALUE_OBJECT), Word(state, 52) & KIND_MASK);
      EXPECT_EQ(0u, Word64(state, 56));  // no other
      EXPECT_EQ(1u, Word(found, 24)) << "the self handle names no object";
      record = 64;
    } else {
      EXPECT_EQ(100777u, Word(state, 40));
      EXPECT_EQ(0u, Word(state, 44));
      record = 48;
    }
    EXPECT_EQ(0u, Word(state, record));  // no locals asked for
    EXPECT_EQ(1u, Word(state, record + 4));
    size_t fields = record + 8;
    EXPECT_EQ(100777u, Word(state, fields));
    // bbox_top, bottom, left, right: fields 49 to 52
    EXPECT_EQ((Words{30, 30, 40, 40}), (Words{Word(state, fields + 4 * 48), Word(state, fields + 4 * 49),
                                               Word(state, fields + 4 * 50), Word(state, fields + 4 * 51)}));
  }
  ScriptObjectMode = false;
  Debug_ForgetHandles();
  InstanceIdMap_Remove(self->i_id, self);
  delete self;
}

// The announce: a 20-byte datagram (the packet header and "TSR:Ping") to the
// configured address, at most every half second, and no more once a
// debugger is attached.
TEST_F(DebugLinkTest, TheAnnounceReachesALoopbackSocket) {
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(udp, reinterpret_cast<sockaddr*>(&at), sizeof at));
  socklen_t length = sizeof at;
  ASSERT_EQ(0, getsockname(udp, reinterpret_cast<sockaddr*>(&at), &length));
  timeval tv{5, 0};
  setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(Debug_CreateAnnounceSocket()) << "no address yet";
  Debug_SetAnnounce("127.0.0.1", ntohs(at.sin_port));
  ASSERT_TRUE(Debug_CreateAnnounceSocket());
  Debug_Tick();
  EXPECT_EQ(0, Debug_Announce()) << "within half a second of the last";
  uint8_t datagram[64];
  ASSERT_EQ(20, recv(udp, datagram, sizeof datagram, 0));
  uint8_t header[12];
  Packet_WriteHeader(header, 8);
  EXPECT_EQ(0, memcmp(datagram, header, 12));
  EXPECT_EQ(0, memcmp(datagram + 12, "TSR:Ping", 8));
  // Attached, the link stops announcing.
  WithPeer([&](Peer& p) {
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Send(DEBUG_ALIVE, {}));
    ASSERT_TRUE(p.Reply(&r));
  });
  // Announces sent while the peer was still connecting (a busy machine may
  // take over half a second there) came before the attach: read them away.
  uint8_t more;
  timeval quick{0, 100000};
  setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &quick, sizeof quick);
  while (recv(udp, datagram, sizeof datagram, 0) > 0) {
  }
  usleep(600000);
  Debug_Tick();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("DebuggerCreateIPSocket\n")) << out;
  EXPECT_NE(std::string::npos, out.find("PingIP 127.0.0.1 Port:" + std::to_string(ntohs(at.sin_port)) + "\n")) << out;
  EXPECT_NE(std::string::npos, out.find("---sent= 20\n")) << out;
  EXPECT_NE(std::string::npos, out.find("DebuggerDestroyIPSocket")) << out;
  EXPECT_GT(0, recv(udp, &more, 1, 0)) << "an announce after the debugger attached";
  close(udp);
}

// While a modal dialog blocks the main thread, the debugger thread serves
// the link; once stopped, the main thread serves it again.
TEST_F(DebugLinkTest, TheDebuggerThreadServesTheLinkWhileTheMainThreadWaits) {
  testing::internal::CaptureStdout();
  std::atomic<int> answers{0};
  std::atomic<bool> attached{false}, asked{false};
  std::thread t([&] {
    Peer p;
    if (!p.Connect(port_)) {
      ADD_FAILURE() << "no connection";
      attached = true;
      return;
    }
    attached = true;
    while (!asked) usleep(1000);
    std::vector<uint8_t> r;
    for (int i = 0; i < 3; ++i)
      if (p.Send(DEBUG_ALIVE, {}) && p.Reply(&r) && r.size() == 16) ++answers;
  });
  for (int i = 0; i < 10000 && !(attached && Debug_IsConnected()); ++i) {
    Debug_Tick();
    usleep(500);
  }
  // The "dialog": the main thread does not tick while it is up.
  Debug_StartThread();
  asked = true;
  for (int i = 0; i < 5000 && answers < 3; ++i) usleep(1000);
  Debug_StopThread();
  t.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(3, answers.load());
}

// Each global's name goes to the debugger once: the structure's names section
// sends them all and marks them; before any structure packet there is no
// table, so every globals reply names its variables.
TEST_F(DebugLinkTest, GlobalNamesAreMarkedSentOnlyByTheStructure) {
  const char* unknown = Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, -1);
  int32_t named = -1;
  for (int32_t slot = 0; slot < Code_Variable_GlobalCount() && named < 0; ++slot)
    if (Code_Variable_GetName(nullptr, VARIABLE_GLOBAL, slot + VARIABLE_ID_BASE) != unknown) named = slot;
  ASSERT_GE(named, 0) << "the game names a global";
  Debug_ResetSentVariables();
  EXPECT_TRUE(Debug_MarkVariableSent(named));
  EXPECT_TRUE(Debug_MarkVariableSent(named)) << "no table before the structure";
  testing::internal::CaptureStdout();
  WithPeer([&](Peer& p) {
    std::vector<uint8_t> r;
    ASSERT_TRUE(p.Send(DEBUG_STRUCTURE, {}));
    ASSERT_TRUE(p.Reply(&r));
  });
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Debug_MarkVariableSent(named)) << "the structure sent it";
  EXPECT_TRUE(Debug_MarkVariableSent(100000));
}

// When the first four ports are taken the server opens on the fifth; when all
// five are taken it does not start.
TEST(DebugLinkPorts, FivePortsAreTried) {
  int base = FreeLoopbackPorts(5);
  ASSERT_GT(base, 0);
  std::vector<int> taken;
  auto take = [&](int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) << port;
    listen(fd, 1);
    taken.push_back(fd);
  };
  for (int i = 0; i < 4; ++i) take(base + i);
  testing::internal::CaptureStdout();
  Debug_CreateLink(true);
  EXPECT_EQ(base + 4, Debug_StartServer(base));
  Debug_DestroyLink();
  take(base + 4);
  Debug_CreateLink(true);
  EXPECT_EQ(-1, Debug_StartServer(base));
  Debug_DestroyLink();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("[DbgServer]" + std::to_string(base + 4) + "\n")) << out;
  for (int fd : taken) close(fd);
}

// A port past 65535 is no port (a bind would cut it to 0 and take any free
// one, which no debugger could find): with 65535 taken nothing starts, and
// port 0 is refused as well.
TEST(DebugLinkPorts, PortsPastTheRangeAreNotTried) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(65535);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // already taken by another is as good
  listen(fd, 1);
  testing::internal::CaptureStdout();
  Debug_CreateLink(true);
  EXPECT_EQ(-1, Debug_StartServer(65535));
  EXPECT_EQ(-1, Debug_StartServer(0));
  Debug_DestroyLink();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, out.find("65536")) << out;
  EXPECT_EQ(std::string::npos, out.find("[DbgServer]")) << out;
  close(fd);
}

TEST(DebugLinkQueue, TheQueueHoldsAtMost4096Messages) {
  Debug_CreateLink(true);
  for (int i = 0; i < 4096; ++i) Debug_QueueMessage(1, "message %d", i);
  EXPECT_EQ(4096u, Debug_QueuedMessages());
  EXPECT_FALSE(Debug_QueueOverflowed());
  Debug_QueueMessage(1, "one too many");
  EXPECT_EQ(4096u, Debug_QueuedMessages());
  EXPECT_TRUE(Debug_QueueOverflowed());
  Debug_DestroyLink();
}

// Without a link the hooks the frame, the machine and the dialogs call do nothing.
TEST(DebugLinkQueue, WithoutALinkTheHooksDoNothing) {
  EXPECT_FALSE(Debug_HasLink());
  Debug_Tick();
  EXPECT_FALSE(Debug_WaitWhilePaused());
  Debug_StartThread();
  Debug_StopThread();
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_FALSE(Debug_HoldsStart());
  EXPECT_EQ(-1, Debug_StartServer(6502));
}

}  // namespace
