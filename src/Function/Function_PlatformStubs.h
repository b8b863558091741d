// Built-ins of other platforms that the runner registers so that games calling
// them still run: push notifications, Windows 8 and UWP.
#pragma once

#include <cstdint>

// Logs "InitPushFunctions..." on the debug console and registers the six push
// built-ins (the first answers 0 with a console line, the rest -1).
void Push_Register();
// Registers the Windows 8 and UWP names; each prints its family's
// "not supported" line and answers 0.
void Actions2_Register();

// The push event queue. Nothing on this platform adds to it and
// PushQueue_Process delivers nothing.
void PushQueue_Init();
void PushQueue_Add(bool flag, int32_t type, const char* text);
int32_t PushQueue_Count();
void PushQueue_Process();
