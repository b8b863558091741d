// Buffered file handles: whole-file buffers opened from the bundle or the save
// area and saved back to the save area on close.
#include "IO/LoadSaveFOpen.h"

#include <cstdlib>
#include <cstring>

#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "IO/LoadSaveBuffer.h"
#include "Platform/MemoryManager.h"

BufferedFile* BufferedFile_Open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool reads = strchr(mode, 'r') != nullptr || strchr(mode, 'a') != nullptr;
  bool writes = strchr(mode, 'a') != nullptr || strchr(mode, '+') != nullptr || strchr(mode, 'w') != nullptr;
  bool text = strchr(mode, 't') != nullptr;

  GrowBufferSeam* buffer = nullptr;
  if (reads) {
    size_t size = 0;
    char* data = File_ReadBundle(name, &size);
    if (data == nullptr) data = File_ReadSave(name, &size);
    if (data != nullptr) {
      buffer = new GrowBufferSeam(size);
      buffer->WriteRaw(data, 1, size);
      MemFree(data);
      const uint8_t* bytes = buffer->Data();
      bool bom = text && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
      buffer->Seek(0, bom ? 3 : 0);
    }
  }
  if (writes) {
    if (buffer == nullptr)
      buffer = new GrowBufferSeam(0);
    else if (strchr(mode, 'a') != nullptr)
      buffer->Seek(2, 0);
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

bool BufferedFile_Close(BufferedFile* file) {
  if (file == nullptr) return false;
  bool saved = true;
  if (file->writeMode && file->path != nullptr)
    saved = file->buffer->Save(file->path, 0, file->buffer->UsedSize());
  if (file->path != nullptr) MemFree(file->path);
  delete file->buffer;
  MemFree(file);
  return saved;
}

int64_t BufferedFile_Tell(BufferedFile* file) { return static_cast<int64_t>(file->buffer->Position()); }

int64_t BufferedFile_Seek(BufferedFile* file, int64_t offset, int origin) {
  return static_cast<int64_t>(file->buffer->Seek(origin, offset));
}

bool BufferedFile_Eof(BufferedFile* file) { return file->buffer->Position() >= file->buffer->UsedSize(); }

bool BufferedFile_Eoln(BufferedFile* file) {
  if (BufferedFile_Eof(file)) return true;
  uint8_t c = file->buffer->Data()[file->buffer->Position()];
  return c == '\r' || c == '\n';
}

int BufferedFile_ReadChar(BufferedFile* file) {
  if (BufferedFile_Eof(file)) return -1;
  int8_t c;
  file->buffer->ReadRaw(&c, 1, 1);
  return c;
}

int BufferedFile_ReadReal(BufferedFile* file, double* value) {
  // The buffer keeps a NUL after its used bytes, so strtod stops there.
  const char* start = reinterpret_cast<const char*>(file->buffer->Data()) + file->buffer->Position();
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
  return file->buffer->ReadRaw(destination, size, count);
}

size_t BufferedFile_Write(const void* source, size_t size, size_t count, BufferedFile* file) {
  return file->buffer->WriteRaw(source, size, count);
}

size_t BufferedFile_WriteText(BufferedFile* file, const char* text) {
  if (text == nullptr) return 0;
  size_t written = 0;
  const char* run = text;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\n' || (p > text && p[-1] == '\r')) continue;
    written += file->buffer->WriteRaw(run, 1, static_cast<size_t>(p - run));
    written += file->buffer->WriteRaw("\r\n", 1, 2);
    run = p + 1;
  }
  written += file->buffer->WriteRaw(run, 1, strlen(run));
  return written;
}
