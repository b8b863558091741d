/*
 * Checks the stdio-like BufferedFile handles against real files in the fixture's save and bundle
 * folders. A handle works on a buffer in memory: reads, seeks and writes share one cursor in it,
 * and written data reaches the disk when the handle is closed. So the tests prepare a file, open
 * and use a handle, close it, and only then compare the bytes on disk. The growth test alone looks
 * inside the buffer itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "IO/LoadSaveBuffer.h"
#include "IO/LoadSaveFOpen.h"
#include "IO/save_area_fixture.h"

namespace {

using BufferedFileTest = SaveAreaTest;

// Reads from the cursor until ReadChar gives -1. ReadChar returns bytes as signed values (0xEF
// comes back as -17), so a 0xFF byte would also read as -1 and end the loop; use this for plain
// text.
std::string ReadAll(BufferedFile* file) {
  std::string text;
  for (int c; (c = BufferedFile_ReadChar(file)) != -1;) text += static_cast<char>(c);
  return text;
}

TEST_F(BufferedFileTest, TextModeSkipsByteOrderMarkBinaryDoesNot) {
  WriteBytes(SaveDir() / "bom.txt", "\xEF\xBB\xBFhello");
  BufferedFile* text = BufferedFile_Open("bom.txt", "rt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ('h', BufferedFile_ReadChar(text));
  // Tell counts from the start of the file, mark included: 3 mark bytes plus the 'h' make 4.
  EXPECT_EQ(4, BufferedFile_Tell(text));
  EXPECT_TRUE(BufferedFile_Close(text));

  BufferedFile* binary = BufferedFile_Open("bom.txt", "rb");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(static_cast<int8_t>(0xEF), BufferedFile_ReadChar(binary));
  BufferedFile_Close(binary);
}

TEST_F(BufferedFileTest, WriteTextWritesCarriageReturnLineFeed) {
  BufferedFile* file = BufferedFile_Open("Notes.TXT", "wt");
  ASSERT_NE(file, nullptr);
  // The result counts bytes stored, not characters given: the lone \n becomes \r\n, so 3
  // characters give 4.
  EXPECT_EQ(4u, BufferedFile_WriteText(file, "a\nb"));
  EXPECT_EQ(0u, BufferedFile_WriteText(file, ""));
  // A \r\n already in the text stays as it is and the last \n gains a \r: 2 + 1 + 2 = 5.
  EXPECT_EQ(5u, BufferedFile_WriteText(file, "\r\nc\n"));
  ASSERT_TRUE(BufferedFile_Close(file));
  // Opened as Notes.TXT, the file is found on disk under the lower-case name.
  EXPECT_EQ("a\r\nb\r\nc\r\n", ReadBytes(SaveDir() / "notes.txt"));
}

TEST_F(BufferedFileTest, ModesTable) {
  struct Case {
    const char* mode;
    const char* write;     // written after opening
    bool opens;
    const char* onDisk;    // the save file afterwards
  };
  // "r+" starts at offset 0 and overwrites in place, so X replaces the o and "ld" stays. "wb"
  // empties the file even when nothing is written before Close.
  const Case cases[] = {
      {"r", "", true, "old"},
      {"w", "new", true, "new"},
      {"a", "+more", true, "old+more"},
      {"r+", "X", true, "Xld"},
      {"wb", "", true, ""},
  };
  for (const Case& c : cases) {
    // Put back for each row, since the row before may have changed the file.
    WriteBytes(SaveDir() / "mode.txt", "old");
    BufferedFile* file = BufferedFile_Open("mode.txt", c.mode);
    ASSERT_EQ(c.opens, file != nullptr) << c.mode;
    BufferedFile_Write(c.write, 1, strlen(c.write), file);
    EXPECT_TRUE(BufferedFile_Close(file)) << c.mode;
    EXPECT_EQ(c.onDisk, ReadBytes(SaveDir() / "mode.txt")) << c.mode;
  }
  EXPECT_EQ(nullptr, BufferedFile_Open("missing.txt", "r"));
  // Append, unlike read, accepts a missing file, and the folders on its path exist once Close has
  // saved it.
  BufferedFile* created = BufferedFile_Open("made/in/folder.txt", "a");
  ASSERT_NE(created, nullptr);
  BufferedFile_Write("z", 1, 1, created);
  EXPECT_TRUE(BufferedFile_Close(created));
  EXPECT_EQ("z", ReadBytes(SaveDir() / "made" / "in" / "folder.txt"));
}

TEST_F(BufferedFileTest, BundleComesFirstForReads) {
  WriteBytes(BundleDir() / "both.txt", "from bundle");
  WriteBytes(SaveDir() / "both.txt", "from save");
  BufferedFile* file = BufferedFile_Open("both.txt", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ("from bundle", ReadAll(file));
  BufferedFile_Close(file);
}

TEST_F(BufferedFileTest, CursorLinesAndNumbers) {
  // Offsets used below: 12.5 at 2 to 5, -3e2 at 7 to 10, x at 11, \r\n at 12 and 13, z at 14,
  // length 15.
  WriteBytes(SaveDir() / "nums.txt", "  12.5 -3e2x\r\nz");
  BufferedFile* file = BufferedFile_Open("nums.txt", "r");
  ASSERT_NE(file, nullptr);
  double value = 0;
  // ReadReal returns how far it moved, leading blanks included: 2 + 4 here, then 1 + 4. Where no
  // number starts it returns 0 and the cursor stays put.
  EXPECT_EQ(6, BufferedFile_ReadReal(file, &value));
  EXPECT_DOUBLE_EQ(12.5, value);
  EXPECT_EQ(5, BufferedFile_ReadReal(file, &value));
  EXPECT_DOUBLE_EQ(-300.0, value);
  EXPECT_EQ(0, BufferedFile_ReadReal(file, &value));  // 'x' is no number
  EXPECT_EQ(11, BufferedFile_Tell(file));
  EXPECT_FALSE(BufferedFile_Eoln(file));
  EXPECT_EQ('x', BufferedFile_ReadChar(file));
  EXPECT_TRUE(BufferedFile_Eoln(file));
  // Origin 2 counts from the end, so 15 - 1 = 14; origin 1 counts from the cursor and 0 from the
  // start.
  EXPECT_EQ(14, BufferedFile_Seek(file, -1, 2));
  EXPECT_EQ('z', BufferedFile_ReadChar(file));
  EXPECT_TRUE(BufferedFile_Eof(file));
  EXPECT_TRUE(BufferedFile_Eoln(file));
  EXPECT_EQ(-1, BufferedFile_ReadChar(file));
  EXPECT_EQ(115, BufferedFile_Seek(file, 100, 1));  // past the end, as a file allows
  EXPECT_TRUE(BufferedFile_Eof(file));
  EXPECT_EQ(-1, BufferedFile_ReadChar(file));
  EXPECT_EQ(0, BufferedFile_ReadReal(file, &value));
  // 115 - 200 would be negative, so the cursor stops at 0.
  EXPECT_EQ(0, BufferedFile_Seek(file, -200, 1));
  // 15 + INT64_MAX does not fit in 64 bits, so a plain addition followed by a range check would
  // not do here.
  EXPECT_EQ(INT32_MAX, BufferedFile_Seek(file, INT64_MAX, 2));  // the furthest a handle reaches
  EXPECT_EQ(0, BufferedFile_Seek(file, INT64_MIN, 1));
  EXPECT_EQ(2, BufferedFile_Seek(file, 2, 0));
  EXPECT_EQ(2, BufferedFile_Seek(file, 5, 7));  // unknown origin: unchanged
  char block[4] = {};
  // Two elements of 2 bytes move the cursor from 2 to 6, which leaves 9 bytes for the next read.
  EXPECT_EQ(2u, BufferedFile_Read(block, 2, 2, file));
  EXPECT_EQ(std::string("12.5"), std::string(block, 4));
  EXPECT_EQ(0u, BufferedFile_Read(block, 100, 1, file));  // not a whole element left
  BufferedFile_Close(file);

  // A number at the very end stops at the end of the data.
  WriteBytes(SaveDir() / "tail.txt", "42");
  file = BufferedFile_Open("tail.txt", "r");
  EXPECT_EQ(2, BufferedFile_ReadReal(file, &value));
  EXPECT_DOUBLE_EQ(42.0, value);
  EXPECT_TRUE(BufferedFile_Eof(file));
  BufferedFile_Close(file);
}

// A write the buffer cannot grow for (the memory manager refuses 2 TiB) writes
// nothing and keeps what the buffer held; the source is never read.
TEST_F(BufferedFileTest, WriteThatCannotGrowTheBufferIsRefused) {
  BufferedFile* file = BufferedFile_Open("grow.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(3u, BufferedFile_Write("abc", 1, 3, file));
  EXPECT_EQ(0u, BufferedFile_Write("x", 1, size_t{1} << 41, file));
  // The refused write left the cursor at 3, so "de" lands right behind "abc".
  EXPECT_EQ(3, BufferedFile_Tell(file));
  EXPECT_EQ(2u, BufferedFile_Write("de", 1, 2, file));
  ASSERT_TRUE(BufferedFile_Close(file));
  EXPECT_EQ("abcde", ReadBytes(SaveDir() / "grow.txt"));
}

// The handle holds a grow-kind binary buffer: growing by many small writes,
// the used size is the file's length, a 0 byte always follows it, and reads
// never return the spare bytes of the block past it.
TEST_F(BufferedFileTest, HandleHoldsGrowBufferInTextAndBinaryModes) {
  struct Case {
    const char* mode;
    const char* start;  // the file before opening ("" = missing)
    // This is also the number of old bytes that survive, because the writes start here and run
    // over the rest.
    int32_t cursorAfterOpen;
  };
  const Case cases[] = {
      {"wb", "", 0},
      {"wt", "", 0},
      {"ab", "\xEF\xBB\xBFold", 6},
      {"r+t", "\xEF\xBB\xBFold", 3},
      {"r+b", "\xEF\xBB\xBFold", 0},
  };
  std::string chunk = "0123456789";
  for (const Case& c : cases) {
    if (*c.start != 0) WriteBytes(SaveDir() / "grow.bin", c.start);
    BufferedFile* file = BufferedFile_Open("grow.bin", c.mode);
    ASSERT_NE(file, nullptr) << c.mode;
    // Growing may move the block, so the checks go through buffer->data each time and keep no
    // pointer into it.
    BufferCore* buffer = file->buffer;
    EXPECT_EQ(BUFFER_GROW, buffer->kind) << c.mode;
    EXPECT_EQ(c.cursorAfterOpen, buffer->cursor) << c.mode;
    // For "r+t" the 3 mark bytes stay and the first chunk of 10 covers "old", so the expected text
    // starts as the mark alone.
    std::string expected = std::string(c.start).substr(0, static_cast<size_t>(c.cursorAfterOpen));
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(2u, BufferedFile_Write(chunk.data(), 5, 2, file)) << c.mode;
      expected += chunk;
      ASSERT_EQ(static_cast<int32_t>(expected.size()), buffer->used) << c.mode;
      // Strictly less, so that the 0 byte at data[used] lies inside the block.
      ASSERT_LT(buffer->used, buffer->size) << c.mode;
      ASSERT_EQ(0, buffer->data[buffer->used]) << c.mode;
    }
    // Growth doubles the block, not a byte at a time.
    EXPECT_LT(buffer->size, 2 * buffer->used + 64) << c.mode;
    EXPECT_TRUE(BufferedFile_Eof(file)) << c.mode;
    char spare[8];
    EXPECT_EQ(0u, BufferedFile_Read(spare, 1, sizeof spare, file)) << c.mode;
    // The last chunk ends in 789. Reading 2-byte elements from there yields "78" and leaves out
    // the single 9.
    EXPECT_EQ(static_cast<int64_t>(expected.size()) - 3, BufferedFile_Seek(file, -3, 2)) << c.mode;
    EXPECT_EQ(1u, BufferedFile_Read(spare, 2, 4, file)) << c.mode;  // one whole element of the 3 bytes
    EXPECT_EQ("78", std::string(spare, 2)) << c.mode;
    ASSERT_TRUE(BufferedFile_Close(file)) << c.mode;
    EXPECT_EQ(expected, ReadBytes(SaveDir() / "grow.bin")) << c.mode;
    // Rows with an empty start count on the file being gone.
    std::filesystem::remove(SaveDir() / "grow.bin");
  }
}

TEST_F(BufferedFileTest, FailedSaveOnCloseIsReported) {
  // Opening for writing accepts this name; the failure shows in the result of Close, so callers
  // must check it.
  BufferedFile* escaping = BufferedFile_Open("../../outside.txt", "w");
  ASSERT_NE(escaping, nullptr);
  BufferedFile_WriteText(escaping, "data");
  EXPECT_FALSE(BufferedFile_Close(escaping));
  EXPECT_FALSE(std::filesystem::exists(root_ / "home" / "outside.txt"));

  // A folder of the same name blocks the save and has to survive the attempt.
  std::filesystem::create_directories(SaveDir() / "taken");
  BufferedFile* blocked = BufferedFile_Open("taken", "w");
  ASSERT_NE(blocked, nullptr);
  EXPECT_FALSE(BufferedFile_Close(blocked));
  EXPECT_TRUE(std::filesystem::is_directory(SaveDir() / "taken"));
}

}  // namespace
