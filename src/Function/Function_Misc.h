// The misc family of built-ins: events by hand, native library calls, debug
// output and commands, alarms, variables by name and the game speed.
#pragma once

// Registers the family in its fixed order; the external-call built-ins only
// when the runner was not started with "-steam".
void Misc_Register();
