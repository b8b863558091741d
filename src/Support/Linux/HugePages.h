// Huge pages for the process's large blocks.
//
// A large block (a decoded image, the graphics driver's storage for a large
// texture) is given memory a page at a time as it is first written. Where the
// kernel gives huge pages only to memory that asks for them (its usual
// "madvise" setting), a 256 MiB texture costs 65,536 page faults inside one
// driver call, which on a virtual machine takes seconds of a frame. Each large
// block asks for them itself, as it is made and before anything writes it:
// the memory manager's big blocks, and (in the runner executable) the aligned
// blocks that a software renderer stores its textures in. The process and its
// environment stay as they were started, so tools that run the runner as
// their child (valgrind) and the programs a game starts see nothing of it.
#pragma once

#include <cstddef>

// Blocks from this size on ask (a huge page's size on x86-64 and arm64).
inline constexpr size_t kHugePageSize = size_t{2} << 20;

// Whether large blocks ask: the kernel's setting (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, null when unknown) gives huge
// pages on request only, and the C library's settings (GLIBC_TUNABLES, null
// when unset) do not name its own huge-page setting, which the user then chose
// either way.
bool HugePages_Wanted(const char* kernelSetting, const char* tunables);
// Asks for huge pages for the whole huge pages inside a block of `size` bytes
// that nothing has written yet, when HugePages_Wanted says so for this process
// (decided once, without allocating: an allocator may call this). Blocks
// below kHugePageSize are left alone.
void HugePages_Advise(void* block, size_t size);
