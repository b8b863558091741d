// The game's localised strings: one column per language, one row per entry,
// read from the game data's LANG chunk. The tables hold pointers into the
// loaded data file, which stays loaded for the run. Nothing selects a language
// after loading, so the current language stays the first one unless a caller
// selects another.
//
// LANG chunk (unsigned 32-bit little-endian words; a text is an offset into
// the data file, 0 meaning none): an unread word, the language count L, the
// entry count E, E offsets of the entry names, then per language its name
// offset, its region offset and E offsets of its texts.
#pragma once

#include <cstdint>

// Reads a LANG chunk. imageSize bounds every text offset (the image is
// followed by a NUL, so a text inside it is terminated). False, with a message
// in error, when the chunk is shorter than its counts say or a text lies
// outside the image; the manager is then left empty.
bool Language_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize,
                   char* error, int errorSize);
void Language_Free();

// Chooses, among the languages named name, the one with this region, else the
// last with an empty region, else the first; language 0 when none has the
// name. Nothing when either argument is null or no language is loaded.
void Language_Select(const char* name, const char* region);
// Memory-manager copies of the current language's name and region, or nulls
// when there is no current language. Nothing when either output is null.
void Language_GetCurrent(char** name, char** region);

int32_t Language_Count();
int32_t Language_EntryCount();
int32_t Language_CurrentIndex();
// The entry's name and the current language's text of an entry; null when
// the entry is out of range, there is no current language, or the file has
// no text there.
const char* Language_EntryName(int32_t entry);
const char* Language_Text(int32_t entry);
