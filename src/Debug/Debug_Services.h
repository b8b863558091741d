// Registration of the frame profiler and the debugger link with the layers
// below them (the frame tick, code execution, the run commands).
#pragma once

void Debug_RegisterServices();
