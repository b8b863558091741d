// The INI built-ins: one current INI document that scripts open, query,
// change and close; it reaches the save area when closed or replaced, on the
// flush command, and at the end of the run.
#pragma once

class IniFile;

// Registers the eleven ini_* built-ins in their fixed order.
void Ini_Register();

// The current document, or null.
IniFile* Ini_Current();

// Writes the current document back when it is changed and backed by a file,
// destroys it and leaves none. Returns its text (a memory-manager block owned
// by the caller), or null when no document was open.
char* Ini_CloseCurrent();

// The end of the run: a document still open is written back so that its
// changes are not lost.
void Ini_Shutdown();
