// IniFile: one INI text as sections of keys with text values, read from the
// save area (or else the bundle) and written back to the save area.
//
// Sections and keys are kept newest first: parsing puts each section and key
// at the head of its list, and so does writing a new one. Lookups take the
// first match in list order, so of two sections (or keys) with one name the
// later one in the file wins, and loading then saving a file reverses the order
// of its sections and of the keys in each. A file opened from a text has no
// name and is never written.
#pragma once

#include <cstdint>

struct IniKey {
  IniKey* next;
  char* name;
  char* value;  // never null once written
};

struct IniSection {
  IniSection* next;
  IniKey* keys;
  char* name;
};

class IniFile {
 public:
  // Parses the file of that name: from the save area when it is there, else
  // from the bundle; a missing file gives an empty IniFile.
  explicit IniFile(const char* name);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Parses a copy of `text` (null is the empty text); never written to a file.
  static IniFile* OpenFromString(const char* text);

  IniSection* FindSection(const char* name);
  IniKey* FindKey(const char* section, const char* key);
  const char* ReadString(const char* section, const char* key, const char* defaultValue);
  int ReadInt(const char* section, const char* key, int defaultValue);

  // Section "SYSTEM_COMMAND" is a command channel: key "INI_FILE_FLUSH" with
  // value "NOW" saves the file at once and stores nothing. In a document
  // backed by a file, a value or names that the file cannot keep
  // (Ini_ValueFitsFile, Ini_NamesFitFile) are refused with a message on the
  // console and change nothing; a document opened from a text is never
  // written, and keeps them. Returns false only when such a save failed.
  bool WriteString(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);

  // Builds the file text (NUL-terminated memory-manager block owned by the
  // caller; `length`, when given, gets its byte count without the NUL). When
  // dirty and named, writes it to the save area; `saved` tells whether that
  // write succeeded (true when nothing had to be written). A failed write
  // keeps the file dirty so that a later save tries again.
  char* Serialise(bool* saved = nullptr, int32_t* length = nullptr);

  char* fileName = nullptr;
  int32_t textLength = 0;
  IniSection* sections = nullptr;
  int32_t position = 0;
  char* text = nullptr;
  int32_t lineCount = 0;
  uint8_t dirty = 0;
  // The save area holds the file but refused to read it (another hard link,
  // a link): writing the empty document over it would lose what it holds.
  bool unreadable = false;

 private:
  IniFile() = default;
  void Parse();
  bool SkipBlanksAndComments();
  int32_t FindByte(char c, int32_t from) const;
};

// Whether the written form reads the value back exactly: quoted values run to
// the line end, so no line break fits, nor both kinds of quote at once.
bool Ini_ValueFitsFile(const char* value);

// Whether the written form reads the names back exactly: a section name runs
// to the first ']'; a key name runs to the first '=', loses the blanks around
// it, and is a comment or a section when it starts with ';', '#' or '['.
bool Ini_NamesFitFile(const char* section, const char* key);

// The window-caption setter that the window layer registers at start-up.
void Ini_SetCaptionHook(void (*setCaption)(const char* caption));

// When section "Linux" has key "DisplayName", makes its value the window
// caption and prints "INI DisplayName=%s\n". Returns that value or null.
const char* Ini_ApplyDisplayName(IniFile* options);
