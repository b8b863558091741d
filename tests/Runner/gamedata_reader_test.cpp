// The game data reader against files made by the game data tool, and against
// damaged copies of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Thread.h"
#include "Language/Language_Manager.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"

namespace {

// A file that cannot be opened records a failure but does not stop the test; the caller then gets
// an empty vector and goes on with it.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::string path = std::string(ZQ_READER_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Builds the word from single bytes, lowest first, so neither the host's byte order nor the
// alignment of the offset matters: 11 00 00 00 in hex reads as 17. There is no bounds check, so at
// + 3 must lie inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offset of the data of the first chunk with that tag, or 0.
size_t FindChunk(const std::vector<uint8_t>& b, const char* tag, uint32_t* length = nullptr) {
  // Starts behind the container's own tag and length word and steps by 8 header bytes plus the
  // data length. A chunk at 8 with 12 bytes of data puts the next one at 28. The condition makes
  // sure that a whole chunk header can be read.
  for (size_t at = 8; at + 8 <= b.size(); at += 8 + U32(b, at + 4)) {
    if (memcmp(&b[at], tag, 4) == 0) {
      if (length) *length = U32(b, at + 4);
      return at + 8;
    }
  }
  // Cannot be taken for a real result, since the data of the first chunk starts at 16.
  return 0;
}

// Gives the function references of the fixtures a name to resolve to. The tests compare only its
// index, so the body can stay empty.
void BuiltinNoop(RValue&, CInstance*, CInstance*, int, RValue*) {}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader, the function table and the variable tables are global, so each test first drops
    // whatever the one before it left there.
    GameData_Free();
    Function_Clear();
    Function_Add("reader_builtin", BuiltinNoop, -1, 0);
    Code_Variable_FreeAll();
    // Undoes settings such as inAWindow, which a test sets without putting them back.
    g_GameLoad = GameLoadSettings{};
  }
  void TearDown() override {
    // The reader keeps pointers into the image: drop them before the image goes.
    GameData_Free();
    Code_Variable_FreeAll();
  }
  // Loads both passes over a copy kept alive by the test.
  bool Load(std::vector<uint8_t>& image) {
    // The first pass has to succeed before the second one runs, so after a failure
    // GameData_LastError speaks of the pass that stopped. The image is not const because loading
    // rewrites words in place, and several tests read those words afterwards.
    return PreLoadGameData(image.data(), uint32_t(image.size())) &&
           LoadGameData(image.data(), uint32_t(image.size()));
  }
};

TEST_F(ReaderTest, HeaderAndOptionsOfAToolMadeFile) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  EXPECT_EQ(17, g_Header.bytecodeVersion);
  EXPECT_TRUE(g_Header.newerBytecode);
  EXPECT_TRUE(g_Header.version2);
  EXPECT_EQ(320, g_Header.windowWidth);
  EXPECT_EQ(240, g_Header.windowHeight);
  EXPECT_EQ(777, g_Header.gameId);
  EXPECT_EQ(6510u, g_Header.debuggerPort);
  EXPECT_STREQ("ReaderGame", g_Header.gameName);
  EXPECT_STREQ("Reader Game", g_Header.displayName);
  // Stops here if the count is wrong, because the next lines index the room order.
  ASSERT_EQ(2u, g_Header.roomOrderCount);
  EXPECT_EQ(1, g_Header.roomOrder[0]);  // rSecond first
  EXPECT_EQ(0, g_Header.roomOrder[1]);
  EXPECT_EQ(800, g_Header.formatNumber);

  // The two special constants are taken out of the kept list.
  ASSERT_EQ(3, g_Options.constantCount);
  EXPECT_STREQ("VersionMajor", g_Options.constantNames[0]);
  EXPECT_STREQ("Speed", g_Options.constantNames[2]);
  EXPECT_STREQ("4", g_Options.constantValues[2]);
  EXPECT_EQ(3, g_Options.versionMajor);
  EXPECT_EQ(14, g_Options.versionMinor);
  EXPECT_EQ(0xFF00FFu, g_Options.drawColour);
  EXPECT_EQ(7, g_Options.sleepMargin);
  EXPECT_TRUE(g_Options.fastCollision);  // forced by the version-2 flag
}

TEST_F(ReaderTest, VariableAndFunctionChainsArePatchedInPlace) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  size_t code = FindChunk(image, "CODE");
  ASSERT_NE(0u, code);
  // Entry 0 (newer layout): the bytecode lies at the distance field + its value.
  uint32_t entry = U32(image, code + 4);
  // The distance counts from its own field, not from the start of the entry: with an entry at 200
  // and a value of 100 the field is at 212 and the bytecode at 312.
  uint32_t bytecode = entry + 12 + U32(image, entry + 12);
  // Has to be read before the load, which overwrites this word; the expected value below needs its
  // original top four bits.
  uint32_t before = U32(image, bytecode + 4);
  ASSERT_TRUE(Load(image)) << GameData_LastError();

  int32_t points = Code_Variable_Lookup("points", 0);
  ASSERT_GE(points, 100000);
  // Variable references keep their top four bits and take the id in the rest.
  EXPECT_EQ((before & 0xF0000000u) | (uint32_t(points) & 0x0FFFFFFFu), U32(image, bytecode + 4));
  // Shows that the chain is followed beyond its first use. The two words can only be equal because
  // both uses in this fixture carry the same top four bits.
  EXPECT_EQ(U32(image, bytecode + 4), U32(image, bytecode + 20));  // second use of points
  int32_t builtin = -1;
  ASSERT_TRUE(Function_Find("reader_builtin", &builtin));
  EXPECT_EQ(uint32_t(builtin), U32(image, bytecode + 12));  // the whole word is the index
}

TEST_F(ReaderTest, OlderLayoutsRemapOpcodesAndLinkTheFlatTable) {
  std::vector<uint8_t> image = ReadFixture("reader_old_game.unx");
  size_t code = FindChunk(image, "CODE");
  // In the older layout the bytecode follows the entry's two words, the name and the length,
  // directly; there is no distance field to add.
  uint32_t bytecode = U32(image, code + 4) + 8;
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  EXPECT_FALSE(g_Header.newerBytecode);
  EXPECT_FALSE(g_Header.version2);
  // Old comparison opcode 19 becomes the comparison instruction 21, kind 3.
  uint32_t word = U32(image, bytecode);
  // The opcode is the low five bits of the top byte and the comparison kind is the second lowest
  // byte. An old word 0x13000000 holds opcode 19 and must come out with 21 in the first place and
  // 3 in the second.
  EXPECT_EQ(21u, (word >> 24) & 0x1F);
  EXPECT_EQ(3u, (word >> 8) & 0xFF);
  int32_t lives = Code_Variable_FindOrAdd("lives");
  // Only the low 28 bits hold the id; the top four belong to the reference itself and are masked
  // away on both sides.
  EXPECT_EQ(uint32_t(lives) & 0x0FFFFFFFu, U32(image, bytecode + 12) & 0x0FFFFFFFu);
}

// The entry list of an older file names bytecode to renumber: each word is
// renumbered once however often entries name it, and an entry naming bytes
// outside the CODE chunk fails the load and changes nothing there.
TEST_F(ReaderTest, OpcodeRenumberingStaysInTheCodeChunkAndTouchesEachWordOnce) {
  const std::vector<uint8_t> good = ReadFixture("reader_old_game.unx");
  size_t code = FindChunk(good, "CODE");
  // The cases below redirect entry 1 and leave entry 0 alone, so the fixture must have exactly
  // these two.
  ASSERT_EQ(2u, U32(good, code));
  // A chunk the reader passes over, appended, holding an entry record: no
  // name, 4 bytes of bytecode, and an old comparison word.
  auto withOutsideRecord = [](std::vector<uint8_t>& b) {
    // Taken before the insertion: the record will start behind the 8 header bytes of the new
    // chunk. An image of 1000 bytes gets its record at 1008 and grows to 1020.
    uint32_t record = uint32_t(b.size()) + 8;
    const uint8_t tail[] = {'S', 'T', 'A', 'T', 12, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x13};
    b.insert(b.end(), std::begin(tail), std::end(tail));
    // The container's length word counts everything after its first 8 bytes. Without this update
    // the load would fail on that word and never reach the check of the entries.
    PutU32(b, 4, uint32_t(b.size()) - 8);
    return record;
  };
  const struct {
    const char* what;
    bool outside;  // entry 1 names the appended record, else entry 0's bytecode
    bool loads;
  } cases[] = {{"entry named twice", false, true}, {"entry outside the chunk", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameData_Free();
    Code_Variable_FreeAll();
    // Each case needs a fresh copy, because both the redirected entry and the load itself change
    // the bytes.
    std::vector<uint8_t> image = good;
    uint32_t record = c.outside ? withOutsideRecord(image) : U32(image, code + 4);
    // The chunk holds its count at 0, the offset of entry 0 at 4 and that of entry 1 at 8.
    PutU32(image, code + 8, record);
    EXPECT_EQ(c.loads, Load(image)) << GameData_LastError();
    uint32_t word = U32(image, U32(image, code + 4) + 8);
    // This holds for the failing case too: entry 0 is renumbered although entry 1 is refused. The
    // opcode alone might hide a second renumbering, as 21 lies between the old opcodes 17 and 22,
    // which both become 21; that is why the kind is checked as well.
    EXPECT_EQ(21u, (word >> 24) & 0x1F);
    EXPECT_EQ(3u, (word >> 8) & 0xFF);
    if (c.outside) {
      EXPECT_NE(nullptr, strstr(GameData_LastError(), "Chunk CODE: the bytecode of entry 1 lies outside the chunk"))
          << GameData_LastError();
      // The last four bytes of the appended record, 0, 0, 0 and 0x13, read as one word, exactly as
      // they were written.
      EXPECT_EQ(0x13000000u, U32(image, record + 8));
    }
  }
}

// The cases sit at the edges of the ranges: 1 and 16 move up by four, the old comparisons 17 to 22
// fold into 21, 23 and 30 move down by one, and 0 and 31 stay. It needs no fixture, since only the
// returned number is checked.
TEST(OpcodeRemap, Table) {
  struct {
    uint32_t old, now;
  } cases[] = {{0, 0}, {1, 5}, {16, 20}, {17, 21}, {22, 21}, {23, 22}, {30, 29}, {31, 31}};
  for (auto c : cases) EXPECT_EQ(c.now, Code_RemapOpcode(c.old)) << c.old;
}

TEST_F(ReaderTest, DamagedFilesFailWithAMessageNamingTheProblem) {
  const std::vector<uint8_t> good = ReadFixture("reader_game.unx");
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    // A part of the expected message, looked for with strstr, so the rest of the wording may
    // change.
    const char* message;
  } cases[] = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() > 100 ? b.size() - 100 : 0); }, "length word"},
      {"length word off by one", [](std::vector<uint8_t>& b) { PutU32(b, 4, U32(b, 4) + 1); }, "length word"},
      {"chunk length past the end",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "GEN8") - 4, 0x7FFFFFF0); }, "Chunk GEN8"},
      {"variable chain leaves the file",
       [](std::vector<uint8_t>& b) {
         size_t vari = FindChunk(b, "VARI");
         // The record of entry 0 starts 12 bytes into the chunk and holds its first use at 16, so
         // the patched word is at 28. The new value lies 64 bytes beyond the end of the image.
         PutU32(b, vari + 12 + 16, uint32_t(b.size()) + 64);  // first use of entry 0
       },
       "Chunk VARI"},
      {"variable chain aims at the header, inside the file but outside the code",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "VARI") + 12 + 16, 8); }, "outside the code"},
      {"function chain leaves the file",
       [](std::vector<uint8_t>& b) {
         size_t func = FindChunk(b, "FUNC");
         // Behind the 4-byte count, the first record holds its first use at 8. The value is so
         // close to the top of 32 bits that adding 256 to it would wrap to 0, so a bounds check on
         // a wrapped sum would miss it.
         PutU32(b, func + 4 + 8, 0xFFFFFF00u);
       },
       "Chunk FUNC"},
      {"a name offset outside the file",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "FUNC") + 4, uint32_t(b.size()) + 5); }, "Chunk FUNC"},
      {"room order past the header",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "GEN8") + 128, 1000000); }, "Chunk GEN8"},
      {"last instance id past the int32 ids",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "GEN8") + 12, 0x80000000u); },
       "last instance id 2147483648 is past the largest id"},
      {"last tile id past the int32 ids",
       [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "GEN8") + 16, 0xFFFFFFFFu); },
       "last tile id 4294967295 is past the largest id"},
      {"texture list past its chunk", [](std::vector<uint8_t>& b) { PutU32(b, FindChunk(b, "TXTR"), 99999); },
       "Chunk TXTR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameData_Free();
    Code_Variable_FreeAll();
    std::vector<uint8_t> image = good;
    c.damage(image);
    // Either pass may be the one that refuses the file; the case only fixes the message.
    EXPECT_FALSE(Load(image));
    EXPECT_NE(nullptr, strstr(GameData_LastError(), c.message)) << GameData_LastError();
  }
}

struct TextureCall {
  // Points into the image rather than at a copy, so it can be compared with an address there.
  const uint8_t* data;
  uint32_t bound;
};
// RecordTexture receives no context pointer, so its records go to a global that the test has to
// clear before it loads.
std::vector<TextureCall> g_textureCalls;
int32_t RecordTexture(const uint8_t* data, uint32_t bound, bool) {
  g_textureCalls.push_back({data, bound});
  // The size is taken after the push, so the first texture gets 41. That differs from its index 0,
  // which lets the test see that the returned handle is what was stored.
  return int32_t(g_textureCalls.size()) + 40;
}

TEST_F(ReaderTest, TextureDataIsBoundedByTheEndOfTheImage) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  uint32_t txtrLength = 0;
  size_t txtr = FindChunk(image, "TXTR", &txtrLength);
  ASSERT_NE(0u, txtr);
  ASSERT_GE(U32(image, txtr), 1u);
  // Entry 0 (version 2: flags, extra, data offset) now points at the last four bytes of the file.
  uint32_t entry = U32(image, txtr + 4);
  // For an image of 1000 bytes the data starts at 996, and the hook must be told that 4 bytes are
  // left.
  uint32_t dataAt = uint32_t(image.size()) - 4;
  ASSERT_GT(txtrLength, 4u);
  PutU32(image, entry + 8, dataAt);
  g_textureCalls.clear();
  GameData_Hooks().createTexture = RecordTexture;
  bool loaded = Load(image);
  // Taken out before the assertion, because a failed ASSERT leaves the test at once and the hook
  // would stay set for the tests after it.
  GameData_Hooks().createTexture = nullptr;
  ASSERT_TRUE(loaded) << GameData_LastError();
  ASSERT_FALSE(g_textureCalls.empty());
  EXPECT_EQ(image.data() + dataAt, g_textureCalls[0].data);
  EXPECT_EQ(4u, g_textureCalls[0].bound);
  EXPECT_EQ(41, g_GameData.textures[0]);
}

TEST_F(ReaderTest, UnknownChunkIsReportedAndLaterChunksStillLoad) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  // The tag stands 8 bytes before the data. The length word stays as it was, so the reader can
  // still step over the chunk.
  memcpy(&image[FindChunk(image, "EXTN") - 8], "ABCD", 4);  // a chunk with data, before CODE
  // The passes are called one by one to show that the first accepts the unknown tag and only the
  // second reports it.
  ASSERT_TRUE(PreLoadGameData(image.data(), uint32_t(image.size())));
  EXPECT_FALSE(LoadGameData(image.data(), uint32_t(image.size())));
  EXPECT_STREQ("unknown Chunk ABCD", GameData_LastError());
  int32_t builtin = -1;
  Function_Find("reader_builtin", &builtin);
  size_t code = FindChunk(image, "CODE");  // CODE and FUNC come after the unknown chunk
  uint32_t entry = U32(image, code + 4);
  uint32_t bytecode = entry + 12 + U32(image, entry + 12);
  // The reference is patched although the load returned false, so the chunks after the unknown one
  // were still handled.
  EXPECT_EQ(uint32_t(builtin), U32(image, bytecode + 12));
}

TEST_F(ReaderTest, EachLoadHasItsOwnGlobalObjectFreedAtTheEnd) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  ASSERT_NE(nullptr, GlobalScopeChain);
  GameData_Free();
  EXPECT_EQ(nullptr, GlobalScopeChain);
  Code_Variable_FreeAll();
  // This file has the older layout, so the global object is shown to be made for both kinds of
  // file.
  std::vector<uint8_t> again = ReadFixture("reader_old_game.unx");
  ASSERT_TRUE(Load(again)) << GameData_LastError();
  EXPECT_NE(nullptr, GlobalScopeChain);
}

TEST_F(ReaderTest, ScriptObjectModeGivesTheGlobalObjectToTheCollector) {
  struct Case {
    bool scriptObjects;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptObjects);
    std::vector<uint8_t> image = ReadFixture("reader_game.unx");
    size_t gen8 = FindChunk(image, "GEN8");
    ASSERT_NE(0u, gen8);
    // Sets one bit of the header's flag word and keeps the others. The fixture must have it clear,
    // or the first case would not see the mode off.
    if (c.scriptObjects) PutU32(image, gen8 + 68, U32(image, gen8 + 68) | 0x8000);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_EQ(c.scriptObjects, GC_ScriptObjectMode());
    if (c.scriptObjects) {
      ZQObjectBase* global = GC_GlobalObject();
      ASSERT_NE(nullptr, global);
      EXPECT_EQ(GlobalScopeChain, global);
      EXPECT_EQ(3, global->generation);
      // Being in generation 3 is not enough; the object must also be in that generation's
      // remembered set.
      EXPECT_TRUE(GC_RememberedFind(GC_Generation(3), global));
      EXPECT_TRUE(GC_ThreadRunning());
      GC_Step();
      EXPECT_EQ(GC_GlobalObject(), global);  // the oldest root survives
    } else {
      EXPECT_EQ(nullptr, GC_GlobalObject());
    }
    GameData_Free();
    Code_Variable_FreeAll();
    // Freeing the game has to switch the mode off again, or it would carry over into the next
    // load.
    EXPECT_FALSE(GC_ScriptObjectMode());
    EXPECT_EQ(nullptr, GC_GlobalObject());
  }
}

TEST_F(ReaderTest, TheCodeChunkIsHandedToTheCodeLayer) {
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  // Comes first because the next lines dereference the chunk.
  ASSERT_TRUE(Code_HasChunk());
  EXPECT_EQ(2, Code_GetChunk()->entryCount);
  EXPECT_TRUE(Code_GetChunk()->newerLayout);
  EXPECT_TRUE(GameData_ContainsPointer(image.data() + 100));
  // The end is exclusive: the address just past the last byte no longer belongs to the image.
  EXPECT_FALSE(GameData_ContainsPointer(image.data() + image.size()));
  GameData_Free();
  // The bytes still exist in the vector, so the answer changes only because the reader has
  // forgotten the image.
  EXPECT_FALSE(GameData_ContainsPointer(image.data() + 100));
}

// SCPT comes before CODE in the file, as in every game data file: the
// scripts still name their code by index, because the first pass has told the
// code layer of the entries.
TEST_F(ReaderTest, ScriptsBeforeTheCodeChunkNameTheirCode) {
  std::vector<uint8_t> image = ReadFixture("reader_scripts.unx");
  uint32_t unused;
  // Without this order in the fixture, the test would pass without showing that the first pass is
  // needed.
  ASSERT_LT(FindChunk(image, "SCPT", &unused), FindChunk(image, "CODE", &unused));
  testing::internal::CaptureStdout();
  bool loaded = Load(image);
  // Ends the capture before the assertion, so that a failed load does not leave it running.
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << GameData_LastError() << printed;
  EXPECT_EQ(std::string::npos, printed.find("SCPT")) << printed;
  // The slots and the code entries run in opposite order: slot 0 names entry 1 and slot 1 names
  // entry 0. A loader that stored the slot number as the code index would fail here.
  const struct {
    const char* name;
    int32_t codeIndex;
  } cases[] = {{"second", 1}, {"first", 0}};
  ASSERT_EQ(2, Script_Count());
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_STREQ(cases[i].name, Script_GetName(i)) << i;
    CScript* script = Script_Get(i);
    ASSERT_NE(nullptr, script) << i;
    EXPECT_TRUE(script->hasCodeIndex) << i;
    EXPECT_EQ(cases[i].codeIndex, script->codeIndex) << i;
    EXPECT_EQ(nullptr, script->text) << i;
  }
}

// A TXTR chunk of 1 to 3 bytes cannot hold its count; the next chunk's
// header must not be read as one.
TEST_F(ReaderTest, TextureChunkTooShortForItsCount) {
  for (uint32_t length = 1; length <= 3; ++length) {
    SCOPED_TRACE(length);
    GameData_Free();
    std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'T', 'X', 'T', 'R', uint8_t(length), 0, 0, 0};
    image.insert(image.end(), length, 0);
    // Only the low byte of a count is present. With a length of 1, a 4-byte read would take this 1
    // and the letters S, T and A of the next tag.
    image[16] = 1;
    const uint8_t next[] = {'S', 'T', 'A', 'T', 4, 0, 0, 0, 0, 0, 0, 0};
    image.insert(image.end(), std::begin(next), std::end(next));
    // For a length of 3 the image has 16 + 3 + 12 = 31 bytes and the word becomes 23, so the
    // container itself is valid and only the chunk is at fault.
    PutU32(image, 4, uint32_t(image.size()) - 8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadGameData(image.data(), uint32_t(image.size())));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              printed.find("Chunk TXTR: its " + std::to_string(length) + " bytes cannot hold the texture count\n"))
        << printed;
  }
}

TEST_F(ReaderTest, EmptyContainerHasNoChunks) {
  std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  // The length word of 0 matches the 8 bytes of the image, and having nothing to load counts as
  // success in both passes.
  EXPECT_TRUE(PreLoadGameData(image.data(), 8));
  EXPECT_TRUE(LoadGameData(image.data(), 8));
}

TEST_F(ReaderTest, NoErrorsHoldsThroughTheOptionDefaults) {
  // Set before the load, which applies the option defaults; those would otherwise switch the error
  // dialogs on.
  Option_SetNoErrors(true);
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  EXPECT_FALSE(g_Options.errorDialogs);
  Option_SetNoErrors(false);
  // Clearing the setting is followed by fresh defaults, which also leaves the dialogs on for later
  // tests.
  Option_SetDefaults();
  EXPECT_TRUE(g_Options.errorDialogs);
}

TEST_F(ReaderTest, InAWindowClearsFullScreen) {
  g_GameLoad.inAWindow = true;
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  size_t header = FindChunk(image, "GEN8");
  // Switches the full-screen bit on in the file, so that finding it clear after the load is due to
  // inAWindow and not to the fixture.
  PutU32(image, header + 68, U32(image, header + 68) | 1);
  ASSERT_TRUE(Load(image)) << GameData_LastError();
  EXPECT_EQ(0u, g_Header.infoFlags & 1);
}

TEST_F(ReaderTest, LanguageChunkReachesTheLanguageManager) {
  std::vector<uint8_t> image = ReadFixture("reader_languages.unx");
  ASSERT_TRUE(Load(image));
  EXPECT_EQ(Language_Count(), 2);
  EXPECT_EQ(Language_EntryCount(), 2);
  EXPECT_STREQ(Language_EntryName(1), "farewell");
  EXPECT_STREQ(Language_Text(0), "hello");
  // Entry 1 is read after the switch, so its German text shows that the selection changes which
  // texts are returned.
  Language_Select("de", "AT");
  EXPECT_STREQ(Language_Text(1), "tschuess");
  GameData_Free();  // the texts point into the image: the manager is emptied with it
  EXPECT_EQ(Language_Count(), 0);
  // An emptied manager answers with null instead of a pointer into an image that has been given
  // up.
  EXPECT_EQ(Language_Text(0), nullptr);
}

}  // namespace
