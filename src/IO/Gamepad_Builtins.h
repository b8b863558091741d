// The gamepad_ script built-ins and the registrar that starts the game pads.
#pragma once

// Registers the 29 built-ins only (tests).
void Gamepad_RegisterFunctions();
// The built-ins, then the mapping database, then the Linux devices.
void Gamepad_Register();
