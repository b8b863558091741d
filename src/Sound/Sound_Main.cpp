// The legacy sound table: CSound records and their names, indexed by sound
// index with empty slots allowed. Records come from the "SOND" chunk (their
// wave data from "AUDO", pointing into the game file, which stays loaded) or
// from files added at run time (the record then owns the file's bytes, which
// its hardware buffers read in place: such a record frees every buffer made
// from them, also those of slots it gave up, before it lets the bytes go).
#include "Sound/Sound_Main.h"

#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Sound/Audio_Main.h"
#include "Support/MemoryStream.h"
#include "Support/Paths.h"

namespace {

// LoadFromChunk reads its last word at offset 32, and 32 + 4 = 36.
constexpr uint32_t kRecordSize = 36;  // one "SOND" record

// `sounds` and `names` run in parallel and are resized together. An empty pointer marks an index
// without a sound, and `count` includes such indexes.
struct SoundTable {
  std::vector<std::unique_ptr<CSound>> sounds;
  std::vector<std::string> names;
  int32_t count = 0;
};
SoundTable g_Sounds;

// Copied byte by byte because the address need not be aligned for a 32-bit read.
uint32_t U32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, 4);
  return v;
}
float F32(const uint8_t* at) {
  float v;
  memcpy(&v, at, 4);
  return v;
}

// A NUL-terminated text at `offset` that ends inside the file, or null.
const char* TextAt(const uint8_t* image, uint32_t size, uint32_t offset) {
  // Offset 0 means no text. Testing the offset against the size first keeps `size - offset` from
  // wrapping: with size 100 and offset 90 the search covers the last 10 bytes.
  if (image == nullptr || offset == 0 || offset >= size) return nullptr;
  return memchr(image + offset, 0, size - offset) != nullptr ? reinterpret_cast<const char*>(image + offset)
                                                               : nullptr;
}

// Takes over the buffer: the text is copied into the string before MemFree, so the caller must not
// use the pointer again.
std::string Owned(char* text) {
  std::string s = text != nullptr ? text : "";
  MemFree(text);
  return s;
}

bool InTable(int32_t index) {
  return index >= 0 && index < g_Sounds.count && static_cast<size_t>(index) < g_Sounds.sounds.size();
}

}  // namespace

// ---- CSound ---------------------------------------------------------------------

CSound::CSound() { Reset(); }
// Goes through Reset because letting the members destroy themselves would drop the file bytes
// while mixer buffers still read them.
CSound::~CSound() { Reset(); }

void CSound::Reset() {
  // A buffer made from the owned file bytes reads them in place: it goes
  // first, and so do those of slots given up by sound_discard or sound_restore,
  // which may still be playing.
  SND_FreeSoundsReading(data.get());
  data.reset();
  // Kind -1 marks a record that holds nothing; LoadIntoHardware gives it no slot.
  kind = -1;
  extension.clear();
  fileName.clear();
  preload = true;
  effects = 0;
  volume = 1.0;
  pan = 0.0;
  slot = -1;
  waveData = nullptr;
  audioIndex = 0;
}

// The caller must make sure that 36 bytes can be read at `record`, as Sound_Init does. The first
// word, the name's offset, is read there and not here. `waveData` stays null until Wave_Init.
void CSound::LoadFromChunk(const uint8_t* record, const uint8_t* image, uint32_t imageSize) {
  Reset();
  kind = static_cast<int32_t>(U32(record + 4));
  const char* type = TextAt(image, imageSize, U32(record + 8));
  const char* file = TextAt(image, imageSize, U32(record + 12));
  // A text that is missing or runs out of the file becomes an empty string and does not fail the
  // load.
  extension = type != nullptr ? type : "";
  fileName = file != nullptr ? file : "";
  effects = static_cast<int32_t>(U32(record + 16));
  volume = F32(record + 20);
  pan = F32(record + 24);
  preload = U32(record + 28) != 0;
  audioIndex = static_cast<int32_t>(U32(record + 32));
}

bool CSound::LoadFromFile(const char* path, int32_t newKind, bool newPreload) {
  // Comes before any check, so a failed load leaves an empty record and not the old sound.
  Reset();
  if (path == nullptr || !File_Exists(path)) return false;
  size_t size = 0;
  char* bytes = File_ReadSave(path, &size);
  // The bundle is read only when the save read gave nothing, so a file in the save area wins over
  // a bundled one of the same name.
  if (bytes == nullptr) bytes = File_ReadBundle(path, &size);
  if (bytes == nullptr) return false;
  extension = Owned(Filename_GetExt(path));
  fileName = Owned(Filename_GetName(path));
  data = std::make_unique<MemoryStream>();
  data->WriteBytes(bytes, static_cast<int64_t>(size));
  data->SetPosition(0);
  MemFree(bytes);
  kind = newKind;
  preload = newPreload;
  // Without preload the first GetSoundId call loads the sound.
  if (preload) LoadIntoHardware();
  return true;
}

bool CSound::LoadFromStream(MemoryStream* stream) {
  Reset();
  const int32_t version = stream->ReadInt32();
  if (version != 600 && version != 800) return false;
  kind = stream->ReadInt32();
  extension = Owned(stream->ReadString());
  fileName = Owned(stream->ReadString());
  if (stream->ReadBool()) {
    const int32_t length = stream->ReadInt32();
    // Checked before the bytes are touched, so a damaged length cannot make the copy run past the
    // end of the stream.
    if (length < 0 || length > stream->Left()) return false;
    // Only version 800 keeps the file bytes; for version 600 they are just stepped over.
    if (version == 800) {
      data = std::make_unique<MemoryStream>();
      data->WriteBytes(stream->GetData() + stream->GetPosition(), length);
      data->SetPosition(0);
    }
    // Reading through the data pointer does not move the stream, so this step is needed in both
    // versions to reach the fields after the bytes.
    stream->Seek(length, 1);
  }
  effects = stream->ReadInt32();
  volume = stream->ReadReal();
  pan = stream->ReadReal();
  preload = stream->ReadBool();
  return true;
}

void CSound::Prepare() {
  if (preload) LoadIntoHardware();
}

// The index alone is not enough: after the table was emptied, the same number may belong to
// another sound, which the generation tells apart.
bool CSound::HoldsSlot() const {
  return slot >= 0 && slotTable == g_SoundHardware.slotTable &&
         static_cast<size_t>(slot) < g_SoundHardware.slots.size();
}

void CSound::LoadIntoHardware() {
  // Has to be set before the slot is filled, as SoundHardware_Load labels the new buffer with it.
  g_SoundHardware.labelName = fileName;
  // The old slot is only forgotten and may still be playing; each call that loads takes a fresh
  // one.
  slot = -1;
  slotTable = g_SoundHardware.slotTable;
  // A sound of kind 0 goes on to the wave data below, even with this extension.
  if (kind != 0 && extension.compare(0, 4, ".mp3") == 0) {
    slot = SND_LoadWave(nullptr, kind);  // music: the player opens the file at play
    return;
  }
  if (kind < 0) return;
  if (kind == 3) {
    slot = SND_LoadWave(nullptr, 3);
  } else {
    // Data from the game file comes before the record's own bytes. With neither, the slot stays -1
    // and GetSoundId returns that.
    if (waveData != nullptr)
      slot = SND_LoadWave(waveData, kind);
    else if (data != nullptr)
      slot = SND_LoadStream(data.get(), kind);
    else
      return;
    if (slot < 0) {
      kind = 3;
      slot = SND_LoadWave(nullptr, 3);
    }
  }
  // Effects have no hardware on this platform.
  if (slot >= 0) SND_SetVolume(slot, 0, volume);
}

// Frees nothing: the hardware slot keeps its sound, and the next GetSoundId loads the record into
// a new slot.
void CSound::Release() { slot = -1; }

int32_t CSound::GetSoundId() {
  if (!HoldsSlot()) LoadIntoHardware();
  return slot;
}

// ---- The table ------------------------------------------------------------------

bool Sound_Init(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  DebugConsole.Output("Sound_Init()\n");
  Sound_Clear();
  // The chunk is a count followed by that many 32-bit offsets: 12 bytes have room for (12 - 4) / 4
  // = 2. Dividing the length, not multiplying the count, keeps a huge count from overflowing past
  // the test.
  if (length < 4 || (length - 4) / 4 < U32(content)) {
    ReleaseConsole.Output("Sounds: the SOND chunk holds fewer offsets than its count\n");
    return false;
  }
  const uint32_t count = U32(content);
  g_Sounds.sounds.resize(count);
  g_Sounds.names.resize(count);
  g_Sounds.count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = U32(content + 4 + 4 * i);
    // The index stays empty but is not closed up, so the sounds after it keep their numbers.
    if (offset == 0) continue;
    // With an image of 100 bytes the last allowed offset is 100 - 36 = 64. The size is tested
    // first because the subtraction is unsigned and would wrap on a smaller image.
    const char* name = imageSize >= kRecordSize && offset <= imageSize - kRecordSize
                           ? TextAt(image, imageSize, U32(image + offset))
                           : nullptr;
    if (name == nullptr) {
      ReleaseConsole.Output("Sound %u: its record or name lies outside the game data\n", i);
      // One bad record empties the whole table, so no half-filled table is left behind.
      Sound_Clear();
      return false;
    }
    auto sound = std::make_unique<CSound>();
    sound->LoadFromChunk(image + offset, image, imageSize);
    g_Sounds.sounds[i] = std::move(sound);
    g_Sounds.names[i] = name;
  }
  return true;
}

// Needs the records of Sound_Init, since it walks them and looks up each one's `audioIndex` in
// this chunk.
bool Wave_Init(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  DebugConsole.Output("Wave_Init()\n");
  if (length < 4 || (length - 4) / 4 < U32(content)) {
    ReleaseConsole.Output("Audio data: the AUDO chunk holds fewer offsets than its count\n");
    return false;
  }
  const uint32_t count = U32(content);
  for (size_t i = 0; i < g_Sounds.sounds.size(); ++i) {
    CSound* sound = g_Sounds.sounds[i].get();
    // A sound whose index lies outside the chunk is passed over without an error and keeps the
    // wave pointer it had.
    if (sound == nullptr || sound->audioIndex < 0 || static_cast<uint32_t>(sound->audioIndex) >= count) continue;
    const uint32_t offset = U32(content + 4 + 4 * static_cast<uint32_t>(sound->audioIndex));
    if (offset == 0) {
      sound->waveData = nullptr;
      continue;
    }
    // The length word and every byte it counts lie inside the file.
    if (imageSize < 4 || offset > imageSize - 4 || U32(image + offset) > imageSize - 4 - offset) {
      ReleaseConsole.Output("Sound %s: its audio data runs past the end of the game data\n", g_Sounds.names[i].c_str());
      return false;
    }
    // Points at the length word and not at the samples, because SND_LoadWave reads the length from
    // there.
    sound->waveData = image + offset;
  }
  return true;
}

// Belongs after Wave_Init: before it the records from the chunk have no wave data, and
// LoadIntoHardware would leave them without a slot.
bool Sound_Prepare() {
  for (auto& sound : g_Sounds.sounds)
    if (sound != nullptr) sound->Prepare();
  return true;
}

void Sound_Clear() {
  // Destroying the records also frees the buffers made from file bytes they own. Slots filled from
  // the game file stay in the hardware table.
  g_Sounds.sounds.clear();
  g_Sounds.names.clear();
  g_Sounds.count = 0;
}

void Sound_Free() {
  for (auto& sound : g_Sounds.sounds)
    if (sound != nullptr) sound->Reset();
  Sound_Clear();
}

int32_t Sound_Count() { return g_Sounds.count; }

bool Sound_Exists(int32_t index) { return InTable(index) && g_Sounds.sounds[static_cast<size_t>(index)] != nullptr; }

// The pointer leads into the name table, so it is good only until a sound is added, deleted or
// cleared.
const char* Sound_GetName(int32_t index) {
  return Sound_Exists(index) ? g_Sounds.names[static_cast<size_t>(index)].c_str() : "<undefined>";
}

// Goes up from index 0, so the lowest index wins when two sounds share a name.
int32_t Sound_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_Sounds.count && static_cast<size_t>(i) < g_Sounds.sounds.size(); ++i)
    if (g_Sounds.sounds[static_cast<size_t>(i)] != nullptr && g_Sounds.names[static_cast<size_t>(i)] == name)
      return i;
  return -1;
}

CSound* Sound_Get(int32_t index) { return InTable(index) ? g_Sounds.sounds[static_cast<size_t>(index)].get() : nullptr; }

int32_t Sound_Add(const char* fileName, int32_t kind, bool preload) {
  // The new sound goes at the end, at the old count; indexes emptied by Sound_Delete are not used
  // again.
  const int32_t index = g_Sounds.count++;
  g_Sounds.sounds.resize(static_cast<size_t>(g_Sounds.count));
  g_Sounds.names.resize(static_cast<size_t>(g_Sounds.count));
  // The table keeps the name as given, folder included, while the record's own `fileName` drops
  // the folder.
  g_Sounds.names[static_cast<size_t>(index)] = fileName != nullptr ? fileName : "";
  auto sound = std::make_unique<CSound>();
  const bool loaded = sound->LoadFromFile(fileName, kind, preload);
  g_Sounds.sounds[static_cast<size_t>(index)] = std::move(sound);
  // After a failed load the caller gets -1, but the index stays taken by an empty record.
  return loaded ? index : -1;
}

bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload) {
  if (index < 0 || index >= g_Sounds.count) return false;
  if (static_cast<size_t>(index) >= g_Sounds.sounds.size()) {
    g_Sounds.sounds.resize(static_cast<size_t>(index) + 1);
    g_Sounds.names.resize(static_cast<size_t>(index) + 1);
  }
  auto sound = std::make_unique<CSound>();
  // The old record goes before the new file is read, which stops and frees the buffers on its
  // bytes. If the load then fails, the old sound is gone as well.
  g_Sounds.sounds[static_cast<size_t>(index)].reset();
  const bool loaded = sound->LoadFromFile(fileName, kind, preload);
  g_Sounds.sounds[static_cast<size_t>(index)] = std::move(sound);
  return loaded;
}

// The count and the other indexes do not change: with 5 sounds, deleting index 2 still leaves a
// count of 5 and a sound at index 4.
bool Sound_Delete(int32_t index) {
  if (!Sound_Exists(index)) return false;
  g_Sounds.sounds[static_cast<size_t>(index)].reset();
  g_Sounds.names[static_cast<size_t>(index)].clear();
  return true;
}

// ---- Start-up ------------------------------------------------------------------

void Sound_RegisterServices() {
  // Starts from the hooks already set and changes a single entry, so writing the set back keeps
  // what others registered.
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_SOUND] = Sound_Find;
  GameLinks_SetHooks(&game);
}
