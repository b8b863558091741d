// The high-score table (see Run_Score.h). Names are owned std::strings; an
// entry without a name keeps a flag so it reads back as the empty text.
#include "Run/Run_Score.h"

#include <string>

namespace {

struct Entry {
  bool named = false;
  std::string name;
  int32_t score = 0;
};

Entry g_Table[kHighScoreEntries];
bool g_Dirty = false;
std::string g_FontName = "Times New Roman";
std::string g_Caption = "Top Ten Players";
std::string g_DefaultName = "<nobody>";
std::string g_CloseHint = "press <Escape> to close";

bool ValidPlace(int place) { return place >= 1 && place <= kHighScoreEntries; }

}  // namespace

void HighScore_Init() {
  for (Entry& e : g_Table) {
    e.named = true;
    e.name = g_DefaultName;
    e.score = 0;
  }
}

void HighScore_Clear() { HighScore_Init(); }

void HighScore_Add(const char* name, int32_t score) {
  int at = 0;
  while (at < kHighScoreEntries && g_Table[at].score >= score) ++at;
  if (at == kHighScoreEntries) return;
  for (int k = kHighScoreEntries - 1; k > at; --k) g_Table[k] = g_Table[k - 1];
  g_Table[at].named = name != nullptr;
  g_Table[at].name = name != nullptr ? name : "";
  g_Table[at].score = score;
  g_Dirty = true;
}

int32_t HighScore_GetValue(int place) { return ValidPlace(place) ? g_Table[place - 1].score : 0; }
const char* HighScore_GetName(int place) { return ValidPlace(place) ? g_Table[place - 1].name.c_str() : ""; }
bool HighScore_Dirty() { return g_Dirty; }
void HighScore_SetDirty(bool dirty) { g_Dirty = dirty; }
void HighScore_Show() {}

void HighScore_SetFontName(const char* name) {
  if (name != nullptr) g_FontName = name;
}
void HighScore_SetStrings(const char* caption, const char* defaultName, const char* closeHint) {
  if (caption != nullptr) g_Caption = caption;
  if (defaultName != nullptr) g_DefaultName = defaultName;
  if (closeHint != nullptr) g_CloseHint = closeHint;
}
const char* HighScore_FontName() { return g_FontName.c_str(); }
const char* HighScore_Caption() { return g_Caption.c_str(); }
const char* HighScore_DefaultName() { return g_DefaultName.c_str(); }
const char* HighScore_CloseHint() { return g_CloseHint.c_str(); }
