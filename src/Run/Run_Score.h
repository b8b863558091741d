// The top-ten table of names and scores behind the highscore_ built-ins, and
// the texts its display would use. Entry 1 is the best. The table lives in
// "hiscore.dat" in the save area:
//   "HISC", int32 length of the whole file, then 10 records of
//   int32 name length n, n name bytes, padding to 4 bytes (0xF0), int32 score
// (an entry without a name is written with length 0 and score 0; integers
// little-endian).
#pragma once

#include <cstdint>
#include <vector>

constexpr int kHighScoreEntries = 10;

// Every entry takes a copy of the default name and score 0.
// Init leaves the dirty flag alone; a clear marks the table changed, so that
// it is saved.
void HighScore_Init();
void HighScore_Clear();
// Inserts before the first entry whose score is strictly lower; a score that
// beats none is not entered. A null name makes an entry without a name.
void HighScore_Add(const char* name, int32_t score);
// Places 1..10; any other place answers 0 and the empty text.
int32_t HighScore_GetValue(int place);
const char* HighScore_GetName(int place);
// Set by an insertion or a clear, cleared by a load attempt and by a save
// that reached the disk.
bool HighScore_Dirty();
void HighScore_SetDirty(bool dirty);
// Reads "hiscore.dat": a missing file, one without the "HISC" mark or whose
// length field is beyond its end leaves the table; a record with a name
// length outside 0..256 or running past the file ends the reading there.
void HighScore_Load();
// Writes the table when it changed, replacing the whole file at once (a
// failed write keeps the previous file and leaves the table changed, so a
// later save tries again). False when a write was needed and failed.
bool HighScore_Save();
// The file's bytes for the table as it is.
void HighScore_Encode(std::vector<uint8_t>* out);

// The display does nothing on this platform.
void HighScore_Show();

// The display texts: font name, caption, default name (what a clear gives
// every entry) and close hint. Null keeps the text as it is.
void HighScore_SetFontName(const char* name);
void HighScore_SetStrings(const char* caption, const char* defaultName, const char* closeHint);
const char* HighScore_FontName();
const char* HighScore_Caption();
const char* HighScore_DefaultName();
const char* HighScore_CloseHint();
