// The Steam built-in functions and their registrar.
#pragma once

#include <cstdint>

// Starts the Steam link (Steam_Init), then registers the Steam built-ins in
// their fixed order.
void Steam_RegisterFunctions();
// How many names Steam_RegisterFunctions registers.
int32_t Steam_FunctionCount();
