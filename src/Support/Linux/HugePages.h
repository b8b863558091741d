// Huge pages for the process's large blocks.
//
// A large block (a decoded image, the graphics driver's storage for a large
// texture) is given memory a page at a time as it is first written. Where the
// kernel gives huge pages only to memory that asks for them (its usual
// "madvise" setting), a 256 MiB texture costs 65,536 page faults inside one
// driver call, which on a virtual machine takes seconds of a frame. The C
// library asks for huge pages for its large blocks when its
// "glibc.malloc.hugetlb" setting says so at start, so the process starts
// itself again once with that setting added, unless the user gave it either
// way.
#pragma once

#include <string>

// Whether to start again: the kernel's setting (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, null when unknown) gives huge
// pages on request only, and the C library's settings (GLIBC_TUNABLES, null
// when unset) do not name the huge-page one.
bool HugePages_ShouldRestart(const char* kernelSetting, const char* tunables);
// The C library's settings with the huge-page request added.
std::string HugePages_Tunables(const char* tunables);
// At the very start of main: starts the executable again with the request
// when HugePages_ShouldRestart says so; returns when it does not or cannot.
// Builds under a sanitizer, whose allocator takes the C library's place,
// never start again.
void HugePages_RestartIfWanted(char** argv);
