// The file family's registrar and its end-of-run clean-up.
#pragma once

// Registers the file family's built-ins in their fixed order. Today it holds
// the INI group and json_encode and json_decode; the file slots, file tests,
// process, HTTP, zip and CSV members join it at their places in that order.
void File_Register();

// Called once at the end of the run: writes back and closes what scripts
// left open.
void File_CloseAllSlots();
