// The records of the game data's texture page entries (see Graphics_PageEntry.h).
#include "Graphics/Graphics_PageEntry.h"

#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Turns the packed 16-bit page entries of the game data into 32-bit records, one per address.
// TexturePageEntry_InFile looks the address up, reads new or changed bytes, and returns a pointer
// that stays valid until TexturePageEntry_FreeFileEntries. Callers naming the same address
// therefore share one record, including later changes to it.
struct FileRecord {
  TexturePageEntry entry;
  uint8_t bytes[kTexturePageEntryFileSize];  // what the entry was read from
};

std::unordered_map<const uint8_t*, std::unique_ptr<FileRecord>>& Records() {
  static auto* records = new std::unordered_map<const uint8_t*, std::unique_ptr<FileRecord>>();
  return *records;
}

// Joins low and high byte, then sign-extends: FF FF gives -1.
int32_t Field(const uint8_t* bytes, int index) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8));
}

void Read(FileRecord* record, const uint8_t* bytes) {
  memcpy(record->bytes, bytes, kTexturePageEntryFileSize);
  TexturePageEntry& e = record->entry;
  int32_t* fields[] = {&e.srcX, &e.srcY, &e.srcW,   &e.srcH,   &e.tgtX,   &e.tgtY,
                       &e.tgtW, &e.tgtH, &e.frameW, &e.frameH, &e.texture};
  for (int i = 0; i < 11; ++i) *fields[i] = Field(bytes, i);
}

}  // namespace

TexturePageEntry* TexturePageEntry_InFile(const uint8_t* bytes) {
  std::unique_ptr<FileRecord>& record = Records()[bytes];
  if (record == nullptr) {
    record = std::make_unique<FileRecord>();
    Read(record.get(), bytes);
  } else if (memcmp(record->bytes, bytes, kTexturePageEntryFileSize) != 0) {
    // Refilled in place, so pointers handed out earlier see the new values.
    Read(record.get(), bytes);
  }
  return &record->entry;
}

void TexturePageEntry_FreeFileEntries(void (*forget)(const TexturePageEntry*)) {
  // Runs before the clear, while the records still exist.
  if (forget != nullptr)
    for (const auto& [bytes, record] : Records()) forget(&record->entry);
  Records().clear();
}
