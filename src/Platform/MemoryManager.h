// The runner's memory manager: every allocation of the program goes through
// these entry points. Requests up to 512 bytes and of exactly 16384 bytes come
// from eight size-class pools whose pages are never returned; everything else is
// a "big block": a system allocation with a 32-byte tagged header in front.
// One recursive mutex, "MemoryManagerMutex", serialises it all.
//
// Sizes are 64-bit throughout; a big block records only the low 32 bits of its
// size in its header (the header layout is fixed), and keeps the full size in
// the header's spare bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The failure callback: (message, 1). Installed by the runner at start-up.
using MemoryFailureCallback = void (*)(const char* message, int code);

void MemoryManager_Init();
void MemoryManager_SetFailureCallback(MemoryFailureCallback callback);

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void* MemoryManager_AllocRaw(size_t size, bool clear);
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
void MemoryManager_Free(void* block);
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
void* MemoryManager_ReallocPtr(void** block, size_t size, const char* file, int line);
bool MemoryManager_IsAllocated(const void* block);
int32_t MemoryManager_GetSize(const void* block);
void MemoryManager_DumpTotal();
void MemoryManager_OnMainLoopStart();
void MemoryManager_CountFrame();

// Statistics (big blocks only): bytes in use and the number of blocks.
int64_t MemoryManager_TotalBytes();
int32_t MemoryManager_BlockCount();

void MemoryTag_Push(const char* label);
void MemoryTag_Pop();

// Call-site forms: every allocation names its source file and line.
#define MemAlloc(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define MemAllocClear(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MemRealloc(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define MemFree(block) MemoryManager_Free(block)
