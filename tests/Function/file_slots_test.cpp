// The numbered file built-ins through the real function table, on files in a
// temporary save area and bundle.
#include <filesystem>
#include <string>
#include <vector>

#include "FileFamilyTestSupport.h"

using namespace dstest;

namespace {

using FileSlotsTest = FileFamilyTest;

// Function_Find must return i for names[i], so the array order is the registration order and this
// group has to come first. A built-in registered in the middle shifts every later index and fails
// here.
TEST_F(FileSlotsTest, RegistersTheSlotGroupFirstInOrder) {
  const char* names[] = {"file_bin_open", "file_bin_rewrite", "file_bin_close", "file_bin_position",
                         "file_bin_size", "file_bin_seek", "file_bin_read_byte", "file_bin_write_byte",
                         "file_text_open_from_string", "file_text_open_read", "file_text_open_write",
                         "file_text_open_append", "file_text_close", "file_text_read_string",
                         "file_text_read_real", "file_text_readln", "file_text_eof", "file_text_eoln",
                         "file_text_write_string", "file_text_write_real", "file_text_writeln",
                         "file_open_read", "file_open_write", "file_open_append", "file_close",
                         "file_read_string", "file_read_real", "file_readln", "file_eof",
                         "file_write_string", "file_write_real", "file_writeln"};
  // The bound is written by hand and must equal the length of names: 8 binary, 13 text and 11
  // legacy entries.
  for (int i = 0; i < 32; ++i) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(names[i], &index)) << names[i];
    EXPECT_EQ(i, index) << names[i];
  }
}

TEST_F(FileSlotsTest, SlotLimitAndReuseOfTheLowestFreeSlot) {
  std::vector<int> slots;
  // Thirty-one opens fill text slots 1 to 31. Opening from a string needs no file on disk. The
  // next open finds no slot and gives -1 with the message.
  for (int i = 0; i < 31; ++i) slots.push_back(static_cast<int>(Num("file_text_open_from_string", {"x"})));
  EXPECT_EQ(1, slots.front());
  EXPECT_EQ(31, slots.back());
  EXPECT_EQ(-1, Num("file_text_open_from_string", {"x"}));
  EXPECT_TRUE(Reported("Cannot open another file (maximum exceeded)."));
  // The table is full, so closing 5 leaves it as the one free slot and the next open has to return
  // 5.
  Call("file_text_close", {5});
  EXPECT_EQ(5, Num("file_text_open_from_string", {"x"}));
  // The binary table is separate: its slot 1 is free.
  EXPECT_EQ(1, Num("file_bin_open", {"b.dat", 1}));
  // Closing a valid but free text slot does nothing; 0 and 32 are refused.
  Call("file_bin_close", {1});
  // The first close frees slot 3, the second meets a slot that is already free and must raise
  // nothing.
  Call("file_text_close", {3});
  Call("file_text_close", {3});
  EXPECT_EQ("", Raised());
  // These values lie just outside the valid range 1 to 31, one on each side.
  for (int bad : {0, 32}) {
    Call("file_text_close", {bad});
    EXPECT_TRUE(Reported("Trying to close text file that has not been opened.")) << bad;
  }
}

TEST_F(FileSlotsTest, TextLinesReadAndWriteWithTheirLineEnds) {
  // The last line has no line end, so after "cd" the second readln has nothing left to return and
  // the file is at its end.
  WriteBytes(SaveDir() / "lines.txt", "ab\r\ncd");
  int f = static_cast<int>(Num("file_text_open_read", {"lines.txt"}));
  // A failed open gives -1. Stopping here keeps the calls below from running on a slot that was
  // never opened.
  ASSERT_GT(f, 0);
  EXPECT_EQ("ab", Call("file_text_read_string", {f}).Text());
  EXPECT_EQ("", Call("file_text_read_string", {f}).Text());  // still on the line end
  EXPECT_EQ(1, Num("file_text_eoln", {f}));
  // readln is what moves past a line end, and it returns the characters it passed. read_string
  // stops in front of them, however often it is called.
  EXPECT_EQ("\r\n", Call("file_text_readln", {f}).Text());
  EXPECT_EQ("cd", Call("file_text_read_string", {f}).Text());
  EXPECT_EQ("", Call("file_text_readln", {f}).Text());
  EXPECT_EQ(1, Num("file_text_eof", {f}));
  Call("file_text_write_string", {f, "no"});
  EXPECT_TRUE(Reported("File not opened for writing."));
  Call("file_text_close", {f});

  // Reading a real skips spaces and line ends before the number, so the first read crosses the
  // blank line to 12.5. The second skips the blank, meets "x", gives 0 and leaves "x" for the next
  // read.
  WriteBytes(SaveDir() / "nums.txt", "  \r\n 12.5 x");
  f = static_cast<int>(Num("file_text_open_read", {"nums.txt"}));
  EXPECT_EQ(12.5, Num("file_text_read_real", {f}));
  EXPECT_EQ(0, Num("file_text_read_real", {f}));  // no number: 0, after the blank
  EXPECT_EQ("x", Call("file_text_read_string", {f}).Text());
  Call("file_text_close", {f});

  // The folder "out" does not exist yet, so writing the file has to create it.
  int w = static_cast<int>(Num("file_text_open_write", {"out/w.txt"}));
  ASSERT_GT(w, 0);
  // A lone \n is written as \r\n, while an existing \r\n is not doubled: "a\nb\r\nc" becomes
  // "a\r\nb\r\nc". writeln then adds \r\n, and the real is followed by a space, "0.5 ".
  Call("file_text_write_string", {w, "a\nb\r\nc"});
  Call("file_text_writeln", {w});
  Call("file_text_write_real", {w, 0.5});
  Call("file_text_read_string", {w});
  EXPECT_TRUE(Reported("File is not opened for reading."));
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "out" / "w.txt"));  // nothing before the close
  Call("file_text_close", {w});
  EXPECT_EQ("a\r\nb\r\nc\r\n0.5 ", ReadBytes(SaveDir() / "out" / "w.txt"));
}

TEST_F(FileSlotsTest, ByteOrderMarkAndAppendFromTheBundle) {
  // The bytes EF BB BF are the UTF-8 byte order mark. They are dropped when text comes from a file
  // but kept when it comes from a string. "h" is not a hex digit, so the last escape ends before
  // it.
  WriteBytes(BundleDir() / "bom.txt", "\xEF\xBB\xBFhi");
  int f = static_cast<int>(Num("file_text_open_read", {"bom.txt"}));
  EXPECT_EQ("hi", Call("file_text_read_string", {f}).Text());
  Call("file_text_close", {f});
  f = static_cast<int>(Num("file_text_open_from_string", {"\xEF\xBB\xBFhi"}));
  EXPECT_EQ("\xEF\xBB\xBFhi", Call("file_text_read_string", {f}).Text());
  Call("file_text_close", {f});

  WriteBytes(BundleDir() / "log.txt", "first\r\n");
  // The file exists only in the bundle. Appending carries its content over to a new file in the
  // save area and adds to that, leaving the bundle's file as it was.
  int a = static_cast<int>(Num("file_text_open_append", {"log.txt"}));
  Call("file_text_write_string", {a, "second"});
  Call("file_text_close", {a});
  EXPECT_EQ("first\r\nsecond", ReadBytes(SaveDir() / "log.txt"));
  EXPECT_EQ("first\r\n", ReadBytes(BundleDir() / "log.txt"));

  // The save area's copy is read before the bundle's.
  f = static_cast<int>(Num("file_text_open_read", {"log.txt"}));
  EXPECT_EQ("first", Call("file_text_read_string", {f}).Text());
  Call("file_text_readln", {f});
  EXPECT_EQ("second", Call("file_text_read_string", {f}).Text());
  Call("file_text_close", {f});

  EXPECT_EQ(-1, Num("file_text_open_read", {"missing.txt"}));
}

TEST_F(FileSlotsTest, TextAndLegacyFilesLeftOpenAreWrittenAtTheEnd) {
  int w = static_cast<int>(Num("file_text_open_write", {"unclosed.txt"}));
  Call("file_text_write_string", {w, "kept"});
  // The legacy calls take no slot: writes go to the one file opened last by this family.
  Call("file_open_write", {"legacy.txt"});
  Call("file_write_string", {"also kept"});
  int b = static_cast<int>(Num("file_bin_open", {"bin.dat", 1}));
  // Only the low byte is stored: 0x141 is written as 0x41.
  Call("file_bin_write_byte", {b, 0x141});
  File_CloseAllSlots();
  EXPECT_EQ("kept", ReadBytes(SaveDir() / "unclosed.txt"));
  EXPECT_EQ("also kept", ReadBytes(SaveDir() / "legacy.txt"));
  EXPECT_EQ("\x41", ReadBytes(SaveDir() / "bin.dat"));
}

TEST_F(FileSlotsTest, BinaryModesPositionsAndErrors) {
  // Mode 2 allows both reading and writing and creates the file along with its folder. Mode 0
  // further down only reads, and fails with -1 if the file is absent.
  int b = static_cast<int>(Num("file_bin_open", {"sub/data.bin", 2}));
  ASSERT_GT(b, 0);
  // Four bytes are written, the last cut from 0x1FF to 0xFF, so position and size are both 4.
  for (int v : {1, 2, 3, 0x1FF}) Call("file_bin_write_byte", {b, v});
  EXPECT_EQ(4, Num("file_bin_position", {b}));
  Call("file_bin_seek", {b, 1});
  EXPECT_EQ(4, Num("file_bin_size", {b}));
  EXPECT_EQ(1, Num("file_bin_position", {b}));  // size does not move the position
  EXPECT_EQ(2, Num("file_bin_read_byte", {b}));
  Call("file_bin_close", {b});
  EXPECT_EQ(std::string("\x01\x02\x03\xFF", 4), ReadBytes(SaveDir() / "sub" / "data.bin"));

  b = static_cast<int>(Num("file_bin_open", {"sub/data.bin", 0}));
  Call("file_bin_write_byte", {b, 9});  // read-only: nothing, silently
  EXPECT_EQ("", Raised());
  // The file has 4 bytes, at positions 0 to 3. Position 4 is the end, where a read gives 0 and
  // reports an error.
  Call("file_bin_seek", {b, 4});
  EXPECT_EQ(0, Num("file_bin_read_byte", {b}));
  EXPECT_TRUE(Reported("Error reading byte."));
  // Rewriting empties the file and makes it writable even though it was opened with mode 0, so the
  // byte 7 becomes its whole content.
  Call("file_bin_rewrite", {b});
  EXPECT_EQ(0, Num("file_bin_size", {b}));
  Call("file_bin_write_byte", {b, 7});
  Call("file_bin_close", {b});
  EXPECT_EQ("\x07", ReadBytes(SaveDir() / "sub" / "data.bin"));

  // Past the end: the position stays there, reads find nothing, and a write
  // there fills the gap with zero bytes, as a file on disk does.
  b = static_cast<int>(Num("file_bin_open", {"sub/data.bin", 2}));
  Call("file_bin_seek", {b, 4});
  EXPECT_EQ(4, Num("file_bin_position", {b}));
  EXPECT_EQ(1, Num("file_bin_size", {b}));
  EXPECT_EQ(4, Num("file_bin_position", {b}));
  EXPECT_EQ(0, Num("file_bin_read_byte", {b}));
  // Seeking again fixes the write at position 4, whatever the failed read did to the position.
  // With 1 byte present, positions 1 to 3 become zeros and the size is 5.
  Call("file_bin_seek", {b, 4});
  Call("file_bin_write_byte", {b, 8});
  EXPECT_EQ(5, Num("file_bin_size", {b}));
  Call("file_bin_close", {b});
  // The length is given because the bytes contain zeros, which would otherwise end the string
  // after the first byte.
  EXPECT_EQ(std::string("\x07\0\0\0\x08", 5), ReadBytes(SaveDir() / "sub" / "data.bin"));

  struct Case {
    const char* function;
    const char* message;
  } cases[] = {{"file_bin_position", "File is not opened."},
               {"file_bin_close", "Trying to close unopened file."},
               {"file_bin_rewrite", "Trying to rewrite unopened file."}};
  // b still holds the number of the slot closed above. Each function has its own message for a
  // slot that is not open.
  for (const Case& c : cases) {
    Call(c.function, {b});
    EXPECT_TRUE(Reported(c.message)) << c.function;
  }
  EXPECT_EQ(-1, Num("file_bin_open", {"absent.bin", 0}));
}

TEST_F(FileSlotsTest, NamesOutsideTheGameFoldersOpenNothing) {
  const std::string outside = (root_ / "outside.txt").string();
  // The outside file really exists with known bytes, so a read that reached it would succeed and a
  // write would change it.
  WriteBytes(outside, "secret");
  const char* climbing = "../../outside.txt";
  EXPECT_EQ(-1, Num("file_text_open_read", {climbing}));
  EXPECT_EQ(-1, Num("file_text_open_write", {climbing}));
  EXPECT_EQ(-1, Num("file_text_open_append", {climbing}));
  EXPECT_EQ(-1, Num("file_bin_open", {climbing, 1}));
  // The result of the legacy open is not looked at; the refusal shows in the message of the next
  // write or read.
  Call("file_open_write", {climbing});
  Call("file_write_string", {"x"});
  EXPECT_TRUE(Reported("File not opened for writing."));
  Call("file_open_read", {climbing});
  Call("file_read_string");
  EXPECT_TRUE(Reported("File not opened for reading."));
  // An absolute name is a name inside the save area.
  int w = static_cast<int>(Num("file_text_open_write", {outside.c_str()}));
  Call("file_text_write_string", {w, "x"});
  Call("file_text_close", {w});
  Call("file_open_write", {outside.c_str()});
  Call("file_write_string", {"y"});
  Call("file_close");
  EXPECT_EQ("secret", ReadBytes(outside));
}

TEST_F(FileSlotsTest, LegacyFileFormsAndLongLines) {
  Call("file_open_write", {"old.txt"});
  // The legacy real is padded to ten characters with four decimals, "    0.5000", and the legacy
  // line end is a bare \n, unlike the \r\n of the text family.
  Call("file_write_real", {0.5});
  Call("file_writeln");
  Call("file_write_string", {std::string(2000, 'z').c_str()});
  Call("file_writeln");
  Call("file_write_string", {"7.25 tail"});
  Call("file_close");
  EXPECT_EQ("    0.5000\n" + std::string(2000, 'z') + "\n7.25 tail", ReadBytes(SaveDir() / "old.txt"));

  Call("file_open_read", {"old.txt"});
  // Reading the real stops before the line end. The legacy read_string then returns the empty rest
  // of that line and, unlike file_text_read_string, also moves past the line end.
  EXPECT_EQ(0.5, Num("file_read_real"));
  EXPECT_EQ("", Call("file_read_string").Text());  // the rest of the first line
  // One read returns at most 1023 characters, so the line of 2000 comes in two parts: 1023, then
  // 977.
  EXPECT_EQ(1023u, Call("file_read_string").Text().size());
  EXPECT_EQ(977u, Call("file_read_string").Text().size());
  EXPECT_EQ(7.25, Num("file_read_real"));
  EXPECT_EQ(" tail", Call("file_readln").Text());
  Call("file_read_string");
  EXPECT_EQ(1, Num("file_eof"));
  Call("file_write_string", {"x"});
  EXPECT_TRUE(Reported("File not opened for writing."));
  Call("file_close");
  Call("file_eof");
  EXPECT_TRUE(Reported("File is not opened for reading."));
  Call("file_open_write", {""});
  EXPECT_TRUE(Reported("Error opening file for writing."));
}

}  // namespace
