// The extension packages of the game data: the package table read from the
// "EXTN" chunk, the binding of every package function to its shared library
// through the external-function layer, the calls that scripts and compiled
// code make at function index 500000 + id, and the files' initialisation and
// finalisation functions run as the game starts and ends.
//
// Invariants:
// - Every offset and count of the chunk is checked against the loaded file
//   before it is followed; a chunk that points outside the file (or names a
//   function with offset 0) fails the game's load and says what is wrong on
//   the release console. A negative file or function count is an empty list.
// - The runner's own package ("ZarqGames") is never bound or found: its
//   functions are built into the runner.
// - A function is callable (bind state 0) only when its library symbol was
//   bound. A failed binding is reported when the game is prepared, and a call
//   of it is refused, so the caller raises a runtime error instead of reading
//   a made-up 0.
// - Libraries come only from the game bundle, by bare file name (the
//   external-function layer refuses any other name). A game read from the
//   save area binds no library at all: a file that a game wrote can never
//   bring native code with it.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CExtensionPackage;

// The name of the runner's own package.
inline constexpr char kExtensionRunnerPackage[] = "ZarqGames";

// The chunk loader: (chunk data, chunk length, file image of `imageSize`
// bytes). Replaces the table; false (table empty, message printed, and the
// game's load fails) when an offset, count or text runs outside the file or a
// function offset is 0. A negative file or function count gives no entries.
bool Extension_LoadChunk(const uint8_t* data, uint32_t length, const uint8_t* image, uint32_t imageSize);

// Defines the packages' constants, drops the runner's own package and binds
// every function; true.
bool Extension_Prepare();
// Each file's initialisation (finalisation) function, by package and file:
// a script of that name first, else the package's function of that name.
// False at the first that is missing or fails (its error shown).
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();

// For a bound id: calls with the script values and stores the result; false
// (result untouched) for an unknown or unbound id.
bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue* result);
// Id of the first function of that exact name over the packages, -1 when none.
int32_t Extension_FindFunction(const char* name);
// Argument count of the first function with the id that has a count, a
// negative count when only such exist, -100 when no function has the id.
int32_t Extension_GetArgCount(int32_t id);
// Name of the first function with the id whose name is not empty (else the
// last empty one found); null when no function has the id.
const char* Extension_GetFunctionName(int32_t id);
// 0 bound, -1 otherwise (also outside 0..highest id).
int32_t Extension_GetBindState(int32_t id);
int32_t Extension_GetHighestId();

int32_t Extension_GetPackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);  // null for an empty slot

// Empties the table and the binding tables (a new game, and tests).
void Extension_Reset();

// Registers the chunk loader, the preparation step, the call hooks of the
// virtual machine and the game's start and end hooks.
void Extension_RegisterServices();
