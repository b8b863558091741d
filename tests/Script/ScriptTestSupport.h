// A game data image holding one script chunk, built in memory for the tests
// of the script table and of the code layer's script lookups.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Script/Script_Main.h"

namespace scripttest {

// A game data image holding one script chunk. Records lie in the chunk; the
// names and texts follow it, as the string chunk does in a game file.
struct ScriptImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
  uint32_t dataStart = 16;
  uint32_t length = 0;

  uint32_t Put(uint32_t v) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.resize(at + 4);
    memcpy(&bytes[at], &v, 4);
    return at;
  }
  void Patch(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
  uint32_t Text(const char* s) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), s, s + strlen(s) + 1);
    return at;
  }

  // names: null for an empty slot; bodies: code index, or text when texts given.
  ScriptImage(std::vector<const char*> names, const std::vector<const char*>& texts = {}) {
    Put(static_cast<uint32_t>(names.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < names.size(); ++i) slots.push_back(Put(0));
    std::vector<uint32_t> records;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == nullptr) continue;
      Patch(slots[i], Put(0));
      records.push_back(slots[i]);
      Put(static_cast<uint32_t>(i));
    }
    length = static_cast<uint32_t>(bytes.size()) - dataStart;
    for (size_t i = 0, r = 0; i < names.size(); ++i) {
      if (names[i] == nullptr) continue;
      uint32_t record = ReadAt(records[r++]);
      Patch(record, Text(names[i]));
      if (!texts.empty()) Patch(record + 4, Text(texts[i]));
    }
  }

  uint32_t ReadAt(uint32_t at) const {
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
  }

  bool Load() {
    Script_SetImage(bytes.data(), bytes.size());
    return Script_Load(bytes.data() + dataStart, length, bytes.data());
  }
};

}  // namespace scripttest
