// How much of the calling thread's own (native) stack is left. Script calls
// made from built-in functions nest native frames: each such call starts a
// new machine run on the native stack, and a runaway recursion through them
// would run off its end long before the machine's own stack fills. Those
// paths ask NativeStack_Low() first and report an overflow instead.
#pragma once

#include <cstddef>

// True when less than the reserve is left below the caller's frame: a
// quarter of the thread's stack (at least 1 MiB, or half of a stack smaller
// than 2 MiB), room enough for the report and for one more built-in's work.
bool NativeStack_Low();
