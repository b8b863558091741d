// Parsing, storing, finding and writing back controller mappings (see
// Gamepad_Mapping.h). The parser works on a bounded view of each line: every
// field, key, value and number is cut from what is left of the line, so a
// hat written "h10.4" or an axis "a12~" is read whole, and nothing past the
// end of the text is ever touched.
#include "IO/Gamepad_Mapping.h"

#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Environment.h"

namespace {

// Turns text lines that describe controllers into GamepadMapping records, keeps them in one linked
// list under g_head and writes records back as text. Gamepad_FillMappingDatabase runs the sources
// in order; Gamepad_LoadMappingText cuts a source into lines, ParseGamepadMapping builds a record
// from a line and Gamepad_AddMapping puts it at the head. Because new records go in front, the
// order of loading decides which record Gamepad_FindMapping returns for a GUID. The list is plain
// shared state without locking, and Gamepad_ClearMappings ends the life of its records.
constexpr const char* kTargetNames[kGamepadTargets] = {
    "a",        "b",          "x",      "y",      "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide",  "start",  "leftstick", "rightstick", "dpup",        "dpdown",
    "dpleft",   "dpright",    "leftx",  "lefty",  "rightx",       "righty",        "back"};

// Rows for pads common on Linux; "gamecontrollerdb.txt" adds the rest.
constexpr char kBuiltinMappings[] =
    "# Windows - DINPUT\n"
    "# Linux\n"
    "030000005e0400008e02000014010000,X360 Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n"
    "030000004c050000c405000011010000,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,"
    "leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,"
    "dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Linux,\n"
    "030000006d04000016c2000011010000,Logitech F310 Gamepad (DInput),x:b0,a:b1,b:b2,y:b3,back:b8,start:b9,"
    "dpleft:h0.8,dpdown:h0.0,dpdown:h0.4,dpright:h0.0,dpright:h0.2,dpup:h0.0,dpup:h0.1,leftshoulder:h0.0,"
    "dpup:h0.1,leftshoulder:h0.0,leftshoulder:b4,lefttrigger:b6,rightshoulder:b5,righttrigger:b7,"
    "leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Linux,\n"
    "xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b8,"
    "leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b10,"
    "righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n";

// Owns the listed mappings through their next pointers; Gamepad_ClearMappings deletes them.
GamepadMapping* g_head = nullptr;

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The size test comes first so that one index is valid for both views below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A base-10 number at the front of `text`: blanks skipped, digits read up to
// the first other character (saturating), 0 without digits. `text` is left
// after the digits.
int32_t TakeNumber(std::string_view* text) {
  size_t i = 0;
  while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t')) ++i;
  int64_t value = 0;
  while (i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9') {
    value = value * 10 + ((*text)[i] - '0');
    // Capping after each digit keeps the next step within 64 bits: at most 2147483647 * 10 + 9,
    // however many digits follow.
    if (value > INT32_MAX) value = INT32_MAX;
    ++i;
  }
  // The first character after the digits stays for the caller: "10.4" gives 10 and leaves ".4".
  text->remove_prefix(i);
  return static_cast<int32_t>(value);
}

// An unknown name gets the Windows code, so Gamepad_FindMapping, which wants kGamepadPlatformHere,
// passes over that mapping. A line with no platform field keeps the default kGamepadPlatformHere
// instead.
int32_t PlatformCode(std::string_view value) {
  if (EqualNoCase(value, "windows")) return kGamepadPlatformWindows;
  if (EqualNoCase(value, "mac os x")) return kGamepadPlatformMac;
  if (EqualNoCase(value, "linux")) return kGamepadPlatformLinux;
  if (EqualNoCase(value, "android")) return kGamepadPlatformAndroid;
  return kGamepadPlatformWindows;
}

// PlatformCode ignores case, so each spelling returned here reads back as the same code.
const char* PlatformName(int32_t code) {
  switch (code) {
    case kGamepadPlatformMac: return "Mac OS X";
    case kGamepadPlatformAndroid: return "android";
    case kGamepadPlatformLinux: return "linux";
    default: return "Windows";
  }
}

// The value must not be empty, since its first character is read unchecked; ParseGamepadMapping
// skips empty values before the call.
void ParseBinding(GamepadBinding* binding, std::string_view value) {
  // A target may be named twice in a line, so the flags of the earlier binding are cleared first.
  binding->flags = 0;
  if (value[0] == '+') {
    binding->flags = kBindPlus;
    value.remove_prefix(1);
  } else if (value[0] == '-') {
    binding->flags = kBindMinus;
    value.remove_prefix(1);
  }
  // The value can be empty by now, as with a lone "+"; the zero letter sends it to the default
  // case.
  char letter = value.empty() ? '\0' : value[0];
  std::string_view rest = value.empty() ? value : value.substr(1);
  switch (letter) {
    case 'h':
      binding->kind = kBindHat;
      // For "h10.4" this reads 10 and leaves ".4"; the dot is dropped and the second number gives
      // mask 4. A bare "h0" gives mask 0, as TakeNumber returns 0 without digits.
      binding->index = TakeNumber(&rest);
      if (!rest.empty()) rest.remove_prefix(1);  // the "." between hat and mask
      binding->hatMask = TakeNumber(&rest);
      return;
    case 'b':
      binding->kind = kBindButton;
      binding->index = TakeNumber(&rest);
      // Clears the mask of an earlier hat binding: "leftshoulder:h0.0" followed by
      // "leftshoulder:b4" ends as button 4 with mask -1.
      binding->hatMask = -1;
      return;
    case 'a':
      binding->kind = kBindAxis;
      binding->index = TakeNumber(&rest);
      binding->hatMask = -1;
      // TakeNumber stopped at the first character that is no digit, so a "~" after the axis number
      // is now in front.
      if (!rest.empty() && rest[0] == '~') binding->flags |= kBindInverted;
      return;
    default:
      ReleaseConsole.Output("Unable to parse gamepad mapping value - %.*s", static_cast<int>(value.size()),
                            value.data());
      return;
  }
}

void WriteNumber(std::string* out, int32_t n) {
  // The longest 32-bit value, "-2147483648", takes 11 characters and a terminator.
  char digits[16];
  snprintf(digits, sizeof digits, "%d", n);
  *out += digits;
}

}  // namespace

GamepadMapping::GamepadMapping(std::string_view guidText, std::string_view nameText)
    : guid(guidText), name(nameText) {}

// The target number is both the position in kTargetNames and the index into
// GamepadMapping::bindings, so "a" is 0 and "back" is 20. Reordering the names would change what
// each binding slot means.
const char* GamepadTarget_Name(int target) {
  return (target >= 0 && target < kGamepadTargets) ? kTargetNames[target] : nullptr;
}

int GamepadTarget_Find(std::string_view name) {
  for (int t = 0; t < kGamepadTargets; ++t) {
    if (EqualNoCase(name, kTargetNames[t])) return t;
  }
  return -1;
}

// The name must be closed by a second comma, so "GUID,name" alone gives null. The caller owns the
// result until it hands it to Gamepad_AddMapping.
GamepadMapping* ParseGamepadMapping(std::string_view text) {
  size_t firstComma = text.find(',');
  if (firstComma == std::string_view::npos) return nullptr;
  size_t secondComma = text.find(',', firstComma + 1);
  if (secondComma == std::string_view::npos) return nullptr;
  auto* mapping =
      new GamepadMapping(text.substr(0, firstComma), text.substr(firstComma + 1, secondComma - firstComma - 1));
  std::string_view fields = text.substr(secondComma + 1);
  while (!fields.empty()) {
    size_t end = fields.find(',');
    // Without a further comma, end is npos and substr takes all that is left, so a last field
    // without its comma still counts.
    std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) break;  // not a field: the rest is no mapping
    std::string_view key = field.substr(0, colon);
    std::string_view value = field.substr(colon + 1);
    if (EqualNoCase(key, "platform")) {
      mapping->platform = PlatformCode(value);
      continue;
    }
    if (value.empty()) continue;
    // Unknown keys are skipped without a message. For a repeated key the later field wins:
    // "dpdown:h0.0" then "dpdown:h0.4" leaves mask 4.
    int target = GamepadTarget_Find(key);
    if (target >= 0) ParseBinding(&mapping->bindings[target], value);
  }
  return mapping;
}

// Takes ownership: the mapping must come from new, because Gamepad_ClearMappings deletes it.
// Adding one that is already listed would overwrite its next pointer and break the list.
void Gamepad_AddMapping(GamepadMapping* mapping) {
  mapping->inDatabase = 1;
  mapping->next = g_head;
  g_head = mapping;
}

int32_t Gamepad_LoadMappingText(const char* text, size_t length) {
  if (text == nullptr) return 0;
  std::string_view all(text, length);
  int32_t added = 0;
  size_t at = 0;
  bool first = true;
  while (at < all.size()) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    // Jumps over the whole run of breaks, so "\r\n" ends one line and blank lines between entries
    // are not seen.
    at = all.find_first_not_of("\r\n", end);
    if (at == std::string_view::npos) at = all.size();
    // Runs of line breaks vanish; only an empty first line reaches the parser.
    if (line.empty() && !first) continue;
    first = false;
    // The empty test guards line[0], as an empty first line gets this far.
    if (!line.empty() && line[0] == '#') continue;
    // A line of 4096 bytes is still accepted; 4097 bytes are skipped and loading goes on with the
    // next line.
    if (line.size() > kGamepadMappingLineMax) {
      ReleaseConsole.Output("Mapping line of %zu bytes is too long (at most %zu), skipped\n", line.size(),
                            kGamepadMappingLineMax);
      continue;
    }
    if (line.find('\0') != std::string_view::npos) {
      ReleaseConsole.Output("Mapping line holds a zero byte, skipped\n");
      continue;
    }
    GamepadMapping* mapping = ParseGamepadMapping(line);
    if (mapping == nullptr) {
      ReleaseConsole.Output("Unable to parse mapping string - %.*s\n", static_cast<int>(line.size()), line.data());
      continue;
    }
    Gamepad_AddMapping(mapping);
    // Comments and rejected lines are not counted.
    ++added;
  }
  return added;
}

std::string Gamepad_GuidText(const uint8_t guid[16]) {
  std::string text;
  text.reserve(32);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    // The high half comes first, so the byte 0x5e becomes "5e".
    text += kHex[guid[i] >> 4];
    text += kHex[guid[i] & 15];
  }
  return text;
}

// Walks from the head, so the first match is the entry added last. GUIDs are compared as text of
// 32 digits, which means an entry such as "xinput" cannot match here. The list keeps ownership of
// the result.
GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16]) {
  std::string wanted = Gamepad_GuidText(guid);
  for (GamepadMapping* m = g_head; m != nullptr; m = m->next) {
    if (m->platform == kGamepadPlatformHere && EqualNoCase(m->guid, wanted)) return m;
  }
  return nullptr;
}

GamepadMapping* Gamepad_MappingHead() { return g_head; }

// The text ends in a comma and leaves out unbound targets: a record with just "a" on button 0
// gives "GUID,name,platform:linux,a:b0,".
std::string GamepadMapping_ToString(const GamepadMapping* mapping) {
  std::string out = mapping->guid;
  out += ',';
  out += mapping->name;
  out += ",platform:";
  out += PlatformName(mapping->platform);
  out += ',';
  for (int t = 0; t < kGamepadTargets; ++t) {
    const GamepadBinding& b = mapping->bindings[t];
    if (b.kind == kBindNone) continue;
    out += kTargetNames[t];
    out += ':';
    switch (b.kind) {
      case kBindHat:
        out += 'h';
        WriteNumber(&out, b.index);
        out += '.';
        WriteNumber(&out, b.hatMask);
        break;
      case kBindButton:
        out += 'b';
        WriteNumber(&out, b.index);
        break;
      // Unbound targets were skipped above, which leaves the axis kind for this case.
      default:
        out += 'a';
        WriteNumber(&out, b.index);
        break;
    }
    out += ',';
  }
  return out;
}

// The size leaves out the terminating zero, which Gamepad_LoadMappingText would otherwise take as
// a last line holding a zero byte.
std::string_view Gamepad_BuiltinMappingText() { return {kBuiltinMappings, sizeof kBuiltinMappings - 1}; }

int32_t Gamepad_LoadMappingFile(const char* name) {
  size_t size = 0;
  char* contents = nullptr;
  // The save area hides the bundle: once the file exists there, the bundle is not tried, even if
  // the read gives null.
  if (File_ExistsSave(name)) {
    contents = File_ReadSave(name, &size);
  } else if (File_ExistsBundle(name)) {
    contents = File_ReadBundle(name, &size);
  }
  if (contents == nullptr) return 0;
  int32_t added = Gamepad_LoadMappingText(contents, size);
  // The buffer can go now, as the mappings hold their GUID and name in strings of their own.
  MemoryManager_Free(contents);
  return added;
}

// Later sources override earlier ones, because their entries sit nearer the head: the environment
// variable beats the file, and the file beats the built-in rows.
void Gamepad_FillMappingDatabase() {
  std::string_view builtin = Gamepad_BuiltinMappingText();
  Gamepad_LoadMappingText(builtin.data(), builtin.size());
  Gamepad_LoadMappingFile("gamecontrollerdb.txt");
  char* config = OS_GetEnv("SDL_GAMECONTROLLERCONFIG");
  if (config != nullptr) {
    // Counting stops one byte past the limit, enough to tell a value that is too long from one of
    // exactly 4096 bytes.
    size_t length = strnlen(config, kGamepadMappingLineMax + 1);
    if (length > kGamepadMappingLineMax) {
      ReleaseConsole.Output("SDL_GAMECONTROLLERCONFIG is too long (at most %zu bytes), ignored\n",
                            kGamepadMappingLineMax);
    } else if (GamepadMapping* mapping = ParseGamepadMapping(std::string_view(config, length))) {
      Gamepad_AddMapping(mapping);
    }
    MemoryManager_Free(config);
  }
}

void Gamepad_ClearMappings() {
  while (g_head != nullptr) {
    // The successor is read before the delete. Pointers obtained from Gamepad_FindMapping or
    // Gamepad_MappingHead are invalid after this loop.
    GamepadMapping* next = g_head->next;
    delete g_head;
    g_head = next;
  }
}
