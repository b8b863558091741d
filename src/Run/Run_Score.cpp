// The high-score table (see Run_Score.h). Names are owned std::strings; an
// entry without a name keeps a flag so it reads back as the empty text.
#include "Run/Run_Score.h"

#include <cstring>
#include <string>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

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

constexpr char kFileName[] = "hiscore.dat";

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void HighScore_Init() {
  for (Entry& e : g_Table) {
    e.named = true;
    e.name = g_DefaultName;
    e.score = 0;
  }
}

void HighScore_Clear() {
  HighScore_Init();
  g_Dirty = true;
}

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

void HighScore_Encode(std::vector<uint8_t>* out) {
  // The mark "HISC" as a little-endian word, then room for the length.
  out->clear();
  out->reserve(8 + kHighScoreEntries * 16);
  Put32(out, 0x43534948u);
  Put32(out, 0);
  for (const Entry& e : g_Table) {
    // An empty name is still a name: its entry keeps its score.
    if (!e.named) {
      Put32(out, 0);
      Put32(out, 0);
      continue;
    }
    Put32(out, static_cast<uint32_t>(e.name.size()));
    out->insert(out->end(), e.name.begin(), e.name.end());
    out->insert(out->end(), (4 - e.name.size() % 4) % 4, uint8_t{0xF0});
    Put32(out, static_cast<uint32_t>(e.score));
  }
  const auto length = static_cast<uint32_t>(out->size());
  for (int k = 0; k < 4; ++k) (*out)[4 + k] = static_cast<uint8_t>(length >> (8 * k));
}

bool HighScore_Save() {
  if (!g_Dirty) return true;
  std::vector<uint8_t> bytes;
  HighScore_Encode(&bytes);
  if (!File_WriteSave(kFileName, bytes.data(), bytes.size())) {
    ReleaseConsole.Output("The high-score table could not be written to %s; it is kept for the next save\n",
                          kFileName);
    return false;
  }
  g_Dirty = false;
  return true;
}

void HighScore_Load() {
  size_t size = 0;
  char* file = File_ReadSave(kFileName, &size);
  if (file == nullptr) return;
  const auto* data = reinterpret_cast<const uint8_t*>(file);
  if (size < 8 || memcmp(data, "HISC", 4) != 0 || Get32(data + 4) > size) {
    MemFree(file);
    return;
  }
  size_t at = 8;
  for (Entry& e : g_Table) {
    if (size - at < 4) break;
    // Every record the save writes reads back as it was: a name of any length
    // that lies within the file (the save writes names whole, longer ones than
    // 256 bytes among them), and an empty name with its score (the save keeps
    // an empty name's score, so the entry stays a named one, written again
    // with that score). A length past the file's end is damage and ends the
    // load.
    const uint32_t n = Get32(data + at);
    if (n > size - at - 4) break;
    const size_t padded = (static_cast<size_t>(n) + 3) & ~size_t{3};
    if (size - at - 4 < padded + 4) break;
    e.named = true;
    e.name.assign(file + at + 4, static_cast<size_t>(n));
    e.score = static_cast<int32_t>(Get32(data + at + 4 + padded));
    at += 8 + padded;
  }
  MemFree(file);
  g_Dirty = false;
}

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
