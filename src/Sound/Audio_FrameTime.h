// The audio engine's frame time: the runner clock (microseconds) read at the
// start of every audio update. A source started during an update takes it as
// its play time, and the mixer uses it to place the start of that source inside
// the next block it renders. Read by any thread, written by the main thread.
#pragma once

#include <cstdint>

int64_t Audio_FrameTime();
void Audio_SetFrameTime(int64_t microseconds);
