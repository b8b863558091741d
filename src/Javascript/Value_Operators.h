// The value operators that the compiled game code calls: compound assignments
// that change their left operand in place, two-operand operators that fill a
// fresh result, comparisons with an integer, appending a value's text to a
// growing buffer, and a variable read that reports its own failure.
//
// Every failure goes through the runtime-error path; when that returns (errors
// suppressed) the operator leaves its left operand as it was. Integer division
// by zero and the lowest integer divided by -1 are such failures: they never
// reach the processor's divide instruction.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

struct StringBuilder;

RValue* RValue_AddAssign(RValue* lhs, const RValue* rhs);
RValue* RValue_AddAssignReal(RValue* lhs, double x);
RValue* RValue_AddAssignInt(RValue* lhs, int32_t n);
RValue* RValue_SubAssign(RValue* lhs, const RValue* rhs);
RValue* RValue_MulAssign(RValue* lhs, const RValue* rhs);
RValue* RValue_DivAssign(RValue* lhs, const RValue* rhs);

// The result is fresh: its previous content is not released.
RValue* RValue_Add(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_AddInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_AddReal(RValue* result, const RValue* a, double x);
RValue* RValue_Sub(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_SubInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_SubReal(RValue* result, const RValue* a, double x);
RValue* RValue_Mul(RValue* result, const RValue* a, const RValue* b);
RValue* RValue_MulInt(RValue* result, const RValue* a, int32_t n);
RValue* RValue_MulReal(RValue* result, const RValue* a, double x);
RValue* RValue_DivReal(RValue* result, const RValue* a, double x);

bool RValue_EqualsInt(const RValue* v, int32_t n);
bool RValue_EqualsInt64(const RValue* v, int64_t n);
bool RValue_LessInt(const RValue* v, int32_t n);
bool RValue_GreaterInt(const RValue* v, int32_t n);
bool RValue_IntLess(int32_t n, const RValue* v);

// Appends v's text; the builder's blocks come from the memory manager.
void RValue_AppendAsString(StringBuilder* buffer, const RValue* v);
void RValue_TypeError(const char* op, const RValue* lhs, const RValue* rhs);
// lhs becomes rhs's text repeated lhs times.
void RValue_RepeatString(RValue* lhs, const RValue* rhs);

// Reads a variable of a target (instance id, object index or -3 for all) at a
// flat index; reports a failure. True when the read succeeded.
bool Variable_GetOrReport(int32_t target, int32_t variable, int32_t index, RValue* result);
