// The built-in family of kind tests, arrays, random numbers, maths and
// geometry, strings and conversions, registered in one step of start-up.
#pragma once

#include <string>

#include "Javascript/RValue.h"

// Registers the family's 119 built-ins; the order fixes their ids.
void Math_Register();

// The text form of any value, as string() gives it.
std::string Value_TextForm(const RValue* v);
