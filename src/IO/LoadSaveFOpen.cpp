// Buffered file handles: whole-file buffers opened from the bundle or the save
// area and saved back to the save area on close.
#include "IO/LoadSaveFOpen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveBuffer.h"
#include "Platform/MemoryManager.h"

namespace {

// Grows the block (doubling it at least) so `end` bytes fit with the NUL
// byte after them; false when the buffer cannot hold that many.
bool Reserve(BufferCore* buffer, int64_t end) {
  if (end < buffer->size) return true;
  // Doubling: every growth copies the file and touches fresh pages.
  int64_t grown = static_cast<int64_t>(buffer->size) * 2;
  int64_t wanted = grown > end ? grown : end + 1;
  if (wanted > INT32_MAX) {
    if (end + 1 > INT32_MAX) return false;
    wanted = INT32_MAX;
  }
  return buffer->Resize(static_cast<int32_t>(wanted));
}

}  // namespace

BufferedFile* BufferedFile_Open(const char* name, const char* mode, bool saveAreaFirst) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool reads = strchr(mode, 'r') != nullptr || strchr(mode, 'a') != nullptr;
  bool writes = strchr(mode, 'a') != nullptr || strchr(mode, '+') != nullptr || strchr(mode, 'w') != nullptr;
  bool text = strchr(mode, 't') != nullptr;

  BufferCore* buffer = nullptr;
  if (reads) {
    size_t size = 0;
    // A file that is there but refused (a link in the save area, another hard
    // link, not a regular file) is not taken for a missing one: appending to
    // it must not start a fresh file in its place.
    bool refused = false;
    auto read = [&](bool fromSave) {
      errno = 0;
      char* got = fromSave ? File_ReadSave(name, &size) : File_ReadBundle(name, &size);
      refused = refused || (got == nullptr && (errno == ELOOP || errno == EMLINK || errno == EINVAL));
      return got;
    };
    char* data = read(saveAreaFirst);
    if (data == nullptr) data = read(!saveAreaFirst);
    if (data == nullptr && refused) return nullptr;
    if (data != nullptr) {
      if (size >= static_cast<size_t>(INT32_MAX)) {
        ReleaseConsole.Output("File \"%s\" is too large to open (%zu bytes)\n", name, size);
        MemFree(data);
        return nullptr;
      }
      // The whole-file block (NUL after the data) becomes the buffer's block.
      buffer = new BufferCore(data, static_cast<int32_t>(size) + 1, BUFFER_GROW, 1, true);
      buffer->used = static_cast<int32_t>(size);
      const uint8_t* bytes = buffer->data;
      bool bom = text && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
      buffer->Seek(0, bom ? 3 : 0);
    }
  }
  if (writes) {
    if (buffer == nullptr)
      buffer = new BufferCore(1, BUFFER_GROW, 1);
    else if (strchr(mode, 'a') != nullptr)
      buffer->Seek(0, buffer->used);
  }
  if (buffer == nullptr) return nullptr;

  auto* file = static_cast<BufferedFile*>(MemAllocClear(sizeof(BufferedFile)));
  file->buffer = buffer;
  file->textMode = text ? 1 : 0;
  if (writes) {
    file->path = Text_Duplicate(name);
    file->writeMode = 1;
  }
  return file;
}

BufferedFile* BufferedFile_FromMemory(const void* data, size_t size) {
  if (size >= static_cast<size_t>(INT32_MAX)) return nullptr;
  auto* buffer = new BufferCore(static_cast<int32_t>(size) + 1, BUFFER_GROW, 1);
  if (size > 0) buffer->WriteRaw(data, 1, static_cast<int32_t>(size));
  buffer->Seek(0, 0);
  auto* file = static_cast<BufferedFile*>(MemAllocClear(sizeof(BufferedFile)));
  file->buffer = buffer;
  return file;
}

bool BufferedFile_Close(BufferedFile* file) {
  if (file == nullptr) return false;
  bool saved = true;
  if (file->writeMode && file->path != nullptr) saved = file->buffer->Save(file->path, 0, file->buffer->used);
  if (file->path != nullptr) MemFree(file->path);
  delete file->buffer;
  MemFree(file);
  return saved;
}

int64_t BufferedFile_Tell(BufferedFile* file) { return file->buffer->cursor; }

int64_t BufferedFile_Seek(BufferedFile* file, int64_t offset, int origin) {
  BufferCore* buffer = file->buffer;
  int64_t from;
  switch (origin) {
    case 0: from = 0; break;
    case 1: from = buffer->cursor; break;
    case 2: from = buffer->used; break;
    default: return buffer->cursor;
  }
  // A position past the end is kept, as a file allows: reads there find
  // nothing and a write there fills the gap with zeros. The buffer cannot
  // reach past 2 GB, so that is the furthest position.
  int64_t target;
  if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
  if (target < 0) target = 0;
  if (target > INT32_MAX) target = INT32_MAX;
  return buffer->Seek(0, static_cast<int32_t>(target));
}

bool BufferedFile_Eof(BufferedFile* file) { return file->buffer->cursor >= file->buffer->used; }

bool BufferedFile_Eoln(BufferedFile* file) {
  if (BufferedFile_Eof(file)) return true;
  uint8_t c = file->buffer->data[file->buffer->cursor];
  return c == '\r' || c == '\n';
}

int BufferedFile_ReadChar(BufferedFile* file) {
  if (BufferedFile_Eof(file)) return -1;
  int8_t c;
  file->buffer->ReadRaw(&c, 1, 1);
  return c;
}

int BufferedFile_ReadReal(BufferedFile* file, double* value) {
  if (BufferedFile_Eof(file)) {
    *value = 0.0;
    return 0;
  }
  // The byte after the used bytes is always 0, so strtod stops there.
  const char* start = reinterpret_cast<const char*>(file->buffer->data) + file->buffer->cursor;
  char* end = nullptr;
  double result = strtod(start, &end);
  if (end == start) {
    *value = 0.0;
    return 0;
  }
  *value = result;
  int used = static_cast<int>(end - start);
  file->buffer->Seek(1, used);
  return used;
}

size_t BufferedFile_Read(void* destination, size_t size, size_t count, BufferedFile* file) {
  BufferCore* buffer = file->buffer;
  if (size == 0 || count == 0 || buffer->cursor >= buffer->used) return 0;
  // Whole elements of the file's bytes only: never the spare bytes past them.
  size_t available = static_cast<size_t>(buffer->used - buffer->cursor) / size;
  size_t n = count < available ? count : available;
  if (n == 0) return 0;
  return static_cast<size_t>(buffer->ReadRaw(destination, static_cast<int32_t>(size), static_cast<int32_t>(n))) /
         size;
}

size_t BufferedFile_Write(const void* source, size_t size, size_t count, BufferedFile* file) {
  size_t bytes;
  if (size == 0 || count == 0 || __builtin_mul_overflow(size, count, &bytes)) return 0;
  BufferCore* buffer = file->buffer;
  if (bytes > static_cast<size_t>(INT32_MAX) || !Reserve(buffer, static_cast<int64_t>(buffer->cursor) + bytes)) {
    ReleaseConsole.Output("File write refused: the file's buffer cannot grow to %lld bytes\n",
                          static_cast<long long>(buffer->cursor) + static_cast<long long>(bytes));
    return 0;
  }
  if (buffer->cursor > buffer->used)
    memset(buffer->data + buffer->used, 0, static_cast<size_t>(buffer->cursor - buffer->used));
  return static_cast<size_t>(buffer->WriteRaw(source, 1, static_cast<int32_t>(bytes))) / size;
}

size_t BufferedFile_WriteText(BufferedFile* file, const char* text) {
  if (text == nullptr) return 0;
  size_t written = 0;
  const char* run = text;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\n' || (p > text && p[-1] == '\r')) continue;
    written += BufferedFile_Write(run, 1, static_cast<size_t>(p - run), file);
    written += BufferedFile_Write("\r\n", 1, 2, file);
    run = p + 1;
  }
  written += BufferedFile_Write(run, 1, strlen(run), file);
  return written;
}
