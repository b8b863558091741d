// The top-ten table of names and scores behind the highscore_ built-ins, and
// the texts its display would use. Entry 1 is the best. Reading and writing
// the table's file in the save area belongs to the saved-state code.
#pragma once

#include <cstdint>

constexpr int kHighScoreEntries = 10;

// Every entry takes a copy of the default name and score 0.
void HighScore_Init();
void HighScore_Clear();
// Inserts before the first entry whose score is strictly lower; a score that
// beats none is not entered. A null name makes an entry without a name.
void HighScore_Add(const char* name, int32_t score);
// Places 1..10; any other place answers 0 and the empty text.
int32_t HighScore_GetValue(int place);
const char* HighScore_GetName(int place);
// Set by an insertion.
bool HighScore_Dirty();
void HighScore_SetDirty(bool dirty);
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
