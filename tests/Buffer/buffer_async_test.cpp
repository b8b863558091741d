// Asynchronous buffer saves and loads: single calls and groups, the request
// context's step and its event map, what a group refuses, buffers held while
// a load is pending, and file names kept inside their group's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../Function/DsTestSupport.h"
#include "Buffer/Buffer_Async.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "IO/save_area_fixture.h"
#include "Run/Run_Async.h"
#include "QuietErrors.h"

using dstest::Call;
using dstest::Num;

namespace {


class BufferAsyncTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    DS_Register();
    Buffer_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
  }
  void TearDown() override {
    Request_FreeAll();
    Buffer_FreeAll();
    DS_DestroyAll();
    QuietErrors_End();
    SaveAreaTest::TearDown();
  }
  // The runner's asynchronous step for these contexts: each is stepped and,
  // when finished, completed; its event map is read back as id -> status.
  std::map<int, int> Step() {
    std::map<int, int> statuses;
    for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next) {
      if (!c->active) continue;
      c->poll(c);
      EXPECT_EQ(REQUEST_FINISHED, c->state);
      int32_t map = -1;
      EXPECT_EQ(72, c->complete(c, c->userData, &map));
      EXPECT_EQ(0, Num("ds_map_find_value", {map, "error"}));
      statuses[int(Num("ds_map_find_value", {map, "id"}))] = int(Num("ds_map_find_value", {map, "status"}));
      DSMap_Destroy(map);
      c->active = false;  // delivered
    }
    return statuses;
  }
  static std::string Raised() {
    return QuietErrors_Take();
  }
  static double Buffer(const std::string& bytes) {
    const double b = Num("buffer_create", {int(bytes.size()), 1 /* grow */, 1});
    for (char c : bytes) Call("buffer_write", {b, 1 /* u8 */, int(uint8_t(c))});
    return b;
  }
  static std::string Bytes(double b) {
    IBuffer* buffer = Buffer_Get(int32_t(b));
    return std::string(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size));
  }
};

TEST_F(BufferAsyncTest, ASingleSaveWritesIntoTheDefaultFolderWithTheBytesOfTheCall) {
  const double b = Buffer("hello");
  const double id = Num("buffer_save_async", {b, "slot.bin", 1, 3});
  ASSERT_GE(id, 0);
  Call("buffer_poke", {b, 1, 1 /* u8 */, int('X')});  // after the call: not saved
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "default" / "slot.bin")) << "nothing before the step";
  EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
  EXPECT_EQ("ell", ReadBytes(SaveDir() / "default" / "slot.bin"));
}

// Offsets past either end of the 32-bit range keep its end: each is refused
// as outside the buffer, and the rest of the buffer is never measured from
// one (INT32_MIN taken from the size overflowed).
TEST_F(BufferAsyncTest, AnOffsetPastTheIntegerRangeIsRefusedWhateverTheSize) {
  const double b = Buffer("hello");
  for (double offset : {-1e19, -HUGE_VAL, -2147483648.0, -2147483649.0, 2147483648.0, 1e19, HUGE_VAL})
    for (double size : {-1.0, 2.0, -1e19}) {
      EXPECT_EQ(-1, Num("buffer_save_async", {b, "x.bin", offset, size})) << offset << " " << size;
      EXPECT_NE(std::string::npos, Raised().find("the range to save lies outside the buffer")) << offset << " " << size;
    }
  EXPECT_TRUE(Step().empty()) << "nothing was saved";
}

TEST_F(BufferAsyncTest, AGroupOfSavesGivesOneEventWithTheEndsId) {
  const double b = Buffer("abcdef");
  Call("buffer_async_group_begin", {"slot1"});
  EXPECT_EQ(-1, Num("buffer_save_async", {b, "a.bin", 0, 2}));
  EXPECT_EQ(-1, Num("buffer_save_async", {b, "sub/b.bin", 2, 4}));
  EXPECT_EQ(-1, Num("buffer_save_async", {b, "twice.bin", 0, 1}));
  EXPECT_EQ(-1, Num("buffer_save_async", {b, "twice.bin", 1, 3}));  // the newer save of a name is kept
  const double id = Num("buffer_async_group_end");
  ASSERT_GE(id, 0);
  EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
  EXPECT_EQ("ab", ReadBytes(SaveDir() / "slot1" / "a.bin"));
  EXPECT_EQ("bcd", ReadBytes(SaveDir() / "slot1" / "twice.bin"));
  EXPECT_EQ("cdef", ReadBytes(SaveDir() / "slot1" / "sub" / "b.bin"));
}

TEST_F(BufferAsyncTest, LoadsHoldTheirBufferAndAMissingFileFailsOnlyItself) {
  WriteBytes(SaveDir() / "g" / "one.bin", "ONE");
  WriteBytes(SaveDir() / "two.bin", "TWO");  // the bare name, outside the group's folder
  WriteBytes(SaveDir() / "g" / "grown.bin", "GROWN");
  const double a = Num("buffer_create", {4, 1, 1}), b = Num("buffer_create", {4, 1, 1}), c = Num("buffer_create", {4, 1, 1});
  const double grows = Num("buffer_create", {1, 1, 1}), shared = Num("buffer_create", {1, 1, 1});
  Call("buffer_async_group_begin", {"g"});
  EXPECT_EQ(-1, Num("buffer_load_async", {a, "one.bin", 1, -1}));
  EXPECT_EQ(-1, Num("buffer_load_async", {b, "two.bin", 0, -1}));
  EXPECT_EQ(-1, Num("buffer_load_async", {c, "three.bin", 0, -1}));
  EXPECT_EQ(-1, Num("buffer_load_async", {grows, "grown.bin", 0, -1}));
  EXPECT_EQ(-1, Num("buffer_load_async", {grows, "one.bin", 5, -1}));
  EXPECT_EQ(-1, Num("buffer_load_async", {shared, "grown.bin", 0, -1}));
  const double id = Num("buffer_async_group_end");
  Call("buffer_delete", {a});
  EXPECT_NE(std::string::npos, Raised().find("Cannot delete buffer, it's in use by 1 others"));
  uint32_t sound = 0;
  Buffer_Hold(int32_t(shared), &sound, true);  // a holder outside the group (a buffer sound) reads its bytes
  testing::internal::CaptureStdout();
  EXPECT_EQ((std::map<int, int>{{int(id), 0}}), Step());
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string("\0ONE", 4), Bytes(a));
  EXPECT_EQ(std::string("TWO\0", 4), Bytes(b));
  EXPECT_EQ("GROWNONE", Bytes(grows)) << "the group's own holds do not stop its loads growing the buffer";
  EXPECT_EQ("G", Bytes(shared)) << console;
  EXPECT_NE(std::string::npos, console.find("Cannot resize buffer, it's in use by 1 others")) << console;
  Buffer_Release(int32_t(shared), sound, true);
  Call("buffer_delete", {grows});
  EXPECT_EQ("", Raised()) << "every hold of the group is let go";
  Call("buffer_delete", {a});
  EXPECT_EQ("", Raised());
  EXPECT_EQ(nullptr, Buffer_Get(int32_t(a)));
}

// A pending load holds no pointer into its buffer: meanwhile the buffer
// grows, is resized and shrinks, and the load lands in it as it is then,
// clipped at its end.
TEST_F(BufferAsyncTest, ALoadLandsInItsBufferAsItIsWhenItCompletes) {
  WriteBytes(SaveDir() / "default" / "five.bin", "GROWN");
  struct Case {
    int kind;                    // of a 2-byte buffer
    int offset;                  // where the load goes
    std::vector<int> resizes;    // while the load is pending
    std::string bytes;           // afterwards
  };
  const Case cases[] = {
      {1, 0, {8, 3}, "GROWN"},              // a grow buffer grows again for the load
      {1, 1, {16}, std::string("\0GROWN", 6) + std::string(10, '\0')},
      {0, 2, {8, 4}, std::string("\0\0GR", 4)},  // a fixed one keeps its new end
      {0, 0, {0}, ""},
  };
  for (const Case& c : cases) {
    const double b = Num("buffer_create", {2, c.kind, 1});
    ASSERT_GE(Num("buffer_load_async", {b, "five.bin", c.offset, -1}), 0);
    for (int size : c.resizes) Call("buffer_resize", {b, size});
    EXPECT_EQ(c.resizes.back(), Num("buffer_get_size", {b})) << "resized while the load is pending";
    Step();
    EXPECT_EQ(c.bytes, Bytes(b)) << c.kind << " " << c.offset;
    Request_FreeAll();
    Call("buffer_delete", {b});
    EXPECT_EQ("", Raised());
  }
}

TEST_F(BufferAsyncTest, LoadGroupsDoNotMixTheBundleAndTheSaveArea) {
  WriteBytes(BundleDir() / "g" / "in_bundle.bin", "B");
  WriteBytes(BundleDir() / "g" / "also_bundle.bin", "C");
  WriteBytes(SaveDir() / "g" / "saved.bin", "S");
  const double a = Num("buffer_create", {4, 1, 1}), b = Num("buffer_create", {4, 1, 1});
  Call("buffer_async_group_begin", {"g"});
  Num("buffer_load_async", {a, "in_bundle.bin", 0, -1});
  Num("buffer_load_async", {b, "saved.bin", 0, -1});
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("buffer_async_group_end"));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, console.find("LOAD: numFiles 2, numBundleFiles 1\n"));
  EXPECT_EQ("Do not mix buffer loads from bundle and savedata in one group.", Raised());
  Call("buffer_delete", {a});  // the refused group let go of its buffers
  EXPECT_EQ("", Raised());

  Call("buffer_async_group_begin", {"g"});
  Num("buffer_load_async", {b, "in_bundle.bin", 0, -1});
  Num("buffer_load_async", {b, "also_bundle.bin", 1, -1});
  testing::internal::CaptureStdout();
  const double id = Num("buffer_async_group_end");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("", Raised());
  EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
  EXPECT_EQ('B', Bytes(b)[0]);
  EXPECT_EQ('C', Bytes(b)[1]);
}

TEST_F(BufferAsyncTest, MisuseIsRaised) {
  const double b = Buffer("x");
  struct Case {
    std::vector<std::pair<const char*, std::vector<dstest::Value>>> calls;
    const char* raised;
  };
  const Case cases[] = {
      {{{"buffer_async_group_end", {}}}, "no matching buffer_group_begin"},
      {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_end", {}}}, "no content in group to save"},
      {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_begin", {"h"}}}, "only one buffer group at a time"},
      {{{"buffer_async_group_begin", {"a b"}}}, "Group name should not contain whitespace or slash characters."},
      {{{"buffer_async_group_begin", {"a/b"}}}, "Group name should not contain whitespace or slash characters."},
      {{{"buffer_async_group_begin", {"g"}}, {"buffer_load_async", {b, "f", 0, -1}}, {"buffer_save_async", {b, "f", 0, 1}}},
       "mixing async save and loads in the same group"},
      {{{"buffer_save_async", {b + 9, "f", 0, 1}}}, "Illegal Buffer Index"},
  };
  for (const Case& c : cases) {
    Buffer_ResetAsync();
    for (const auto& [name, args] : c.calls) Call(name, args);
    EXPECT_NE(std::string::npos, Raised().find(c.raised)) << c.raised;
  }
  Buffer_ResetAsync();
  Request_FreeAll();
}

TEST_F(BufferAsyncTest, FileNamesStayInsideTheGroupsFolder) {
  const double b = Buffer("x");
  for (const char* name : {"../escape.bin", "a/../../escape.bin", "/abs.bin", "back\\slash.bin", ""}) {
    EXPECT_EQ(-1, Num("buffer_save_async", {b, name, 0, 1})) << name;
    EXPECT_NE(std::string::npos, Raised().find("stay inside its group's folder")) << name;
  }
  EXPECT_EQ(-1, Num("buffer_save_async", {b, "f.bin", 0, 5}));
  EXPECT_NE(std::string::npos, Raised().find("outside the buffer"));
  EXPECT_EQ(nullptr, Request_ListHead()) << "nothing was queued";
}

// "temprloc" only adds an allowed path: the group's folder stays in the save
// area, for this group and the next.
TEST_F(BufferAsyncTest, TheTemporaryLocationLeavesTheGroupsFolderInTheSaveArea) {
  AllowedPaths_Clear(&AllowedPaths);
  const double b = Buffer("data");
  EXPECT_EQ(0, Num("buffer_async_group_option", {"temprloc", "tmpdir"}));
  EXPECT_TRUE(AllowedPaths_MatchPrefix(AllowedPaths, (SaveDir() / "tmpdir" / "x").c_str()));
  EXPECT_EQ(1, Num("buffer_async_group_option", {"subtitle", "Saving"}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("buffer_async_group_option", {"colour", 1}));
  EXPECT_EQ("unknown option colour passed to F_BUFFER_Async_Group_Option\n", testing::internal::GetCapturedStdout());
  for (const char* name : {"f.bin", "g.bin"}) {
    Call("buffer_async_group_begin", {"grp"});
    Num("buffer_save_async", {b, name, 0, 4});
    const double id = Num("buffer_async_group_end");
    EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
    EXPECT_EQ("data", ReadBytes(SaveDir() / "grp" / name));
  }
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "tmpdir"));
  AllowedPaths_Clear(&AllowedPaths);
}

// While the game's options keep the sandbox, "temprloc" names a folder inside
// the save area, which is what is allowed, or is refused with a message and
// allows nothing; with the sandbox off any folder is allowed as named. The
// groups' files stay in the save area either way.
TEST_F(BufferAsyncTest, TheTemporaryLocationStaysInsideTheSaveAreaUnderTheSandbox) {
  const std::filesystem::path outside = root_ / "outside";
  const std::string area = SaveDir().string();
  struct Case {
    std::string location;
    bool allowAll;
    std::filesystem::path allowed;  // the path allowed; empty: refused
  };
  const Case cases[] = {
      {"/", false, {}},
      {outside.string(), false, {}},
      {area + "/../../outside", false, {}},
      {area + "_sibling", false, {}},
      {area + "/inside", false, SaveDir() / "inside"},
      {area + "//inside/", false, SaveDir() / "inside"},
      {"relative", false, SaveDir() / "relative"},
      {outside.string(), true, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + (c.allowAll ? " (allow-all)" : ""));
    Buffer_ResetAsync();
    AllowedPaths_Clear(&AllowedPaths);
    File_SetAllowAll(c.allowAll);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, Num("buffer_async_group_option", {"temprloc", c.location.c_str()}));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.allowed.empty(), printed.find("is not a folder inside the save area: refused") != std::string::npos)
        << printed;
    EXPECT_EQ(c.allowed.empty(), AllowedPaths == nullptr);
    if (!c.allowed.empty()) {
      EXPECT_TRUE(AllowedPaths_MatchPrefix(AllowedPaths, (c.allowed / "x").c_str()));
    }
    // A relative name under the sandbox is not used as it is named.
    EXPECT_FALSE(AllowedPaths_MatchPrefix(AllowedPaths, "relative/x"));
    EXPECT_FALSE(AllowedPaths_MatchPrefix(AllowedPaths, (outside / "x").c_str()) && !c.allowAll);
    if (c.allowAll) continue;
    const double b = Buffer("data");
    Call("buffer_async_group_begin", {"grp"});
    Num("buffer_save_async", {b, "saved.txt", 0, 4});
    const double id = Num("buffer_async_group_end");
    EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
    EXPECT_EQ("data", ReadBytes(SaveDir() / "grp" / "saved.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "grp"));
    Call("buffer_delete", {b});
  }
  AllowedPaths_Clear(&AllowedPaths);
  File_SetAllowAll(false);
}

}  // namespace

namespace {

// A buffer the runner made and frees after an event (a networking event's
// buffer) while the game's load into it is pending: the load keeps it, and
// neither its bytes nor its count land on a buffer the game made meanwhile.
TEST_F(BufferAsyncTest, ALoadIntoABufferTheRunnerFreesNeverReachesTheIdsNextBuffer) {
  WriteBytes(SaveDir() / "default" / "one.bin", "ONE");
  const int32_t owned = Buffer_Create(4, BUFFER_GROW, 1);
  const uint32_t generation = Buffer_Generation(owned);
  const double id = Num("buffer_load_async", {owned, "one.bin", 0, -1});
  ASSERT_GE(id, 0);
  EXPECT_TRUE(Buffer_FreeOwned(owned, generation));
  EXPECT_EQ(0, Num("buffer_exists", {owned}));
  const double other = Num("buffer_create", {4, 1 /* grow */, 1});
  EXPECT_NE(owned, other);
  testing::internal::CaptureStdout();
  EXPECT_EQ((std::map<int, int>{{int(id), 1}}), Step());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ("", log);
  EXPECT_EQ(std::string(4, '\0'), Bytes(other));
  EXPECT_EQ(0, Buffer_Get(int32_t(other))->inUse);
  // Delivered: the runner's buffer is gone and its id free.
  EXPECT_EQ(owned, Num("buffer_create", {4, 1 /* grow */, 1}));
}

}  // namespace
