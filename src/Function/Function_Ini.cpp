// Handlers of the INI built-ins: each reads its arguments, works on the
// current IniFile and stores the result. The table's order fixes the
// built-in ids.
#include "Function/Function_Ini.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "Base/IniFile.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Platform/MemoryManager.h"

namespace {

using Args = RValue*;

IniFile* g_current = nullptr;

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_SetString(&result, text);
}

const char* Text(Args args, int n) { return Arg_GetString(args, n); }

// The current document, or null after raising `message`.
IniFile* Document(const char* message) {
  if (g_current == nullptr) Error_Raise("%s", message);
  return g_current;
}

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";
constexpr const char* kUnkeptValue =
    "ini_write_string: an INI file cannot keep a value holding a line break, or both a single and a double quote; "
    "the value was not stored";
constexpr const char* kUnkeptNames =
    "%s: an INI file cannot keep a section name holding ']', or a key name holding '=', starting with a blank, "
    "'[', ';' or '#', or ending with a blank; the value was not stored";

// Whether the document can keep a value under these names; reports why not.
// Only a document backed by a file has to read back what it wrote: one opened
// from a text is never written, and keeps whatever it is given.
bool NamesKept(const IniFile* ini, const char* builtin, const char* section, const char* key) {
  if (ini->fileName == nullptr || section == nullptr || key == nullptr || Ini_NamesFitFile(section, key)) return true;
  char message[256];
  std::snprintf(message, sizeof message, kUnkeptNames, builtin);
  Error_Report(message, false);
  return false;
}

// The current document is written back before the file is read again, so
// reopening the file that is open sees every write made to it.
void F_OpenFromString(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* text = Text(args, 0);
  MemFree(Ini_CloseCurrent());
  g_current = IniFile::OpenFromString(text);
}

void F_Open(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* name = Text(args, 0);
  if (name == nullptr || name[0] == '\0') return;
  MemFree(Ini_CloseCurrent());
  g_current = new IniFile(name);
}

void F_Close(RValue& result, CInstance*, CInstance*, int, Args) {
  char* text = Ini_CloseCurrent();
  SetText(result, text != nullptr ? text : "");
  MemFree(text);
}

// Every handler reads all its arguments before it takes the current
// document: a toString or valueOf is game code that may close it (or open
// another), and one that throws stops the handler first.
void F_ReadString(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* name = Text(args, 1);
  const char* fallback = Text(args, 2);
  IniFile* ini = Document(kReadError);
  if (ini == nullptr) return;
  IniKey* key = ini->FindKey(section, name);
  SetText(result, key != nullptr ? key->value : fallback);
}

void F_ReadReal(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* name = Text(args, 1);
  const double fallback = Arg_GetReal(args, 2);
  IniFile* ini = Document(kReadError);
  IniKey* key = ini != nullptr ? ini->FindKey(section, name) : nullptr;
  SetReal(result, key != nullptr ? std::strtod(key->value, nullptr) : fallback);
}

void F_WriteString(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* key = Text(args, 1);
  const char* value = Text(args, 2);
  IniFile* ini = Document(kWriteError);
  if (ini == nullptr || !NamesKept(ini, "ini_write_string", section, key)) return;
  if (ini->fileName != nullptr && value != nullptr && !Ini_ValueFitsFile(value)) {
    Error_Report(kUnkeptValue, false);
    return;
  }
  ini->WriteString(section, key, value);
}

void F_WriteReal(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* key = Text(args, 1);
  char text[512];
  std::snprintf(text, sizeof text, "%f", Arg_GetReal(args, 2));
  IniFile* ini = Document(kWriteError);
  if (ini == nullptr || !NamesKept(ini, "ini_write_real", section, key)) return;
  ini->WriteString(section, key, text);
}

void F_KeyExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* key = Text(args, 1);
  IniFile* ini = Document(kReadError);
  if (ini != nullptr) SetReal(result, ini->FindKey(section, key) != nullptr ? 1 : 0);
}

void F_SectionExists(RValue& result, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  IniFile* ini = Document(kReadError);
  if (ini != nullptr) SetReal(result, ini->FindSection(section) != nullptr ? 1 : 0);
}

void F_KeyDelete(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  const char* key = Text(args, 1);
  IniFile* ini = Document(kChangeError);
  if (ini != nullptr) ini->DeleteKey(section, key);
}

void F_SectionDelete(RValue&, CInstance*, CInstance*, int, Args args) {
  const char* section = Text(args, 0);
  IniFile* ini = Document(kChangeError);
  if (ini != nullptr) ini->DeleteSection(section);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"ini_open_from_string", F_OpenFromString, 1},
    {"ini_open", F_Open, 1},
    {"ini_close", F_Close, 0},
    {"ini_read_string", F_ReadString, 3},
    {"ini_read_real", F_ReadReal, 3},
    {"ini_write_string", F_WriteString, 3},
    {"ini_write_real", F_WriteReal, 3},
    {"ini_key_exists", F_KeyExists, 2},
    {"ini_section_exists", F_SectionExists, 1},
    {"ini_key_delete", F_KeyDelete, 2},
    {"ini_section_delete", F_SectionDelete, 1},
};
static_assert(std::size(kFamily) == 11, "the INI group registers 11 built-ins");

}  // namespace

void Ini_Register() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}

IniFile* Ini_Current() { return g_current; }

char* Ini_CloseCurrent() {
  if (g_current == nullptr) return nullptr;
  char* text = g_current->Serialise();
  delete g_current;
  g_current = nullptr;
  return text;
}

void Ini_Shutdown() { MemFree(Ini_CloseCurrent()); }
