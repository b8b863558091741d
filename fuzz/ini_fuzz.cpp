// INI text from anywhere: parse it, look up, edit, write it out and parse the
// written form again. The written text must have the length the writer
// announces, and edits must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/IniFile.h"
#include "Platform/MemoryManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IniFile* ini = IniFile::OpenFromString(text.c_str());

  // Look up the first section and key the parser found, then edit them.
  if (ini->sections != nullptr) {
    IniSection* section = ini->sections;
    if (ini->FindSection(section->name) == nullptr) abort();
    if (section->keys != nullptr) {
      std::string key = section->keys->name;
      ini->ReadInt(section->name, key.c_str(), 0);
      ini->WriteString(section->name, key.c_str(), "edited");
      // Writes to "SYSTEM_COMMAND" are commands and store nothing.
      bool command = strcmp(section->name, "SYSTEM_COMMAND") == 0;
      if (!command && strcmp(ini->ReadString(section->name, key.c_str(), ""), "edited") != 0) abort();
      ini->DeleteKey(section->name, key.c_str());
    }
  }
  ini->WriteString("fuzz", "key", text.c_str());

  int32_t length = -1;
  char* written = ini->Serialise(nullptr, &length);
  if (length < 0 || strlen(written) != static_cast<size_t>(length)) abort();
  IniFile* again = IniFile::OpenFromString(written);
  delete again;
  MemFree(written);

  ini->DeleteSection("fuzz");
  delete ini;
  return 0;
}
