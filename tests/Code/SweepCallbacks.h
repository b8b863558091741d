// The hostile sweep's values that run game code: script objects whose
// valueOf (or, when valueOf gives no primitive, toString) throws, wrecks the
// world the call runs in, or starts a room change or a load; and the digest of
// what a game can read back of the world, which a thrown conversion must
// leave as it was.
#pragma once

#include <string>
#include <vector>

#include "Javascript/RValue.h"

class CInstance;

namespace sweep {

// What a callback does when the built-in converts its object.
enum class Callback {
  kThrow,        // throws an Error
  kDestroyAll,   // deletes, destroys or closes every resource of every kind it knows
  kCreateMany,   // makes many resources of every kind, so their tables grow and move
  kDestroySelf,  // destroys the calling instance
  kRoomGoto,     // room_goto(the current room)
  kGameRestart,  // game_restart()
  kGameLoad,     // game_load of the save the sweep made before its calls
};
constexpr Callback kAllCallbacks[] = {Callback::kThrow,       Callback::kDestroyAll, Callback::kCreateMany,
                                      Callback::kDestroySelf, Callback::kRoomGoto,   Callback::kGameRestart,
                                      Callback::kGameLoad};

// "an object whose valueOf throws", and so on.
std::string CallbackLabel(Callback action, bool viaToString);
// A new object whose valueOf (viaToString: whose toString, its valueOf giving
// the object itself) does `action` and then gives 0. It is kept alive as a
// global variable of the game's.
RValue MakeCallbackObject(Callback action, bool viaToString);

// Before the calls: the instance the calls run as (destroyed by kDestroySelf),
// the save kGameLoad loads, the ids of the sweep's own resources of each
// kind, which kDestroyAll frees besides the first ids of every kind.
// `beforeWreck` runs before each wrecking action: false tells the callback
// to throw instead of acting (its call goes on in another process).
void PrepareCallbacks(CInstance* self, bool (*beforeWreck)());
void NoteResource(const char* remove, double id);
// Ids from first to last that kDestroyAll leaves: a chain of data structures
// 100,000 deep among the values, whose freeing alone takes a second.
void KeepResources(const char* remove, double first, double last);

// Before each call: kCreateMany counts its rounds within one call.
void StartCallbackCall();

// While set, the callbacks do nothing (the digest reads values they may sit in).
extern bool g_callbacksQuiet;
// Whether a throwing callback ran since the last reset.
extern bool g_callbackThrew;

// While `held` is set, what the runner prints goes into it (null: printed as
// usual again); ConsoleAtThrow gives its length when the first throwing
// callback since then threw.
void HoldConsole(std::string* held);
size_t ConsoleAtThrow();

// One line per thing read back ("sprite_get_width(0) = 8"): the instances and
// their built-in variables, the first ids of every resource kind with their
// sizes and contents, the layers, the draw state, the room; and what a game
// does not read back: the draw batch, the open primitives and a corner of the
// target's pixels, the draw and GPU settings, the surface stack, the input
// tables, the high scores, the calling instance's alarms and variable names
// and the global ones, the requests made and what the loopback listener
// received, and the files under the child's folder.
std::vector<std::string> WorldDigest();
// How many of the first ids of each kind the digest reads (1 at first).
void SetDigestIds(int count);

}  // namespace sweep
