// The file family's registrar and its end-of-run clean-up.
#pragma once

// Registers the file family's built-ins in their fixed order: file slots, file
// tests and names, processes and environment, INI, HTTP, JSON, zip and CSV.
void File_Register();

// Called once at the end of the run: writes back and closes what scripts
// left open.
void File_CloseAllSlots();
