// Folder tests and creation, and the parts of a file name. Both '/' and '\\'
// separate folders (names from scripts may use either). Text results are new
// memory-manager strings that the caller frees with MemFree.
#pragma once

#include <cstdint>

bool Directory_Exists(const char* path);
// Creates the folder and every missing parent (permissions 0775). True when the
// folder exists afterwards; the empty path counts as done.
bool Directory_CreateAll(const char* path);

// The text before the last separator; empty when there is none or it is the
// first byte.
char* Filename_GetDir(const char* path);
// The text after the last separator, or the whole path.
char* Filename_GetName(const char* path);
// The last '.' of the file name and what follows; empty when the name has none.
char* Filename_GetExt(const char* path);

// Removes one trailing separator in place from texts of at least 2 bytes.
void Path_StripTrailingSeparator(char* path);
// index above 0 and below the length, and a separator there.
bool Path_IsSeparatorAt(const char* path, int index);
