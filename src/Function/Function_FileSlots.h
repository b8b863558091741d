// The numbered file built-ins: binary and text file slots and the legacy file.
#pragma once

// Forgets every slot and registers the 32 slot built-ins in their fixed order.
void FileSlots_Register();

// The end of the run: every open slot and the legacy file are closed, and what
// was written to them reaches the save area.
void FileSlots_CloseAll();
