// The built-in family of kind tests, arrays, random numbers, maths and
// geometry, strings and conversions, registered in one step of start-up.
#pragma once

#include <cstdint>
#include <string>

#include "Javascript/RValue.h"

// Registers the family's 119 built-ins; the order fixes their ids.
void Math_Register();

// The text form of any value, as string() gives it.
std::string Value_TextForm(const RValue* v);

// Direct forms that compiled game code calls without the built-in table.
void Builtin_ArrayGet(RValue* result, RValue* array, int32_t index);  // undefined for a non-array
void Builtin_ArraySet(RValue* array, int32_t index, const RValue* value);
double Builtin_Random(double x);
double Builtin_RandomRange(double a, double b);
int64_t Builtin_IRandom(double n);
int64_t Builtin_IRandomRange(int64_t a, int64_t b);
// The 63-bit draw modulo |n| with n's sign; n must not be 0.
int64_t Builtin_RandomBelow(int64_t n);
void Builtin_Choose(RValue* result, int count, RValue** values);
double Builtin_Abs(double x);
double Builtin_DegToRad(double x);
double Builtin_Sign(double x);
// Double-precision sine and cosine with results below the float 1e-5 set to 0.
double Builtin_Sin(double x);
double Builtin_Cos(double x);
void Builtin_Min(RValue* result, int count, RValue** values);
void Builtin_Max(RValue* result, int count, RValue** values);
double Builtin_PointDirection(float x1, float y1, float x2, float y2);
double Builtin_LengthdirX(float length, float direction);
double Builtin_LengthdirY(float length, float direction);
// string()'s text in a new memory-manager block the caller frees.
char* RValue_ToNewString(const RValue* v);
int64_t Builtin_Ord(const char* text);  // 0 for null
// 0-based code-point position, -1 for none or a null or empty text.
int64_t Builtin_StringPos(const char* needle, const char* text);
int32_t Builtin_StringByteAt(const char* text, int64_t position);
// Only the code points below 128; null for a null or empty text. The caller
// frees the memory-manager block.
char* Builtin_StringToAscii(const char* text);
