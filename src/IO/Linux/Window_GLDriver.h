// Keeps the system's GL driver loaded for the rest of the process.
//
// The Mesa driver that the GLX library loads for a display (a "<name>_dri.so")
// holds state for the whole process that it never frees: among it the
// executable-memory heap (10 MiB of address space) in which it generates its
// vertex-conversion code. The GLX library unloads the driver when the display
// connection closes, which every pass of the runner does when it destroys its
// window; the next pass loads the driver afresh with a new heap, and the old
// one is lost for good (and shows as a leak in the sanitizer runs, where the
// unloaded driver can no longer be named). Marking the loaded driver as never
// to be unloaded keeps one driver, and one heap, for all passes.
#pragma once

// Marks every GL driver loaded now as never to be unloaded; how many there
// were (0 when GL runs without such a driver).
int Window_KeepGLDriverLoaded();
