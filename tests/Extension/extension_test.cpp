// Extension packages read from a tool-made game's "EXTN" chunk, bound by name
// to a library the tests build (copied into a game bundle in a temporary
// folder) and called as scripts and compiled code call them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Extension/Extension_Class.h"
#include "Extension/Extension_Main.h"
#include "Function/DsTestSupport.h"
#include "Function/Function_Misc.h"
#include "IO/LoadSave.h"
#include "Run/Run_Async.h"
#include "Run/Run_Services.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/External.h"
#include "Support/MemoryStream.h"

namespace {

using dstest::Num;
using dstest::Value;
namespace fs = std::filesystem;

// Offsets of the records in the fixture, read from the chunk itself.
struct Layout {
  // All four fields count bytes from the start of the image, not from the start of the chunk,
  // because the offsets stored in the chunk do so too. They can therefore be passed straight to
  // Word and Patch.
  uint32_t chunk;      // chunk data
  uint32_t maths;      // package 2
  uint32_t mathsFile;  // its first file
  uint32_t join;       // that file's second function (ext_join)
};

// Each test works on its own copy of the game image, which it may patch, and inside a temporary
// folder whose assets folder holds the library. The order is Load, which reads the chunk, then
// Extension_Prepare, which binds, then CallId. Prepare does the first two steps together, so a
// test that patches names or bytes in between calls them separately.
class ExtensionTest : public dstest::DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    g_CommandLine.restrictedLibrary = false;
    g_CommandLine.extensionCallsOff = false;
    Misc_Register();  // the map and event entry points handed to libraries
    Extension_RegisterServices();
    // Packages and opened libraries are process-wide state, so both are emptied here and again in
    // TearDown. Otherwise a test would see what an earlier one had bound.
    Extension_Reset();
    External_Reset();
    std::ifstream in(ZQ_EXTENSION_GAME, std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(image_.size(), 16u);
    // The first 8 bytes are the outer header. After it each chunk is a 4-byte tag, a 4-byte length
    // and that many bytes of data, so a chunk at 8 with length 100 puts the next one at 116.
    for (uint32_t at = 8; at + 8 <= image_.size(); at += 8 + Word(at + 4)) {
      if (memcmp(&image_[at], "EXTN", 4) != 0) continue;
      layout_.chunk = at + 8;
      chunkLength_ = Word(at + 4);
    }
    ASSERT_NE(0u, layout_.chunk);
    // The chunk starts with the package count, then one offset per package, so entry 2 is at chunk
    // + 12.
    layout_.maths = Word(layout_.chunk + 4 + 4 * 2);
    // A package record has three text offsets, the file count at +12 and the file offsets from
    // +16.
    layout_.mathsFile = Word(layout_.maths + 16);
    // A file record has its function count at +16 and the function offsets from +20, so the second
    // function's offset is at +24.
    layout_.join = Word(layout_.mathsFile + 20 + 4);

    previous_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("extension_test_" + std::to_string(getpid()));
    fs::create_directories(root_ / "assets");
    fs::copy_file(ZQ_EXTENSION_LIBRARY, root_ / "assets" / "libext.so");
    // The bundle is looked for relative to the current folder, so the library under assets is
    // found once this folder is current.
    fs::current_path(root_);
  }
  void TearDown() override {
    Extension_Reset();
    External_Reset();
    g_GameData.fileName = nullptr;
    // The process has to leave the temporary folder before the folder is deleted, or later
    // relative paths would have no base.
    fs::current_path(previous_);
    fs::remove_all(root_);
    DsTest::TearDown();
  }

  // The bytes are copied instead of read through a cast pointer, because an offset in the image
  // need not be aligned for a 32-bit read.
  uint32_t Word(uint32_t at) const {
    uint32_t v;
    memcpy(&v, &image_[at], 4);
    return v;
  }
  void Patch(uint32_t at, uint32_t value) { memcpy(&image_[at], &value, 4); }
  // A length of 0 stands for the chunk's real length, so this helper cannot pass a zero-length
  // chunk. The whole image goes along as well because the offsets in the chunk are relative to it.
  bool Load(uint32_t length = 0) {
    return Extension_LoadChunk(image_.data() + layout_.chunk, length != 0 ? length : chunkLength_, image_.data(),
                               static_cast<uint32_t>(image_.size()));
  }
  // Loads and binds, returning what the binding printed.
  std::string Prepare() {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Load());
    EXPECT_TRUE(Extension_Prepare());
    return testing::internal::GetCapturedStdout();
  }
  // The function gets one contiguous array of RValues, built from args, which stays alive until
  // the call has returned. `called` receives whether the id was accepted, which is separate from
  // the result: a function that could not be bound is accepted and gives 0.
  Value CallId(int32_t id, std::vector<Value> args, bool* called = nullptr) {
    std::vector<RValue> raw;
    for (Value& a : args) raw.push_back(a.v);
    Value result;
    bool ok = Extension_CallFunction(id, static_cast<int32_t>(raw.size()), raw.data(), &result.v);
    if (called != nullptr) *called = ok;
    return result;
  }
  // Id 9 is the library's ext_log. Reading the log does not empty it; id 10 does that.
  std::string Log() { return CallId(9, {}).Text(); }

  std::vector<uint8_t> image_;
  uint32_t chunkLength_ = 0;
  Layout layout_{};
  fs::path previous_, root_;
};

TEST_F(ExtensionTest, ChunkGivesPackagesFilesAndFunctionsInOrder) {
  ASSERT_TRUE(Load());
  ASSERT_EQ(4, Extension_GetPackageCount());
  EXPECT_EQ(nullptr, Extension_GetPackage(1)) << "offset 0 leaves the slot empty";
  CExtensionPackage* maths = Extension_GetPackage(2);
  ASSERT_NE(nullptr, maths);
  EXPECT_STREQ("Maths", maths->GetName());
  EXPECT_STREQ("second text", maths->GetSecondText());
  EXPECT_STREQ("third text", maths->GetThirdText());
  ASSERT_EQ(2, maths->GetFileCount());
  const CExtensionFile* file = maths->GetFile(0);
  EXPECT_STREQ("libext.so", file->GetFileName());
  EXPECT_STREQ("ext_init_a", file->GetInitFunction());
  EXPECT_STREQ("ext_final_a", file->GetFinalFunction());
  EXPECT_EQ(1, file->GetKind());
  EXPECT_EQ(2, maths->GetFile(1)->GetKind());
  EXPECT_EQ(0, file->GetConstantCount());
  ASSERT_EQ(11, file->GetFunctionCount());
  // Index 11 is one past the last of the eleven functions, so it gives null instead of reading
  // beyond the list.
  EXPECT_EQ(nullptr, file->GetFunction(11));
  const CExtensionFunction* join = file->GetFunction(1);
  EXPECT_STREQ("ext_join", join->GetName());
  EXPECT_STREQ("ext_join", join->GetExternalName());
  EXPECT_EQ(1, join->GetId());
  EXPECT_EQ(12, join->GetKind());
  EXPECT_EQ(1, join->GetReturnType());
  EXPECT_EQ(2, join->GetArgumentCount());
  // Type 1 is a text and type 2 a number, matching ext_join(text, number), which returns a text
  // and so has return type 1.
  EXPECT_EQ(1, join->GetArgumentType(0));
  EXPECT_EQ(2, join->GetArgumentType(1));
  EXPECT_EQ(nullptr, join->GetHelp());

  // Twenty declared types: the count stays, the types past sixteen are dropped.
  const CExtensionFunction* wide = Extension_GetPackage(3)->FindFunctionByName("ext_wide");
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(20, wide->GetArgumentCount());
  EXPECT_EQ(2, wide->GetArgumentType(15));
  EXPECT_EQ(2, wide->GetArgumentType(16)) << "the seventeenth type (a string) is not kept";
  // An index outside the sixteen kept types reads as 2, a number, on both sides of the range.
  EXPECT_EQ(2, wide->GetArgumentType(-1));

  // Lookups in a package go over its files in order.
  EXPECT_EQ(0, maths->FindFunctionByName("ext_add")->GetId());
  // Id 13 belongs to the second file of the package, so the search has to go on past the first
  // file's eleven functions.
  EXPECT_EQ(13, maths->FindFunctionById(13)->GetId());
  EXPECT_EQ(nullptr, maths->FindFunctionByName("ext_wide"));

  // The reader empties the table before the next game's chunks, which may have none.
  ASSERT_NE(nullptr, GameData_GetTableReset(kTableExtensions));
  GameData_GetTableReset(kTableExtensions)();
  EXPECT_EQ(0, Extension_GetPackageCount());
  EXPECT_EQ(-1, Extension_FindFunction("ext_add"));
}

TEST_F(ExtensionTest, DamagedChunksAreRefusedWithAMessage) {
  const uint32_t size = static_cast<uint32_t>(image_.size());
  struct Case {
    const char* what;
    std::function<uint32_t(const Layout&)> at;  // the word to patch
    uint32_t value;
    const char* message;
  };
  // Several values are chosen for 32-bit arithmetic. A count of 0x40000000 times 4 bytes wraps to
  // 0, and 0x20000000 times 4 is negative as a signed number, so a check on a 32-bit product could
  // let them through. Offset size - 2 lies inside the file but leaves no room for a whole word,
  // and 0xFFFFFFF0 wraps round as soon as 16 is added.
  const Case cases[] = {
      {"package count past the chunk", [](const Layout& l) { return l.chunk; }, 0x7FFFFFFF, "2147483647 package offsets do not fit"},
      {"negative package count", [](const Layout& l) { return l.chunk; }, 0xFFFFFFFF, "-1 package offsets do not fit"},
      {"package past the file", [](const Layout& l) { return l.chunk + 12; }, size + 4, "a package name at"},
      {"package name past the file", [](const Layout& l) { return l.maths; }, size + 100, "a package name at"},
      {"file count past the file", [](const Layout& l) { return l.maths + 12; }, 0x10000000, "a file count"},
      {"file past the file", [](const Layout& l) { return l.maths + 16; }, size - 2, "a file name at"},
      {"function count past the file", [](const Layout& l) { return l.mathsFile + 16; }, 0x40000000,
       "a function count"},
      {"function offset 0", [](const Layout& l) { return l.mathsFile + 24; }, 0, "function 1 of file \"libext.so\" has no record"},
      {"function past the file", [](const Layout& l) { return l.mathsFile + 24; }, size, "a function name at"},
      {"symbol past the file", [](const Layout& l) { return l.join + 16; }, 0xFFFFFFF0, "a function symbol at"},
      {"argument count past the file", [](const Layout& l) { return l.join + 20; }, 0x20000000,
       "a function argument count"},
  };
  // Each case starts from the undamaged image, so the message belongs to a single patched word and
  // not to damage left by the case before it.
  const std::vector<uint8_t> good = image_;
  for (const Case& c : cases) {
    image_ = good;
    Patch(c.at(layout_), c.value);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Load()) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(std::string("Chunk EXTN: ") + c.message)) << c.what << ": " << out;
    // A refused chunk leaves no packages behind, not even those read before the damage was met.
    EXPECT_EQ(0, Extension_GetPackageCount()) << c.what;
  }

  // A text that runs to the end of the file without its NUL.
  image_ = good;
  image_.back() = 'x';
  // The name now starts at the file's last byte, which is 'x'. The offset itself is in range, so
  // the refusal has to come from the search for the terminating NUL.
  Patch(layout_.maths, size - 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Load());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("has no end"));

  // A chunk too short for its count.
  image_ = good;
  testing::internal::CaptureStdout();
  // Two bytes cannot hold the 4-byte package count. The image around them is complete, so it is
  // the chunk length that refuses this one.
  EXPECT_FALSE(Load(2));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("no room for its package count"));

  // A file offset of 0 is allowed: that file keeps its defaults.
  image_ = good;
  // A zero offset is treated differently at each level: a package leaves an empty slot, a file
  // keeps its defaults, and a function makes the load fail.
  Patch(layout_.maths + 16, 0);
  ASSERT_TRUE(Load());
  const CExtensionFile* file = Extension_GetPackage(2)->GetFile(0);
  EXPECT_EQ(nullptr, file->GetFileName());
  EXPECT_EQ(nullptr, file->GetInitFunction());
  EXPECT_EQ(0, file->GetKind());
  EXPECT_EQ(0, file->GetFunctionCount());

  // A negative file or function count is an empty list.
  image_ = good;
  Patch(layout_.mathsFile + 16, 0xFFFFFFFF);
  ASSERT_TRUE(Load());
  EXPECT_EQ(0, Extension_GetPackage(2)->GetFile(0)->GetFunctionCount());
  // The earlier patch is still in place, but with no files in the package the function count is
  // not reached. 0x80000000 is the smallest signed 32-bit value, so negating or decrementing it
  // would overflow.
  Patch(layout_.maths + 12, 0x80000000);
  ASSERT_TRUE(Load());
  EXPECT_EQ(0, Extension_GetPackage(2)->GetFileCount());

  // No packages: one-entry tables, nothing bound.
  image_ = good;
  Patch(layout_.chunk, 0);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Extension_Prepare());
  // The highest id is 0 here although no function has id 0. The bind state of -1 is what tells the
  // empty entry apart from a real function 0.
  EXPECT_EQ(0, Extension_GetHighestId());
  EXPECT_EQ(-1, Extension_GetBindState(0));
  EXPECT_EQ(-1, Extension_FindFunction("ext_add"));
}

TEST_F(ExtensionTest, FunctionsAreBoundByNameAndCalledWithNumbersAndTexts) {
  std::string out = Prepare();
  // The runner's own package is dropped: its id 20 is not the highest.
  EXPECT_EQ(nullptr, Extension_GetPackage(0));
  // 15 is ext_wide in the last package. The runner's own package has to be removed before the
  // highest id is worked out, or the answer would be 20.
  EXPECT_EQ(15, Extension_GetHighestId());
  EXPECT_EQ(-1, Extension_FindFunction("runner_own"));
  int32_t index = -1;
  EXPECT_FALSE(Function_Find("runner_own", &index));

  // By name through the function table: the earlier package and file win.
  ASSERT_TRUE(Function_Find("ext_add", &index));
  // A function index is FUNCTION_EXTENSION_BASE plus the function's id. Several functions share
  // the name ext_add, and the index for id 0 shows that the first of them answers to it.
  EXPECT_EQ(FUNCTION_EXTENSION_BASE + 0, index);
  ASSERT_TRUE(Function_Find("ext_join", &index));
  EXPECT_EQ(FUNCTION_EXTENSION_BASE + 1, index);
  EXPECT_EQ(2, Function_GetArgCount(index));
  // -100 marks an id without a function. It cannot be mistaken for a declared count, nor for -1,
  // the default count of a new function.
  EXPECT_EQ(-100, Extension_GetArgCount(99));
  EXPECT_STREQ("ext_length", Extension_GetFunctionName(2));
  EXPECT_EQ(nullptr, Extension_GetFunctionName(99));

  struct Case {
    int32_t id;
    std::vector<Value> args;
    double real;
    const char* text;  // null: a real result
  };
  // Ids 13 and 14 share a name with id 0 but subtract. 5 and 3 give 2 where adding would give 8,
  // and 10 and 4 give 6 instead of 14, so the results show which function was reached.
  const Case cases[] = {
      {0, {1.5, 2.25}, 3.75, nullptr},
      {1, {"fox", 3}, 0, "fox:3"},
      {2, {"hello"}, 5, nullptr},
      {13, {5, 3}, 2, nullptr},   // a second function of the same name keeps its id
      {14, {10, 4}, 6, nullptr},  // and so does one in a later package
      {0, {1}, 0, nullptr},       // a count other than the declared one calls nothing
  };
  for (const Case& c : cases) {
    bool called = false;
    Value r = CallId(c.id, c.args, &called);
    // The call with one argument instead of two is accepted as well and gives real 0; a wrong
    // count does not raise an error.
    EXPECT_TRUE(called) << c.id;
    if (c.text != nullptr) {
      EXPECT_EQ(c.text, r.Text()) << c.id;
    } else {
      EXPECT_EQ(VALUE_REAL, r.Kind()) << c.id;
      EXPECT_EQ(c.real, r.Real()) << c.id;
    }
  }

  // Compiled code calls through the function index.
  Value a = 4.5, b = "lynx";
  // This path takes an array of pointers to values, while Extension_CallFunction takes the values
  // themselves in one block. The order is the declared one, text first and then number.
  RValue* joinArgs[] = {&b.v, &a.v};
  Value joined;
  Function_CallBuiltin(nullptr, nullptr, &joined.v, 2, FUNCTION_EXTENSION_BASE + 1, joinArgs);
  EXPECT_EQ("lynx:4.5", joined.Text());
  EXPECT_FALSE(g_Error.occurred);

  // With calls switched off ("-ext") a bound function still answers, with 0.
  External_SetCallsOff(true);
  bool called = false;
  // The library would answer 3 for 1 and 2, so 0 shows that it was not entered.
  EXPECT_EQ(0, CallId(0, {1, 2}, &called).Real());
  EXPECT_TRUE(called);
  External_SetCallsOff(false);
}

// A function whose binding failed is reported, stays bound in the tables and
// answers real 0, with no error.
TEST_F(ExtensionTest, AFailedBindIsReportedAndCallingItAnswersZero) {
  std::string out = Prepare();
  struct Case {
    int32_t id;
    const char* printed;
  };
  // The three fail for different reasons. Id 7 names a symbol that the library does not have,
  // while ids 8 and 15 name ext_add, which exists, so there the declared arguments are what is
  // refused.
  const Case cases[] = {
      {7, "Extension function ext_missing (ext_no_such_symbol in libext.so) could not be bound: calling it returns 0"},
      {8, "Extension function ext_text_fifth (ext_add in libext.so) could not be bound"},
      {15, "Extension function ext_wide (ext_add in libext.so) could not be bound"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(std::string::npos, out.find(c.printed)) << out;
    // A bind state of 0 means that the id has a function, even one whose binding failed; -1 means
    // there is none. The state alone therefore does not show that a call reaches the library.
    EXPECT_EQ(0, Extension_GetBindState(c.id));
    bool called = false;
    Value answer = CallId(c.id, {}, &called);
    EXPECT_TRUE(called) << c.id;
    EXPECT_EQ(uint32_t(VALUE_REAL), RValue_Kind(&answer.v)) << c.id;
    EXPECT_EQ(0, answer.Real()) << c.id;

    // The error state is emptied first so that `occurred` can speak only for the call below.
    Error_Reset();
    g_Error.suppressed = true;
    Value result;
    Function_CallBuiltin(nullptr, nullptr, &result.v, 0, FUNCTION_EXTENSION_BASE + c.id, nullptr);
    EXPECT_FALSE(g_Error.occurred) << c.id << ": " << Error_LastMessage();
    EXPECT_EQ(0, result.Real()) << c.id;
  }
  EXPECT_EQ(0, Extension_GetBindState(0));
  EXPECT_EQ(-1, Extension_GetBindState(16)) << "past the highest id";
  EXPECT_EQ(-1, Extension_GetBindState(-1));
}

// The address space this process has mapped now, in bytes.
uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A damaged function id near 2^31 takes memory for the functions the data
// holds, not a table of that many entries (8 GiB each for two tables). The
// binding runs in a child process whose address space may grow by 256 MiB
// only, so such a table fails there instead of filling the machine's memory.
TEST_F(ExtensionTest, AHugeFunctionIdTakesNoTableOfItsSize) {
  constexpr int32_t kHuge = 0x7FFFFFFF;
  // The id is the word at +4 of a function record. With 0x7FFFFFFF as the highest id, even the
  // size "highest + 1" no longer fits a signed 32-bit number.
  Patch(layout_.join + 4, static_cast<uint32_t>(kHuge));  // ext_join's id
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must not return into the test framework, so it leaves through _exit on each path.
    // The codes 3 to 6 tell the parent which step failed.
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
    rlimit limit{};
    // The size is measured in the child just before the limit is set, so the limit allows 256 MiB
    // of growth whatever the test process had already mapped.
    limit.rlim_cur = limit.rlim_max = MappedBytes() + (256u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    if (!Load() || !Extension_Prepare()) _exit(5);
    // ext_join moved to the huge id, so id 1 must be empty now, while id 0 still adds 1.5 and 2.25
    // to 3.75. The calls check that the lookup works for both the smallest and the largest id.
    const bool ok = Extension_GetHighestId() == kHuge && Extension_GetBindState(kHuge) == 0 &&
                    Extension_GetBindState(1) == -1 && Extension_GetBindState(0) == 0 &&
                    CallId(kHuge, {"fox", 3}).Text() == "fox:3" && CallId(0, {1.5, 2.25}).Real() == 3.75;
    _exit(ok ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // -1 stands for a child that ended without an exit code, so this check fails then too.
  EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST_F(ExtensionTest, RegisterCallbacksLetsTheLibraryPostAnEvent) {
  Prepare();
  ASSERT_EQ(0, Extension_GetBindState(3)) << "ext_RegisterCallbacks bound (and handed the entry points)";
  // ext_post returns -1 when it lacks an entry point, so a result of 0 or more shows that the
  // library was given the ones it uses. With 7 it builds the map {"id": 7, "from": "ext"} and
  // posts event 70.
  double map = CallId(4, {7}).Real();
  ASSERT_GE(map, 0);
  EXPECT_EQ(7, Num("ds_map_find_value", {map, "id"}));
  EXPECT_EQ("ext", dstest::Call("ds_map_find_value", {map, "from"}).Text());
  RequestContext* waiting = Request_ListHead();
  ASSERT_NE(nullptr, waiting);
  // The posted event waits in the list as an already finished request, and nothing is delivered
  // until HandleAsyncEvents runs.
  EXPECT_EQ(REQUEST_FINISHED, waiting->state);
  // The hooks are replaced as a whole, so the current set is copied and one entry changed.
  // Starting from an empty set would drop the others.
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.mapDestroy = DSMap_Destroy;
  Run_SetFrameHooks(&hooks);
  HandleAsyncEvents();
  EXPECT_EQ(nullptr, Request_ListHead());
  EXPECT_EQ(0, Num("ds_exists", {map, 1})) << "the asynchronous phase frees the map";
}

TEST_F(ExtensionTest, InitAndFinalFunctionsRunInPackageAndFileOrder) {
  Prepare();
  // Emptying the library's log first makes the exact comparisons below possible.
  CallId(10, {});
  // The library prints each log entry as well as storing it, and the capture keeps that out of the
  // test output.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Extension_RunInitFunctions());
  EXPECT_EQ("init a;init b;", Log());
  EXPECT_TRUE(Extension_RunFinalFunctions());
  // Finalisation goes through the files in the same order as initialisation, not in reverse. The
  // init entries are still there because nothing cleared the log in between.
  EXPECT_EQ("init a;init b;final a;final b;", Log());
  testing::internal::GetCapturedStdout();

  struct Case {
    const char* init;
    bool result;
    const char* log;
    const char* error;
  };
  const Case cases[] = {
      // Declared with arguments: the call without any does nothing; the run goes on.
      {"ext_add", true, "init b;", ""},
      // No script or function of that name: the error stops the run.
      {"ext_nowhere", false, "", "Could not locate initialization function ext_nowhere"},
      // Not bound: nothing is called and the run goes on.
      {"ext_missing", true, "init b;", ""},
      // No name: the file is passed over.
      {"", true, "init b;", ""},
  };
  // The first file's init name is replaced in each case, while the second file keeps ext_init_b.
  // "init b;" in the log therefore means that the run got past the first file, and an empty log
  // that it stopped there.
  CExtensionFile* first = Extension_GetPackage(2)->GetFile(0);
  for (const Case& c : cases) {
    CallId(10, {});
    Error_Reset();
    g_Error.suppressed = true;
    // No new binding is needed after this, since the name is looked up when the init functions
    // run.
    first->SetInitFunction(c.init);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.result, Extension_RunInitFunctions()) << c.init;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.log, Log()) << c.init;
    EXPECT_EQ(c.error, dstest::LastReport()) << c.init;
  }
}

TEST_F(ExtensionTest, LibrariesComeOnlyFromTheBundle) {
  // Copies are placed where the refused names point, so these cases fail because of the kind of
  // name and not because the file is absent.
  fs::copy_file(ZQ_EXTENSION_LIBRARY, root_ / "libext.so");
  fs::create_directories(root_ / "assets" / "sub");
  fs::copy_file(ZQ_EXTENSION_LIBRARY, root_ / "assets" / "sub" / "libext.so");
  // The table below keeps a bare pointer to this text, so the string has to outlive the loop.
  const std::string outside = (root_ / "libext.so").string();
  struct Case {
    const char* library;
    const char* printed;
  };
  const Case cases[] = {
      {"../libext.so", "external library \"../libext.so\" refused"},
      {outside.c_str(), "refused: only a file name of the game bundle"},
      {"sub/libext.so", "external library \"sub/libext.so\" refused"},
      {"libnone.so", "no such file in the game bundle"},
  };
  for (const Case& c : cases) {
    Extension_Reset();
    External_Reset();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Load());
    // The name has to change after the chunk is read and before the binding opens the library,
    // which is why the two steps are not taken through Prepare.
    Extension_GetPackage(2)->GetFile(0)->SetFileName(c.library);
    Extension_Prepare();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(c.printed)) << c.library << ": " << out;
    // Nothing of the refused library runs: the function answers 0.
    EXPECT_EQ(0, Extension_GetBindState(0)) << c.library;
    // Had the library been opened, 1 and 2 would give 3.
    EXPECT_EQ(0, CallId(0, {1, 2}).Real()) << c.library;
    EXPECT_EQ(0, Extension_GetBindState(13)) << "the second file is still bound";
  }
}

TEST_F(ExtensionTest, AGameReadFromTheSaveAreaBindsNothing) {
  const char* home = getenv("HOME");
  // The text is copied because the setenv that follows may invalidate the pointer from getenv.
  std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", (root_ / "home").c_str(), 1);
  SaveArea_SetGameName("ExtGame");
  fs::path area = GetSavePrePend();
  ASSERT_FALSE(area.empty());
  // The bytes in these files do not matter, as the chunk is read from image_. What decides the
  // binding is the path given in g_GameData.fileName.
  std::ofstream(area / "game.unx", std::ios::binary).write(reinterpret_cast<const char*>(image_.data()), 16);
  std::ofstream(root_ / "assets" / "game.unx", std::ios::binary).write(reinterpret_cast<const char*>(image_.data()), 16);
  struct Case {
    std::string game;
    bool bound;
  };
  // The second path names the save area with an extra "." in it, so comparing the path texts alone
  // would not recognise it.
  const Case cases[] = {
      {(area / "game.unx").string(), false},
      {(root_ / "home" / ".config" / "ExtGame" / "." / "game.unx").string(), false},
      {(root_ / "assets" / "game.unx").string(), true},
  };
  for (const Case& c : cases) {
    Extension_Reset();
    External_Reset();
    std::string name = c.game;
    g_GameData.fileName = name.data();
    std::string out = Prepare();
    // A refused game gives -1, as if the function did not exist, whereas a single failed binding
    // gives 0.
    EXPECT_EQ(c.bound ? 0 : -1, Extension_GetBindState(0)) << c.game;
    EXPECT_EQ(!c.bound, out.find("was read from the save area") != std::string::npos) << out;
    EXPECT_EQ(c.bound ? 1 : 0, External_Count() > 0 ? 1 : 0) << c.game;
    // The pointer refers to the local string, which ends with this pass of the loop, so it is
    // cleared before then.
    g_GameData.fileName = nullptr;
  }
  setenv("HOME", savedHome.c_str(), 1);
  SaveArea_SetGameName("");
}

TEST_F(ExtensionTest, ArraysResizeInPlaceAndCopiesAreDeep) {
  CExtensionPackage package;
  EXPECT_EQ(0, strncmp(package.GetName(), "temp", 4));
  package.ResizeFiles(3);
  ASSERT_EQ(3, package.GetFileCount());
  package.GetFile(0)->SetFileName("a.so");
  package.GetFile(0)->ResizeFunctions(2);
  package.GetFile(0)->GetFunction(1)->SetName("f");
  package.GetFile(0)->GetFunction(1)->SetId(4);
  package.GetFile(0)->GetFunction(1)->SetArgumentType(3, 1);
  package.GetFile(0)->GetFunction(1)->SetArgumentType(16, 1);  // ignored
  package.GetFile(0)->ResizeConstants(1);
  package.GetFile(0)->GetConstant(0)->SetName("C");
  package.SetName("P");
  package.SetSecondText("two");
  package.SetThirdText("three");

  CExtensionPackage copy;
  copy.Assign(package);
  EXPECT_STREQ("P", copy.GetName());
  EXPECT_STREQ("two", copy.GetSecondText());
  EXPECT_EQ(nullptr, copy.GetThirdText()) << "a copy does not take the third text";
  package.GetFile(0)->GetFunction(1)->SetName("changed");
  const CExtensionFunction* f = copy.FindFunctionById(4);
  ASSERT_NE(nullptr, f);
  // The original was renamed to "changed" after the copy was made. Had the two shared their
  // function records, the copy would show the new name.
  EXPECT_STREQ("f", f->GetName());
  EXPECT_EQ(1, f->GetArgumentType(3));
  // Sixteen types are kept, at 0 to 15. Setting number 16 was ignored, so it still reads as 2.
  EXPECT_EQ(2, f->GetArgumentType(16));
  EXPECT_EQ(-1, copy.GetFile(0)->GetFunction(0)->GetArgumentCount()) << "a new function's default";
  EXPECT_NE(nullptr, copy.FindConstantByName("C"));

  package.ResizeFiles(1);
  EXPECT_EQ(1, package.GetFileCount());
  // Shrinking from three files to one drops the entries at the end, and their indexes give null
  // from then on.
  EXPECT_EQ(nullptr, package.GetFile(1));
  package.ResizeFiles(-3);
  EXPECT_EQ(0, package.GetFileCount());
}

TEST_F(ExtensionTest, AFileLoadsFromAStreamOfItsOwnVersion) {
  auto write = [](MemoryStream* s, int32_t version, int32_t returnType) {
    s->WriteInt32(version);
    s->WriteString("lib.so");
    s->WriteInt32(3);
    s->WriteString("init");
    s->WriteString("final");
    s->WriteInt32(1);
    s->WriteInt32(EXTENSION_STREAM_VERSION);
    s->WriteString("fn");
    s->WriteString("sym");
    // These are the kind 11, the id 7, the argument count 2 and then the argument types. All
    // sixteen type slots are in the stream even though two are used, so a reader that stopped
    // after two would take a type for the return type.
    for (int32_t v : {11, 7, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}) s->WriteInt32(v);
    s->WriteInt32(returnType);
    s->WriteInt32(1);
    s->WriteInt32(EXTENSION_STREAM_VERSION);
    s->WriteString("K");
    s->WriteString("5");
  };
  struct Case {
    int32_t version, returnType;
    bool loads;
    int32_t storedReturn;
  };
  // A return type of 9 is stored as 2, a number, instead of being refused. Version 699 is refused,
  // and it is the file's own version that changes here, since the function and the constant carry
  // theirs separately.
  const Case cases[] = {{700, 1, true, 1}, {700, 9, true, 2}, {699, 1, false, 0}};
  for (const Case& c : cases) {
    MemoryStream s;
    write(&s, c.version, c.returnType);
    // Writing leaves the position at the end of the stream, so it has to go back to 0 before
    // reading.
    s.SetPosition(0);
    CExtensionFile file;
    ASSERT_EQ(c.loads, file.LoadFromStream(&s)) << c.version;
    if (!c.loads) continue;
    EXPECT_STREQ("lib.so", file.GetFileName());
    EXPECT_EQ(3, file.GetKind());
    EXPECT_STREQ("init", file.GetInitFunction());
    EXPECT_STREQ("final", file.GetFinalFunction());
    ASSERT_EQ(1, file.GetFunctionCount());
    const CExtensionFunction* f = file.GetFunction(0);
    EXPECT_STREQ("sym", f->GetExternalName());
    EXPECT_EQ(11, f->GetKind());
    EXPECT_EQ(7, f->GetId());
    EXPECT_EQ(2, f->GetArgumentCount());
    EXPECT_EQ(1, f->GetArgumentType(0));
    EXPECT_EQ(c.storedReturn, f->GetReturnType());
    ASSERT_EQ(1, file.GetConstantCount());
    EXPECT_STREQ("5", file.FindConstantByName("K")->GetValue());
  }
  // Negative counts are no functions and no constants; a count larger than
  // the stream holds is refused, not allocated.
  for (int32_t functions : {-1, 0x7FFFFFFF}) {
    MemoryStream s;
    s.WriteInt32(EXTENSION_STREAM_VERSION);
    s.WriteString("x");
    s.WriteInt32(0);
    s.WriteString("");
    s.WriteString("");
    s.WriteInt32(functions);
    s.WriteInt32(-5);
    s.SetPosition(0);
    CExtensionFile file;
    // With -1 the reader goes straight on to the constant count of -5 and succeeds with two empty
    // lists. With 0x7FFFFFFF just 4 bytes are left in the stream, far too few for that many
    // functions, so loading fails before any are made.
    EXPECT_EQ(functions < 0, file.LoadFromStream(&s)) << functions;
    EXPECT_EQ(0, file.GetFunctionCount());
    EXPECT_EQ(0, file.GetConstantCount());
  }
}

}  // namespace
