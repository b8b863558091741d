// The Steam link's life: started once while the built-ins are registered,
// pumped once per frame step, closed when the runner ends.
//
// Invariants:
// - Steam_IsInitialised is true only after a complete start: the library
//   loaded, its safe start accepted and every interface the features use
//   fetched. Every Steam operation may then use those interfaces without a
//   test; a start that misses one fails as a whole, so the built-ins answer
//   their not-started values instead of calling through a null pointer.
// - A failed or stopped link is never started again.
// - Library callbacks and call results run only inside Steam_Process, on the
//   main thread.
#pragma once

#include <cstdint>

#include "Steam/Steam_API.h"

// Starts the link for the game's app id (the header's signed word: 0 none,
// positive written to "steam_appid.txt" beside the executable, negative
// standing for its absolute value without the file).
void Steam_Init();
void Steam_Process();
void Steam_Shutdown();
bool Steam_IsInitialised();
// The library's warning hook: the text goes to the console verbatim.
void Steam_WarningHook(int severity, const char* text);

// The interfaces fetched at start (null before).
extern SteamInterfaces* g_SteamInterfaces;
