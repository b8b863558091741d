// INI text: parsing, lookups, edits and the written form.
//
// The parser walks a bounded block (textLength bytes; a NUL inside it is just
// a byte), so every scan stops at the end of the text whatever the input. The
// written form is "[name]" CR LF per section, then name="value" CR LF per key
// (name='value' when the value holds a double quote), in list order; its length
// is the sum of (section name + 4) and (key name + value + 5). A value that no
// quoting reads back exactly (a line break, or both kinds of quote), and names
// that the parser would cut or read as something else, are never stored, so
// the file always reads back as it was written.
#include "Base/IniFile.h"

#include <cerrno>

#include <climits>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// Room for one byte more than the length, so a zero-length name or value still becomes a valid
// empty string. A NUL within the bytes is copied too, but the strcmp and strlen calls elsewhere
// stop at it.
char* CopyBytes(const char* text, size_t length) {
  auto* copy = static_cast<char*>(MemAlloc(length + 1));
  memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Frees the whole chain from key onwards; null is an empty chain. The next pointer is read before
// its record is released. To free a single key, unlink it and clear its next first, as DeleteKey
// does.
void FreeKeys(IniKey* key) {
  while (key != nullptr) {
    IniKey* next = key->next;
    MemFree(key->name);
    MemFree(key->value);
    MemFree(key);
    key = next;
  }
}

// Null until Ini_SetCaptionHook is called, so Ini_ApplyDisplayName tests it before the call.
void (*g_SetCaption)(const char*) = nullptr;

}  // namespace

// A null name leaves an empty document without a file name, which Serialise builds but never
// writes.
IniFile::IniFile(const char* name) {
  if (name == nullptr) return;
  fileName = Text_Duplicate(name);
  size_t size = 0;
  // Cleared so that the test below cannot mistake an error left by some earlier call for a refusal
  // by this read.
  errno = 0;
  char* data = File_ReadSave(name, &size);
  unreadable = data == nullptr && (errno == ELOOP || errno == EMLINK || errno == EINVAL);
  if (unreadable) ReleaseConsole.Output("IniFile: %s cannot be read, so it will not be written\n", name);
  // The bundle stands in only when the save area did not refuse the read; after a refusal the
  // document stays empty and Serialise will not write it.
  if (data == nullptr && !unreadable) data = File_ReadBundle(name, &size);
  if (data == nullptr) return;
  // Offsets and lengths in the parser are int32_t, so a larger block is released unparsed and the
  // document stays empty.
  if (size > INT32_MAX) {
    ReleaseConsole.Output("IniFile: %s is too large to read\n", name);
    MemFree(data);
    return;
  }
  text = data;
  textLength = static_cast<int32_t>(size);
  Parse();
}

// The caller owns the returned object. A source longer than INT32_MAX gives an empty document, not
// null.
IniFile* IniFile::OpenFromString(const char* source) {
  auto* ini = new IniFile();
  size_t size = source != nullptr ? strlen(source) : 0;
  if (size > INT32_MAX) return ini;
  ini->text = CopyBytes(source != nullptr ? source : "", size);
  ini->textLength = static_cast<int32_t>(size);
  ini->Parse();
  return ini;
}

IniFile::~IniFile() {
  while (sections != nullptr) {
    IniSection* next = sections->next;
    FreeKeys(sections->keys);
    MemFree(sections->name);
    MemFree(sections);
    sections = next;
  }
  if (fileName != nullptr) MemFree(fileName);
  if (text != nullptr) MemFree(text);
}

// ---- Parsing ------------------------------------------------------------------

int32_t IniFile::FindByte(char c, int32_t from) const {
  // from may equal textLength, which searches zero bytes and gives -1. It must not exceed it, as
  // the difference would turn into a huge size_t.
  const void* hit = memchr(text + from, c, static_cast<size_t>(textLength - from));
  return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - text);
}

// True when a line feed was passed.
bool IniFile::SkipBlanksAndComments() {
  bool passedLineFeed = false;
  while (position < textLength) {
    char c = text[position];
    if (IsBlank(c)) {
      if (c == '\n') {
        ++lineCount;
        passedLineFeed = true;
      }
      ++position;
    } else if (c == ';' || c == '#') {
      // Stops on the line feed, not after it, so the next turn of the loop counts the line and
      // reports it as passed. Without that, Parse would take the line after "a= ; note" as the
      // value of a.
      int32_t end = FindByte('\n', position);
      position = end < 0 ? textLength : end;
    } else {
      break;
    }
  }
  return passedLineFeed;
}

// Needs a non-null text block, which it consumes: names and values are copied out and the block is
// freed at the end.
void IniFile::Parse() {
  position = 0;
  // Steps over a UTF-8 byte order mark. The length test comes first so that a shorter text is not
  // read past its end.
  if (textLength >= 3 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
      static_cast<uint8_t>(text[2]) == 0xBF)
    position = 3;

  bool more = true;
  while (more) {
    // Section header: anything before the next '[' is ignored.
    SkipBlanksAndComments();
    if (position >= textLength) break;
    int32_t open = FindByte('[', position);
    if (open < 0) break;
    int32_t close = FindByte(']', open + 1);
    if (close < 0) break;
    auto* section = static_cast<IniSection*>(MemAllocClear(sizeof(IniSection)));
    // The name is taken as it stands between the brackets, blanks included: "[ A ]" is found only
    // as " A ".
    section->name = CopyBytes(text + open + 1, static_cast<size_t>(close - open - 1));
    section->next = sections;
    sections = section;
    position = close + 1;

    // Keys until a line starts with '[' or the text ends.
    for (;;) {
      SkipBlanksAndComments();
      if (position >= textLength) {
        more = false;
        break;
      }
      // The bracket is left unread, because the outer loop searches for it again from this
      // position.
      if (text[position] == '[') break;
      int32_t equals = FindByte('=', position);
      if (equals < 0) {
        more = false;
        break;
      }
      // Walks back over blanks before the "=", so "size = 4" has the name "size". A line that
      // begins with "=" gives an empty name.
      int32_t nameEnd = equals;
      while (nameEnd > position && IsBlank(text[nameEnd - 1])) --nameEnd;
      int32_t nameStart = position;
      position = equals + 1;

      // The key is not stored at all, so a lookup gives the caller's default, whereas a="" stores
      // an empty value. position already stands at the next text to read, which becomes the next
      // key.
      if (SkipBlanksAndComments()) continue;  // the value would be past a line feed: dropped

      int32_t valueStart;
      int32_t valueEnd;
      char first = position < textLength ? text[position] : 0;
      if (position >= textLength) {
        valueStart = valueEnd = position;  // the text ends at the "=": an empty value
      } else if (first == '"' || first == '\'') {
        valueStart = position + 1;
        valueEnd = valueStart;
        // A quote left open ends at the line break, so it cannot swallow the following lines.
        // Semicolons and hashes inside the quotes are part of the value.
        while (valueEnd < textLength && text[valueEnd] != first && text[valueEnd] != '\n' && text[valueEnd] != '\r')
          ++valueEnd;
        position = valueEnd;
        if (valueEnd < textLength && text[valueEnd] == first) {
          // Whatever follows the closing quote on its line is dropped: a="x;y" z gives x;y.
          int32_t lineEnd = FindByte('\n', valueEnd);
          position = lineEnd < 0 ? textLength : lineEnd;
        }
      } else {
        valueStart = position;
        valueEnd = valueStart;
        // Without quotes a comment sign ends the value and blanks before it are trimmed, so "a=1 2
        // ; note" gives "1 2".
        while (valueEnd < textLength && text[valueEnd] != '\n' && text[valueEnd] != '\r' && text[valueEnd] != ';' &&
               text[valueEnd] != '#')
          ++valueEnd;
        position = valueEnd;
        while (valueEnd > valueStart && (text[valueEnd - 1] == ' ' || text[valueEnd - 1] == '\t')) --valueEnd;
      }

      auto* key = static_cast<IniKey*>(MemAllocClear(sizeof(IniKey)));
      key->name = CopyBytes(text + nameStart, static_cast<size_t>(nameEnd - nameStart));
      key->value = CopyBytes(text + valueStart, static_cast<size_t>(valueEnd - valueStart));
      key->next = section->keys;
      section->keys = key;
    }
  }

  // Cleared after the release so that the destructor does not free the block twice.
  MemFree(text);
  text = nullptr;
}

// ---- Lookups and edits ----------------------------------------------------------

IniSection* IniFile::FindSection(const char* name) {
  if (name == nullptr) return nullptr;
  for (IniSection* section = sections; section != nullptr; section = section->next)
    if (strcmp(section->name, name) == 0) return section;
  return nullptr;
}

IniKey* IniFile::FindKey(const char* sectionName, const char* keyName) {
  IniSection* section = FindSection(sectionName);
  if (section == nullptr || keyName == nullptr) return nullptr;
  for (IniKey* key = section->keys; key != nullptr; key = key->next)
    if (strcmp(key->name, keyName) == 0) return key;
  return nullptr;
}

// The result points into the document: writing that key again, deleting it or destroying the
// document frees it. The default is returned only when the key is missing, not when its value is
// empty.
const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) {
  IniKey* found = FindKey(section, key);
  return found != nullptr ? found->value : defaultValue;
}

// Reads leading digits and ignores the rest: "12px" gives 12. A key that exists but has no digits
// gives 0, not the default.
int IniFile::ReadInt(const char* section, const char* key, int defaultValue) {
  IniKey* found = FindKey(section, key);
  if (found == nullptr) return defaultValue;
  const char* p = found->value;
  while (IsBlank(*p) || *p == '\v' || *p == '\f') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Held at 2147483648, one past INT_MAX, so that a long run of digits cannot overflow 64 bits.
  // Negated, that is exactly INT_MIN; left positive, it is cut to INT_MAX below.
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;  // saturate
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

bool Ini_ValueFitsFile(const char* value) {
  if (strpbrk(value, "\r\n") != nullptr) return false;
  // One kind of quote is fine, since Serialise wraps the value in the other kind.
  return strchr(value, '"') == nullptr || strchr(value, '\'') == nullptr;
}

bool Ini_NamesFitFile(const char* section, const char* key) {
  if (strchr(section, ']') != nullptr || strchr(key, '=') != nullptr) return false;
  size_t length = strlen(key);
  // An empty name reads back as empty. Returning here also keeps key[length - 1] in bounds and
  // strchr from matching the terminator of its own list.
  if (length == 0) return true;
  return !IsBlank(key[0]) && strchr("[;#", key[0]) == nullptr && !IsBlank(key[length - 1]);
}

bool IniFile::WriteString(const char* sectionName, const char* keyName, const char* value) {
  // Set before the command test, so a flush makes Serialise attempt the write even when nothing
  // was edited.
  dirty = 1;
  if (sectionName != nullptr && strcmp(sectionName, "SYSTEM_COMMAND") == 0) {
    if (keyName != nullptr && strcmp(keyName, "INI_FILE_FLUSH") == 0 && value != nullptr && strcmp(value, "NOW") == 0) {
      bool saved = true;
      // Saving is a side effect of Serialise; the text it returns belongs to this call and is
      // freed unused.
      MemFree(Serialise(&saved));
      return saved;
    }
    // Other keys in this section are ignored and reported as success.
    return true;
  }
  if (sectionName == nullptr || keyName == nullptr) return true;
  // Only a file has to read back what was written: a document opened from a
  // text never reaches one, and keeps any names and value.
  if (fileName != nullptr && !Ini_NamesFitFile(sectionName, keyName)) {
    ReleaseConsole.Output("INI: key \"%s\" in section \"%s\" is named as an INI file cannot keep; it is not "
                          "stored\n",
                          keyName, sectionName);
    return true;
  }
  if (fileName != nullptr && value != nullptr && !Ini_ValueFitsFile(value)) {
    ReleaseConsole.Output("INI: the value of key \"%s\" in section \"%s\" holds a line break, or both a single "
                          "and a double quote, which an INI file cannot keep; it is not stored\n",
                          keyName, sectionName);
    return true;
  }

  IniSection* section = FindSection(sectionName);
  if (section == nullptr) {
    section = static_cast<IniSection*>(MemAllocClear(sizeof(IniSection)));
    section->name = Text_Duplicate(sectionName);
    section->next = sections;
    sections = section;
  }
  IniKey* key = nullptr;
  for (IniKey* k = section->keys; k != nullptr && key == nullptr; k = k->next)
    if (strcmp(k->name, keyName) == 0) key = k;
  // Copied before the old value is freed, because the caller may pass the pointer that ReadString
  // returned for this very key. Null is stored as an empty string.
  char* copy = Text_Duplicate(value != nullptr ? value : "");
  if (key != nullptr) {
    MemFree(key->value);
    key->value = copy;
    return true;
  }
  key = static_cast<IniKey*>(MemAllocClear(sizeof(IniKey)));
  key->name = Text_Duplicate(keyName);
  key->value = copy;
  key->next = section->keys;
  section->keys = key;
  return true;
}

// Removes the first match only; an older key of the same name then becomes the one that lookups
// find.
bool IniFile::DeleteKey(const char* sectionName, const char* keyName) {
  IniSection* section = FindSection(sectionName);
  if (section == nullptr || keyName == nullptr) return false;
  // link is the address of the pointer that leads to the current key, so unlinking the head needs
  // no special case.
  for (IniKey** link = &section->keys; *link != nullptr; link = &(*link)->next) {
    IniKey* key = *link;
    if (strcmp(key->name, keyName) != 0) continue;
    *link = key->next;
    // FreeKeys follows next, so without this it would free the remaining keys of the section too.
    key->next = nullptr;
    FreeKeys(key);
    dirty = 1;
    return true;
  }
  return false;
}

// Like DeleteKey, takes out just the first match, with all its keys; an older section of that name
// becomes visible again.
bool IniFile::DeleteSection(const char* sectionName) {
  if (sectionName == nullptr) return false;
  for (IniSection** link = &sections; *link != nullptr; link = &(*link)->next) {
    IniSection* section = *link;
    if (strcmp(section->name, sectionName) != 0) continue;
    *link = section->next;
    FreeKeys(section->keys);
    MemFree(section->name);
    MemFree(section);
    dirty = 1;
    return true;
  }
  return false;
}

// ---- Writing ------------------------------------------------------------------

char* IniFile::Serialise(bool* saved, int32_t* lengthOut) {
  // This pass must count exactly what the second one writes, as put checks no bounds. Section "A"
  // with key b holding c counts (1 + 4) + (1 + 1 + 5) = 12 bytes.
  size_t length = 0;
  for (IniSection* section = sections; section != nullptr; section = section->next) {
    length += strlen(section->name) + 4;
    for (IniKey* key = section->keys; key != nullptr; key = key->next)
      length += strlen(key->name) + strlen(key->value) + 5;
  }
  auto* out = static_cast<char*>(MemAlloc(length + 1));
  char* p = out;
  auto put = [&p](const char* s) {
    size_t n = strlen(s);
    memcpy(p, s, n);
    p += n;
  };
  for (IniSection* section = sections; section != nullptr; section = section->next) {
    put("[");
    put(section->name);
    put("]\r\n");
    for (IniKey* key = section->keys; key != nullptr; key = key->next) {
      // A quoted value runs to the next quote of its kind, so a value holding
      // a double quote is wrapped in single quotes.
      const char* quote = strchr(key->value, '"') != nullptr ? "'" : "\"";
      put(key->name);
      put("=");
      put(quote);
      put(key->value);
      put(quote);
      put("\r\n");
    }
  }
  *p = 0;

  bool ok = true;
  if (dirty) {
    // Without a file name ok stays true and dirty is simply cleared, so the failure message below
    // is reached only with a name to print.
    if (fileName != nullptr) ok = !unreadable && File_WriteSave(fileName, out, length);
    if (ok) dirty = 0;
    else ReleaseConsole.Output("IniFile: could not save %s\n", fileName);
  }
  if (saved != nullptr) *saved = ok;
  if (lengthOut != nullptr) *lengthOut = static_cast<int32_t>(length);
  return out;
}

void Ini_SetCaptionHook(void (*setCaption)(const char* caption)) { g_SetCaption = setCaption; }

// The returned pointer belongs to options and lasts only as long as that key's value. The line is
// printed even when no caption setter is registered.
const char* Ini_ApplyDisplayName(IniFile* options) {
  if (options == nullptr) return nullptr;
  IniKey* key = options->FindKey("Linux", "DisplayName");
  if (key == nullptr) return nullptr;
  if (g_SetCaption != nullptr) g_SetCaption(key->value);
  ReleaseConsole.Output("INI DisplayName=%s\n", key->value);
  return key->value;
}
