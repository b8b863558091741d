// Buffered file handles behind the file_text_* and file_bin_* built-ins. A
// handle holds the whole file in a grow-kind binary buffer (the byte core the
// scripts' buffers are built on): opening reads it (bundle
// first, save area second), reads and writes work on the buffer, and closing a
// handle opened for writing saves the buffer to the save area in one piece.
//
// Mode letters are tested anywhere in the mode text: 'r' and 'a' read, 'a',
// '+' and 'w' write, 't' is text mode (a leading UTF-8 byte-order mark is
// skipped), and 'a' starts at the end.
//
// The buffer's used size is the file's length. Its block always has room for
// one byte past the used bytes, which stays 0, so text parsers (strtod) stop
// there. Files longer than the buffer can hold (2 GB) are refused with a message.
#pragma once

#include <cstddef>
#include <cstdint>

class BufferCore;

struct BufferedFile {
  BufferCore* buffer;
  uint8_t textMode;
  char* path;  // the name given at opening; only kept when writing
  uint8_t writeMode;
};

// Null for a read-only mode on a missing file (or a refused name), and for
// any mode on a file that is there but that the file layer refuses to read
// (a link or a hard-linked file in the save area, not a regular file). Reads take
// the bundle's copy first, or with `saveAreaFirst` the save area's.
BufferedFile* BufferedFile_Open(const char* name, const char* mode, bool saveAreaFirst = false);

// A read-only handle over a copy of `size` bytes (no byte-order mark is
// skipped); closing it writes nothing.
BufferedFile* BufferedFile_FromMemory(const void* data, size_t size);

// Saves (when writing) and frees the handle; false when the save failed.
bool BufferedFile_Close(BufferedFile* file);

int64_t BufferedFile_Tell(BufferedFile* file);
// origin 0 from the start, 1 from the position, 2 from the end; the new
// position, which may lie past the end (a later write fills the gap with zeros).
int64_t BufferedFile_Seek(BufferedFile* file, int64_t offset, int origin);
bool BufferedFile_Eof(BufferedFile* file);
bool BufferedFile_Eoln(BufferedFile* file);

// The byte at the cursor as a signed character, moving past it; -1 at the end.
int BufferedFile_ReadChar(BufferedFile* file);

// Reads a number (strtod, white space skipped) at the cursor; the characters
// it used, 0 (and value 0) when there is no number there.
int BufferedFile_ReadReal(BufferedFile* file, double* value);

// Whole elements moved.
size_t BufferedFile_Read(void* destination, size_t size, size_t count, BufferedFile* file);
size_t BufferedFile_Write(const void* source, size_t size, size_t count, BufferedFile* file);

// Writes `text` with each line feed not preceded by a carriage return written
// as CR LF; the bytes written.
size_t BufferedFile_WriteText(BufferedFile* file, const char* text);
