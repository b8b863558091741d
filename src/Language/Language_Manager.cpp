// Language tables built from the LANG chunk; see Language_Manager.h.
#include "Language/Language_Manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/TextRoutines.h"

namespace {

// The strings are not copied: they point into the image given to Language_Load, which must outlive
// these tables. A null pointer stands for a zero offset in the chunk.
struct Language {
  const char* name;
  const char* region;
  std::vector<const char*> texts;
};

// entryNames and each language's texts hold exactly entryCount elements; the accessors check an
// index against that count alone. current is -1 while nothing is loaded.
struct LanguageState {
  int32_t languageCount = 0;
  int32_t entryCount = 0;
  std::vector<const char*> entryNames;
  std::vector<Language> languages;
  int32_t current = -1;
};
LanguageState g_Language;

// Assembles a little-endian word byte by byte, so p needs no alignment: 01 02 00 00 gives 513.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The decimal digits of a byte count that may pass 64 bits.
std::string Decimal(unsigned __int128 n) {
  // printf has no conversion for 128-bit numbers, so digits are taken from the low end and put in
  // front. The loop runs at least once, which makes 0 come out as "0".
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// A null string equals an empty one, so a language with a zero region offset matches the region
// "".
bool Equal(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }

}  // namespace

void Language_Free() { g_Language = LanguageState(); }

// The old tables go first, so after a failure none are loaded. The new ones are built in a local
// state and moved into place only when every offset has passed. After the 12-byte head come the
// entry name offsets, then for each language its name, region and text offsets.
bool Language_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize,
                   char* error, int errorSize) {
  Language_Free();
  if (length < 12) {
    snprintf(error, size_t(errorSize), "Chunk LANG: %u bytes, shorter than its 12-byte head", length);
    return false;
  }
  // A chunk with no languages or no entries counts as loaded: the function returns true and the
  // tables stay empty.
  uint32_t languages = ReadU32(chunk + 4), entries = ReadU32(chunk + 8);
  // Counts are signed in the tables: a count with its top bit set is below 1.
  if (int32_t(languages) < 1 || int32_t(entries) < 1) return true;
  // Up to 2^31 languages of up to 2^33 bytes each: the size passes 64 bits.
  using Size = unsigned __int128;
  // For 2 languages of 3 entries this is 12 + 12 + 2 * (8 + 12) = 64 bytes. The check against
  // length covers every read below and also bounds the memory reserved for the tables.
  Size needed = 12 + 4 * Size(entries) + Size(languages) * (8 + 4 * Size(entries));
  if (needed > length) {
    snprintf(error, size_t(errorSize), "Chunk LANG: %u languages of %u entries need %s bytes, the chunk has %u",
             languages, entries, Decimal(needed).c_str(), length);
    return false;
  }
  bool outside = false;
  // Turns an offset word into a pointer into the image. A bad offset only sets the flag, as the
  // lambda cannot leave the function; the flag is tested once after all words are read.
  auto text = [&](const uint8_t* word) -> const char* {
    uint32_t offset = ReadU32(word);
    if (offset == 0) return nullptr;
    if (offset >= imageSize) {
      outside = true;
      return nullptr;
    }
    return reinterpret_cast<const char*>(image + offset);
  };
  LanguageState state;
  state.languageCount = int32_t(languages);
  state.entryCount = int32_t(entries);
  const uint8_t* p = chunk + 12;
  state.entryNames.reserve(entries);
  for (uint32_t e = 0; e < entries; ++e, p += 4) state.entryNames.push_back(text(p));
  state.languages.resize(languages);
  for (Language& language : state.languages) {
    language.name = text(p);
    language.region = text(p + 4);
    p += 8;
    language.texts.reserve(entries);
    for (uint32_t e = 0; e < entries; ++e, p += 4) language.texts.push_back(text(p));
  }
  if (outside) {
    snprintf(error, size_t(errorSize), "Chunk LANG: a text offset lies outside the %u-byte file", imageSize);
    return false;
  }
  // The first language applies until Language_Select picks another.
  state.current = 0;
  g_Language = std::move(state);
  return true;
}

// An exact match of name and region wins at once. Failing that comes the last language of that
// name with an empty region, then the first of that name, then language 0. With en/US, en/"" and
// fr/FR, asking for en/GB selects 1 and de/DE selects 0. A null argument or an empty table changes
// nothing.
void Language_Select(const char* name, const char* region) {
  if (name == nullptr || region == nullptr || g_Language.languages.empty()) return;
  int32_t first = -1, emptyRegion = -1;
  for (int32_t i = 0; i < int32_t(g_Language.languages.size()); ++i) {
    const Language& language = g_Language.languages[size_t(i)];
    if (!Equal(language.name, name)) continue;
    if (Equal(language.region, region)) {
      g_Language.current = i;
      return;
    }
    if (first < 0) first = i;
    if (Equal(language.region, "")) emptyRegion = i;
  }
  g_Language.current = emptyRegion >= 0 ? emptyRegion : first >= 0 ? first : 0;
}

// Hands out duplicates rather than pointers into the image. With no language loaded both outputs
// become null; if either output pointer is null, neither is written.
void Language_GetCurrent(char** name, char** region) {
  if (name == nullptr || region == nullptr) return;
  int32_t i = g_Language.current;
  if (i < 0 || i >= int32_t(g_Language.languages.size())) {
    *name = nullptr;
    *region = nullptr;
    return;
  }
  *name = Text_Duplicate(g_Language.languages[size_t(i)].name);
  *region = Text_Duplicate(g_Language.languages[size_t(i)].region);
}

int32_t Language_Count() { return g_Language.languageCount; }
int32_t Language_EntryCount() { return g_Language.entryCount; }
int32_t Language_CurrentIndex() { return g_Language.current; }

// Null means either an entry out of range or one whose name offset is zero.
const char* Language_EntryName(int32_t entry) {
  if (entry < 0 || entry >= g_Language.entryCount) return nullptr;
  return g_Language.entryNames[size_t(entry)];
}

// Looks the entry up in the selected language only, with no fallback to another one when its text
// is null.
const char* Language_Text(int32_t entry) {
  int32_t i = g_Language.current;
  if (i < 0 || i >= int32_t(g_Language.languages.size()) || entry < 0 || entry >= g_Language.entryCount)
    return nullptr;
  return g_Language.languages[size_t(i)].texts[size_t(entry)];
}
