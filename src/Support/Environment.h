// Process and environment services of the support layer, and the platform
// answers that are fixed on Linux (no temporary-folder setting, no game-file
// picker, no shell execution, data already in the machine's byte order).
#pragma once

#include <cstdint>

// The variable's value as a new memory-manager string, or null when unset.
char* OS_GetEnv(const char* name);
// A new 1-byte empty memory-manager text.
char* Support_NewEmptyString();
// A copy of the temporary-folder text; nothing sets it on Linux, so null.
char* TempDirectory();
// Nothing is run; the answer is 0.
int OS_ShellExecute(const char* program, const char* arguments);
// The game-file picker; none on Linux, so null (the loader then ends).
char* OS_ChooseGameFile();
bool Platform_NeedsByteSwap();

// Hooks of this layer that have nothing to do on Linux.
void Support_Startup();
void Support_Shutdown();
void Support_OnGameDataByteOrder(const void* data, int64_t size);
void Support_ApplyIniOptions(const void* ini);
