// The sound and audio data chunks: "SOND" makes one record per sound asset,
// "AUDO" points the records at their bytes (in the game file or in a group
// file), and preparation turns the bytes of loaded groups into playable form.
// Every offset is checked against the file it is in before it is followed.
#include <cstring>

#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Misc_Routines.h"
#include "Option/Option_Main.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"
#include "IO/Linux/LoadSave_Request.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Sound_Main.h"
#include "Sound/Sound_Wave.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {

// Fills g_Audio with sound records read from the game data and makes them playable. Audio_Load
// builds the records, Audio_WAVs sets waveData to the length word in front of each sound's bytes,
// and Audio_AttachSound makes a buffer, a compressed block or a path lookup from them, so the
// three must run in that order. assets and names are parallel arrays under one index, and a null
// record marks an empty slot. waveData and compressedData point into the loaded file rather than
// at a copy, so that memory must outlive their use.
constexpr uint32_t kSoundRecordSize = 36;

// Copied through memcpy because an offset from the file need not be aligned for a direct 32-bit
// read.
uint32_t U32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, 4);
  return v;
}
int32_t I32(const uint8_t* at) { return static_cast<int32_t>(U32(at)); }
float F32(const uint8_t* at) {
  float v;
  memcpy(&v, at, 4);
  return v;
}

// A NUL-terminated text at `offset` that ends inside the file, or null.
const char* TextAt(const uint8_t* image, uint32_t size, uint32_t offset) {
  // Offset 0 stands for no text. The range test also keeps size - offset from wrapping in the
  // search below.
  if (offset == 0 || offset >= size) return nullptr;
  return memchr(image + offset, 0, size - offset) != nullptr ? reinterpret_cast<const char*>(image + offset)
                                                               : nullptr;
}

// A counted offset table at the start of a chunk: false when the count does
// not fit in the chunk.
bool OffsetTable(const uint8_t* content, uint32_t length, uint32_t* count) {
  // Four bytes are needed to read the count, and without this test length - 4 would wrap to a huge
  // number.
  if (length < 4) return false;
  *count = U32(content);
  // Dividing the room avoids multiplying an unchecked count by 4, which could overflow. A length
  // of 16 leaves 12 bytes, so a count of 3 fits and 4 does not.
  return (length - 4) / 4 >= *count;
}

// The three data flags from a record's kind.
void DecodeKind(CAudioSound* sound, int32_t kind) {
  // A kind not listed below, such as 101, keeps all three flags false, and Audio_AttachSound then
  // loads it as a plain wave.
  sound->streamedFromFile = sound->streamedFromMemory = sound->decodeOnLoad = false;
  if (kind < 100) {
    // Kinds 1 to 99 stream, while 0 and negative kinds leave both flags false.
    sound->streamedFromFile = sound->streamedFromMemory = kind > 0;
  } else if (kind == 100) {
    sound->streamedFromFile = sound->streamedFromMemory = true;
  } else if (kind == 102) {
    sound->streamedFromMemory = true;
  } else if (kind == 103) {
    sound->decodeOnLoad = true;
  }
}

// Chooses between the engine and the older sound layer. SOND and AUDO must get the same answer,
// since the bytes are attached to records the first chunk made.
bool EngineChunks() { return g_Options.newAudio; }

bool LoadSond(uint8_t* data, uint32_t length, uint8_t* image) {
  if (!EngineChunks()) return Sound_Init(data, length, image, GameData_LoadingImageSize());
  return Audio_Load(data, length, image, GameData_LoadingImageSize());
}

bool LoadAudo(uint8_t* data, uint32_t length, uint8_t* image) {
  if (!EngineChunks()) return Wave_Init(data, length, image, GameData_LoadingImageSize());
  // The game data itself holds group 0.
  return Audio_WAVs(data, length, image, GameData_LoadingImageSize(), 0, "the game data");
}

bool LoadAgrp(uint8_t* data, uint32_t length, uint8_t* image) {
  if (!EngineChunks()) return true;  // the legacy layer has no groups
  return AudioGroup_Load(data, length, image, GameData_LoadingImageSize());
}

// Reports success even when a sound got no buffer, so one bad sound does not fail this step.
bool PrepareEngine() {
  Audio_Prepare();
  return true;
}

int32_t FindAudio(const char* name) { return Audio_FindSound(name); }

}  // namespace

bool Audio_Load(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  DebugConsole.Output("Audio_Load()\n");
  uint32_t count = 0;
  // Tested before the reset, so a chunk with a bad count leaves the present assets alone.
  if (!OffsetTable(content, length, &count)) {
    ReleaseConsole.Output("Sounds: the SOND chunk holds fewer offsets than its count\n");
    return false;
  }
  Audio_ResetAssets();
  g_Audio.assets.resize(count);
  g_Audio.names.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = U32(content + 4 + 4 * i);
    // The slot stays null but keeps its place, so later sounds do not shift to other indices.
    if (offset == 0) continue;
    // The size is compared first so that the subtraction cannot wrap. An image of 1000 bytes
    // accepts offsets up to 964.
    if (imageSize < kSoundRecordSize || offset > imageSize - kSoundRecordSize) {
      ReleaseConsole.Output("Sound %u: its record lies outside the game data\n", i);
      Audio_ResetAssets();
      return false;
    }
    const uint8_t* record = image + offset;
    const char* name = TextAt(image, imageSize, U32(record));
    if (name == nullptr) {
      ReleaseConsole.Output("Sound %u: its name lies outside the game data\n", i);
      Audio_ResetAssets();
      return false;
    }
    const uint32_t fileOffset = U32(record + 12);
    const char* fileName = TextAt(image, imageSize, fileOffset);
    // A sound may lack a file name (offset 0), but a nonzero offset that leads to no text fails
    // the whole load.
    if (fileOffset != 0 && fileName == nullptr) {
      ReleaseConsole.Output("Sound %s: its file name lies outside the game data\n", name);
      Audio_ResetAssets();
      return false;
    }
    auto sound = std::make_unique<CAudioSound>();
    sound->SetFileName(fileName);
    sound->gain = F32(record + 20);
    sound->pitch = 1.0f;
    sound->length = -1.0f;
    sound->channels = 1;
    sound->groupIndex = I32(record + 28);
    sound->audioIndex = I32(record + 32);
    // The kind is the record's second word. The words at 8, 16 and 24 are not read.
    DecodeKind(sound.get(), I32(record + 4));
    g_Audio.assets[i] = std::move(sound);
    g_Audio.names[i] = name;
  }
  return true;
}

bool Audio_WAVs(const uint8_t* content, uint32_t length, const uint8_t* base, uint32_t baseSize, int32_t group,
                const char* fileName) {
  DebugConsole.Output("Audio_WAVs()\n");
  uint32_t count = 0;
  if (!OffsetTable(content, length, &count)) {
    ReleaseConsole.Output("Audio data in %s: the AUDO chunk holds fewer offsets than its count\n", fileName);
    return false;
  }
  // Without groups every record is moved to group 0, whatever group number it was stored with.
  const bool noGroups = AudioGroup_Count() < 1;
  for (size_t i = 0; i < g_Audio.assets.size(); ++i) {
    CAudioSound* sound = g_Audio.assets[i].get();
    if (sound == nullptr) continue;
    if (noGroups) sound->groupIndex = 0;
    // Sounds of other groups are left for the call that brings their own file.
    if (sound->groupIndex != group) continue;
    // An index outside this table is passed over without an error and leaves waveData as it was,
    // whereas a zero offset below clears it.
    if (sound->audioIndex < 0 || static_cast<uint32_t>(sound->audioIndex) >= count) continue;
    const uint32_t offset = U32(content + 4 + 4 * static_cast<uint32_t>(sound->audioIndex));
    if (offset == 0) {
      sound->waveData = nullptr;
      continue;
    }
    // The length word and every byte it counts must lie inside the file.
    if (baseSize < 4 || offset > baseSize - 4 || U32(base + offset) > baseSize - 4 - offset) {
      ReleaseConsole.Output("Sound %s: its audio data runs past the end of %s\n", g_Audio.names[i].c_str(), fileName);
      return false;
    }
    // The pointer is to the length word, not the first data byte. With baseSize 100 and offset 90
    // that word ends at 94, so a length of up to 6 was accepted.
    sound->waveData = base + offset;
  }
  return true;
}

void Audio_Prepare() {
  if (g_Audio.noAudio || !g_Audio.enabled) return;
  AudioGroups_AssignSounds();
  // Attaches group 0 only. Other groups' sounds go through Audio_LoadGroupSounds.
  for (auto& sound : g_Audio.assets)
    if (sound != nullptr) Audio_AttachSound(sound.get(), 0);
}

void Audio_AttachSound(CAudioSound* sound, int32_t group) {
  if (g_Audio.noAudio || sound == nullptr || sound->waveData == nullptr) return;
  if (AudioGroup_Count() < 1)
    sound->groupIndex = 0;
  else if (sound->groupIndex != group)
    return;
  const uint32_t length = U32(sound->waveData);
  const uint8_t* bytes = sound->waveData + 4;
  // This must be tested before streamedFromMemory, because kinds 1 to 100 set both flags.
  if (sound->streamedFromFile) {
    sound->SetResolvedPath(nullptr);  // looked up at the first play
  } else if (sound->decodeOnLoad) {
    sound->compressedData = bytes;
    sound->compressedLength = static_cast<int32_t>(length);
    // DecodeWhole is given only the sound, so the compressed bytes and length must be set first.
    sound->alBuffer = g_OggAudio.DecodeWhole(sound);
    if (sound->alBuffer != 0) ZQOpenAL_MarkBufferOwned(sound->alBuffer);
  } else if (sound->streamedFromMemory) {
    // Nothing is decoded here: the sound keeps its compressed bytes and gets no buffer.
    sound->compressedData = bytes;
    sound->compressedLength = static_cast<int32_t>(length);
  } else {
    const uint32_t buffer = WAV_LoadBuffer(bytes, length);
    if (buffer != 0 && alGetError() == AL_NO_ERROR) sound->alBuffer = buffer;
  }
}

void Audio_LoadGroupSounds(int32_t group) {
  for (auto& sound : g_Audio.assets) {
    if (sound == nullptr || sound->groupIndex != group) continue;
    Audio_AttachSound(sound.get(), group);
    // Progress is reported for each sound of the group, including one with no bytes to attach.
    if (AudioGroup_Get(group) != nullptr) AudioGroup_Progress(group);
  }
}

void Audio_ResetAssets() {
  // Comes first so that no group load is still working through the records when they are freed.
  AudioGroups_FinishLoads();
  // Voices name sounds by id: none may go on playing a record that is freed.
  if (!g_Audio.noAudio && g_Audio.enabled)
    for (auto& voice : g_Audio.voices) Audio_StopVoice(voice.get(), true);
  g_Audio.assets.clear();
  g_Audio.names.clear();
}

void Audio_RegisterServices() {
  GameData_SetChunkLoader(ChunkTag("SOND"), LoadSond);
  GameData_SetChunkLoader(ChunkTag("AUDO"), LoadAudo);
  GameData_SetChunkLoader(ChunkTag("AGRP"), LoadAgrp);
  GameData_SetPrepareStep(kPrepareAudioEngine, PrepareEngine);
  // The records go before the groups, since Audio_ResetAssets finishes the group loads. The older
  // layer is cleared too, whichever layer is in use.
  GameData_SetTableReset(kTableSounds, [] {
    Audio_ResetAssets();
    AudioGroups_Destroy();
    Sound_Clear();
  });
  // The present hooks are copied, one entry is changed and the set is stored again, so the other
  // hooks survive.
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_AUDIO] = FindAudio;
  GameLinks_SetHooks(&game);
  Audio_SetAsyncPoster(Async_PostEvent);
  // The poster is called with map, event, buffer, but Async_PostEventWithBuffer takes the buffer
  // before the event, so the last two are swapped.
  Audio_SetBufferPoster([](int32_t map, int32_t event, int32_t buffer) { Async_PostEventWithBuffer(map, buffer, event); });
  Sound_RegisterServices();
  Debug_SetResourceCounter(ResourceKind::AudioEmitters, Audio_CountEmitters);
}
