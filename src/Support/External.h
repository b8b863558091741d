// Native functions of shared libraries that scripts bind and call. A binding
// names a library, a symbol, the kinds of its arguments (real or text) and of
// its result; its id is its index in the table of bindings, which only grows.
//
// Invariants:
// - Libraries load only from the game bundle ("assets/" beside the runner);
//   a name holding '/' or ".." is refused with a message, and nothing is
//   looked up in the save area or the system's library paths, so no file
//   that a script wrote can run as native code.
// - At most 16 arguments; with 5 or more, all are reals.
// - A call reaches the symbol only when the binding's argument count equals
//   the call's and its library is still loaded; otherwise the result is 0.
// - While calls are switched off ("-ext") every call gives 0 without calling.
#pragma once

#include <cstdint>

constexpr int EXTERNAL_MAX_ARGS = 16;
constexpr int EXTERNAL_MAX_TEXT_ARGS = 4;  // text arguments only up to this count

// One native argument: the real passed where a real is declared, the text
// where a text is.
struct ExternalArg {
  double real;
  const char* text;
};

// A native result: a real, or the text the library returned (owned by it;
// null when it returned none).
struct ExternalResult {
  bool isText;
  double real;
  const char* text;
};

// The four engine entry points handed to a library's "RegisterCallbacks"
// function, in this order.
struct ExternalCallbacks {
  void (*postEvent)(int map, int event);
  int (*createMap)(int count, ...);
  bool (*addReal)(int map, const char* key, double value);
  bool (*addText)(int map, const char* key, const char* value);
};
// Registered by the layers that own maps and asynchronous events; a binding
// of a "RegisterCallbacks" function fails while any is missing.
void External_SetCallbacks(const ExternalCallbacks& callbacks);

// -1 on any failure. argKinds holds argCount entries, 0 real, non-zero text.
int32_t External_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                        const int32_t* argKinds, bool textResult);
// False (result the real 0) when nothing was called.
bool External_Call(int32_t id, int32_t argCount, const ExternalArg* args, ExternalResult* result);
// The declared kinds of a binding: false for an unknown id.
bool External_Signature(int32_t id, int32_t* argCount, const int32_t** argKinds, bool* textResult);
void External_Free(const char* library);
void External_FreeAll();
// Forgets every binding (after closing their libraries); tests start clean.
void External_Reset();
int32_t External_Count();

void External_SetCallsOff(bool off);
bool External_CallsOff();
