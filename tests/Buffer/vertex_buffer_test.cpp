// Vertex formats, vertex buffers and the vertex builder, called by name
// through the real function table; submission and freezing draw on a real GL
// context and are read back from the window.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer/Buffer_Manager.h"
#include "Buffer/Buffer_Vertex.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_VertexFormat.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "QuietErrors.h"

namespace {

// Owns one RValue: made by a constructor, copied with RValue_Copy and released in the destructor.
// The one-argument constructors are implicit so that a call's arguments can be written as a plain
// list such as {vb, 1, 2}.
struct Value {
  RValue v;
  Value() {
    // The value is set up as a real first, so that its other contents are defined before the kind
    // is changed.
    RValue_MakeReal(&v, 0);
    v.kind = VALUE_UNDEFINED;
  }
  Value(double d) { RValue_MakeReal(&v, d); }  // NOLINT
  Value(int d) { RValue_MakeReal(&v, d); }     // NOLINT
  Value(const Value& o) { RValue_Copy(&v, &o.v); }
  Value& operator=(const Value&) = delete;
  ~Value() { RValue_Free(&v); }
  double Real() const { return RValue_ToReal(&v); }
};

// Finds the handler by name and runs it as a script call would, with a result that starts
// undefined. A handler that leaves it undefined gives 0 here, so 0 alone does not prove that a
// function returned something.
double Call(const char* name, std::vector<Value> args = {}) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  Value result;
  std::vector<RValue> raw;
  // The raw entries share what args owns and are not freed themselves; args outlives the handler
  // call and releases them.
  for (Value& a : args) raw.push_back(a.v);
  // An unknown name has already failed the check above and left index at -1; the handler is
  // skipped so that the test goes on instead of reading outside the table.
  if (index >= 0) Function_Entry(index)->handler(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
  return RValue_Kind(&result.v) == VALUE_UNDEFINED ? 0 : result.Real();
}


class VertexTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked about here
    // before anything else is set up.
    if (IsSkipped()) return;
    Function_Clear();
    Buffer_Register();
    VertexBuffer_Register();
    VertexFormat_Register();
    QuietErrors_Begin();
  }
  void TearDown() override {
    // Pending draws go out while the buffers and the GL context still exist.
    Graphics_Flush();
    VertexBuffer_FreeAll();
    Buffer_FreeAll();
    QuietErrors_End();
    GLTest::TearDown();
  }
  // The last error's text, then cleared.
  std::string Error() {
    std::string text = Error_LastMessage();
    // Both texts are joined, so a test can search for its message without knowing which of the two
    // places holds it.
    if (g_Error.last != nullptr && g_Error.last->text != nullptr) text += g_Error.last->text;
    Error_Reset();
    // Set after Error_Reset, so that the flag is true whatever the reset leaves in it.
    g_Error.suppressed = true;
    return text;
  }
  // A format from named adds, by their short names.
  int Format(std::vector<const char*> adds) {
    // Format({"position", "colour"}) calls vertex_format_add_position and then
    // vertex_format_add_colour between begin and end. The order of the names is the order of the
    // elements.
    Call("vertex_format_begin");
    for (const char* add : adds) Call((std::string("vertex_format_add_") + add).c_str());
    return static_cast<int>(Call("vertex_format_end"));
  }
  // x y z, colour, u v: 24 bytes.
  int Format24() { return Format({"position_3d", "colour", "texcoord"}); }
  VertexBuffer* VB(double id) { return VertexBuffer_Get(static_cast<int>(id)); }
};

// ---- formats ------------------------------------------------------------------------------------

TEST_F(VertexTest, FormatsPackElementsInDeclarationOrder) {
  const int id = Format({"position_3d", "normal", "colour", "texcoord"});
  const CVertexFormat* f = VertexFormat_Get(id);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(id & kVertexFormatBit, 0);
  // Three floats, three floats, a 4-byte colour and two floats: 12 + 12 + 4 + 8 = 36.
  EXPECT_EQ(f->byteSize, 36);
  ASSERT_EQ(f->elementCount, 4);
  // Offsets are running sums of the sizes before each element. The bits go 1, 2, 4, 8 while the
  // usages go 1, 3, 2, 4, so an element's bit cannot be worked out from its usage number.
  const int offsets[] = {0, 12, 24, 28}, usages[] = {1, 3, 2, 4}, bits[] = {1, 2, 4, 8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f->elements[i].offset, offsets[i]);
    EXPECT_EQ(f->elements[i].usage, usages[i]);
    EXPECT_EQ(f->elements[i].bit, bits[i]);
  }
  // The mask joins the bits of the four elements: 1 + 2 + 4 + 8.
  EXPECT_EQ(f->elementMask, 15);
  EXPECT_NE(f->glAttribs, nullptr);
  // No adds: no elements, stride 0; the next id follows.
  const int empty = Format({});
  // A format without elements is a real format with an id of its own, not an error.
  EXPECT_EQ(empty, id + 1);
  EXPECT_EQ(VertexFormat_Get(empty)->byteSize, 0);
  // Deleting: gone, and deleting again (or an id never issued) does nothing.
  Call("vertex_format_delete", {empty});
  EXPECT_EQ(VertexFormat_Get(empty), nullptr);
  Call("vertex_format_delete", {empty});
  Call("vertex_format_delete", {12345});
  // Past the int32 range an id names no format, not the one its low bits name.
  Call("vertex_format_delete", {id + 4294967296.0});
  EXPECT_EQ(Error(), "");
  // Adding 4294967296 leaves the low 32 bits equal to id, so a delete that cut the number down
  // would have removed this format.
  EXPECT_NE(VertexFormat_Get(id), nullptr);
}

TEST_F(VertexTest, FormatRefusalsChangeNothing) {
  // The calls run in order and the message is then looked for in the error they leave behind.
  struct Case {
    std::vector<std::pair<const char*, std::vector<Value>>> calls;
    const char* message;
  };
  const Case cases[] = {
      {{{"vertex_format_end", {}}}, "vertex_format_end(): Can't end format, you haven't started one yet."},
      {{{"vertex_format_add_normal", {}}}, "vertex_format_add_normal(): haven't started a new format."},
      {{{"vertex_format_begin", {}}, {"vertex_format_begin", {}}},
       "vertex_format_begin(): Can't start a new format, still creating another one."},
      {{{"vertex_format_add_custom", {7, 1}}}, "vertex_format_add_custom(): illegal types"},
      {{{"vertex_format_add_custom", {2, 15}}}, "vertex_format_add_custom(): illegal usage"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, args] : c.calls) Call(name, args);
    EXPECT_NE(Error().find(c.message), std::string::npos) << c.message;
    // In the third case the first begin succeeds and only the second is refused, so a format stays
    // open. It is ended here, or the next case would not start from a state with none open.
    if (Call("vertex_format_end") >= 0) Error_Reset();  // close a format left open
  }
  EXPECT_EQ(Call("vertex_format_begin"), -1);  // -1 on success too
  Call("vertex_format_add_custom", {2, 5});      // a float2 texture coordinate
  // One custom element and 31 normals make exactly 32, the largest number accepted.
  for (int i = 0; i < 31; ++i) Call("vertex_format_add_normal");
  EXPECT_EQ(Error(), "");  // 32 adds succeed
  Call("vertex_format_add_normal");
  EXPECT_NE(Error().find("vertex_format_add_normal(): Too many elements"), std::string::npos);
  // The refused 33rd add leaves the format open and whole, so it can still be ended with its 32
  // elements.
  const CVertexFormat* f = VertexFormat_Get(static_cast<int>(Call("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elementCount, 32);
  EXPECT_EQ(f->elements[0].type, 2);
  // The usage was given as 5 and is stored as 4: the numbers scripts pass are not the ones an
  // element holds. The type 2 is stored as given.
  EXPECT_EQ(f->elements[0].usage, 4);
}

TEST_F(VertexTest, FormatsSharingABucketAreBothFound) {
  const int first = Format({"position"});
  // Ids go up by one for each format made, so the loop stops when the two ids are 128 apart, the
  // distance at which they are to share a bucket.
  int last = first;
  while (last - first < 128) last = Format({"colour"});
  EXPECT_EQ(VertexFormat_Get(first)->byteSize, 8);
  EXPECT_EQ(VertexFormat_Get(last)->byteSize, 4);
  // The first is asked for again after the last, so a lookup that simply kept its latest hit would
  // be caught.
  EXPECT_EQ(VertexFormat_Get(first)->byteSize, 8);
}

// ---- the builder ------------------------------------------------------------------------------

TEST_F(VertexTest, CapacityGrowsByHalfPlusOneVertex) {
  const int format = Format24();
  const double vb = Call("vertex_create_buffer_ext", {10});
  // A request for 10 bytes is raised to 256, the smallest capacity seen here.
  EXPECT_EQ(Call("vertex_get_buffer_size", {vb}), 256);
  Call("vertex_begin", {vb, format});
  std::vector<double> sizes;
  for (int v = 0; v < 18; ++v) {
    Call("vertex_position_3d", {vb, v, 0, 0});
    // Read right after the position, the first element of a vertex, because room for the whole
    // vertex is made when it starts.
    sizes.push_back(Call("vertex_get_buffer_size", {vb}));
    Call("vertex_colour", {vb, 0xFFFFFF, 1});
    Call("vertex_texcoord", {vb, 0, 0});
  }
  Call("vertex_end", {vb});
  EXPECT_EQ(sizes[9], 256);   // ten vertices fit
  // Ten vertices take 240 bytes and the eleventh would end at 264, past 256. The new capacity is
  // 256 + 128 + 24 = 408.
  EXPECT_EQ(sizes[10], 408);  // the eleventh starts
  EXPECT_EQ(sizes[16], 408);
  // Seventeen vertices fill the 408 bytes exactly, so growth waits for the eighteenth: 408 + 204 +
  // 24 = 636.
  EXPECT_EQ(sizes[17], 636);  // the eighteenth starts
  EXPECT_EQ(Call("vertex_get_number", {vb}), 18);
  float x;
  // The eighteenth vertex starts at 17 x 24 = 408, the first byte beyond the old block, and its x
  // was given as v = 17.
  memcpy(&x, VB(vb)->data + 17 * 24, 4);
  EXPECT_EQ(x, 17.0f);
  EXPECT_EQ(Error(), "");
}

TEST_F(VertexTest, CheckedWritersReportMisuse) {
  const int format = Format({"position", "colour"});
  const double vb = Call("vertex_create_buffer");
  // Never given to vertex_begin, so writing to it must be refused.
  const double idle = Call("vertex_create_buffer");
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  };
  Call("vertex_begin", {vb, format});
  // Each case fails a different check: the argument count, the buffer id, the missing
  // vertex_begin, and an element the format lacks.
  const Case cases[] = {
      {"vertex_position", {vb, 1}, "VERTEX BUILDER: Illegal argument count"},
      {"vertex_position", {99, 1, 2}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_position", {idle, 1, 2}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
      {"vertex_normal", {vb, 1, 2, 3}, "VERTEX BUILDER: Vertex format does not contain selected type."},
      {"vertex_float3", {vb, 1, 2, 3}, "VERTEX BUILDER: Vertex format does not contain selected type."},
  };
  for (const Case& c : cases) {
    Call(c.name, c.args);
    EXPECT_NE(Error().find(c.message), std::string::npos) << c.message;
  }
  // Accepted as the first element of a vertex, which shows that the refused calls above left
  // nothing marked as written.
  Call("vertex_position", {vb, 1, 2});
  EXPECT_EQ(Error(), "");
  // The colour is still due, so a second position would overwrite the one just stored.
  Call("vertex_position", {vb, 3, 4});
  EXPECT_NE(Error().find("element already written, must write the whole vertex first"), std::string::npos);
  // Ending in the middle of a vertex is refused; the colour completes it.
  Call("vertex_end", {vb});
  EXPECT_NE(Error().find("Must finish writing vertex before end."), std::string::npos);
  Call("vertex_colour", {vb, 0, 1});
  Call("vertex_end", {vb});
  EXPECT_EQ(Error(), "");
  // The refused position and the refused end added nothing: one position and one colour are one
  // vertex.
  EXPECT_EQ(Call("vertex_get_number", {vb}), 1);
  // Unknown buffers and formats.
  Call("vertex_begin", {vb, 0x1FFFFFF});
  EXPECT_NE(Error().find("Illegal vertex format specified"), std::string::npos);
  Call("vertex_get_number", {77});
  EXPECT_NE(Error().find("vertex_get_number: specified vertex buffer doesn't exists"), std::string::npos);
  // Unlike most refusals tested here, this one is checked for its result too: -1, which no real
  // size can be.
  EXPECT_EQ(Call("vertex_get_buffer_size", {77}), -1);
  EXPECT_NE(Error().find("Vertex Buffer index is out of range"), std::string::npos);
  Call("vertex_delete_buffer", {77});
  EXPECT_NE(Error().find("vertex_delete_buffer: Invalid vertex buffer specified"), std::string::npos);
  Call("vertex_create_buffer", {1});
  EXPECT_NE(Error().find("vertex_create_buffer: Illegal argument count"), std::string::npos);
}

TEST_F(VertexTest, OutOfOrderWritesWarnAndKeepTheLayout) {
  const int format = Format({"position", "colour"});
  const double inOrder = Call("vertex_create_buffer"), reversed = Call("vertex_create_buffer");
  Call("vertex_begin", {inOrder, format});
  Call("vertex_begin", {reversed, format});
  testing::internal::CaptureStdout();
  // Both buffers get the same values, with v as x so that the two vertices differ; only the order
  // of the calls is changed.
  for (int v = 0; v < 2; ++v) {
    Call("vertex_position", {inOrder, v, 2});
    Call("vertex_colour", {inOrder, 0x123456, 0.5});
    Call("vertex_colour", {reversed, 0x123456, 0.5});
    Call("vertex_position", {reversed, v, 2});
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string warning =
      "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order as "
      "format declaration\n";
  // One warning for each vertex of the reversed buffer, for the colour that came too early. The
  // position that follows it gives none, and neither does the buffer filled in order.
  EXPECT_EQ(out, warning + warning);
  ASSERT_EQ(VB(inOrder)->used, 24u);
  // Checked writers put each element at its offset in the format and not where the last write
  // ended, so the bytes are equal in spite of the warning.
  EXPECT_EQ(memcmp(VB(inOrder)->data, VB(reversed)->data, 24), 0);
  uint32_t colour;
  // The colour lies after the two floats of the position, at byte 8.
  memcpy(&colour, VB(inOrder)->data + 8, 4);
  // 0.5 x 255 is 127.5, cut to 127, which is 0x7F in the top byte.
  EXPECT_EQ(colour, 0x7F123456u);  // alpha 0.5 x 255, truncated
}

TEST_F(VertexTest, ElementValues) {
  // Elements of one kind may repeat. Each further call of the same writer within a vertex fills
  // the next one not yet written.
  const int format = Format({"texcoord", "texcoord", "colour", "colour", "colour"});
  Call("vertex_format_begin");
  Call("vertex_format_add_custom", {6, 7});
  const int bytes = static_cast<int>(Call("vertex_format_end"));
  const double vb = Call("vertex_create_buffer");
  Call("vertex_begin", {vb, format});
  Call("vertex_texcoord", {vb, 1, 2});
  Call("vertex_texcoord", {vb, 3, 4});  // the second texture coordinate
  Call("vertex_colour", {vb, 0xFF, 1.5});
  Call("vertex_colour", {vb, 0xFF, -0.2});
  // The number is passed as a double because it is too large for an int.
  Call("vertex_argb", {vb, static_cast<double>(0x80112233u)});
  Call("vertex_end", {vb});
  const uint8_t* d = VB(vb)->data;
  float uv[4];
  memcpy(uv, d, 16);
  // The two texture coordinates fill the first 16 bytes, and the three colours follow as 4-byte
  // words.
  EXPECT_EQ(std::vector<float>(uv, uv + 4), (std::vector<float>{1, 2, 3, 4}));
  uint32_t words[3];
  memcpy(words, d + 16, 12);
  EXPECT_EQ(words[0], 0xFF0000FFu);  // alpha 1.5 clamps to 255
  EXPECT_EQ(words[1], 0x000000FFu);  // alpha -0.2 clamps to 0
  EXPECT_EQ(words[2], 0x80332211u);  // red and blue exchanged
  const double four = Call("vertex_create_buffer");
  Call("vertex_begin", {four, bytes});
  // Only the low 8 bits of a number are kept: 258 - 256 = 2.
  Call("vertex_ubyte4", {four, 1, 258, 3, 4});
  Call("vertex_end", {four});
  EXPECT_EQ(memcmp(VB(four)->data, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(VertexTest, FastWritersAppendInCallOrder) {
  const int format = Format({"position", "colour"});
  // Checking off selects the fast writers. The setting is not tied to one buffer, so it is turned
  // on again below.
  VertexBuilder_SetChecking(false);
  const double vb = Call("vertex_create_buffer_ext", {1});
  Call("vertex_begin", {vb, format});
  Call("vertex_colour", {vb, 0xFFFFFF, 1});  // trusted: stored where it comes
  Call("vertex_position", {vb, 5, 6});
  Call("vertex_end", {vb});  // the fast form does not track elements
  VertexBuilder_SetChecking(true);
  EXPECT_EQ(Error(), "");
  // Both elements together make 12 bytes, the size of one vertex in this format, although they
  // came in the wrong order.
  EXPECT_EQ(Call("vertex_get_number", {vb}), 1);
  EXPECT_EQ(VB(vb)->used, 12u);
  uint32_t first;
  memcpy(&first, VB(vb)->data, 4);
  // The colour was called first and so lies at byte 0, where the format has the position. Keeping
  // to the declared order is up to the caller in this form.
  EXPECT_EQ(first, 0xFFFFFFFFu);
  // The C-level forms behave as the fast handlers and ignore unknown ids.
  Vertex_Position(999, 1, 2);
  VertexBuffer_Begin(static_cast<int>(vb), format);
  Vertex_Position(static_cast<int>(vb), 1, 2);
  Vertex_Colour(static_cast<int>(vb), 0, 1);
  // vertex_begin starts the buffer afresh: the count is 1 again and not 2.
  EXPECT_EQ(VB(vb)->vertexCount, 1);
}

// Capacities are 32-bit counts: a write that would pass 4 GB is refused with
// one report per vertex_begin, in both forms, instead of wrapping round and
// writing past the block. (The buffer only claims its size here: nothing is
// written at that position.)
TEST_F(VertexTest, WritesPastFourGigabytesAreRefused) {
  const int format = Format({"position"});
  // Checked comes last, so that the loop leaves checking on for the tests that follow.
  for (bool checked : {false, true}) {
    VertexBuilder_SetChecking(checked);
    const double vb = Call("vertex_create_buffer_ext", {1});
    Call("vertex_begin", {vb, format});
    VertexBuffer* b = VB(vb);
    b->capacity = UINT32_MAX;
    // A vertex of this format takes 8 bytes. Added to UINT32_MAX - 4 in 32 bits this wraps to 3,
    // which would look as if it fitted.
    b->used = UINT32_MAX - 4;
    Call("vertex_position", {vb, 1, 2});
    EXPECT_NE(Error().find("vertex buffer is full"), std::string::npos) << checked;
    EXPECT_EQ(b->used, UINT32_MAX - 4) << checked;
    EXPECT_EQ(b->vertexCount, 0) << checked;
    // The second refusal is silent, so a script that goes on writing does not repeat the report
    // for each vertex.
    Call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(Error(), "") << "reported once " << checked;
    // The true size of the block is put back before anything is written to it.
    b->capacity = 256;
    b->used = 0;
    // A new vertex_begin ends the refusing state, and the buffer takes vertices as before.
    Call("vertex_begin", {vb, format});
    Call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(b->vertexCount, 1) << checked;
  }
}

// A block the memory manager cannot give (here past an address-space limit)
// is reported by it and makes nothing: vertex_create_buffer_ext and
// buffer_create give -1 and keep no buffer, and a vertex buffer that cannot
// grow keeps its block and refuses the write, where each went on with a
// buffer that claimed bytes at no address.
TEST_F(VertexTest, BlocksTheMemoryManagerCannotGiveMakeNoBuffer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not mix with sanitizer shadow memory";
#else
  // Static because the callback below is a plain function pointer: its lambda can capture nothing,
  // and a static needs no capture.
  static std::string failure;
  const int format = Format({"position"});
  const double small = Call("vertex_create_buffer_ext", {1});
  Call("vertex_begin", {small, format});
  VertexBuffer* b = VB(small);
  // Kept to show later that the failed growth did not move or replace the block.
  uint8_t* const block = b->data;
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  ASSERT_NE(nullptr, statm);
  // The first number in statm is the size of the process's address space in pages.
  ASSERT_EQ(1, fscanf(statm, "%ld", &pages));
  fclose(statm);
  rlimit saved;
  getrlimit(RLIMIT_AS, &saved);
  rlimit tight = saved;
  // The present size, with pages taken as 4096 bytes, plus 256 MB. Small requests still succeed
  // while those of a gigabyte or more cannot.
  tight.rlim_cur = rlim_t(pages) * 4096 + (256u << 20);
  MemoryManager_SetFailureCallback([](const char* message, int) { failure += message; });
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
  const double vertices = Call("vertex_create_buffer_ext", {2147483647});
  const double bytes = Call("buffer_create", {2147483647, 0, 1});
  // A buffer claiming 1 GB, full: the next vertex asks for half as much again.
  b->capacity = 1u << 30;
  b->used = b->capacity;
  // Growing would ask for 1 GB + 512 MB + 8 bytes, far past the limit, so the write must be
  // refused.
  Call("vertex_position", {small, 1, 2});
  // Lifted before the first check, because a failing check has to build its message and needs
  // memory for it.
  setrlimit(RLIMIT_AS, &saved);
  MemoryManager_SetFailureCallback(nullptr);
  EXPECT_EQ(-1, vertices);
  EXPECT_EQ(-1, bytes);
  // The loop starts at 1 because id 0 belongs to small, the one vertex buffer that should exist.
  for (int id = 1; id < VertexBuffer_TableCapacity(); ++id) EXPECT_EQ(nullptr, VertexBuffer_Get(id)) << id;
  EXPECT_EQ(nullptr, Buffer_Get(0));
  EXPECT_EQ(block, b->data);
  // The claimed size stays as it was: a refused write moves neither used nor the vertex count.
  EXPECT_EQ(b->used, 1u << 30);
  EXPECT_EQ(b->vertexCount, 0);
  EXPECT_NE(std::string::npos, failure.find("Memory allocation failed: Attempting to allocate 2147483647 bytes"))
      << failure;
  // The true capacity again, so that the write below lands inside the kept block and shows that it
  // still works.
  b->capacity = 256;
  b->used = 0;
  Call("vertex_begin", {small, format});
  Call("vertex_position", {small, 1, 2});
  EXPECT_EQ(b->vertexCount, 1);
#endif
}

// ---- submission, freezing, copies -------------------------------------------------------------

// Two triangles covering (x0, y0)-(x1, y1) in one colour, position and colour.
double Quad(int format, float x0, float y0, float x1, float y1, uint32_t colour) {
  const double vb = Call("vertex_create_buffer");
  Call("vertex_begin", {vb, format});
  // The triangles share the diagonal from (x1, y0) to (x0, y1), so those two corners appear twice:
  // six vertices for four corners.
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& c : corners) {
    Call("vertex_position", {vb, c[0], c[1]});
    Call("vertex_colour", {vb, static_cast<double>(colour), 1});
  }
  // Ended here, because vertex_submit and vertex_freeze refuse a buffer that is still being built.
  Call("vertex_end", {vb});
  return vb;
}

TEST_F(VertexTest, TwoTrianglesDrawnThenFrozenAndDrawnAgain) {
  const int format = Format({"position", "colour"});
  const double vb = Quad(format, 10, 10, 60, 60, 0x00FF00);
  Call("vertex_submit", {vb, kPrTriangleList, -1});
  // Submitting a buffer that is not frozen goes through the batch, which must be flushed before
  // the window is read.
  Graphics_Flush();
  // (30, 30) lies inside the square from 10 to 60, and (80, 80) outside it.
  EXPECT_EQ(ScreenRGB(30, 30), Colour(0, 255, 0, 0));
  EXPECT_EQ(ScreenRGB(80, 80), Colour(0, 0, 0, 0));

  Call("vertex_freeze", {vb});
  EXPECT_EQ(Error(), "");
  ASSERT_TRUE(VB(vb)->frozen);
  EXPECT_TRUE(VertexBuffer_HasGLBuffer(VB(vb)->gpu));
  EXPECT_EQ(Call("vertex_get_number", {vb}), 6);  // freezing keeps the count
  // The window is cleared to black first, or the green of the earlier draw would pass for that of
  // the frozen buffer.
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  const int calls = g_Batch.drawCalls;
  Call("vertex_submit", {vb, kPrTriangleList, -1});
  // Counted without a flush: a frozen buffer is drawn at once and does not wait in the batch.
  EXPECT_EQ(g_Batch.drawCalls, calls + 1);  // one draw from the buffer object
  EXPECT_EQ(ScreenRGB(30, 30), Colour(0, 255, 0, 0));

  // A lost GL buffer is made again from the kept vertices, not from nothing.
  VertexBuffer_FreeGLBuffer(VB(vb)->gpu);
  // Cleared again, so that green can only come from the buffer object made anew by this submit.
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  Call("vertex_submit", {vb, kPrTriangleList, -1});
  EXPECT_EQ(ScreenRGB(30, 30), Colour(0, 255, 0, 0));

  // Frozen buffers refuse fans, further building and copies.
  Call("vertex_submit", {vb, kPrTriangleFan, -1});
  EXPECT_NE(Error().find("vertex_submit: Primitive type error."), std::string::npos);
  Call("vertex_begin", {vb, format});
  EXPECT_NE(Error().find("Illegal vertex buffer specified"), std::string::npos);
  Call("vertex_freeze", {vb});
  EXPECT_NE(Error().find("vertex_freeze: Illegal vertex buffer specified."), std::string::npos);
  EXPECT_EQ(Call("buffer_create_from_vertex_buffer", {vb, 1, 1}), -1);
  EXPECT_NE(Error().find("Can't create buffer from frozen vertex buffer."), std::string::npos);
}

// Graphics shutdown deletes every frozen buffer's GL buffer object; the vertex
// buffers stay, with their vertices, to be frozen again at their next draw.
TEST_F(VertexTest, GraphicsShutdownReleasesOnlyTheGLBuffers) {
  const int format = Format({"position", "colour"});
  const double vb = Quad(format, 10, 10, 60, 60, 0x00FF00);
  Call("vertex_freeze", {vb});
  ASSERT_TRUE(VertexBuffer_HasGLBuffer(VB(vb)->gpu));
  // The name is copied out now, because the record no longer holds it after the shutdown and GL
  // still has to be asked about it.
  const GLuint name = *VB(vb)->gpu->glBuffer;
  ASSERT_TRUE(glIsBuffer(name));
  Graphics_ShutdownDevice();
  EXPECT_FALSE(VertexBuffer_HasGLBuffer(VB(vb)->gpu));
  // GL itself is asked as well as the record, since clearing the record alone would leave the
  // buffer object behind.
  EXPECT_FALSE(glIsBuffer(name));
  EXPECT_TRUE(VB(vb)->frozen);
  // The count outlives the GL object, as it belongs to the vertex buffer and not to the graphics
  // device.
  EXPECT_EQ(Call("vertex_get_number", {vb}), 6);
}

TEST_F(VertexTest, SubmitChecks) {
  const int format = Format({"position", "colour"});
  const double vb = Call("vertex_create_buffer");
  struct Case {
    std::vector<Value> args;
    const char* message;
  };
  // The buffer has not been begun yet, so the last case, with correct arguments, gets as far as
  // the check on its state.
  const Case cases[] = {
      {{vb, 4}, "vertex_submit: Illegal argument count"},
      {{55, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
      {{vb, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
  };
  for (const Case& c : cases) {
    Call("vertex_submit", c.args);
    EXPECT_NE(Error().find(c.message), std::string::npos) << c.message;
  }
  Call("vertex_begin", {vb, format});
  // Between begin and end a buffer can be neither frozen nor submitted.
  Call("vertex_freeze", {vb});
  EXPECT_NE(Error().find("vertex_freeze: must end the vertex builder first"), std::string::npos);
  Call("vertex_end", {vb});
  // The buffer is now ended but holds no vertices. A wrong primitive number is reported all the
  // same, and not passed over because there is nothing to draw.
  for (int bad : {0, 7}) {
    Call("vertex_submit", {vb, bad, -1});
    EXPECT_NE(Error().find("vertex_submit: Primitive type error."), std::string::npos) << bad;
  }
}

TEST_F(VertexTest, LargeBuffersAreCutIntoBatchPieces) {
  struct Case {
    // A piece is the number of vertices that go into the batch at one time; 0 means that the
    // primitive cannot be cut.
    int primitive, stride, piece;
  };
  // The figures fit 589824 bytes or 16384 vertices, whichever is reached first: 589824 / 36 =
  // 16384 and 589824 / 64 = 9216. For triangles 16384 is lowered to 16383 = 3 x 5461, so that no
  // triangle is split. Strips and fans share vertices between neighbours and give 0.
  const Case cases[] = {
      {kPrTriangleList, 24, 16383}, {kPrLineList, 36, 16384}, {kPrPointList, 64, 9216},
      {kPrTriangleStrip, 24, 0},    {kPrTriangleFan, 24, 0},  {kPrLineStrip, 24, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VertexBuffer_PieceSize(c.primitive, c.stride), c.piece) << c.primitive;

  // 20000 vertices of 24 bytes: every one reaches GL as a list, none as a strip.
  const int format = Format24();
  const double vb = Call("vertex_create_buffer");
  Call("vertex_begin", {vb, format});
  VertexBuilder_SetChecking(false);
  for (int v = 0; v < 20000; ++v) {
    // All vertices lie at one point outside the window, since only their number matters here.
    Vertex_Position3D(static_cast<int>(vb), -10, -10, 0);
    Vertex_Colour(static_cast<int>(vb), 0, 1);
    Vertex_TexCoord(static_cast<int>(vb), 0, 0);
  }
  VertexBuilder_SetChecking(true);
  Call("vertex_end", {vb});
  ASSERT_EQ(Call("vertex_get_number", {vb}), 20000);
  static int s_vertices;
  // The initial value of a static is set once per process, so the count is cleared by hand for a
  // repeated run.
  s_vertices = 0;
  // The recorder is a plain function pointer and its lambda captures nothing, which is why the
  // count is a static. It adds up the vertices of each draw.
  Graphics_BatchRecorder = [](int, const CGLTexture*, int, int count, const uint8_t*) { s_vertices += count; };
  Call("vertex_submit", {vb, kPrTriangleList, -1});
  Graphics_Flush();
  // With pieces of at most 16383 vertices this takes more than one draw: 16383 + 3617 = 20000.
  EXPECT_EQ(s_vertices, 20000);
  s_vertices = 0;
  Call("vertex_submit", {vb, kPrTriangleStrip, -1});
  Graphics_Flush();
  // A strip of this length does not fit in one piece and cannot be cut, so nothing of it is drawn.
  EXPECT_EQ(s_vertices, 0);
  // Removed so that draws in later tests are not counted here.
  Graphics_BatchRecorder = nullptr;
}

TEST_F(VertexTest, CopiesBetweenBuffersAndVertexBuffers) {
  const int format = Format24();
  // 100 used bytes of a 24-byte format: 4 vertices, all 100 bytes kept.
  const double bytes = Call("buffer_create", {128, 0, 1});
  IBuffer* source = Buffer_Get(static_cast<int32_t>(bytes));
  // The bytes are stored directly, so used has to be set by hand as well; the copy goes by it.
  for (int i = 0; i < 100; ++i) source->data[i] = static_cast<uint8_t>(i);
  source->used = 100;
  const double made = Call("vertex_create_buffer_from_buffer", {bytes, format});
  ASSERT_GE(made, 0);
  // 100 / 24 gives 4 whole vertices with 4 bytes over. Those 4 bytes are copied but belong to no
  // vertex.
  EXPECT_EQ(Call("vertex_get_number", {made}), 4);
  EXPECT_EQ(VB(made)->used, 100u);
  EXPECT_EQ(VB(made)->capacity, 256u);
  EXPECT_EQ(VB(made)->data[99], 99);

  // The ext form: stride x count bytes from the offset; what the buffer lacks stays zero.
  const double ext = Call("vertex_create_buffer_from_buffer_ext", {bytes, format, 120, 2});
  ASSERT_GE(ext, 0);
  EXPECT_EQ(VB(ext)->capacity, 48u);
  // Byte 47 would come from position 120 + 47 = 167, past the end of the 128-byte buffer.
  EXPECT_EQ(VB(ext)->data[47], 0);
  // A count of 0 gives a valid empty buffer, while a count of -1 is refused in the table below.
  const double none = Call("vertex_create_buffer_from_buffer_ext", {bytes, format, 0, 0});
  ASSERT_GE(none, 0);
  EXPECT_EQ(Call("vertex_get_buffer_size", {none}), 0);
  EXPECT_EQ(Call("vertex_get_number", {none}), 0);

  // Five vertices; from vertex 3, ten asked: two copied.
  const double five = Call("vertex_create_buffer");
  Call("vertex_begin", {five, format});
  for (int v = 0; v < 5; ++v) {
    Call("vertex_position_3d", {five, v, 0, 0});
    Call("vertex_colour", {five, 0, 1});
    Call("vertex_texcoord", {five, 0, 0});
  }
  Call("vertex_end", {five});
  // The last two arguments are the first vertex and the count. Only vertices 3 and 4 are left, so
  // 2 x 24 = 48 bytes are made.
  const double part = Call("buffer_create_from_vertex_buffer_ext", {five, 0, 1, 3, 10});
  ASSERT_GE(part, 0);
  EXPECT_EQ(Buffer_Get(static_cast<int32_t>(part))->size, 48);
  float x;
  memcpy(&x, Buffer_Get(static_cast<int32_t>(part))->data, 4);
  EXPECT_EQ(x, 3.0f);
  const double whole = Call("buffer_create_from_vertex_buffer", {five, 1, 1});
  EXPECT_EQ(Buffer_Get(static_cast<int32_t>(whole))->size, 120);
  // A kind past the int32 range is no kind, not the one its low bits name.
  EXPECT_EQ(Call("buffer_create_from_vertex_buffer", {five, 4294967296.0 + 1, 1}), -1);
  // Takes the report of the refused kind away, so that the check for no error below starts clean.
  Error();

  // Into a fixed buffer too small for the vertices: what fits.
  const double small = Call("buffer_create", {30, 0, 1});
  // Vertices 1 to 4 would need 96 bytes. The 30 there are hold vertex 1 and the first 6 bytes of
  // vertex 2, and no error is raised.
  Call("buffer_copy_from_vertex_buffer", {five, 1, 5, small, 0});
  EXPECT_EQ(Error(), "");
  memcpy(&x, Buffer_Get(static_cast<int32_t>(small))->data + 24, 4);
  // Byte 24 starts the second vertex copied, which is vertex 2, with its number as x.
  EXPECT_EQ(x, 2.0f);

  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  };
  // Never begun, so it has no vertices to make a buffer from.
  const double empty = Call("vertex_create_buffer");
  const Case cases[] = {
      {"buffer_create_from_vertex_buffer", {77, 1, 1}, "Specified vertex buffer doesn't exist."},
      {"buffer_create_from_vertex_buffer", {empty, 1, 1}, "Can't create buffer from empty vertex buffer."},
      {"buffer_create_from_vertex_buffer", {five, 1, 2000}, "Illegal alignment size"},
      {"buffer_create_from_vertex_buffer_ext", {five, 1, 1, 0, 0}, "Specified number of verts invalid."},
      {"buffer_create_from_vertex_buffer_ext", {five, 1, 1, 5, 1}, "Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {77, 0, 1, small, 0}, "Illegal Vertex Buffer Index"},
      {"buffer_copy_from_vertex_buffer", {five, -1, 1, small, 0}, "Specified start vertex out of range."},
      {"buffer_copy_from_vertex_buffer", {five, 0, 1, 99, 0}, "Illegal Destination Buffer Index"},
      {"vertex_create_buffer_from_buffer", {99, format}, "specified buffer doesn't exists"},
      {"vertex_create_buffer_from_buffer", {bytes, 5}, "specified vertex format doesn't exist"},
      {"vertex_create_buffer_from_buffer_ext", {bytes, format, 0, -1}, "could not create vertex buffer"},
  };
  for (const Case& c : cases) {
    Call(c.name, c.args);
    // Error clears what it returns, so the text is kept for both the search and the failure
    // message.
    const std::string error = Error();
    // The message must begin with the name of the function called, which shows that the variants
    // report under their own names.
    EXPECT_NE(error.find(std::string(c.name) + ": " + c.message), std::string::npos) << c.name << " " << c.message
                                                                                      << "\n" << error;
  }
}

TEST_F(VertexTest, GLBufferRecords) {
  const int format = Format24();
  struct Case {
    int layout, flags, stride;
    GLint usage;
  };
  // The flag value 2 selects stream usage and 0 static usage, while the stride comes from the
  // format.
  const Case cases[] = {
      {format, 0, 24, GL_STATIC_DRAW},
      {format, 2, 24, GL_STREAM_DRAW},
      {0x1FFFFF0, 0, 1, GL_STATIC_DRAW},  // names no format: stride 1, still made
  };
  for (const Case& c : cases) {
    GLVertexBuffer record;
    ASSERT_TRUE(VertexBuffer_CreateGLBuffer(&record, c.layout, 3, c.flags));
    EXPECT_EQ(record.stride, c.stride);
    // Three vertices of 24 bytes make 72.
    const uint8_t zeros[72] = {};
    VertexBuffer_UploadGLBuffer(&record, zeros, sizeof zeros);
    // GL answers questions about the bound buffer only. The binding is undone afterwards so that
    // it does not reach later draws.
    glBindBuffer(GL_ARRAY_BUFFER, *record.glBuffer);
    GLint usage = 0, size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(usage, c.usage);
    // The size in GL is that of the upload, even for the record with stride 1, whose three
    // vertices would be 3 bytes.
    EXPECT_EQ(size, 72);
    EXPECT_TRUE(VertexBuffer_HasGLBuffer(&record));
    VertexBuffer_FreeGLBuffer(&record);
    EXPECT_FALSE(VertexBuffer_HasGLBuffer(&record));
    VertexBuffer_FreeGLBuffer(&record);  // the second time does nothing
    EXPECT_EQ(record.glBuffer, nullptr);
  }
}

}  // namespace
