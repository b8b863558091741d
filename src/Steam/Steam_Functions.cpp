// The Steam built-in family: its registrar starts the link first, so the link
// is up (or known to be absent) before any Steam built-in exists.
#include "Steam/Steam_Functions.h"

#include "Steam/Steam_Main.h"

void Steam_RegisterFunctions() { Steam_Init(); }
