// Secure map files and their buffer forms: the machine header, round trips
// through the save area and through a buffer, what refuses to load, the key
// setting, and a failed write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../Function/DsTestSupport.h"
#include "Base/Base64.h"
#include "Base/MachineHeader.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Json_Routines.h"
#include "IO/save_area_fixture.h"
#include "Platform/MemoryManager.h"
#include "QuietErrors.h"

using dstest::Call;
using dstest::Num;
using dstest::Value;

namespace {


// Recorded text, not computed here. The save and load tests would still pass if both sides changed
// in the same way; comparing with a fixed value catches that.
constexpr char kGoldenHeader[] = "dd543248fe6e70b7793dfeb60732cf202e619c27442b90e723f70f3ce47945dc1e0f9f3ddb41a327";

// The header comes back as a block the caller must give to MemFree, so it is copied into a string
// first.
std::string Header(const char* identity) {
  char* h = DSMapSecure_HeaderFor(identity);
  std::string s = h;
  MemFree(h);
  return s;
}

// Base64_EncodedSize counts a closing NUL, which is dropped here so that results can be joined and
// compared. The 6 bytes of "[1,2]" with its NUL give 8 characters.
std::string Base64Of(const std::string& bytes) {
  std::string out(Base64_EncodedSize(bytes.size()), '\0');
  Base64_Encode(bytes.data(), bytes.size(), out.data());
  out.pop_back();  // the NUL
  return out;
}

class SecureMapTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    // The table is emptied before the two Register calls fill it with the names that Call and Num
    // use.
    Function_Clear();
    DS_Register();
    DS_DestroyAll();
    Buffer_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
    // A fixed identity makes headers come out the same on whatever machine runs the tests.
    // Identity and key outlast a test, so TearDown sets both again.
    DSMapSecure_SetIdentity("0123456789abcdef0123456789abcdef");
    DSMapSecure_SetKey(DSMapSecure_DefaultKey());
  }
  void TearDown() override {
    DSMapSecure_SetIdentity(nullptr);
    DSMapSecure_SetKey(DSMapSecure_DefaultKey());
    Buffer_FreeAll();
    DS_DestroyAll();
    QuietErrors_End();
    SaveAreaTest::TearDown();
  }
  // A map {"name": "fennet", "lives": 3}.
  static double SampleMap() {
    const double m = Num("ds_map_create");
    Call("ds_map_add", {m, "name", "fennet"});
    Call("ds_map_add", {m, "lives", 3});
    return m;
  }
  static void ExpectSample(double m) {
    // A load that gave -1 stops the helper here, before the id is used. ASSERT returns from this
    // helper only; the calling test goes on.
    ASSERT_GE(m, 0);
    EXPECT_EQ(2, Num("ds_map_size", {m}));
    EXPECT_EQ("fennet", Call("ds_map_find_value", {m, "name"}).Text());
    EXPECT_EQ(3, Num("ds_map_find_value", {m, "lives"}));
  }
};

// The default key must never change: files written with it have to keep
// loading. This header was made with the default key and the identity above.
TEST_F(SecureMapTest, TheDefaultKeyGivesTheSameHeaderAsEver) {
  const std::string h = Header("0123456789abcdef0123456789abcdef");
  ASSERT_EQ(80u, h.size());
  EXPECT_EQ(std::string::npos, h.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ(kGoldenHeader, h);
}

TEST_F(SecureMapTest, HeadersDependOnTheIdentityAndTheKey) {
  const std::string base = Header("machine-a");
  EXPECT_NE(base, Header("machine-b"));
  // Asked again after another identity, to show that a header keeps nothing from the call before.
  EXPECT_EQ(base, Header("machine-a"));
  // The identity is the same as for base, so only the key can make the difference.
  DSMapSecure_SetKey(SecureMapKey{5, 0x11, 0x22});
  EXPECT_NE(base, Header("machine-a"));
  // A character above 127 at the chosen place gives a position in range.
  EXPECT_EQ(80u, Header("abcde\xf0" "fghij").size());
  // An empty identity has no character to choose, yet the header still has its full length.
  EXPECT_EQ(80u, Header("").size());
}

TEST_F(SecureMapTest, KeySettingText) {
  struct Case {
    const char* text;
    bool ok;
    SecureMapKey key;
  };
  // Spaces after the commas are accepted. 255 is the largest byte taken and 256 is refused, as are
  // a negative number, too few or too many numbers, and text without numbers.
  const Case cases[] = {
      {"5,90,195", true, {5, 90, 195}}, {"0, 0, 255", true, {0, 0, 255}}, {"5,90", false, {}},
      {"5,90,256", false, {}},          {"-1,1,1", false, {}},            {"5,90,195,1", false, {}},
      {"a,b,c", false, {}},             {"", false, {}},
  };
  for (const Case& c : cases) {
    // No accepted case uses 77, so finding it afterwards proves that refused text did not write
    // the position.
    SecureMapKey key{77, 7, 7};
    EXPECT_EQ(c.ok, DSMapSecure_ParseKey(c.text, &key)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.key.position, key.position) << c.text;
      EXPECT_EQ(c.key.evenByte, key.evenByte) << c.text;
      EXPECT_EQ(c.key.oddByte, key.oddByte) << c.text;
    } else {
      EXPECT_EQ(77, key.position) << c.text;
    }
  }
}

TEST_F(SecureMapTest, SaveThenLoadGivesANewEqualMap) {
  const double m = SampleMap();
  EXPECT_EQ(0, Num("ds_map_secure_save", {m, "saves/progress.dat"}));
  const std::string file = ReadBytes(SaveDir() / "saves" / "progress.dat");
  ASSERT_GT(file.size(), 80u);
  // The file is the 80 header characters followed directly by the Base64 of the map's JSON, with
  // the JSON's closing NUL encoded too.
  EXPECT_EQ(Header("0123456789abcdef0123456789abcdef"), file.substr(0, 80));
  char* json = Json_EncodeMap(int32_t(m));
  EXPECT_EQ(Base64Of(std::string(json) + '\0'), file.substr(80));
  MemFree(json);

  const double loaded = Num("ds_map_secure_load", {"saves/progress.dat"});
  EXPECT_NE(m, loaded);
  ExpectSample(loaded);
  ExpectSample(m);  // the saved map is untouched
}

TEST_F(SecureMapTest, WhatLoadsAsNothing) {
  EXPECT_EQ(0, Num("ds_map_secure_save", {SampleMap(), "good.dat"}));
  const std::string good = ReadBytes(SaveDir() / "good.dat");
  std::string edited = good;
  // Place 17 lies inside the header. Choosing between 'a' and 'b' guarantees a different character
  // whatever stood there.
  edited[17] = edited[17] == 'a' ? 'b' : 'a';
  WriteBytes(SaveDir() / "edited.dat", edited);
  WriteBytes(SaveDir() / "header_only.dat", good.substr(0, 80));
  WriteBytes(SaveDir() / "short.dat", good.substr(0, 40));
  // The header here is the right one, so the refusal must come from the body: valid JSON, but an
  // array and not an object.
  WriteBytes(SaveDir() / "not_an_object.dat", good.substr(0, 80) + Base64Of(std::string("[1,2]") + '\0'));
  for (const char* name : {"edited.dat", "header_only.dat", "short.dat", "not_an_object.dat", "missing.dat"})
    EXPECT_EQ(-1, Num("ds_map_secure_load", {name})) << name;

  // The same file on another machine.
  DSMapSecure_SetIdentity("another machine");
  EXPECT_EQ(-1, Num("ds_map_secure_load", {"good.dat"}));
  // With another key.
  DSMapSecure_SetIdentity("0123456789abcdef0123456789abcdef");
  // The identity is put back first, so that only the key differs from the one the file was saved
  // with.
  DSMapSecure_SetKey(SecureMapKey{6, 1, 2});
  EXPECT_EQ(-1, Num("ds_map_secure_load", {"good.dat"}));
  DSMapSecure_SetKey(DSMapSecure_DefaultKey());
  // Loading the same file with the first settings shows that the refusals above came from the
  // settings and not from the file.
  ExpectSample(Num("ds_map_secure_load", {"good.dat"}));
  EXPECT_STREQ("", Error_LastMessage());  // no load reports anything
}

TEST_F(SecureMapTest, EmptyAndMissingMaps) {
  EXPECT_EQ(0, Num("ds_map_secure_save", {Num("ds_map_create"), "empty.dat"}));
  // No map has the id 99. Saving still succeeds and writes the JSON of an empty map, which later
  // loads as a map and not as -1.
  EXPECT_EQ(0, Num("ds_map_secure_save", {99, "missing_map.dat"}));
  EXPECT_EQ(Base64Of(std::string("{ }") + '\0'), ReadBytes(SaveDir() / "missing_map.dat").substr(80));
  const double loaded = Num("ds_map_secure_load", {"empty.dat"});
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(0, Num("ds_map_size", {loaded}));
  EXPECT_GE(Num("ds_map_secure_load", {"missing_map.dat"}), 0);
}

TEST_F(SecureMapTest, AFailedWriteSaysSoAndLeavesWhatWasThere) {
  // A directory already holds the name, so the file cannot be written there.
  std::filesystem::create_directories(SaveDir() / "taken");
  EXPECT_EQ(-1, Num("ds_map_secure_save", {SampleMap(), "taken"}));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "taken"));
}

TEST_F(SecureMapTest, BufferFormsWriteAtTheCursorAndReadFromIt) {
  // The header alone needs 80 bytes, so the save has to make this 16-byte buffer grow.
  const double b = Num("buffer_create", {16, 1 /* grow */, 1});
  Call("buffer_write", {b, 1 /* u8 */, 42});
  EXPECT_EQ(0, Num("ds_map_secure_save_buffer", {SampleMap(), b}));
  // Byte 0 holds the 42 and the saved map starts at 1, where the cursor stood. Loading needs the
  // cursor back at that same byte.
  Call("buffer_seek", {b, 0 /* start */, 1});
  ExpectSample(Num("ds_map_secure_load_buffer", {b}));
  Call("buffer_seek", {b, 0, 0});  // the byte 42 comes first: no header there
  EXPECT_EQ(-1, Num("ds_map_secure_load_buffer", {b}));
  EXPECT_EQ(-1, Num("ds_map_secure_load_buffer", {b + 7}));  // no buffer: nothing reported
  EXPECT_STREQ("", Error_LastMessage());
  // Saving to a missing buffer does report an error, unlike loading from one just above.
  Num("ds_map_secure_save_buffer", {SampleMap(), b + 7});
  EXPECT_NE(nullptr, strstr(Error_LastMessage(), "Illegal Buffer Index"));
}

}  // namespace
