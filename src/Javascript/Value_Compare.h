// Three-way comparison of script values and the comparison tolerance.
//
// Numbers compare with a tolerance (MathEpsilon): two numbers closer than it
// are equal. An int32 against a number compares in single precision; integer
// pairs compare exactly; a string against a number-like value is read as that
// type first. Pairs of unrelated kinds are never equal; an object equals only
// itself.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

// 1e-05 at start; math_set_epsilon changes it.
extern double MathEpsilon;

// -1, 0 or 1. report: raise an error when a string cannot be read as a number.
int RValue_Compare(const RValue* lhs, const RValue* rhs, bool report, double epsilon);
