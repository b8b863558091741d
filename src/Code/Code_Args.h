// Argument readers of built-in functions and the value conversions that the
// value layer does not already provide (RValue_ToReal, ToInt32, ToInt64,
// ToBool and RValue_FormatText live in Javascript/Value_Convert.h).
//
// Every reader accepts the kinds that make sense, converts them, and reports
// any other kind through Error_Raise with a message naming the current
// built-in, the argument's position counted from 1 and the kind found; it then
// gives the neutral result (0, false, "", null, -1).
//
// The scratch text area hands out temporary NUL-terminated texts (the text of
// a number argument read as a string). Texts stay valid, with their contents,
// until the next ScratchText_Reset (each frame) or the release of a mark taken
// before them, however much the area grows meanwhile: it grows by adding
// blocks, and a reset keeps only the newest (largest).
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

double Arg_GetReal(const RValue* args, int n);
float Arg_GetFloat(const RValue* args, int n);
// An integer: truncated; past the int32 range (infinities too) the end of the
// range it lies beyond, so that an id past it names nothing and a count, size,
// index or time past it is the largest, which the built-in's own range rule
// refuses or clamps as any other out-of-range value. An argument the built-in
// declares a bit pattern (Code_BitArguments.cpp) keeps its low 32 bits. NaN 0.
int32_t Arg_GetInt32(const RValue* args, int n);
// A 32-bit pattern (a colour, a mask, a seed): the low 32 bits of the
// truncation.
uint32_t Arg_GetUInt32(const RValue* args, int n);
int64_t Arg_GetInt64(const RValue* args, int n);
bool Arg_GetBool(const RValue* args, int n);
const char* Arg_GetString(const RValue* args, int n);
void* Arg_GetPointer(const RValue* args, int n);
int64_t Arg_GetPtrOrInt(const RValue* args, int n);

void* RValue_ToPointer(const RValue* v);
// A 32-bit hash of a value for keyed lists: a number by its truncation, a
// string by the CRC of its text, an array by its row table, undefined 1, any
// other kind by the low 32 bits of its payload.
uint32_t RValue_Hash(const RValue* v);

// The script object runtime's number conversion of an object. Until one is
// registered, objects read as NaN.
using ObjectToNumberHook = double (*)(const RValue* v);
void Args_SetObjectToNumber(ObjectToNumberHook hook);

char* ScratchText_Alloc(int32_t n);
void ScratchText_Reset();
// A nested run (a built-in's call, a script a built-in runs while it reads an
// argument) gives back only what it took: texts handed out before its mark
// stay valid for the built-in that holds them until that one returns.
struct ScratchBlock;
struct ScratchMark {
  ScratchBlock* block;
  int32_t used;
  int32_t handedOut;
  uint32_t resets;
};
ScratchMark ScratchText_Mark();
void ScratchText_Release(const ScratchMark& mark);
// Bytes handed out since the last reset (for tests and the debug overlay).
int32_t ScratchText_Used();
