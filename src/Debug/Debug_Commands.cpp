// Debugger packets: the request reader, the dispatcher and the reads that
// answer in a reply packet (see Debug_Link.h).
//
// Every count and length of a request is checked against the bytes left in
// the packet and against DEBUG_MAX_ITEMS before it is used; a request that
// breaks them makes the whole packet bad, and the connection is dropped.
// An answer stops growing at DEBUG_MAX_ANSWER: every item asked for after it
// got there is answered in its refused form (the marker of a missing
// instance, buffer, structure or surface), and the request is still read
// through, so the stream stays in step.
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Main.h"
#include "Code/VM_Debug.h"
#include "Code/VM_Exec.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_LinkState.h"
#include "Debug/Debug_Expression.h"
#include "Debug/Debug_Request.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/ObjectBase.h"
#include "Platform/MemoryManager.h"
#include "Debug/Debug_Profiler.h"
#include "Networking/Network_Internal.h"
#include "Run/Run_Frame.h"
#include "Code/Variable_GameLinks.h"

namespace {

IBuffer* Reply() {
  if (!g_DebugLink.reply) g_DebugLink.reply = std::make_unique<IBuffer>(DEBUG_REPLY_START, BUFFER_GROW, 1);
  IBuffer* r = g_DebugLink.reply.get();
  r->cursor = 0;
  r->used = 0;
  return r;
}

// True once the answer has reached its bound: the items after answer refused.
bool Full(const IBuffer* out) { return static_cast<uint64_t>(out->cursor) >= DEBUG_MAX_ANSWER; }
// Bytes the answer may still grow by.
uint64_t Left(const IBuffer* out) { return Full(out) ? 0 : DEBUG_MAX_ANSWER - static_cast<uint64_t>(out->cursor); }

void Send(zqSocket* client, IBuffer* reply) {
  if (client != nullptr && !client->dead &&
      client->Send(reply->data, static_cast<size_t>(reply->cursor)) < reply->cursor)
    ReleaseConsole.Output("Debugger: the reply of %d bytes was not sent whole\n", reply->cursor);
  // One large answer (the structure of a big game, a page of pixels) must
  // not keep its memory for the rest of the run.
  if (reply->allocated > DEBUG_REPLY_KEEP) reply->Resize(DEBUG_REPLY_START);
}

void WriteFps(IBuffer* out) {
  if (g_DebugLink.extended) {
    DebugOut_U32(out, static_cast<uint32_t>(g_DebugLink.samples.size()));
    for (float f : g_DebugLink.samples) DebugOut_F32(out, f);
    g_DebugLink.samples.clear();
    DebugOut_S32(out, g_GameRun.fps);
  } else {
    // No sample since the last status: the average is 0.
    int32_t average = g_DebugLink.sampleCount > 0
                          ? static_cast<int32_t>(g_DebugLink.sampleSum / g_DebugLink.sampleCount)
                          : 0;
    DebugOut_S32(out, average);
    g_DebugLink.sampleSum = 0;
    g_DebugLink.sampleCount = 0;
  }
}

void WriteConsoleText(IBuffer* out) {
  DebugOut_Text(out, g_DebugLink.capture.c_str());
  g_DebugLink.capture.clear();
}

// A status past the answer's bound: nothing is taken from the samples, the
// queue or the capture (the next status carries them), the flags wait too,
// and the heap is not walked again for it (its figures are 0).
void WriteEmptyStatus(IBuffer* out) {
  if (g_DebugLink.extended) DebugOut_U32(out, 0);
  DebugOut_S32(out, g_DebugLink.extended ? g_GameRun.fps : 0);
  DebugOut_U32(out, 0);
  DebugOut_U64(out, 0);
  if (g_DebugLink.extended) {
    uint16_t none = 0;
    out->WriteRaw(&none, 2, 1);
  }
  DebugOut_Text(out, "");
  DebugOut_S32(out, 0);  // no profile data
}

void ReadStatus(IBuffer* out, DebugRequest* req) {
  uint32_t token = req->U32();
  int32_t flags = req->S32();
  if (req->bad()) return;
  DebugOut_U32(out, g_DebuggerPause ? 1 : 0);
  DebugOut_U32(out, token);
  if (Full(out)) return WriteEmptyStatus(out);
  WriteFps(out);
  DebugMemory memory = Debug_MemoryInUse();
  DebugOut_U32(out, memory.inUse);
  DebugOut_U64(out, memory.freeHeap);
  if (g_DebugLink.extended) {
    size_t n = g_DebugLink.messages.size();
    if (n > 0xFFFF) n = 0xFFFF;
    uint16_t count = static_cast<uint16_t>(n);
    out->WriteRaw(&count, 2, 1);
    for (size_t i = 0; i < n; ++i) {
      out->WriteRaw(&g_DebugLink.messages[i].kind, 2, 1);
      DebugOut_Text(out, g_DebugLink.messages[i].text.c_str());
    }
    g_DebugLink.messages.clear();
    g_DebugLink.overflow = false;
  }
  WriteConsoleText(out);
  Profiler_SetCaptureEnabled((flags & 1) != 0);
  g_FrameWaitEnabled = (flags & 2) == 0;
  Profiler_SendData(out);
}

void ReadInstances(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(4);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t id = req->S32();
    DebugOut_U32(out, static_cast<uint32_t>(id));
    if (Full(out)) {
      DebugOut_U32(out, 0);
      continue;
    }
    Debug_WriteInstance(out, id);
  }
}

void ReadBuffers(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(8);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t id = req->S32();
    uint32_t page = req->U32();
    DebugOut_U32(out, static_cast<uint32_t>(id));
    IBuffer* b = Full(out) ? nullptr : Buffer_Get(id);
    if (b == nullptr || b == out) {
      DebugOut_U32(out, 0xFFFFFFFFu);
      continue;
    }
    uint32_t size = static_cast<uint32_t>(b->size > 0 ? b->size : 0);
    uint64_t offset = static_cast<uint64_t>(page) * 1024;
    if (offset >= size) offset = size > 0 ? static_cast<uint64_t>((size - 1) / 1024) * 1024 : 0;
    uint32_t count = size > offset ? static_cast<uint32_t>(size - offset) : 0;
    if (count > 1024) count = 1024;
    DebugOut_U32(out, size);
    DebugOut_U32(out, b->kind);
    DebugOut_U32(out, static_cast<uint32_t>(b->alignment));
    DebugOut_U32(out, static_cast<uint32_t>(b->cursor));
    DebugOut_U32(out, static_cast<uint32_t>(offset));
    DebugOut_U32(out, count);
    if (count > 0) out->WriteRaw(b->data + offset, 1, static_cast<int32_t>(count));
  }
}

void ReadArrayRows(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(12);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t handle = req->U64();
    int32_t first = req->S32();
    DebugOut_U64(out, handle);
    // Handle 0 names no array: the rows of an unknown one.
    Debug_WriteArrayRows(out, Full(out) ? 0 : handle, first);
  }
}

void ReadGlobalState(IBuffer* out, DebugRequest* req) {
  int32_t flags = req->S32();
  if (req->bad()) return;
  // Past the answer's bound, the state without any of the lists asked for.
  if (Full(out)) flags = 0;
  DebugOut_U32(out, g_DebuggerPause ? 1 : 0);
  if (g_DebuggerPause) {
    DebugMemory memory = Debug_MemoryInUse();
    DebugOut_U32(out, memory.inUse);
    DebugOut_U64(out, memory.freeHeap);
    Debug_WriteStatus(out, flags);
  } else {
    Debug_WriteGlobalState(out, flags);
  }
}

void ReadScriptObjects(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(8);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t handle = req->U64();
    DebugOut_U64(out, handle);
    // Only a handle this link gave out for an object names one.
    auto* object =
        Full(out) ? nullptr : static_cast<ZQObjectBase*>(Debug_ResolveHandle(handle, DEBUG_HANDLE_OBJECT));
    if (object == nullptr) {
      DebugOut_U32(out, 0);
      continue;
    }
    DebugOut_U32(out, 1);
    Debug_WriteObject(out, object);
  }
}

void ReadWatches(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(24);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = req->U32();
    DebugExpression e;
    if (!Debug_ReadExpression(req, &e)) return;
    DebugOut_U32(out, id);
    RValue value;
    RValue_InitUnset(&value);
    if (!Full(out) && Debug_Evaluate(e, &value)) {
      Debug_WriteValue(out, &value);
    } else {
      RValue text;
      RValue_InitUnset(&text);
      RValue_SetString(&text, "Unable to evaluate");
      Debug_WriteValue(out, &text);
      RValue_Free(&text);
    }
    RValue_Free(&value);
  }
}

void ReadDSContents(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(12);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t kind = req->U32();
    int32_t index = req->S32();
    int32_t start = req->S32();
    DebugOut_U32(out, kind);
    DebugOut_U32(out, static_cast<uint32_t>(index));
    DebugOut_U32(out, static_cast<uint32_t>(start < 0 ? 0 : start));
    // Index -1 names no structure: the marker of a missing one.
    Debug_WriteDSContents(out, kind, Full(out) ? -1 : index, start);
  }
}

void SetDSValue(IBuffer* out, DebugRequest* req) {
  uint32_t kind = req->U32();
  int32_t index = req->S32();
  int32_t i = req->S32();
  int32_t j = req->S32();
  uint32_t valueKind = req->U32();
  RValue value;
  RValue_InitUnset(&value);
  if (valueKind == 1) {
    std::string text = req->Text();
    RValue_SetString(&value, text.c_str());
  } else {
    RValue_MakeReal(&value, req->F64());
  }
  if (req->bad()) {
    RValue_Free(&value);
    return;
  }
  DebugOut_U32(out, !Full(out) && Debug_SetDSValue(kind, index, i, j, &value) ? 1 : 0);
  RValue_Free(&value);
}

// The RGBA of a texture page (flag set) or of a surface; null when there is
// none, no device, or more bytes than the answer has room for, and while a
// modal dialog holds the main thread (and with it the graphics context: read
// from the link's thread, every pixel came back clear, and the pending
// drawing was flushed into no context).
uint8_t* Pixels(int32_t id, bool texture, int32_t* textureId, int32_t* width, int32_t* height, uint64_t budget) {
  if (!Graphics_DeviceReady() || Debug_OnLinkThread()) return nullptr;
  int32_t w, h;
  CGLTexture* gl;
  if (texture) {
    gl = Texture_Exists(id) ? Texture_GetGLTexture(id) : nullptr;
    *textureId = id;
  } else {
    *textureId = Surface_Exists(id) ? Surface_GetTexture(id) : -1;
    gl = *textureId >= 0 ? Texture_GetGLTexture(*textureId) : nullptr;
  }
  if (gl == nullptr) return nullptr;
  w = texture ? gl->width : Surface_GetWidth(id);
  h = texture ? gl->height : Surface_GetHeight(id);
  if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4 > budget) return nullptr;
  *width = w;
  *height = h;
  if (!texture) return Surface_ReadPixels(id, 0, 0, w, h);
  Graphics_Flush();
  return CGLTexture::ReadPixels(gl, 0, 0, w, h);
}

void ReadPixels(IBuffer* out, DebugRequest* req) {
  uint32_t n = req->Count(8);
  if (req->bad()) return;
  DebugOut_U32(out, n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t id = req->S32();
    uint32_t textureFlag = req->U32();
    int32_t textureId = -1, w = 0, h = 0;
    // The five words before the pixels count against the room too.
    const uint64_t room = Left(out) > 20 ? Left(out) - 20 : 0;
    uint8_t* pixels = Pixels(id, textureFlag != 0, &textureId, &w, &h, room);
    if (pixels == nullptr) {
      DebugOut_S32(out, -1);
      continue;
    }
    uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    DebugOut_S32(out, textureId);
    DebugOut_S32(out, textureFlag != 0 ? -1 : id);
    DebugOut_U32(out, static_cast<uint32_t>(w));
    DebugOut_U32(out, static_cast<uint32_t>(h));
    DebugOut_U32(out, bytes);
    out->WriteRaw(pixels, 1, static_cast<int32_t>(bytes));
    MemFree(pixels);
  }
}

// One sub-command's reply; false when the request is bad.
bool ReadCommand(uint32_t command, IBuffer* out, DebugRequest* req) {
  switch (command) {
    case DEBUG_STATUS:
      ReadStatus(out, req);
      break;
    case DEBUG_INSTANCES:
      ReadInstances(out, req);
      break;
    case DEBUG_GLOBAL_STATE:
      ReadGlobalState(out, req);
      break;
    case DEBUG_ARRAY_ROWS:
      ReadArrayRows(out, req);
      break;
    case DEBUG_ALIVE:
      DebugOut_U32(out, 0xFFFFFFFFu);
      break;
    case DEBUG_BUFFER:
      ReadBuffers(out, req);
      break;
    case DEBUG_SCRIPT_OBJECTS:
      ReadScriptObjects(out, req);
      break;
    case DEBUG_WATCHES:
      ReadWatches(out, req);
      break;
    case DEBUG_DS_CONTENTS:
      ReadDSContents(out, req);
      break;
    case DEBUG_DS_SET:
      SetDSValue(out, req);
      break;
    case DEBUG_PIXELS:
      ReadPixels(out, req);
      break;
    default:
      ReleaseConsole.Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command));
      break;
  }
  return !req->bad();
}

bool IsReadCommand(uint32_t command) {
  return command == DEBUG_STATUS || (command >= DEBUG_INSTANCES && command <= DEBUG_DS_CONTENTS &&
                                     command != DEBUG_BREAKPOINTS) ||
         (command >= DEBUG_BUFFER && command <= DEBUG_BATCH);
}

void ClearStep() {
  DebugStepState& step = VM_DebugStep();
  step.line = -1;
  step.code = nullptr;
  step.mode = -1;
}

bool SetBreakpoints(DebugRequest* req) {
  uint32_t n = req->Count(12);
  if (req->bad()) return false;
  g_DebugLink.breakpointsReceived = true;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t address = req->U64();
    uint32_t enable = req->U32();
    const uint8_t* condition = nullptr;
    uint32_t length = 0;
    if (g_DebugLink.extended) {
      length = req->U32();
      if (length > DEBUG_MAX_REQUEST) req->Fail("a condition longer than the limit");
      condition = req->Bytes(length);
    }
    if (req->bad()) return false;
    const uint32_t* word = Debug_ResolveInstruction(address);
    if (word == nullptr) {
      ReleaseConsole.Output("Debugger: breakpoint address 0x%llx is not an instruction of the game's code, refused\n",
                            static_cast<unsigned long long>(address));
      continue;
    }
    if (enable != 0) {
      if (Breakpoint_Add(word, static_cast<int32_t>(length), length > 0 ? condition : nullptr) < 0)
        ReleaseConsole.Output("Debugger: the breakpoint table is full\n");
    } else {
      Breakpoint_Remove(word);
    }
  }
  return true;
}

void Step(DebugRequest* req) {
  uint32_t mode = req->U32();
  if (req->bad()) return;
  DebugStepState& step = VM_DebugStep();
  VMFrame* f = VM_CurrentFrame();
  if (f != nullptr) {
    step.line = VM_FrameLine(f, f->currentPc);
    step.code = f->source != nullptr ? static_cast<const void*>(f->source) : static_cast<const void*>(f->code);
    step.depth = VM_FrameDepth(f);
  } else {
    step.line = -1;
    step.code = nullptr;
    step.depth = 0;
  }
  g_DebuggerPause = false;
  step.mode = mode <= 2 ? static_cast<int32_t>(mode) : 0;
}

}  // namespace

// ---- Reply writers ---------------------------------------------------------------------

void DebugOut_U32(IBuffer* out, uint32_t v) { out->WriteRaw(&v, 4, 1); }
void DebugOut_S32(IBuffer* out, int32_t v) { out->WriteRaw(&v, 4, 1); }
void DebugOut_U64(IBuffer* out, uint64_t v) { out->WriteRaw(&v, 8, 1); }
void DebugOut_F32(IBuffer* out, float v) { out->WriteRaw(&v, 4, 1); }
void DebugOut_F64(IBuffer* out, double v) { out->WriteRaw(&v, 8, 1); }

void DebugOut_Text(IBuffer* out, const char* text) {
  if (text == nullptr) text = "<null>";
  uint32_t n = static_cast<uint32_t>(strlen(text));
  DebugOut_U32(out, n + 1);
  out->WriteRaw(text, 1, static_cast<int32_t>(n + 1));
}

void DebugOut_Patch(IBuffer* out, int32_t at, uint32_t v) {
  if (at >= 0 && at + 4 <= out->size) memcpy(out->data + at, &v, 4);
}

// ---- The dispatcher ------------------------------------------------------------------------

bool Debug_ProcessPacket(zqSocket* client, const uint8_t* bytes, size_t count) {
  if (count < DEBUG_REQUEST_HEADER) {
    ReleaseConsole.Output("Debugger: a packet of %zu bytes is shorter than its header, closing the connection.\n",
                          count);
    return false;
  }
  uint32_t total, command;
  memcpy(&total, bytes + 8, 4);
  memcpy(&command, bytes + 12, 4);
  if (total != count || total > DEBUG_MAX_REQUEST) {
    ReleaseConsole.Output("Debugger: a packet announces %u bytes and holds %zu (at most %u), closing the connection.\n",
                          total, count, DEBUG_MAX_REQUEST);
    return false;
  }
  DebugRequest req(bytes + DEBUG_REQUEST_HEADER, count - DEBUG_REQUEST_HEADER);
  if (IsReadCommand(command)) {
    IBuffer* out = Reply();
    DebugOut_U32(out, DEBUG_MAGIC);
    DebugOut_U32(out, 0);
    DebugOut_U32(out, command);
    if (command == DEBUG_BATCH) {
      uint32_t n = req.Count(4);
      DebugOut_U32(out, n);
      for (uint32_t i = 0; i < n && !req.bad(); ++i) {
        uint32_t sub = req.U32();
        if (req.bad()) break;
        // A batch inside a batch is one more unknown sub-command: printed,
        // answered with nothing, and the link stays up.
        DebugOut_U32(out, sub);
        ReadCommand(sub, out, &req);
      }
    } else {
      ReadCommand(command, out, &req);
    }
    if (req.bad()) {
      ReleaseConsole.Output("Debugger: command %u: %s, closing the connection.\n", command, req.why());
      return false;
    }
    DebugOut_Patch(out, 4, static_cast<uint32_t>(out->cursor));
    Send(client, out);
    return true;
  }
  switch (command) {
    case DEBUG_STRUCTURE: {
      IBuffer* out = Reply();
      Debug_WriteGameStructure(out);
      ReleaseConsole.Output("Debug_SendGameStructure: packet size %d\n", out->cursor);
      Send(client, out);
      break;
    }
    case DEBUG_DEBUG_INFO: {
      IBuffer* out = Reply();
      DebugOut_U32(out, DEBUG_MAGIC);
      DebugOut_U32(out, 0);
      size_t size = 0;
      const uint8_t* info = Debug_SideFile(&size);
      if (info != nullptr && size > 0) {
        out->WriteRaw(info, 1, static_cast<int32_t>(size));
      } else {
        DebugOut_U32(out, 0);
      }
      DebugOut_Patch(out, 4, static_cast<uint32_t>(out->cursor));
      ReleaseConsole.Output("Debug_SendZQDebug: packet size %d\n", out->cursor);
      Send(client, out);
      break;
    }
    case DEBUG_PAUSE:
      Profiler_SetSuspended(true);
      g_DebuggerPause = true;
      ClearStep();
      break;
    case DEBUG_RESUME:
      Profiler_SetSuspended(false);
      g_DebuggerPause = false;
      ClearStep();
      Debug_ForgetHandles();
      break;
    case DEBUG_STEP:
      Step(&req);
      Debug_ForgetHandles();
      break;
    case DEBUG_BREAKPOINTS:
      SetBreakpoints(&req);
      break;
    case DEBUG_RESTART:
      g_DebugLink.restart = true;
      Debug_RequestRestart();
      if (g_DebuggerPause) {
        Profiler_SetSuspended(false);
        g_DebuggerPause = false;
        ClearStep();
      }
      Debug_ForgetHandles();
      break;
    case DEBUG_ALIVE: {
      IBuffer* out = Reply();
      DebugOut_U32(out, DEBUG_MAGIC);
      DebugOut_U32(out, 16);
      DebugOut_U32(out, DEBUG_ALIVE);
      DebugOut_U32(out, 0xFFFFFFFFu);
      Send(client, out);
      break;
    }
    case DEBUG_QUIT:
      g_DebugLink.quit = true;
      ReleaseConsole.Output("Got Debugger quit command\n");
      break;
    default:
      ReleaseConsole.Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
      break;
  }
  if (req.bad()) {
    ReleaseConsole.Output("Debugger: command %u: %s, closing the connection.\n", command, req.why());
    return false;
  }
  return true;
}
