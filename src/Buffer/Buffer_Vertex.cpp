// Vertex buffers, the vertex builder, submission, freezing and the copies
// between vertex buffers and binary buffers (see Buffer_Vertex.h).
#include "Buffer/Buffer_Vertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Platform/MemoryManager.h"

namespace {

// The index of a slot is the id handed to scripts, and a null slot is a free id.
// VertexBuffer_Create fills the lowest free slot, so the id of a deleted buffer is soon given to a
// new one.
VertexBuffer** s_table = nullptr;
int s_capacity = 0;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void Fatal(const char* message) { Error_Report(message, true); }
void Report(const char* message) { Error_Report(message, false); }

// Grows the block to `capacity` bytes, keeping its contents (the new bytes are
// zero). False when the memory manager could not give the block (it has
// reported it): the buffer keeps its old block and capacity.
bool Grow(VertexBuffer* b, uint32_t capacity) {
  auto* data = static_cast<uint8_t*>(MemoryManager_ReallocPtr(reinterpret_cast<void**>(&b->data), capacity,
                                                              "Files/Buffer/Buffer_Vertex", __LINE__));
  if (data == nullptr) return false;
  // The added bytes are cleared using the old capacity, so this has to run before b->capacity is
  // overwritten two lines below.
  if (capacity > b->capacity) memset(data + b->capacity, 0, capacity - b->capacity);
  b->data = data;
  b->capacity = capacity;
  return true;
}

// Makes room for `room` more bytes at the write position, growing by half plus
// the room. Sizes are counted in 64 bits: a capacity is a 32-bit count, so a
// buffer that would pass 4 GB is refused (reported once per vertex_begin)
// rather than wrapped round to a smaller block.
bool Reserve(VertexBuffer* b, uint32_t room) {
  const uint64_t need = uint64_t{b->used} + room;
  if (need <= b->capacity) return true;
  if (need > UINT32_MAX) {
    if (!b->full)
      Fatal("VERTEX BUILDER: vertex buffer is full, a vertex buffer holds at most 4294967295 bytes");
    b->full = true;
    return false;
  }
  // Since used never exceeds capacity here, the grown size covers the need in one step. A full
  // 32768-byte buffer that needs 24 more bytes grows to 32768 + 16384 + 24 = 49176. Near the
  // 32-bit limit the result is cut to UINT32_MAX, which still covers the need because larger needs
  // were refused above.
  const uint64_t grown = uint64_t{b->capacity} + b->capacity / 2 + room;
  return Grow(b, static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX)));
}

// ---- element writers ------------------------------------------------------------------------

struct Writer {
  const char* name;
  int usage;  // 0: any usage (the floatN and ubyte4 writers)
  int type;
  int argCount;
};
// The position of a row is its identity: Encode switches on the indices 2, 3, 4 and 11, and the
// handler arrays are filled by index. Inserting or moving a row means changing the cases in Encode
// too.
constexpr Writer kWriters[] = {
    {"vertex_position", 1, 2, 3}, {"vertex_position_3d", 1, 3, 4}, {"vertex_colour", 2, 5, 3},
    {"vertex_color", 2, 5, 3},    {"vertex_argb", 2, 5, 2},        {"vertex_texcoord", 4, 2, 3},
    {"vertex_normal", 3, 3, 4},   {"vertex_float1", 0, 1, 2},      {"vertex_float2", 0, 2, 3},
    {"vertex_float3", 0, 3, 4},   {"vertex_float4", 0, 4, 5},      {"vertex_ubyte4", 0, 6, 5},
};
constexpr int kWriterCount = static_cast<int>(std::size(kWriters));

// The alpha is scaled, truncated and clamped to a byte, then takes the top 8 bits in place of
// whatever the colour held there. Alpha 0.5 gives 127.5, so 127 (0x7F), and colour 0x0000FF
// becomes 0x7F0000FF; alpha 2 is held at 255.
uint32_t ColourWord(uint32_t colour, double alpha) {
  double a = std::trunc(alpha * 255.0);
  a = a < 0.0 ? 0.0 : a > 255.0 ? 255.0 : a;
  return static_cast<uint32_t>(a) << 24 | (colour & 0xFFFFFFu);
}

// Swaps the lowest byte with the third one and leaves alpha and green in place, which brings the
// colour to the same layout as ColourWord: 0x80112233 becomes 0x80332211.
uint32_t ArgbWord(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | ((argb >> 16) & 0xFFu); }

// The first value lands in the lowest byte, and each is cut to its low 8 bits: 1, 2, 3, 4 give
// 0x04030201, and 256 counts as 0.
uint32_t UByte4Word(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a & 0xFFu) | (b & 0xFFu) << 8 | (c & 0xFFu) << 16 | (d & 0xFFu) << 24;
}

// The element's bytes from a writer's script arguments; their count.
int Encode(int w, int argc, const RValue* args, uint8_t out[16]) {
  // Arguments that were not passed read as zero. The fast writers rely on this, as they do not
  // check the argument count.
  auto f = [&](int n) { return n < argc ? Arg_GetFloat(args, n) : 0.0f; };
  auto u = [&](int n) { return n < argc ? Arg_GetUInt32(args, n) : 0u; };
  uint32_t word;
  // The cases are row indices of kWriters: the two spellings of the colour writer, vertex_argb and
  // vertex_ubyte4 each pack one 32-bit word. The other rows copy plain floats.
  switch (w) {
    case 2:
    case 3: word = ColourWord(u(1), 2 < argc ? Arg_GetReal(args, 2) : 0.0); break;
    case 4: word = ArgbWord(u(1)); break;
    case 11: word = UByte4Word(u(1), u(2), u(3), u(4)); break;
    default: {
      // The element type decides how many floats are read, starting at argument 1 because argument
      // 0 is the buffer id. Four floats fill the 16 bytes of `out` exactly, so a wider type would
      // need larger arrays in the callers.
      const int n = VertexFormat_TypeWords(kWriters[w].type);
      for (int i = 0; i < n; ++i) {
        float v = f(i + 1);
        memcpy(out + 4 * i, &v, 4);
      }
      return 4 * n;
    }
  }
  memcpy(out, &word, 4);
  return 4;
}

// The fast path: append in call order, no checks beyond what keeps memory safe.
void Append(int id, const void* bytes, int size) {
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr || b->frozen || b->buildingFormat == -1) return;
  const CVertexFormat* f = VertexFormat_Get(b->buildingFormat);
  if (f == nullptr) return;
  // Asks for a whole vertex or the element, whichever is larger, so the copy below fits even when
  // the element is bigger than the format's vertex.
  if (!Reserve(b, static_cast<uint32_t>(std::max(f->byteSize, size)))) return;
  memcpy(b->data + b->used, bytes, static_cast<size_t>(size));
  b->used += static_cast<uint32_t>(size);
  // A vertex is counted by the number of calls, not by bytes: when as many elements have arrived
  // as the format declares, the counter starts over.
  if (++b->elementCounter == b->elementsPerVertex) {
    b->elementCounter = 0;
    ++b->vertexCount;
  }
}

template <int W>
void FastWriter(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  uint8_t bytes[16];
  const int size = Encode(W, argc, args, bytes);
  // Without arguments the id becomes -1, which VertexBuffer_Get answers with null, so Append does
  // nothing.
  Append(argc > 0 ? Arg_GetInt32(args, 0) : -1, bytes, size);
}

// The common checks of the checked writers; the buffer, or null after the report.
VertexBuffer* Prepare(RValue& result, int argc, const RValue* args, int expected) {
  // The result is 0 whether the write succeeds or fails; failures show up in the error report
  // alone.
  SetReal(result, 0);
  if (argc != expected) {
    Fatal("VERTEX BUILDER: Illegal argument count");
    return nullptr;
  }
  VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr || b->frozen) {
    Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    return nullptr;
  }
  if (b->buildingFormat == -1) {
    Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    return nullptr;
  }
  const CVertexFormat* f = VertexFormat_Get(b->buildingFormat);
  // Room is made once per vertex, while nothing of it is written yet. The later elements fall
  // inside that same room, because `used` does not move until the vertex is complete. A missing
  // format is let through here so that CheckedWriter can report it.
  if (b->writtenMask == 0 && f != nullptr && !Reserve(b, static_cast<uint32_t>(f->byteSize))) return nullptr;
  return b;
}

template <int W>
void CheckedWriter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // Its values are settled before it runs (SettledWriter): a valueOf run
  // after the lookup could delete the buffer, and one that throws after the
  // element is marked written would leave a vertex that could never be
  // finished.
  const Writer& writer = kWriters[W];
  VertexBuffer* b = Prepare(result, argc, args, writer.argCount);
  if (b == nullptr) return;
  const CVertexFormat* f = VertexFormat_Get(b->buildingFormat);
  if (f == nullptr) {
    Fatal("VERTEX BUILDER: vertex format invalid\n\n");
    return;
  }
  // Takes the first element of the right type, and of the right usage if the writer names one,
  // that this vertex has not received yet. With two texture coordinates of the same type, the
  // first call fills the first, the second call the second, and a third is refused as already
  // written.
  const VertexFormatElement* found = nullptr;
  bool skipped = false;
  for (int i = 0; i < f->elementCount; ++i) {
    const VertexFormatElement& e = f->elements[i];
    if (e.type != writer.type || (writer.usage != 0 && e.usage != writer.usage)) continue;
    if ((b->writtenMask & static_cast<uint32_t>(e.bit)) != 0) {
      skipped = true;
      continue;
    }
    found = &e;
    break;
  }
  if (found == nullptr) {
    // `skipped` tells the two failures apart: a matching element exists but is filled, or the
    // format has no such element at all.
    Fatal(skipped ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                  : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return;
  }
  const uint32_t bit = static_cast<uint32_t>(found->bit);
  // Prints one warning for each lower-bit element still unwritten, and the write goes on, since
  // the element is stored at its own offset whatever the order. Writers without a fixed usage,
  // such as vertex_float1, are not checked for order.
  if (writer.usage != 0) {
    for (int i = 0; i < f->elementCount; ++i) {
      const uint32_t earlier = static_cast<uint32_t>(f->elements[i].bit);
      if (earlier != 0 && earlier < bit && (b->writtenMask & earlier) == 0)
        ReleaseConsole.Output(
            "warning - %s - vertex buffer is being filled out of order, should be filled in same order as format "
            "declaration\n",
            writer.name);
    }
  }
  b->writtenMask |= bit;
  uint8_t bytes[16];
  const int size = Encode(W, argc, args, bytes);
  // The element goes to its declared offset from the start of the current vertex. The sum is made
  // in 64 bits so that a buffer close to 4 GB cannot wrap round and pass the test.
  if (uint64_t{b->used} + static_cast<uint32_t>(found->offset) + static_cast<uint32_t>(size) <= b->capacity)
    memcpy(b->data + b->used + found->offset, bytes, static_cast<size_t>(size));
  // The vertex is complete once the bits of all the format's elements are set. Until then `used`
  // and vertexCount stay put, so a half-written vertex is never counted.
  if (b->writtenMask == static_cast<uint32_t>(f->elementMask)) {
    b->writtenMask = 0;
    b->used += static_cast<uint32_t>(f->byteSize);
    ++b->vertexCount;
  }
}

// A writer looks its buffer and the buffer's format up, then reads its
// numbers: they are settled first, so that no valueOf deletes or replaces the
// buffer or the format under the write, and one that throws stops it.
template <BuiltinHandler Writer>
void SettledWriter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  const ArgNumbers settled(argc, args);
  Writer(result, self, other, argc, args);
}

// Expands once per row of kWriters, so entry W of both arrays belongs to row W. A new row gets its
// two handlers without any change here.
template <int... W>
constexpr void FillHandlers(BuiltinHandler* checked, BuiltinHandler* fast, std::integer_sequence<int, W...>) {
  ((checked[W] = SettledWriter<CheckedWriter<W>>, fast[W] = SettledWriter<FastWriter<W>>), ...);
}

struct WriterHandlers {
  BuiltinHandler checked[kWriterCount];
  BuiltinHandler fast[kWriterCount];
  constexpr WriterHandlers() : checked(), fast() {
    FillHandlers(checked, fast, std::make_integer_sequence<int, kWriterCount>());
  }
};
constexpr WriterHandlers kHandlers;

// ---- textures ---------------------------------------------------------------------------------

// A texture value: a page in use, the page of an entry id handed out before, or none.
CGLTexture* TextureOf(int64_t value) {
  // The range is tested before the cast, because a 64-bit value cut to int could name a different
  // page. A live page number wins over an entry id of the same value.
  if (value >= 0 && value <= INT32_MAX && Texture_Exists(static_cast<int>(value)))
    return Texture_GetGLTexture(static_cast<int>(value));
  // The entry may outlive its page, so the page is tested as well. A null result means drawing
  // without a texture, not an error.
  if (const TexturePageEntry* e = TexturePageEntry_FromId(value))
    return Texture_Exists(e->texture) ? Texture_GetGLTexture(e->texture) : nullptr;
  return nullptr;
}

// Makes the GL buffer of a frozen buffer again from its kept vertices.
bool MakeGLBuffer(VertexBuffer* b) {
  // An existing GLVertexBuffer object is reused. When creation fails it stays attached to the
  // buffer: VertexBuffer_Freeze then drops it, while VertexBuffer_Draw leaves it and tries again
  // at the next draw.
  if (b->gpu == nullptr) b->gpu = new GLVertexBuffer();
  if (!VertexBuffer_CreateGLBuffer(b->gpu, b->finishedFormat, b->vertexCount, 0)) return false;
  VertexBuffer_UploadGLBuffer(b->gpu, b->data, static_cast<int>(b->used));
  return true;
}

// Clearing the pointer makes a second call harmless and lets MakeGLBuffer allocate a new object
// later.
void FreeGPU(VertexBuffer* b) {
  if (b->gpu == nullptr) return;
  VertexBuffer_FreeGLBuffer(b->gpu);
  delete b->gpu;
  b->gpu = nullptr;
}

// ---- built-ins ---------------------------------------------------------------------------------

// Each handler looks a vertex buffer (a buffer, a format) up and reads only
// numbers: they are settled before its body runs (ArgNumbers), so no
// argument's valueOf deletes or grows what the body holds, and one that
// throws stops the handler first.
#define HANDLER(name)                                                                      \
  void name##Body(RValue& result, int argc, RValue* args);                                 \
  void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {              \
    const ArgNumbers settled(argc, args);                                                  \
    name##Body(result, argc, args);                                                        \
  }                                                                                        \
  void name##Body([[maybe_unused]] RValue& result, [[maybe_unused]] int argc, RValue* args)

HANDLER(F_CreateBuffer) {
  SetReal(result, -1);
  if (argc != 0) {
    Fatal("vertex_create_buffer: Illegal argument count");
    return;
  }
  // This is just a starting size: the writers enlarge the buffer through Reserve as vertices
  // arrive.
  SetReal(result, VertexBuffer_Create(32768));
}

HANDLER(F_CreateBufferExt) {
  const int32_t size = Buffer_ArgExtent(args, 0);
  // Sizes of 256 or less, negative ones included, give 256 bytes. A size past the int32 range
  // arrives as INT32_MAX and is asked for as such.
  SetReal(result, VertexBuffer_Create(size > 256 ? static_cast<uint32_t>(size) : 256u));
}

HANDLER(F_DeleteBuffer) {
  // The result stays -1 after a successful deletion too, so it tells the script nothing about the
  // outcome.
  SetReal(result, -1);
  if (argc != 1) {
    Fatal("vertex_delete_buffer: Illegal argument count");
    return;
  }
  if (!VertexBuffer_Delete(Arg_GetInt32(args, 0))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

HANDLER(F_Begin) { VertexBuffer_Begin(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)); }

HANDLER(F_End) { VertexBuffer_End(Arg_GetInt32(args, 0)); }

HANDLER(F_GetNumber) {
  SetReal(result, 0);
  if (argc != 1) {
    Fatal("vertex_get_number: Illegal argument count");
    return;
  }
  const VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr) {
    Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    return;
  }
  SetReal(result, b->vertexCount);
}

HANDLER(F_GetBufferSize) {
  const VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr) {
    SetReal(result, -1);
    Error_Raise("Vertex Buffer index is out of range");
    return;
  }
  // This is the size of the allocated block, not the bytes written: a new buffer from
  // vertex_create_buffer reports 32768 while it is still empty.
  SetReal(result, b->capacity);
}

HANDLER(F_SubmitChecked) {
  SetReal(result, -1);
  if (argc != 3) {
    Fatal("vertex_submit: Illegal argument count");
    return;
  }
  VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr) {
    Fatal("vertex_submit: Illegal vertex buffer specified.");
    return;
  }
  if (b->finishedFormat == -1) {
    Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    return;
  }
  const int primitive = Arg_GetInt32(args, 1);
  // A frozen buffer accepts primitive types 1 to 5, one that is not frozen also accepts 6.
  if (primitive < 1 || primitive > (b->frozen ? 5 : 6)) {
    Fatal("vertex_submit: Primitive type error.");
    return;
  }
  VertexBuffer_Draw(b, primitive, Arg_GetPtrOrInt(args, 2));
}

HANDLER(F_SubmitFast) {
  SetReal(result, -1);
  // A missing buffer is passed over in silence, and neither the argument count nor the primitive
  // type is looked at; VertexBuffer_Draw makes the remaining checks.
  if (VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0)))
    VertexBuffer_Draw(b, Arg_GetInt32(args, 1), Arg_GetPtrOrInt(args, 2));
}

HANDLER(F_FreezeChecked) {
  SetReal(result, -1);
  if (argc != 1) {
    Fatal("vertex_freeze: Illegal argument count");
    return;
  }
  VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b == nullptr || b->frozen) {
    Fatal("vertex_freeze: Illegal vertex buffer specified.");
    return;
  }
  if (b->buildingFormat != -1) {
    Fatal("vertex_freeze: must end the vertex builder first");
    return;
  }
  VertexBuffer_Freeze(b);
}

HANDLER(F_FreezeFast) {
  SetReal(result, -1);
  VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
  if (b != nullptr && !b->frozen) VertexBuffer_Freeze(b);
}

// A new finished vertex buffer of `bytes` bytes (zero-filled) for `format`; -1 when it cannot be made.
int MakeFinished(const CVertexFormat* format, int64_t bytes, int64_t capacity) {
  // Callers work the sizes out in 64 bits, and this refuses whatever does not fit an int32 before
  // the cast below. The new buffer has no vertex count yet: each caller sets it after a successful
  // return.
  if (bytes < 0 || capacity < bytes || capacity > INT32_MAX) return -1;
  const int id = VertexBuffer_Create(static_cast<uint32_t>(capacity));
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr) return -1;
  b->finishedFormat = format->id;
  b->used = static_cast<uint32_t>(bytes);
  // Counts as finished from the start, so it can be submitted or frozen without vertex_begin and
  // vertex_end.
  b->elementsPerVertex = format->elementCount;
  return id;
}

// Binary buffers hold vertex data little-endian; a machine of the other byte
// order turns every word after copying.
void FromDataByteOrder(const CVertexFormat* format, uint8_t* data, int count) {
  if constexpr (std::endian::native != std::endian::little) VertexFormat_SwapEndian(format, data, count, 0, -1, false);
  else (void)format, (void)data, (void)count;
}

HANDLER(F_CreateFromBuffer) {
  SetReal(result, -1);
  if (argc != 2) {
    Fatal("vertex_create_buffer_from_buffer: Illegal argument count");
    return;
  }
  const IBuffer* source = Buffer_Get(Arg_GetInt32(args, 0));
  if (source == nullptr) {
    Fatal("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    return;
  }
  const CVertexFormat* format = VertexFormat_Get(Arg_GetInt32(args, 1));
  if (format == nullptr) {
    Fatal("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    return;
  }
  // The used size is held within the source block, so the copy below cannot read past its end.
  const int64_t used = std::clamp<int64_t>(source->used, 0, source->size);
  const int id = MakeFinished(format, used, std::max<int64_t>(used, 256));
  if (id < 0) {
    Fatal("vertex_create_buffer_from_buffer: could not create vertex buffer");
    return;
  }
  VertexBuffer* b = VertexBuffer_Get(id);
  if (used > 0) memcpy(b->data, source->data, static_cast<size_t>(used));
  // Whole vertices only: 100 bytes in a 24-byte format make 4 vertices, and the last 4 bytes are
  // copied but belong to none. A format of size 0 gives no vertices instead of a division by zero.
  b->vertexCount = format->byteSize > 0 ? static_cast<int32_t>(used / format->byteSize) : 0;
  FromDataByteOrder(format, b->data, b->vertexCount);
  SetReal(result, id);
}

HANDLER(F_CreateFromBufferExt) {
  SetReal(result, -1);
  if (argc != 4) {
    Fatal("vertex_create_buffer_from_buffer_ext: Illegal argument count");
    return;
  }
  const IBuffer* source = Buffer_Get(Arg_GetInt32(args, 0));
  if (source == nullptr) {
    Fatal("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
    return;
  }
  const CVertexFormat* format = VertexFormat_Get(Arg_GetInt32(args, 1));
  if (format == nullptr) {
    Fatal("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
    return;
  }
  const int32_t offset = Buffer_ArgExtent(args, 2), count = Buffer_ArgExtent(args, 3);
  const int64_t bytes = int64_t{format->byteSize} * count;
  // A negative count is turned away here. A count of 0 is allowed and makes an empty finished
  // buffer.
  const int id = count < 0 ? -1 : MakeFinished(format, bytes, bytes);
  if (id < 0) {
    Fatal("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    return;
  }
  VertexBuffer* b = VertexBuffer_Get(id);
  b->vertexCount = count;
  // The source's size and wrap kind go along with the offset, so Buffer_CopyOut can apply them to
  // the range. The target was zero-filled, so bytes the copy does not reach stay zero.
  if (bytes > 0)
    Buffer_CopyOut(b->data, bytes, source->data, source->size, offset, bytes, 0, false, source->kind == BUFFER_WRAP);
  FromDataByteOrder(format, b->data, count);
  SetReal(result, id);
}

// The checks shared by the copies out of a vertex buffer, in their order; the
// buffer and its format, or null after the report.
struct CopySource {
  VertexBuffer* buffer;
  const CVertexFormat* format;
};
// `copy` selects the wording of the messages and nothing else. The source must exist, not be
// frozen, and hold at least one vertex under a finished format.
CopySource CheckSource(const char* name, int32_t id, bool copy) {
  char message[160];
  auto report = [&](const char* text) {
    snprintf(message, sizeof message, "%s: %s", name, text);
    Report(message);
    return CopySource{nullptr, nullptr};
  };
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr) return report(copy ? "Illegal Vertex Buffer Index" : "Specified vertex buffer doesn't exist.");
  if (b->frozen)
    return report(copy ? "Can't copy from frozen vertex buffer." : "Can't create buffer from frozen vertex buffer.");
  if (b->vertexCount == 0 || b->finishedFormat == -1)
    return report(copy ? "Can't copy from empty vertex buffer." : "Can't create buffer from empty vertex buffer.");
  return CopySource{b, VertexFormat_Get(b->finishedFormat)};
}

void ReportNamed(const char* name, const char* text) {
  char message[160];
  snprintf(message, sizeof message, "%s: %s", name, text);
  Report(message);
}

// first and count checked against the buffer: the vertices to copy, or -1 after the report.
int32_t VertexRange(const char* name, const CopySource& s, int32_t first, int32_t count) {
  if (count < 1) {
    ReportNamed(name, "Specified number of verts invalid.");
    return -1;
  }
  if (first < 0 || first >= s.buffer->vertexCount) {
    ReportNamed(name, "Specified start vertex out of range.");
    return -1;
  }
  if (s.format == nullptr) {
    ReportNamed(name, "vertex format is invalid.");
    return -1;
  }
  return std::min(count, s.buffer->vertexCount - first);
}

// A new buffer holding vertices [first, first + n) of the source; the id or -1.
int NewBufferOf(const char* name, const CopySource& s, int32_t first, int32_t n, uint32_t kind, int32_t alignment) {
  const int64_t stride = s.format->byteSize, bytes = stride * n;
  // The byte count is made in 64 bits, and one beyond INT32_MAX skips the creation. The id is then
  // -1, Buffer_Get finds nothing for it, and both kinds of failure end in the same report.
  const int id = bytes <= INT32_MAX ? Buffer_Create(static_cast<int32_t>(bytes), kind, alignment) : -1;
  IBuffer* buffer = Buffer_Get(id);
  if (buffer == nullptr) {
    ReportNamed(name, "Error occurred created buffer");
    return -1;
  }
  Buffer_CopyIn(buffer, s.buffer->data, s.buffer->used, stride * first, bytes, 0, false, false, false);
  return id;
}

// Both ends, 1 and 1024, are accepted, and values that are not powers of two pass as well.
bool AlignmentOk(const char* name, int32_t alignment) {
  if (alignment >= 1 && alignment <= 1024) return true;
  ReportNamed(name, "Illegal alignment size");
  return false;
}

}  // namespace

// Arguments are the vertex buffer, the kind and the alignment. The argument count is not looked at
// here, so three values must be present. The source is checked before the alignment, which decides
// the message when both are wrong.
void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const ArgNumbers settled(3, args);
  const char* name = "buffer_create_from_vertex_buffer";
  SetReal(result, -1);
  CopySource s = CheckSource(name, Arg_GetInt32(args, 0), false);
  if (s.buffer == nullptr || !AlignmentOk(name, Arg_GetInt32(args, 2))) return;
  if (s.format == nullptr) {
    ReportNamed(name, "vertex format is invalid.");
    return;
  }
  SetReal(result, NewBufferOf(name, s, 0, s.buffer->vertexCount, static_cast<uint32_t>(Arg_GetInt32(args, 1)), Arg_GetInt32(args, 2)));
}

// Adds a first vertex and a count, in arguments 3 and 4, to the plain form. Five arguments must be
// present.
void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const ArgNumbers settled(5, args);
  const char* name = "buffer_create_from_vertex_buffer_ext";
  SetReal(result, -1);
  CopySource s = CheckSource(name, Arg_GetInt32(args, 0), false);
  if (s.buffer == nullptr || !AlignmentOk(name, Arg_GetInt32(args, 2))) return;
  // Clamped reading keeps a huge start or count huge, so VertexRange refuses the start or shortens
  // the count instead of acting on its low 32 bits.
  const int32_t first = Buffer_ArgExtent(args, 3);
  const int32_t n = VertexRange(name, s, first, Buffer_ArgExtent(args, 4));
  if (n < 0) return;
  SetReal(result, NewBufferOf(name, s, first, n, static_cast<uint32_t>(Arg_GetInt32(args, 1)), Arg_GetInt32(args, 2)));
}

// Arguments are the source, its first vertex, the vertex count, the destination and the byte
// offset there. The result is left untouched.
void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const ArgNumbers settled(5, args);
  const char* name = "buffer_copy_from_vertex_buffer";
  CopySource s = CheckSource(name, Arg_GetInt32(args, 0), true);
  if (s.buffer == nullptr) return;
  const int32_t first = Buffer_ArgExtent(args, 1);
  const int32_t n = VertexRange(name, s, first, Buffer_ArgExtent(args, 2));
  if (n < 0) return;
  IBuffer* destination = Buffer_Get(Arg_GetInt32(args, 3));
  if (destination == nullptr) {
    ReportNamed(name, "Illegal Destination Buffer Index");
    return;
  }
  const int64_t stride = s.format->byteSize;
  // Start and length turn from vertices into bytes in 64 bits. The flags pass on whether the
  // destination is of the growing or the wrapping kind, which decides how bytes beyond its end are
  // handled.
  Buffer_CopyIn(destination, s.buffer->data, s.buffer->used, stride * first, stride * n, Buffer_ArgExtent(args, 4),
                destination->kind == BUFFER_GROW, destination->kind == BUFFER_WRAP, false);
}

// ---- the table ------------------------------------------------------------------------------

int VertexBuffer_Create(uint32_t capacity) {
  // A block the memory manager cannot give (it has reported it) makes no
  // buffer: an id whose buffer claims bytes it does not have would take the
  // writes that follow to no memory.
  auto* data = static_cast<uint8_t*>(
      MemoryManager_Alloc(capacity > 0 ? capacity : 1, "Files/Buffer/Buffer_Vertex", __LINE__, true));
  if (data == nullptr) return -1;
  int slot = 0;
  while (slot < s_capacity && s_table[slot] != nullptr) ++slot;
  // The table is full, so it goes from nothing to 32 slots and then doubles: 32, 64, 128. Buffers
  // are held by pointer, so a VertexBuffer* obtained earlier stays valid when the table moves.
  if (slot == s_capacity) {
    const int grown = s_capacity == 0 ? 32 : s_capacity * 2;
    if (MemoryManager_ReallocPtr(reinterpret_cast<void**>(&s_table), sizeof(VertexBuffer*) * grown, __FILE__,
                                 __LINE__) == nullptr) {
      // The vertex block is not in any buffer yet, so it has to be released here or it would be
      // lost.
      MemFree(data);
      return -1;
    }
    // The new slots must be null before use, as both the search above and VertexBuffer_Get take a
    // non-null slot for a live buffer.
    for (int i = s_capacity; i < grown; ++i) s_table[i] = nullptr;
    s_capacity = grown;
  }
  auto* b = new VertexBuffer();
  b->data = data;
  // Keeps the requested size, so a buffer made with 0 says 0 although one byte was allocated. The
  // first write then makes Reserve grow it.
  b->capacity = capacity;
  s_table[slot] = b;
  return slot;
}

VertexBuffer* VertexBuffer_Get(int id) { return id >= 0 && id < s_capacity ? s_table[id] : nullptr; }

int VertexBuffer_TableCapacity() { return s_capacity; }

// Frees the vertices, the GL side and the record, then empties the slot, which makes the id
// available again. Pointers to the buffer are dead after this.
bool VertexBuffer_Delete(int id) {
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr) return false;
  MemFree(b->data);
  FreeGPU(b);
  delete b;
  s_table[id] = nullptr;
  return true;
}

// Drops the GL buffers but keeps the vertices and the frozen flag, so VertexBuffer_Draw builds
// each one again when it is next drawn.
void VertexBuffer_FreeAllGL() {
  for (int i = 0; i < s_capacity; ++i)
    if (s_table[i] != nullptr) FreeGPU(s_table[i]);
}

// Leaves the table in its starting state, so a later VertexBuffer_Create begins again with 32
// slots.
void VertexBuffer_FreeAll() {
  for (int i = 0; i < s_capacity; ++i) VertexBuffer_Delete(i);
  MemFree(s_table);
  s_table = nullptr;
  s_capacity = 0;
}

// ---- begin and end ------------------------------------------------------------------------

void VertexBuffer_Begin(int id, int format) {
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr || b->frozen) {
    Error_Raise("Illegal vertex buffer specified");
    return;
  }
  CVertexFormat* f = VertexFormat_Get(format);
  if (f == nullptr) {
    Error_Raise("Illegal vertex format specified");
    return;
  }
  b->buildingFormat = format;
  b->building = f;
  b->writtenMask = 0;
  b->elementCounter = 0;
  b->used = 0;
  b->vertexCount = 0;
  b->elementsPerVertex = f->elementCount;
  b->full = false;
}

void VertexBuffer_End(int id) {
  VertexBuffer* b = VertexBuffer_Get(id);
  if (b == nullptr || b->frozen) {
    Error_Raise("Illegal vertex buffer specified.");
    return;
  }
  // The mask is set by the checked writers alone. Elements appended by the fast path leave it at
  // zero, and a vertex they left incomplete is simply not in vertexCount.
  if (b->writtenMask != 0) {
    Error_Raise("Must finish writing vertex before end.");
    return;
  }
  // From here the buffer can be submitted, frozen or copied from; with buildingFormat at -1 the
  // writers turn it away until the next begin.
  b->finishedFormat = b->buildingFormat;
  b->buildingFormat = -1;
  b->building = nullptr;
  b->writtenMask = 0;
}

// ---- C-level writers ----------------------------------------------------------------------

namespace {
// Packs up to four values, each of which must be exactly 4 bytes wide, as the copy size and the
// 16-byte array assume. The fold runs from left to right, so they keep their argument order.
template <typename... T>
void AppendValues(int id, T... values) {
  uint8_t bytes[16];
  int at = 0;
  ((memcpy(bytes + at, &values, 4), at += 4), ...);
  Append(id, bytes, at);
}
}  // namespace

// These functions go through Append whatever VertexBuilder_SetChecking has chosen, so elements
// must be written in the order of the format, and a bad id or a frozen buffer is ignored silently.
void Vertex_Position(int id, float x, float y) { AppendValues(id, x, y); }
void Vertex_Position3D(int id, float x, float y, float z) { AppendValues(id, x, y, z); }
void Vertex_Colour(int id, uint32_t colour, float alpha) { AppendValues(id, ColourWord(colour, alpha)); }
void Vertex_ARGB(int id, uint32_t argb) { AppendValues(id, ArgbWord(argb)); }
void Vertex_TexCoord(int id, float u, float v) { AppendValues(id, u, v); }
void Vertex_Normal(int id, float x, float y, float z) { AppendValues(id, x, y, z); }
void Vertex_Float1(int id, float a) { AppendValues(id, a); }
void Vertex_Float2(int id, float a, float b) { AppendValues(id, a, b); }
void Vertex_Float3(int id, float a, float b, float c) { AppendValues(id, a, b, c); }
void Vertex_Float4(int id, float a, float b, float c, float d) { AppendValues(id, a, b, c, d); }
void Vertex_UByte4(int id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { AppendValues(id, UByte4Word(a, b, c, d)); }

// ---- submission and freezing ----------------------------------------------------------------

bool VertexBuffer_Freeze(VertexBuffer* b) {
  if (b == nullptr || b->frozen) return false;
  if (!MakeGLBuffer(b)) {
    FreeGPU(b);
    return false;
  }
  // The vertices stay in memory as well: a GL buffer made again later (after
  // a lost context) is filled from them.
  b->frozen = true;
  return true;
}

// The largest number of vertices that fits one batch without cutting a primitive in two. If the
// limits allow 1000 vertices, a triangle list gets 1000 / 3 * 3 = 999. The other primitive types
// return 0, meaning they cannot be split.
int VertexBuffer_PieceSize(int primitive, int stride) {
  if (stride <= 0) return 0;
  int unit;
  switch (primitive) {
    case kPrPointList: unit = 1; break;
    case kPrLineList: unit = 2; break;
    case kPrTriangleList: unit = 3; break;
    default: return 0;
  }
  const int n = std::min(Graphics_GetMaxBatchVerts(), Graphics_GetMaxBatchBytes() / stride);
  return n / unit * unit;
}

void VertexBuffer_Draw(VertexBuffer* b, int primitive, int64_t texture) {
  if (b == nullptr || !Graphics_Started()) return;
  CGLTexture* gl = TextureOf(texture);
  if (b->frozen) {
    // The GL buffer may have been released since the freeze, and it is rebuilt from the kept
    // vertices at this point.
    if (!VertexBuffer_HasGLBuffer(b->gpu) && !MakeGLBuffer(b)) return;
    // Vertices already batched are sent first, so that this draw, which bypasses the batch, keeps
    // its place in the drawing order.
    Graphics_Flush();
    Graphics_DrawVertexBuffer(primitive, b->vertexCount, b->finishedFormat, gl, b->gpu);
    return;
  }
  const CVertexFormat* f = VertexFormat_Get(b->finishedFormat);
  if (f == nullptr) {
    Fatal("vertex_submit: vertex format invalid");
    return;
  }
  const int stride = f->byteSize, count = b->vertexCount;
  // Ensures that the copies below read no further than the bytes written, with the product taken
  // in 64 bits so that it cannot overflow.
  if (stride <= 0 || count <= 0 || int64_t{count} * stride > b->used) return;
  // What fits one batch is copied in a single piece, which works for all primitive types because
  // nothing is split.
  if (count < Graphics_GetMaxBatchVerts() && int64_t{count} * stride < Graphics_GetMaxBatchBytes()) {
    if (void* room = Graphics_AllocVerts(primitive, gl, b->finishedFormat, count))
      memcpy(room, b->data, static_cast<size_t>(count) * stride);
    return;
  }
  const int piece = VertexBuffer_PieceSize(primitive, stride);
  // A buffer too large for one batch is drawn only as a point, line or triangle list; other types
  // end here with nothing drawn.
  if (piece <= 0) return;
  // With a piece of 999, a triangle list of 2400 vertices goes out as 999, 999 and 402. If room
  // runs out midway, the pieces already copied stay in the batch.
  for (int start = 0; start < count; start += piece) {
    const int n = std::min(piece, count - start);
    void* room = Graphics_AllocVerts(primitive, gl, b->finishedFormat, n);
    if (room == nullptr) return;
    memcpy(room, b->data + static_cast<size_t>(start) * stride, static_cast<size_t>(n) * stride);
  }
}

// ---- registration -----------------------------------------------------------------------------

void VertexBuilder_SetChecking(bool checked) {
  for (int w = 0; w < kWriterCount; ++w)
    Function_Replace(kWriters[w].name, checked ? kHandlers.checked[w] : kHandlers.fast[w]);
  Function_Replace("vertex_submit", checked ? F_SubmitChecked : F_SubmitFast);
  Function_Replace("vertex_freeze", checked ? F_FreezeChecked : F_FreezeFast);
}

void VertexBuffer_Register() {
  // Lets the graphics code release the GL side of all vertex buffers through this hook, without
  // calling this module directly.
  Graphics_ReleaseVertexBuffers = VertexBuffer_FreeAllGL;
  struct Entry {
    const char* name;
    BuiltinHandler handler;
    int count;
  };
  const Entry head[] = {
      {"vertex_create_buffer", F_CreateBuffer, 0},
      {"vertex_create_buffer_ext", F_CreateBufferExt, 1},
      {"vertex_delete_buffer", F_DeleteBuffer, 1},
      {"vertex_begin", F_Begin, 2},
      {"vertex_end", F_End, 1},
  };
  const Entry tail[] = {
      {"vertex_submit", F_SubmitChecked, 3},
      {"vertex_freeze", F_FreezeChecked, 1},
      {"vertex_get_number", F_GetNumber, 1},
      {"vertex_get_buffer_size", F_GetBufferSize, 1},
      {"vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2},
      {"vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4},
  };
  // The built-ins are added in three runs, the head, the writers in kWriters order and the tail,
  // so a new row in kWriters moves the tail entries back by one.
  for (const Entry& e : head) Function_Add(e.name, e.handler, e.count, -1);
  for (int w = 0; w < kWriterCount; ++w)
    Function_Add(kWriters[w].name, kHandlers.checked[w], kWriters[w].argCount, -1);
  for (const Entry& e : tail) Function_Add(e.name, e.handler, e.count, -1);
}
