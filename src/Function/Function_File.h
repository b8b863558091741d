// The file family's registrar and its end-of-run clean-up.
#pragma once

// Registers the file family's built-ins in their fixed order: file slots, file
// tests and names, processes and environment, INI, JSON, zip and CSV (the
// HTTP members join before JSON with the HTTP layer).
void File_Register();

// Called once at the end of the run: writes back and closes what scripts
// left open.
void File_CloseAllSlots();
