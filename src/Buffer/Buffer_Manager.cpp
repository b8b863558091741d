// The buffer table and the buffer built-ins.
//
// Ids are slot indices, reused lowest first; a slot is free, holds a buffer,
// or is reserved between taking the id and storing the buffer. Code that frees
// a buffer it made itself names the slot's generation as well as the id
// (Buffer_FreeOwned), so an id the script freed and reused meanwhile is never
// freed a second time.
//
// A buffer with holders (a buffer sound plays from its bytes, a pending load
// will write into it) is never deleted under them: freeing it detaches it
// instead. A detached buffer is invisible to Buffer_Get but keeps its slot, so
// its id cannot be reused while a holder still counts on it; the last holder's
// Buffer_Release deletes it and frees the id.
#include "Buffer/Buffer_Manager.h"

#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Buffer/Buffer_Async.h"
#include "Buffer/Buffer_Vertex.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Misc_Routines.h"
#include "Graphics/Graphics_Surface.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/Linux/Mutex.h"

namespace {

IBuffer** g_Table = nullptr;
uint32_t* g_Generations = nullptr;
bool* g_Detached = nullptr;
int32_t g_Capacity = 0;
Mutex* g_AllocMutex = nullptr;
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(uintptr_t{1});

Mutex* AllocMutex() {
  static Mutex* made = (g_AllocMutex = Mutex_New("Buffer_Alloc"));
  return made;
}

// The buffer in a slot, detached or not; null for a free or reserved slot.
IBuffer* Held(int32_t id) {
  if (id < 0 || id >= g_Capacity) return nullptr;
  IBuffer* b = g_Table[id];
  return b == kReserved ? nullptr : b;
}

void Destroy(int32_t id) {
  IBuffer* b = Held(id);
  if (id >= 0 && id < g_Capacity) {
    g_Table[id] = nullptr;
    g_Detached[id] = false;
  }
  delete b;
}

IBuffer* Make(int32_t size, uint32_t kind, int32_t alignment) {
  if (kind == BUFFER_FAST) return new Buffer_Fast(size, kind, alignment);
  return new Buffer_Standard(size, kind, alignment);
}

int32_t Store(IBuffer* buffer) {
  int32_t id = Buffer_AllocId();
  g_Table[id] = buffer;
  return id;
}

// A buffer built-in holds each buffer it looks up until it returns. The
// arguments it reads after the lookup may be objects, whose valueOf or
// toString is game code, and game code may delete the buffer meanwhile
// (buffer_resize then resized a freed buffer): a held buffer is in use, as one
// a sound plays from, and is kept. Built-ins called from that game code hold
// their own.
class CallHolds {
 public:
  CallHolds() : previous_(current_) { current_ = this; }
  ~CallHolds() {
    current_ = previous_;
    for (int i = count_ - 1; i >= 0; --i) Buffer_Release(held_[i].id, held_[i].generation, false);
  }
  CallHolds(const CallHolds&) = delete;
  CallHolds& operator=(const CallHolds&) = delete;
  static void Hold(int32_t id) {
    CallHolds* holds = current_;
    if (holds == nullptr || holds->count_ == kMost) return;
    Held& h = holds->held_[holds->count_];
    if (Buffer_Hold(id, &h.generation, false)) {
      h.id = id;
      ++holds->count_;
    }
  }

 private:
  static constexpr int kMost = 2;  // buffer_copy looks up two
  struct Held {
    int32_t id;
    uint32_t generation;
  };
  Held held_[kMost] = {};
  int count_ = 0;
  CallHolds* previous_;
  static inline thread_local CallHolds* current_ = nullptr;
};

// The buffer named by argument n, held for the call, or null after raising
// "Illegal Buffer Index".
IBuffer* Lookup(const RValue* args, int n) {
  int32_t id = Arg_GetInt32(args, n);
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) {
    Error_Raise("Illegal Buffer Index %d", id);
    return nullptr;
  }
  CallHolds::Hold(id);
  return b;
}

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The argument kinds buffer_exists and its kin accept as an id. They only
// ask, so a text that is no number names no buffer rather than stopping the
// game as the integer reader would.
IBuffer* Named(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      if (text == nullptr || text[0] < '0' || text[0] > '9' || std::isnan(JS_StringToNumber(text))) return nullptr;
      return Buffer_Get(Arg_GetInt32(v, 0));
    }
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
      return Buffer_Get(Arg_GetInt32(v, 0));
    default:
      return nullptr;
  }
}

// A size as asked: the reader's int32 keeps only the low 32 bits, so 3e12
// asked for a buffer of about 2 GB and 2^40 + 16 for one of 16 bytes. Whole
// sizes past the int32 range are refused as negative ones are.
bool SizeArg(const RValue* args, int n, const char* name, int32_t* size) {
  const double asked = std::trunc(Arg_GetReal(args, n));
  if (!(asked >= 0) || asked > 2147483647.0) {
    Error_Raise("%s: Illegal size %.0f", name, std::isnan(asked) ? 0.0 : asked);
    return false;
  }
  *size = static_cast<int32_t>(asked);
  return true;
}

#define BUFFER_BUILTIN(name)                                                               \
  static void name##Body(RValue& result, int argc, RValue* args);                          \
  void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {              \
    const CallHolds holds;                                                                 \
    name##Body(result, argc, args);                                                        \
  }                                                                                        \
  static void name##Body([[maybe_unused]] RValue& result, [[maybe_unused]] int argc, RValue* args)

BUFFER_BUILTIN(F_BufferCreate) {
  SetReal(result, -1);
  int32_t size = 0;
  if (!SizeArg(args, 0, "buffer_create", &size)) return;
  int32_t kind = Arg_GetInt32(args, 1), alignment = Arg_GetInt32(args, 2);
  if (alignment < 1 || alignment > 1024) {
    Error_Raise("buffer_create: Illegal alignment size %d", alignment);
    return;
  }
  SetReal(result, Buffer_Create(size, static_cast<uint32_t>(kind), alignment));
}

BUFFER_BUILTIN(F_BufferDelete) {
  int32_t id = Arg_GetInt32(args, 0);
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) return;
  if (b->inUse > 0) {
    Error_Raise("Cannot delete buffer, it's in use by %d others", b->inUse);
    return;
  }
  Buffer_Free(id);
}

BUFFER_BUILTIN(F_BufferWrite) {
  SetReal(result, -1);
  if (IBuffer* b = Lookup(args, 0)) SetReal(result, b->Write(Arg_GetInt32(args, 1), &args[2]));
}

BUFFER_BUILTIN(F_BufferRead) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  int status = b->Read(Arg_GetInt32(args, 1), &result);
  if (status < 0 && RValue_Kind(&result) == VALUE_REAL && result.val == -3) {
    SetReal(result, 0);
    Error_Raise("Attempting to read from outside the buffer, returning 0");
  }
}

BUFFER_BUILTIN(F_BufferPoke) {
  if (IBuffer* b = Lookup(args, 0)) b->Poke(Buffer_ArgExtent(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

BUFFER_BUILTIN(F_BufferPeek) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  RValue_Clear(&result);
  b->Peek(Buffer_ArgExtent(args, 1), Arg_GetInt32(args, 2), &result);
}

BUFFER_BUILTIN(F_BufferSeek) {
  SetReal(result, -1);
  if (IBuffer* b = Lookup(args, 0)) SetReal(result, b->Seek(Arg_GetInt32(args, 1), Buffer_ArgExtent(args, 2)));
}

BUFFER_BUILTIN(F_BufferSave) {
  SetReal(result, 0);
  if (IBuffer* b = Lookup(args, 0)) b->Save(Arg_GetString(args, 1), 0, -1);
}

BUFFER_BUILTIN(F_BufferSaveExt) {
  if (IBuffer* b = Lookup(args, 0)) b->Save(Arg_GetString(args, 1), Buffer_ArgExtent(args, 2), Buffer_ArgExtent(args, 3));
}

BUFFER_BUILTIN(F_BufferLoad) {
  const char* name = Arg_GetString(args, 0);
  auto* b = new Buffer_Standard();
  if (b->Load(name, 0, -1, 0) == 0) {
    delete b;
    ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name != nullptr ? name : "");
    SetReal(result, -1);
    return;
  }
  SetReal(result, Store(b));
}

BUFFER_BUILTIN(F_BufferLoadExt) {
  if (IBuffer* b = Lookup(args, 0)) b->Load(Arg_GetString(args, 1), 0, -1, Buffer_ArgExtent(args, 2));
}

BUFFER_BUILTIN(F_BufferLoadPartial) {
  if (IBuffer* b = Lookup(args, 0))
    b->Load(Arg_GetString(args, 1), Buffer_ArgExtent(args, 2), Buffer_ArgExtent(args, 3), Buffer_ArgExtent(args, 4));
}

// The surface named by argument 1, or -1 after raising "surface does not exist".
int32_t SurfaceArgument(const RValue* args) {
  int32_t id = Arg_GetInt32(args, 1);
  if (Surface_Exists(id)) return id;
  Error_Raise("surface does not exist %d", id);
  return -1;
}

// (buffer, surface, mode, offset, row gap); the mode is not read.
BUFFER_BUILTIN(F_BufferGetSurface) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  int32_t surface = SurfaceArgument(args);
  if (surface != -1) b->GetSurface(surface, Buffer_ArgExtent(args, 3), Buffer_ArgExtent(args, 4));
}

// (buffer, surface, mode, offset, row gap); mode and row gap are not read.
BUFFER_BUILTIN(F_BufferSetSurface) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  int32_t surface = SurfaceArgument(args);
  if (surface != -1) b->SetSurface(surface, Buffer_ArgExtent(args, 3));
}

BUFFER_BUILTIN(F_BufferCopy) {
  SetReal(result, 0);
  int32_t from = Arg_GetInt32(args, 0), to = Arg_GetInt32(args, 3);
  IBuffer* source = Buffer_Get(from);
  if (source == nullptr) {
    Error_Raise("Illegal Source Buffer Index %d", from);
    return;
  }
  IBuffer* destination = Buffer_Get(to);
  if (destination == nullptr) {
    Error_Raise("Illegal Destination Buffer Index %d", to);
    return;
  }
  CallHolds::Hold(from);
  CallHolds::Hold(to);
  if (source == destination) {
    Error_Raise("Source and Destination buffers can't be the same");
    return;
  }
  source->CopyTo(Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 2), destination, Buffer_ArgExtent(args, 4));
}

BUFFER_BUILTIN(F_BufferExists) {
  RValue_Free(&result);
  RValue_MakeBool(&result, Named(&args[0]) != nullptr);
}

BUFFER_BUILTIN(F_BufferGetType) {
  IBuffer* b = Named(&args[0]);
  SetReal(result, b != nullptr ? static_cast<double>(b->kind) : -1);
}

BUFFER_BUILTIN(F_BufferGetAlignment) {
  IBuffer* b = Named(&args[0]);
  SetReal(result, b != nullptr ? b->alignment : -1);
}

BUFFER_BUILTIN(F_BufferFill) {
  if (IBuffer* b = Lookup(args, 0))
    b->Fill(Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 4), Arg_GetInt32(args, 2), &args[3], -1, true);
}

BUFFER_BUILTIN(F_BufferGetSize) {
  SetReal(result, -1);
  if (IBuffer* b = Lookup(args, 0)) SetReal(result, b->size);
}

BUFFER_BUILTIN(F_BufferTell) {
  SetReal(result, -1);
  if (IBuffer* b = Lookup(args, 0)) SetReal(result, b->cursor);
}

BUFFER_BUILTIN(F_BufferResize) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  int32_t size = 0;
  if (!SizeArg(args, 1, "buffer_resize", &size)) return;
  b->Resize(size);
}

BUFFER_BUILTIN(F_BufferMD5) {
  if (IBuffer* b = Lookup(args, 0)) b->MD5(&result, Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 2));
}

BUFFER_BUILTIN(F_BufferSHA1) {
  if (IBuffer* b = Lookup(args, 0)) b->SHA1(&result, Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Encode) {
  if (IBuffer* b = Lookup(args, 0)) b->Base64Encode(&result, Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 2));
}

BUFFER_BUILTIN(F_BufferBase64Decode) {
  // The text first: its toString may throw, which leaves the built-in here.
  const char* text = Arg_GetString(args, 0);
  auto* b = new Buffer_Standard();
  if (b->Base64Decode(text, 0, -1) == 0) {
    delete b;
    SetReal(result, -1);
    return;
  }
  SetReal(result, Store(b));
}

BUFFER_BUILTIN(F_BufferBase64DecodeExt) {
  if (IBuffer* b = Lookup(args, 0)) b->Base64Decode(Arg_GetString(args, 1), Buffer_ArgExtent(args, 2), -1);
}

BUFFER_BUILTIN(F_BufferSizeof) { SetReal(result, Buffer_SizeOf(Arg_GetInt32(args, 0))); }

BUFFER_BUILTIN(F_BufferGetAddress) {
  IBuffer* b = Lookup(args, 0);
  if (b == nullptr) return;
  RValue_Free(&result);
  RValue_MakePtr(&result, b->data);
}

// A compressed or inflated block as a new fixed buffer that owns it.
void WrapBlock(RValue& result, uint8_t* block, int32_t length) {
  if (block == nullptr || length <= 0) {
    if (block != nullptr) MemFree(block);
    SetReal(result, -1);
    return;
  }
  SetReal(result, Buffer_Wrap(block, length, true));
}

BUFFER_BUILTIN(F_BufferCompress) {
  const int32_t id = Arg_GetInt32(args, 0);
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) {
    Error_Report("Error in buffer_compress(): Illegal Buffer Index", false);
    SetReal(result, -1);
    return;
  }
  CallHolds::Hold(id);
  int32_t length = 0;
  uint8_t* block = b->Compress(Buffer_ArgExtent(args, 1), Buffer_ArgExtent(args, 2), &length);
  WrapBlock(result, block, length);
}

BUFFER_BUILTIN(F_BufferDecompress) {
  IBuffer* b = Buffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr) {
    Error_Report("Error in buffer_decompress(): Illegal Buffer Index", false);
    SetReal(result, -1);
    return;
  }
  int32_t length = 0;
  uint8_t* block = b->Decompress(&length);
  WrapBlock(result, block, length);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
};

}  // namespace

int32_t Buffer_AllocId() {
  MutexLock lock(AllocMutex());
  for (int32_t i = 0; i < g_Capacity; ++i) {
    if (g_Table[i] == nullptr) {
      g_Table[i] = kReserved;
      ++g_Generations[i];
      return i;
    }
  }
  int32_t first = g_Capacity;
  int32_t grown = g_Capacity == 0 ? 32 : g_Capacity * 2;
  g_Table = static_cast<IBuffer**>(MemRealloc(g_Table, sizeof(IBuffer*) * static_cast<size_t>(grown)));
  g_Generations = static_cast<uint32_t*>(MemRealloc(g_Generations, sizeof(uint32_t) * static_cast<size_t>(grown)));
  g_Detached = static_cast<bool*>(MemRealloc(g_Detached, sizeof(bool) * static_cast<size_t>(grown)));
  for (int32_t i = g_Capacity; i < grown; ++i) {
    g_Table[i] = nullptr;
    g_Generations[i] = 0;
    g_Detached[i] = false;
  }
  g_Capacity = grown;
  g_Table[first] = kReserved;
  ++g_Generations[first];
  return first;
}

int32_t Buffer_Create(int32_t size, uint32_t kind, int32_t alignment) {
  if (kind > BUFFER_VBUFFER) {
    Error_Raise("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
    return -1;
  }
  IBuffer* made = Make(size, kind, alignment);
  // No block (the memory manager has reported it): no buffer either.
  if (made->raw == nullptr) {
    delete made;
    return -1;
  }
  int32_t id = Buffer_AllocId();
  g_Table[id] = made;
  return id;
}

int32_t Buffer_ArgExtent(const RValue* args, int n) { return Arg_GetInt32(args, n); }

IBuffer* Buffer_Get(int32_t id) {
  IBuffer* b = Held(id);
  return b != nullptr && !g_Detached[id] ? b : nullptr;
}

int32_t Buffer_Wrap(void* memory, int32_t size, bool owns) {
  auto* b = new Buffer_Standard(memory, size, BUFFER_FIXED, 1, owns);
  b->used = b->size;
  return Store(b);
}

void Buffer_Free(int32_t id) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) return;
  if (b->inUse > 0) {
    g_Detached[id] = true;
    return;
  }
  Destroy(id);
}

bool Buffer_Hold(int32_t id, uint32_t* generation, bool inPlace) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) return false;
  ++b->inUse;
  if (inPlace) ++b->pinned;
  *generation = g_Generations[id];
  return true;
}

BufferRelease Buffer_Release(int32_t id, uint32_t generation, bool inPlace) {
  if (id < 0 || id >= g_Capacity) return BUFFER_RELEASE_BAD_ID;
  IBuffer* b = Held(id);
  if (b == nullptr || g_Generations[id] != generation) return BUFFER_RELEASE_GONE;
  const bool below = b->inUse <= 0;
  --b->inUse;
  if (inPlace && b->pinned > 0) --b->pinned;
  if (g_Detached[id] && b->inUse <= 0) Destroy(id);
  return below ? BUFFER_RELEASE_BELOW_ZERO : BUFFER_RELEASED;
}

uint32_t Buffer_Generation(int32_t id) { return id >= 0 && id < g_Capacity ? g_Generations[id] : 0; }

bool Buffer_FreeOwned(int32_t id, uint32_t generation) {
  if (Buffer_Get(id) == nullptr || g_Generations[id] != generation) return false;
  Buffer_Free(id);
  return true;
}

void Buffer_FreeAll() {
  Buffer_ResetAsync();  // pending loads name buffers
  Buffer_CloseGifs();   // so do GIFs being made
  for (int32_t i = 0; i < g_Capacity; ++i) Destroy(i);  // detached ones too: their holders are gone
}

int32_t Buffer_CountLive() {
  int32_t live = 0;
  for (int32_t i = 0; i < g_Capacity; ++i) live += Buffer_Get(i) != nullptr ? 1 : 0;
  return live;
}

int32_t Buffer_Capacity() { return g_Capacity; }

IBuffer* Buffer_FindByData(const void* pointer) {
  for (int32_t i = 0; i < g_Capacity; ++i) {
    IBuffer* b = Buffer_Get(i);
    if (b != nullptr && b->data == pointer) return b;
  }
  return nullptr;
}

int Builtin_BufferWrite(int32_t id, int type, const RValue* value) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) {
    Error_Raise("Illegal Buffer Index %d", id);
    return -1;
  }
  return b->Write(type, value);
}

int Builtin_BufferWriteBytes(int32_t id, const void* bytes, int32_t count) {
  IBuffer* b = Buffer_Get(id);
  if (b == nullptr) {
    Error_Raise("Illegal Buffer Index %d", id);
    return -1;
  }
  return b->WriteArray(BUFFER_U8, bytes, count);
}

void Buffer_Register() {
  AllocMutex();
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
  // The data-structure and misc families registered these names earlier.
  Buffer_RegisterSecureMap();
  Buffer_RegisterGif();
  Debug_SetResourceCounter(ResourceKind::Buffers, Buffer_CountLive);
}
