// The runner's memory manager: every allocation of the program goes through
// these entry points. Requests up to 512 bytes and of exactly 16384 bytes come
// from eight size-class pools whose pages are never returned (see Bucket.h);
// everything else is a "big block": a system allocation with a 32-byte tagged
// header in front. Before MemoryManager_Init every request is a big block.
// One recursive mutex, "MemoryManagerMutex", guards the pools, the big-block
// registry and the statistics; it is the innermost lock of the program. Pool
// elements pass through small per-thread stacks that are filled from and given
// back to the pools in batches, so most pool requests take no lock.
//
// Sizes are 64-bit throughout. A big block's header keeps the low 32 bits of
// its size where the fixed layout puts it and the full size in its spare bytes;
// every size comparison uses the full size.
#pragma once

#include <cstddef>
#include <cstdint>

// The failure callback: (message, 1). Installed by the runner at start-up.
using MemoryFailureCallback = void (*)(const char* message, int code);

void MemoryManager_Init();
void MemoryManager_SetFailureCallback(MemoryFailureCallback callback);
bool MemoryManager_PoolsEnabled();

void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void* MemoryManager_AllocRaw(size_t size, bool clear);
// A pool element of the first class that fits, or null (pools off, size unfit).
void* BucketAlloc(size_t size, bool clear);
// `alignment` is a power of two; null for size 0, another alignment or no memory.
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
void MemoryManager_Free(void* block);
// Keeps a block that is large enough (blocks never shrink); otherwise moves it
// to a new zero-filled block. A pointer the manager did not hand out, or an
// aligned block whose address moved, stops the process (MemoryManager_Fatal).
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
// The same through the caller's pointer, which changes only on success: on
// failure it still names the old block, and the result is null.
void* MemoryManager_ReallocPtr(void** block, size_t size, const char* file, int line);
// True for big blocks and aligned big blocks; false for pool elements and
// anything the manager did not hand out.
bool MemoryManager_IsAllocated(const void* block);
// The usable size of a block of the manager (clamped to INT32_MAX); 0 for null
// or a pointer the manager did not hand out.
int32_t MemoryManager_GetSize(const void* block);
// The same, unclamped.
size_t MemoryManager_BlockSize(const void* block);
void MemoryManager_DumpTotal();
void MemoryManager_OnMainLoopStart();
void MemoryManager_CountFrame();
// Gives the calling thread's cached elements back to their pools, then walks
// the free lists of the eight pools; stops the process on corruption.
void MemoryManager_CheckFreeLists();

// Statistics (big blocks only): bytes in use and the number of blocks.
int64_t MemoryManager_TotalBytes();
// The machine's memory and swap together, in bytes: more can never be handed
// out, whatever the system promises when asked for address space.
uint64_t MemoryManager_MachineBytes();
int32_t MemoryManager_BlockCount();
int32_t MemoryManager_FrameCount();

// The one way the memory manager stops the process on a programming error:
// prints the message on the release console, then aborts.
[[noreturn]] void MemoryManager_Fatal(const char* message);

// A recorder sees every allocation (block, size > 0) and every free (block,
// 0) while it is set: for measuring a real workload, not for normal runs.
using MemoryRecorder = void (*)(const void* block, size_t size);
void MemoryManager_SetRecorder(MemoryRecorder recorder);

void MemoryTag_Push(const char* label);
void MemoryTag_Pop();

// Call-site forms: every allocation names its source file and line.
#define MemAlloc(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define MemAllocClear(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define MemRealloc(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define MemFree(block) MemoryManager_Free(block)
