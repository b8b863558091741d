// File tests, folders, file names, search, processes, parameters, the
// environment, zip archives and CSV files through the real function table,
// on a temporary save area and bundle.
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "FileFamilyTestSupport.h"
#include "Function/Function_FileSystem.h"
#include "Run/Startup_State.h"

using namespace dstest;

namespace {

// Adds to the shared file fixture a reader for text results and a builder for zip archives, and
// closes any search a test leaves open.
class FileSystemTest : public FileFamilyTest {
 protected:
  // The search is closed before the base class tears down, while the function table can still be
  // called, so its results do not carry over into the next test.
  void TearDown() override {
    Call("file_find_close");
    FileFamilyTest::TearDown();
  }
  static std::string Str(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Text(); }

  // Writes a zip archive holding the entries (a name ending in '/' is a folder).
  static void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The assertions below return only from this helper, not from the test that called it. A test
    // therefore goes on after a failed archive, with the failure recorded.
    int error = 0;
    // ZIP_TRUNCATE discards an archive already at this path, so a test can build several under one
    // name without keeping old entries.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, z);
    for (const auto& [name, bytes] : entries) {
      if (!name.empty() && name.back() == '/') {
        zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      // libzip does not copy the buffer, and the final 0 tells it not to free it. The entries must
      // stay alive until zip_close, which is when the bytes are read.
      zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
      ASSERT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name;
    }
    // The archive reaches the disk only here, so a test may open it only after this helper
    // returns.
    ASSERT_EQ(0, zip_close(z));
  }
};

TEST_F(FileSystemTest, FamilyOrderAroundTheIniAndJsonGroups) {
  const char* names[] = {"file_writeln", "file_exists", "file_delete", "file_rename", "file_copy",
                         "directory_exists", "directory_create", "directory_destroy", "file_find_first",
                         "file_find_next", "file_find_close", "file_attributes", "filename_name",
                         "filename_path", "filename_dir", "filename_drive", "filename_ext",
                         "filename_change_ext", "execute_program", "execute_shell", "parameter_count",
                         "parameter_string", "environment_get_variable", "ini_open_from_string"};
  // The first and last names belong to the neighbouring groups, so the chain of consecutive
  // indexes also fixes where this family begins and ends.
  int32_t previous = -1;
  for (const char* n : names) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(n, &index)) << n;
    // The first name has no predecessor; its index is only the starting point for the rest.
    if (previous >= 0) {
      EXPECT_EQ(previous + 1, index) << n;
    }
    previous = index;
  }
  int32_t json = -1, zip = -1, csv = -1;
  ASSERT_TRUE(Function_Find("json_decode", &json));
  ASSERT_TRUE(Function_Find("zip_unzip", &zip));
  ASSERT_TRUE(Function_Find("load_csv", &csv));
  // These three are consecutive and load_csv is the last entry of the table. A built-in registered
  // after it fails the count check.
  EXPECT_EQ(json + 1, zip);
  EXPECT_EQ(zip + 1, csv);
  EXPECT_EQ(csv + 1, Function_Count());
}

TEST_F(FileSystemTest, WholeFilesInBothAreas) {
  // The same name holds different text in each area, so the bytes copied later tell which area was
  // read.
  WriteBytes(BundleDir() / "both.txt", "bundle");
  WriteBytes(SaveDir() / "both.txt", "save");
  EXPECT_EQ(1, Num("file_exists", {"both.txt"}));
  EXPECT_EQ(1, Num("file_delete", {"both.txt"}));
  EXPECT_EQ(1, Num("file_exists", {"both.txt"}));  // the bundle copy remains
  // Only the save area's copy can be deleted. With that gone the result is 0, although file_exists
  // still finds the bundle's copy.
  EXPECT_EQ(0, Num("file_delete", {"both.txt"}));
  EXPECT_EQ(0, Num("file_exists", {"never.txt"}));

  // file_copy returns 0 for success and -1 for failure, unlike delete and rename, where success is
  // 1. It reads from either area, writes to the save area and creates the folder "sub".
  EXPECT_EQ(0, Num("file_copy", {"both.txt", "sub/x.dat"}));
  EXPECT_EQ("bundle", ReadBytes(SaveDir() / "sub" / "x.dat"));
  EXPECT_EQ(-1, Num("file_copy", {"never.txt", "y.dat"}));
  EXPECT_EQ(1, Num("file_rename", {"sub/x.dat", "sub/z.dat"}));
  EXPECT_EQ("bundle", ReadBytes(SaveDir() / "sub" / "z.dat"));
  EXPECT_TRUE(Call("file_rename", {"never.txt", "q"}).IsUndefined());  // no result
  EXPECT_EQ(0, Num("file_attributes", {"both.txt", 0}));

  // Nothing outside the areas is reached.
  const std::string outside = (root_ / "outside.txt").string();
  WriteBytes(outside, "keep");
  // Both calls fail in their own way, 0 for the delete and -1 for the copy, and the bytes outside
  // show that neither had an effect.
  EXPECT_EQ(0, Num("file_delete", {"../../../outside.txt"}));
  EXPECT_EQ(-1, Num("file_copy", {"both.txt", "../../../../outside.txt"}));
  EXPECT_EQ("keep", ReadBytes(outside));
}

TEST_F(FileSystemTest, Folders) {
  // This folder exists only in the bundle, so directory_exists has to look in both areas.
  std::filesystem::create_directories(BundleDir() / "levels");
  EXPECT_EQ(1, Num("directory_exists", {"levels"}));
  EXPECT_EQ(0, Num("directory_exists", {"saves"}));
  // Creating a nested folder creates its missing parents too: "saves" was absent one check earlier
  // and is present afterwards.
  EXPECT_EQ(1, Num("directory_create", {"saves/slot1"}));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "saves" / "slot1"));
  EXPECT_EQ(1, Num("directory_exists", {"saves"}));
  Call("directory_destroy", {"saves/slot1"});
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "saves" / "slot1"));
}

// directory_destroy removes nothing: not an empty folder, not the game's
// saved files, not the save area, not the bundle's folders, not what links
// lead to.
TEST_F(FileSystemTest, DirectoryDestroyRemovesNothing) {
  std::filesystem::create_directories(BundleDir() / "levels");
  // This folder lies beside the save area, not in it, and is reachable from there only through the
  // links made below.
  const std::filesystem::path outside = SaveDir().parent_path() / "outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(outside / "keep.txt") << "keep"; }
  ASSERT_EQ(1, Num("directory_create", {"saves/slot1/deep"}));
  ASSERT_EQ(1, Num("directory_create", {"empty"}));
  { std::ofstream(SaveDir() / "saves" / "slot1" / "deep" / "save.dat") << "data"; }
  // One link sits deep inside a folder named for removal, the other is itself named. This covers
  // both walking into a link and being pointed at one.
  std::filesystem::create_directory_symlink(outside, SaveDir() / "saves" / "slot1" / "link");
  std::filesystem::create_directory_symlink(outside, SaveDir() / "out");
  // The names cover a filled tree, a folder inside it, an empty folder, a link, a bundle folder
  // and the save area itself.
  for (const char* name : {"saves/slot1", "saves/slot1/deep", "empty", "out", "levels", "", "."})
    Call("directory_destroy", {name});
  EXPECT_EQ("data", ReadBytes(SaveDir() / "saves" / "slot1" / "deep" / "save.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "empty"));
  EXPECT_TRUE(std::filesystem::is_symlink(SaveDir() / "saves" / "slot1" / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(SaveDir() / "out"));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(BundleDir() / "levels"));
  EXPECT_EQ(1, Num("directory_exists", {"saves/slot1"}));
  // The calls leave everything in place without raising an error.
  EXPECT_EQ("", Raised());
}

TEST_F(FileSystemTest, FileNames) {
  // Each row is one call and its result. Changing an extension replaces from the dot on, so
  // "a.txt" with "png" gives "apng", but a name without a dot gets one, "a.png". filename_ext also
  // accepts a dot in a folder name: "dir.b/file" gives ".b/file". filename_name splits at both
  // kinds of slash. filename_path keeps the final slash and filename_dir drops it.
  struct Case {
    const char* function;
    std::vector<Value> args;
    const char* expected;
  } cases[] = {
      {"filename_change_ext", {"a.txt", ".png"}, "a.png"}, {"filename_change_ext", {"a.txt", "png"}, "apng"},
      {"filename_change_ext", {"a", "png"}, "a.png"},      {"filename_change_ext", {"a", ".png"}, "a.png"},
      {"filename_change_ext", {"a", ""}, "a"},             {"filename_ext", {"dir.b/file"}, ".b/file"},
      {"filename_ext", {"file"}, ""},                      {"filename_name", {"a/b\\c"}, "c"},
      {"filename_name", {"plain"}, "plain"},               {"filename_path", {"a/b/c.txt"}, "a/b/"},
      {"filename_dir", {"a/b/c.txt"}, "a/b"},              {"filename_drive", {"x:/y"}, "x:/y"},
      {"filename_path", {"nowhere.txt"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Str(c.function, c.args)) << c.function << " " << c.args[0].Text();
  // A bare name found in an area gives that area's folder.
  WriteBytes(SaveDir() / "found.txt", "x");
  // In the table above the bare name "nowhere.txt" is in neither area and gives an empty path.
  // This one exists in the save area, so the path is that area's prefix.
  EXPECT_EQ(prefix_, Str("filename_path", {"found.txt"}));
}

TEST_F(FileSystemTest, SearchListsSaveAreaMatchesFirstWithoutRepeats) {
  // b.sav is in both areas and must be listed once, with the save area's files. From the bundle
  // only a.sav is added, since c.txt does not match the pattern.
  WriteBytes(SaveDir() / "b.sav", "1");
  WriteBytes(SaveDir() / "d.sav", "1");
  WriteBytes(BundleDir() / "a.sav", "1");
  WriteBytes(BundleDir() / "b.sav", "1");
  WriteBytes(BundleDir() / "c.txt", "1");
  std::vector<std::string> found;
  // An empty name marks the end of the matches, so it ends the loop, and asking again still gives
  // an empty name.
  for (std::string n = Str("file_find_first", {"*.sav", 0}); !n.empty(); n = Str("file_find_next")) found.push_back(n);
  EXPECT_EQ((std::vector<std::string>{"b.sav", "d.sav", "a.sav"}), found);
  EXPECT_EQ("", Str("file_find_next"));
  Call("file_find_close");
  EXPECT_EQ("", Str("file_find_next"));
  EXPECT_EQ("", Str("file_find_first", {"*.none", 0}));
  // A wildcard that matches ".." and so leads out of the area: such matches
  // are not listed. One that leads back into it lists what it finds there.
  WriteBytes(SaveDir() / "sub" / "e.sav", "1");
  // "?" and "[.]" can each match a dot, so ".?" and ".[.]" match "..". The third pattern enters
  // "sub", returns to the save area and then climbs one level above it.
  for (const char* pattern : {".?/*", ".[.]/*", "*/.?/.?/*"})
    EXPECT_EQ("", Str("file_find_first", {pattern, 0})) << pattern;
  // This one enters "sub" and comes back by "..", which ends in the save area itself, so its first
  // match b.sav is listed.
  EXPECT_EQ("b.sav", Str("file_find_first", {"*/.?/*.sav", 0}));
}

TEST_F(FileSystemTest, ProcessesParametersAndEnvironment) {
  // A refused command is reported on standard output, so the output is captured to check that it
  // names the command. The result for both functions is -1.
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, Num("execute_shell", {"xdg-open", "file"}));
  EXPECT_EQ(-1, Num("execute_program", {"ls", "-l", 1}));
  EXPECT_EQ(0, Num("execute_shell", {"", ""}));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Cannot execute xdg-open\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Cannot execute ls\n")) << out;

  // The argument list is shared by the whole process. It is cleared before and after, so the count
  // is exactly the words added here and no later test sees them.
  Arguments_Clear();
  for (const char* word : {"/games/runner", "-noaudio", "-game", "game.unx"}) Arguments_Append(word);
  // The count includes the program's own path at index 0, so valid indexes are 0 to 3. The indexes
  // -1 and 4 on either side give empty text.
  EXPECT_EQ(4, Num("parameter_count"));
  EXPECT_EQ("game.unx", Str("parameter_string", {3}));
  EXPECT_EQ("", Str("parameter_string", {-1}));
  EXPECT_EQ("", Str("parameter_string", {4}));
  Arguments_Clear();

  // The environment belongs to the whole process, so the variable is removed again, which also
  // provides the case of an unset name.
  setenv("ZQ_TEST_VARIABLE", "value 1", 1);
  EXPECT_EQ("value 1", Str("environment_get_variable", {"ZQ_TEST_VARIABLE"}));
  unsetenv("ZQ_TEST_VARIABLE");
  EXPECT_EQ("", Str("environment_get_variable", {"ZQ_TEST_VARIABLE"}));
}

TEST_F(FileSystemTest, ZipUnpacksIntoTheSaveAreaAndSkipsClimbingEntries) {
  MakeZip(BundleDir() / "pack.zip", {{"A.TXT", "alpha"}, {"sub/", ""}, {"sub/b.txt", "beta"}});
  // The result counts the entries of the archive, folders included. The entry "A.TXT" is written
  // in lower case, as the next check shows.
  EXPECT_EQ(3, Num("zip_unzip", {"pack.zip", "out"}));
  EXPECT_EQ("alpha", ReadBytes(SaveDir() / "out" / "a.txt"));
  EXPECT_EQ("beta", ReadBytes(SaveDir() / "out" / "sub" / "b.txt"));

  MakeZip(SaveDir() / "evil.zip", {{"../x.txt", "up"}, {"/abs.txt", "abs"}, {"c:\\win.txt", "w"}, {"ok.txt", "fine"}});
  testing::internal::CaptureStdout();
  // All 4 entries are counted although some are skipped, so the result does not tell how many
  // files were written.
  EXPECT_EQ(4, Num("zip_unzip", {"evil.zip", "safe"}));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("UNZIP: skipped entry ../x.txt")) << out;
  EXPECT_EQ("fine", ReadBytes(SaveDir() / "safe" / "ok.txt"));
  // The climbing entry must appear neither where its name leads nor inside the target under a
  // shortened name. It is skipped, not moved.
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "safe" / "x.txt"));

  testing::internal::CaptureStdout();
  // An archive that cannot be opened gives 0 and a message, as opposed to the entry count of one
  // that can.
  EXPECT_EQ(0, Num("zip_unzip", {"absent.zip", "out"}));
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("for decompression")) << out;
  WriteBytes(SaveDir() / "broken.zip", "PK\x03\x04 not really");
  EXPECT_EQ(0, Num("zip_unzip", {"broken.zip", "out"}));
}

// A one-entry archive written byte by byte, so that it can state any size:
// the entry's bytes deflated, `stated` as their size in both headers.
std::string ArchiveStating(const std::string& name, const std::string& bytes, uint32_t stated) {
  // Zeroing the stream selects zlib's default allocators, which must be set before initialisation.
  z_stream z{};
  // The negative window size asks for raw deflate data without zlib's own header and checksum, the
  // form a zip entry stores.
  EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
  // deflateBound gives the largest possible output, so one deflate call with Z_FINISH has room to
  // complete and must return Z_STREAM_END.
  std::string packed(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  // The buffer was sized for the worst case and is cut to the bytes actually produced, because its
  // length is written to the headers as the packed size.
  packed.resize(z.total_out);
  deflateEnd(&z);
  // The checksum covers the real unpacked bytes and is correct whatever size is stated, so the
  // stated size is the only thing that can be false.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                   static_cast<uInt>(bytes.size())));
  std::string out;
  // Numbers are stored low byte first: 0x04034b50 goes out as 50 4B 03 04, which begins with the
  // letters "PK".
  auto u16 = [&](uint32_t v) { out += {static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // version, flags, method 8 (deflate), time, date, crc, sizes, name length, extra length
  auto common = [&] {
    u16(20), u16(0), u16(8), u16(0), u16(0x21), u32(crc), u32(static_cast<uint32_t>(packed.size())), u32(stated);
    u16(static_cast<uint32_t>(name.size())), u16(0);
  };
  u32(0x04034b50);
  common();
  out += name + packed;
  // The directory starts right after the entry's data. The offset is taken before anything of the
  // directory is written, because the closing record has to point to it.
  const uint32_t directory = static_cast<uint32_t>(out.size());
  // The directory header has one more version field than the local one, so 20 is written here
  // before the fields the two share.
  u32(0x02014b50), u16(20);
  common();
  u16(0), u16(0), u16(0), u32(0), u32(0);  // comment, disk, attributes, local header at 0
  out += name;
  // Subtracting the start offset gives the length of the directory alone, which the closing record
  // states beside its position.
  const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
  u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
  return out;
}

// An archive is unpacked a piece at a time and never past the unzip limit:
// the size it states is not trusted for memory, an entry that comes out larger
// or smaller than it states is not written, and once the limit is reached the
// entry that would pass it and all after it are refused with a message.
TEST_F(FileSystemTest, ZipUnpacksInPiecesWithinALimit) {
  // Each case unpacks one archive under one limit and lists which files must and must not appear.
  // A null message means that nothing may be printed.
  struct Case {
    const char* what;
    std::string archive;                 // bytes, or empty to build `entries` with libzip
    std::vector<std::pair<std::string, std::string>> entries;
    // 0 selects the default limit, which the first case's message shows to be 268435456 bytes, or
    // 256 MiB.
    int64_t limit;
    std::vector<std::string> written;    // files under out/
    std::vector<std::string> absent;
    const char* message;
  };
  const std::string zeros(3 << 20, '\0');
  // 614400 bytes. One fits into the 1 MiB limit of 1048576 but two make 1228800, so b.txt is
  // refused, and c.txt with it although it is small.
  const std::string part(600 << 10, 'x');
  // The first row is refused for its stated 2147483392 bytes alone, though it holds 5. The second
  // states 100, well within the limit, and fails because more comes out than stated.
  Case cases[] = {
      {"states nearly 2 GiB, holds 5 bytes", ArchiveStating("big.bin", "hello", 0x7FFFFF00u), {}, 0, {}, {"big.bin"},
       "UNZIP: big.bin and the entries after it were not unpacked: the archive holds more than 268435456 bytes\n"},
      {"states 100 bytes, holds 3 MiB", ArchiveStating("liar.bin", zeros, 100), {}, 0, {}, {"liar.bin"},
       "UNZIP: Failed to write compressed file entry :o"},
      {"passes a limit of 1 MiB", "", {{"a.txt", part}, {"b.txt", part}, {"c.txt", "small"}}, 1 << 20, {"a.txt"},
       {"b.txt", "c.txt"}, "UNZIP: b.txt and the entries after it were not unpacked: the archive holds more than 1048576 bytes\n"},
      {"3 MiB of zeros inside the limit", "", {{"zeros.bin", zeros}}, 0, {"zeros.bin"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one target folder. Emptying it first makes the file count below belong to
    // this case alone.
    std::filesystem::remove_all(SaveDir() / "out");
    if (c.archive.empty()) {
      MakeZip(SaveDir() / "case.zip", c.entries);
    } else {
      WriteBytes(SaveDir() / "case.zip", c.archive);
    }
    // The limit stays in force after the call, so it is set back to the default as soon as the
    // archive has been unpacked.
    FileArchive_SetUnzipLimit(c.limit);
    testing::internal::CaptureStdout();
    const double entries = Num("zip_unzip", {"case.zip", "out"});
    const std::string out = testing::internal::GetCapturedStdout();
    FileArchive_SetUnzipLimit(0);
    // The result is the number of entries in the archive even when some are refused: the 1 MiB
    // case gives 3 with one file written. A hand-built archive has 1.
    EXPECT_EQ(c.archive.empty() ? static_cast<double>(c.entries.size()) : 1.0, entries);
    for (const std::string& name : c.written) {
      std::string expected;
      for (const auto& [entry, bytes] : c.entries)
        if (entry == name) expected = bytes;
      EXPECT_EQ(expected, ReadBytes(SaveDir() / "out" / name)) << name;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(std::filesystem::exists(SaveDir() / "out" / name)) << name;
    // No temporary file stays behind.
    size_t files = 0;
    // When no entry was written the folder may not exist, and iterating over it would throw.
    if (std::filesystem::exists(SaveDir() / "out"))
      for (const auto& f : std::filesystem::directory_iterator(SaveDir() / "out")) files += f.is_regular_file() ? 1 : 0;
    // Comparing the count, not just the names, is what catches a leftover temporary file.
    EXPECT_EQ(c.written.size(), files);
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}

// At most the entry limit's first entries of an archive are unpacked; the
// files are put in place together (entries spread over more folders than a
// batch holds open are all written, and no temporary file stays).
TEST_F(FileSystemTest, ZipUnpacksAtMostTheEntryLimit) {
  auto name = [](const char* format, int n) {
    char text[32];
    snprintf(text, sizeof text, format, n);
    return std::string(text);
  };
  std::vector<std::pair<std::string, std::string>> many, spread;
  // Four entries more than the limit. The contents run through the alphabet by index, so a file
  // written under the wrong name is likely to show.
  for (int i = 0; i < FILE_UNZIP_ENTRY_LIMIT + 4; ++i) many.emplace_back(name("e%05d", i), std::string(1, 'a' + i % 26));
  // One file in each of 100 folders, holding its own number as text.
  for (int i = 0; i < 100; ++i) spread.emplace_back(name("d%03d/f.txt", i), name("%d", i));
  MakeZip(SaveDir() / "many.zip", many);
  MakeZip(SaveDir() / "spread.zip", spread);
  testing::internal::CaptureStdout();
  // The four refused entries are still part of the returned count.
  EXPECT_EQ(FILE_UNZIP_ENTRY_LIMIT + 4, Num("zip_unzip", {"many.zip", "many"}));
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole output is compared, so there must be exactly one message for all the refused
  // entries. Numbering starts at 0, so the first refused entry has the limit itself as its number.
  EXPECT_EQ("UNZIP: " + name("e%05d", FILE_UNZIP_ENTRY_LIMIT) +
                " and the entries after it were not unpacked: the archive has more than " +
                std::to_string(FILE_UNZIP_ENTRY_LIMIT) + " entries\n",
            out);
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(SaveDir() / "many")) files += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(static_cast<size_t>(FILE_UNZIP_ENTRY_LIMIT), files);
  EXPECT_EQ("a", ReadBytes(SaveDir() / "many" / "e00000"));
  // The last entry unpacked has the number limit minus 1, and the one after it must be absent.
  // Together they fix the limit to the exact entry.
  EXPECT_EQ(std::string(1, 'a' + (FILE_UNZIP_ENTRY_LIMIT - 1) % 26),
            ReadBytes(SaveDir() / "many" / name("e%05d", FILE_UNZIP_ENTRY_LIMIT - 1)));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "many" / name("e%05d", FILE_UNZIP_ENTRY_LIMIT)));

  EXPECT_EQ(100, Num("zip_unzip", {"spread.zip", "spread"}));
  size_t spreadFiles = 0;
  // The files lie one level down, so this count has to descend into the folders, unlike the one
  // above.
  for (const auto& f : std::filesystem::recursive_directory_iterator(SaveDir() / "spread"))
    spreadFiles += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(100u, spreadFiles);
  EXPECT_EQ("0", ReadBytes(SaveDir() / "spread" / "d000" / "f.txt"));
  EXPECT_EQ("99", ReadBytes(SaveDir() / "spread" / "d099" / "f.txt"));
}

// The archive and the files it unpacks go through the file layer's opener: an
// archive that is another name (a hard link) of an outside file is not read,
// and a target folder swapped for a link to the outside while entries are
// written never receives them there.
TEST_F(FileSystemTest, ZipStaysInsideTheSaveArea) {
  namespace fs = std::filesystem;
  const fs::path outside = root_ / "outside";
  MakeZip(SaveDir() / "pack.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  fs::create_directories(outside);
  fs::copy_file(SaveDir() / "pack.zip", outside / "theirs.zip");
  // The archive now has two names, one in each place. The name in the save area is an ordinary
  // file, not a symbolic link, so only its link count gives it away.
  ASSERT_EQ(0, link((outside / "theirs.zip").c_str(), (SaveDir() / "linked.zip").c_str()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Num("zip_unzip", {"linked.zip", "got"}));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("has other hard links: not read")) << printed;
  // The refusal comes before any unpacking, so not even the target folder is created.
  EXPECT_FALSE(fs::exists(SaveDir() / "got"));
  fs::remove(SaveDir() / "linked.zip");

  // Another thread swaps "out" for a link to the outside folder and back,
  // each swap an atomic exchange, so "out" always exists.
  const fs::path out = SaveDir() / "out", aside = SaveDir() / "aside";
  fs::create_directories(out);
  fs::create_directory_symlink(outside, aside);
  // swapped starts true so that the loop is entered. A failed exchange sets it to false, which
  // ends the loop and fails the check after the join.
  std::atomic<bool> done{false}, swapped{true};
  std::thread swapper([&] {
    // The number of swaps is even, so when all succeed "out" ends as the real folder again, which
    // the last two checks rely on.
    for (int i = 0; i < 6000 && swapped; ++i)
      swapped = renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, aside.c_str(), RENAME_EXCHANGE) == 0;
    done = true;
  });
  testing::internal::CaptureStdout();
  int rounds = 0;
  // The result of a round is not checked, because a round may meet the link and be refused. The
  // cap on the rounds ends the loop even if the other thread is slow.
  for (; !done && rounds < 100000; ++rounds) Num("zip_unzip", {"pack.zip", "out"});
  // The join comes before the checks, so the names no longer move while the folders are read.
  swapper.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(swapped);
  std::vector<std::string> seen;
  for (const auto& entry : fs::directory_iterator(outside)) seen.push_back(entry.path().filename().string());
  // The outside folder must hold only the archive placed there at the start: no unpacked file and
  // no temporary one.
  EXPECT_EQ(std::vector<std::string>{"theirs.zip"}, seen) << rounds << " rounds";
  // With the swapping over, the same archive unpacks normally, which shows that the rounds left
  // the target usable.
  EXPECT_EQ(2, Num("zip_unzip", {"pack.zip", "out"}));
  EXPECT_EQ("beta", ReadBytes(out / "b.txt"));
}

TEST_F(FileSystemTest, CsvIntoAGrid) {
  // The grid functions must be registered before the calls below can find them by name.
  DS_Register();
  // The comma inside the quotes does not split the field, so both lines have two fields and the
  // quotes themselves are dropped.
  WriteBytes(SaveDir() / "t.csv", "a,\"b,c\"\n1,2\n");
  int grid = static_cast<int>(Num("load_csv", {"t.csv"}));
  ASSERT_GE(grid, 0);
  EXPECT_EQ(2, Num("ds_grid_width", {grid}));
  // The line end after "1,2" starts one more row, so two lines of text make a grid of height 3.
  EXPECT_EQ(3, Num("ds_grid_height", {grid}));
  // The column comes first and the row second, both counted from 0: column 1 of row 0 is the
  // quoted field.
  EXPECT_EQ("b,c", Str("ds_grid_get", {grid, 1, 0}));
  EXPECT_EQ("2", Str("ds_grid_get", {grid, 1, 1}));
  Call("ds_grid_destroy", {grid});
  EXPECT_EQ(-1, Num("load_csv", {"absent.csv"}));
  // A number is not taken as a file name. The result is -1 as for an absent file, but this case
  // also raises an error.
  EXPECT_EQ(-1, Num("load_csv", {5}));
  EXPECT_EQ("load_csv - parameter should be a filename", Raised());
  DS_DestroyAll();
}

}  // namespace
