// Conversions of script values to numbers, integers and text, and the text
// parsers behind them. They report through the runtime-error path and then
// give a neutral result (0, false), so code that runs with errors suppressed
// carries on.
//
// The text form keeps a recursion guard: arrays and objects already visited by
// the outermost formatting call print as "undefined" (arrays) or nothing
// (objects), so self-referencing values terminate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/RValue.h"

double RValue_ToReal(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
bool RValue_ToBool(const RValue* v);

// Truncating conversions that never trap: out of range (NaN included) gives
// the lowest integer, as the processor's own conversion does.
int32_t Real_ToInt32(double x);
int64_t Real_ToInt64(double x);

bool String_ParseReal(const char* text, double* out);
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseInt64(const char* text, int64_t* out);
bool String_ToBoolQuiet(const char* text, bool* out);
double String_ToReal(const char* text, bool report, bool* failed);
bool String_ToBool(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);

// The text of a number, int32, int64 or bool value into out (at least 512
// bytes); its length, or -1 for any other kind.
int RValue_FormatScalar(const RValue* v, char* out, size_t size);

// Appends v's text at *cursor in the memory-manager block *base of *capacity
// bytes, growing it; the text stays NUL-terminated. An object's toString that
// throws inside a native call leaves that call (Value_NativeCall.h), with the
// block freed and *base null.
void RValue_FormatText(char** cursor, char** base, int32_t* capacity, const RValue* v);
