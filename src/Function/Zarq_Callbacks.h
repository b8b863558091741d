// The script callback queue and the pause event.
//
// Platform code that learns something outside the frame step calls a script
// at a safe moment through the queue: any thread may queue a call, and the
// asynchronous phase of the next frame step runs every queued call in order
// on the main thread. The queue is a ds queue made on first use; each call
// is a group of entries: the script index, the argument count, then the
// arguments as copies of the values given.
//
// The pause event: a signal (the window losing the keyboard focus to another
// window, or PauseEvent_Post) makes os_is_paused() answer 1 for exactly one
// frame, from the next frame hook on.
#pragma once

#include <cstdint>

struct RValue;

// Any thread. A negative script index queues nothing.
void ScriptCallbacks_Queue(int32_t script, int32_t argc, const RValue* args);
// Once per frame, main thread: performs the queued calls.
void ScriptCallbacks_Process();
// The entries waiting in the queue (two for each call, and its arguments).
int32_t ScriptCallbacks_Pending();

void PauseEvent_Post();
// true: as PauseEvent_Post; false: clears the signal and the paused frame.
void PauseEvent_Set(bool paused);
// The flag bookkeeping of the frame hook alone.
void PauseEvent_Update();
bool PauseEvent_IsPaused();

// Once per frame right after the input is latched: the platform's frame step,
// the achievement sender, then the pause flags.
void PauseFrameHook();
