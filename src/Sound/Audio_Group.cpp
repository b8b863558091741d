// Audio groups: the group table from "AGRP", group files, their load threads,
// and the per-frame step that completes loads and unloads.
#include "Sound/Audio_Group.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Async.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"

namespace {

// A group's index is its position here. The groups are held by pointer, so a group keeps its
// address when the vector grows, which matters because a load thread is handed the raw pointer.
std::vector<std::unique_ptr<CAudioGroup>> g_groups;
AudioAsyncPoster g_poster = nullptr;

const char* StateName(int32_t state) {
  switch (state) {
    case kGroupUnloaded: return "Unloaded";
    case kGroupLoading: return "Loading...";
    case kGroupLoaded: return "Loaded";
    default: return "Unloading...";
  }
}

// The states form a ring: AudioGroup_LoadFile moves Unloaded to Loading, AudioGroups_Tick moves
// that to Loaded, AudioGroup_Unload to Unloading, and the tick back to Unloaded.
void SetState(CAudioGroup* group, int32_t state) {
  group->state = state;
  ReleaseConsole.Output("Audio group %d -> %s\n", group->index, StateName(state));
}

// Copies the bytes because the address may not be aligned for a 32-bit read. The caller must have
// checked that four bytes are there.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t v;
  memcpy(&v, at, 4);
  return v;
}

// A NUL-terminated text at `offset` that ends inside the file, or null.
const char* TextAt(const uint8_t* image, uint32_t size, uint32_t offset) {
  // Refusing an offset equal to the size too keeps the subtraction below at 1 or more, so it
  // cannot wrap.
  if (offset >= size) return nullptr;
  const void* end = memchr(image + offset, 0, size - offset);
  return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// Runs on the group's load thread and leaves the state alone. The tick sees that the thread has
// ended and marks the group loaded.
int LoadThreadBody(Thread* thread) {
  auto* group = static_cast<CAudioGroup*>(thread->userData);
  Audio_LoadGroupSounds(group->index);
  return 0;
}

}  // namespace

CAudioGroup::~CAudioGroup() {
  // The thread must be joined before the file data is freed, because it works on sounds that point
  // into that data.
  if (loadThread != nullptr) {
    Thread_Join(loadThread);
    Thread_Delete(loadThread);
  }
  if (fileData != nullptr) MemFree(fileData);
}

namespace {
AudioBufferPoster g_bufferPoster = nullptr;
}  // namespace

void Audio_SetBufferPoster(AudioBufferPoster poster) { g_bufferPoster = poster; }

// The caller gives up both the map and the buffer. They go to the poster, or are destroyed here
// when none is set, so the caller must not free them itself.
void Audio_PostBufferEvent(int32_t map, int32_t event, int32_t buffer) {
  if (g_bufferPoster != nullptr) {
    g_bufferPoster(map, event, buffer);
    return;
  }
  DSMap_Destroy(map);
  Buffer_Free(buffer);
}

// Posts straight through Async_PostEvent, so it does not depend on the poster set below.
void Audio_PostSystemStatus() {
  const int32_t map = DSMap_Create();
  DSMap_AddString(map, "event_type", "audio_system_status");
  DSMap_AddString(map, "status", "available");
  Async_PostEvent(map, 75);
}

void Audio_SetAsyncPoster(AudioAsyncPoster poster) { g_poster = poster; }
AudioAsyncPoster Audio_GetAsyncPoster() { return g_poster; }

int32_t AudioGroup_Count() { return static_cast<int32_t>(g_groups.size()); }

// The bounds check for script-supplied group numbers: a negative or too large index gives null, as
// does any index while the table is empty.
CAudioGroup* AudioGroup_Get(int32_t g) {
  return g >= 0 && g < AudioGroup_Count() ? g_groups[static_cast<size_t>(g)].get() : nullptr;
}

// The chunk is a 32-bit count followed by that many 32-bit offsets into the image. Each offset
// leads to a record whose first four bytes are the offset of the name. A zero offset makes a group
// with an empty name. On failure the table is left empty.
bool AudioGroup_Load(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  DebugConsole.Output("AudioGroup_Load()\n");
  AudioGroups_Destroy();
  if (length < 4) {
    ReleaseConsole.Output("Audio groups: the AGRP chunk is shorter than its count\n");
    return false;
  }
  const uint32_t count = ReadU32(content);
  if (count == 0) return true;
  // Divides instead of multiplying the count, which could wrap: a count of 0x40000000 times 4 is 0
  // in 32 bits. With a length of 12 there is room for (12 - 4) / 4 = 2 offsets.
  if ((length - 4) / 4 < count) {
    ReleaseConsole.Output("Audio groups: the AGRP chunk holds fewer than its %u offsets\n", count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto group = std::make_unique<CAudioGroup>();
    group->index = static_cast<int32_t>(i);
    const uint32_t record = ReadU32(content + 4 + 4 * i);
    if (record != 0) {
      const char* name = imageSize >= 4 && record <= imageSize - 4 ? TextAt(image, imageSize, ReadU32(image + record))
                                                                   : nullptr;
      if (name == nullptr) {
        ReleaseConsole.Output("Audio group %u: its record or name lies outside the game data\n", i);
        // Drops the groups already built, so a failed load never leaves half a table.
        g_groups.clear();
        return false;
      }
      group->name = name;
    }
    g_groups.push_back(std::move(group));
  }
  return true;
}

void AudioGroups_AssignSounds() {
  if (g_groups.empty()) return;
  // Starting from zero lets this be run again. The lists hold plain pointers into g_Audio.assets,
  // so they are only good while those sounds live.
  for (auto& group : g_groups) {
    group->soundCount = 0;
    group->soundsListed = 0;
    group->sounds.clear();
  }
  for (auto& sound : g_Audio.assets)
    if (CAudioGroup* group = sound ? AudioGroup_Get(sound->groupIndex) : nullptr) ++group->soundCount;
  for (auto& sound : g_Audio.assets) {
    CAudioGroup* group = sound ? AudioGroup_Get(sound->groupIndex) : nullptr;
    if (group == nullptr || group->soundsListed >= group->soundCount) continue;
    group->sounds.push_back(sound.get());
    ++group->soundsListed;
  }
}

// Returns true once loading has begun, not when it is done. Group 0 is refused, as are a group
// without sounds and one in any state but Unloaded, so a second call during a load gives false.
bool AudioGroup_LoadFile(int32_t g) {
  CAudioGroup* group = g > 0 ? AudioGroup_Get(g) : nullptr;
  if (group == nullptr || group->soundCount == 0 || group->state != kGroupUnloaded) return false;
  char name[32];
  snprintf(name, sizeof name, "audiogroup%d.dat", g);
  size_t size = 0;
  char* data = File_ReadBundle(name, &size);
  if (data == nullptr) {
    ReleaseConsole.Output("Failed to load %s\n", name);
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  // The header takes 16 bytes: the tag at 8, the chunk length at 12, and the content from 16. A
  // shorter file counts as length 0 and is rejected below before the tag is read.
  const uint32_t chunkLength = size >= 16 ? ReadU32(bytes + 12) : 0;
  if (size < 16 || memcmp(bytes + 8, "AUDO", 4) != 0 || chunkLength == 0) {
    ReleaseConsole.Output("Format error loading %s\n", name);
    MemFree(data);
    return false;
  }
  // The chunk and every entry it names must lie inside the file.
  if (size > UINT32_MAX || chunkLength > size - 16 ||
      !Audio_WAVs(bytes + 16, chunkLength, bytes, static_cast<uint32_t>(size), g, name)) {
    if (chunkLength > size - 16) ReleaseConsole.Output("Format error loading %s: its AUDO chunk runs past the end\n", name);
    // Sounds pointed into the file before a later entry failed: unpoint them.
    for (CAudioSound* sound : group->sounds) sound->waveData = nullptr;
    MemFree(data);
    return false;
  }
  // From here the group owns the file data. It is freed by the tick after an unload, or by the
  // destructor.
  group->fileData = data;
  group->fileSize = size;
  SetState(group, kGroupLoading);
  // The counters are reset before the thread starts, so no progress it reports is wiped out.
  group->progressCount = 0;
  group->progressPercent = 0;
  if (group->loadThread == nullptr) group->loadThread = Thread_New();
  if (!Thread_Start(group->loadThread, LoadThreadBody, group, "Audio group load thread", 0)) {
    // No thread: attach here, so the group still becomes loaded in the next tick.
    Audio_LoadGroupSounds(g);
  }
  return true;
}

void AudioGroup_Progress(int32_t g) {
  CAudioGroup* group = AudioGroup_Get(g);
  if (group == nullptr) return;
  Mutex* lock = group->loadThread != nullptr ? group->loadThread->termMutex : nullptr;
  if (lock != nullptr) Mutex_Lock(lock);
  group->progressCount += 1;
  // Whole-number percent, rounded down: with three sounds it goes 33, 66, 100. The lock is the one
  // AudioGroup_LoadProgress takes to read it.
  group->progressPercent = group->soundCount > 0 ? group->progressCount * 100 / group->soundCount : 100;
  if (lock != nullptr) Mutex_Unlock(lock);
}

void AudioGroups_Tick() {
  // Group 0 is skipped because it has no group file to load or unload.
  for (int32_t g = 1; g < AudioGroup_Count(); ++g) {
    CAudioGroup* group = g_groups[static_cast<size_t>(g)].get();
    if (group == nullptr) continue;
    if (group->state == kGroupLoading && group->loadThread != nullptr && !group->loadThread->IsRunning()) {
      SetState(group, kGroupLoaded);
      Thread_Join(group->loadThread);
      const int32_t map = DSMap_Create();
      DSMap_AddString(map, "type", "audiogroup_load");
      DSMap_AddReal(map, "group_id", g);
      if (g_poster != nullptr) {
        g_poster(map, 72);
      } else {
        DebugConsole.Output("Audio group %d loaded: no asynchronous events in this build\n", g);
        DSMap_Destroy(map);
      }
    } else if (group->state == kGroupUnloading && Audio_IsGroupIdle(g)) {
      // The sounds let go of the file before it is freed, so none is left pointing into released
      // memory. The state changes last, and only then can the group be loaded again.
      for (CAudioSound* sound : group->sounds) {
        Audio_FreeSoundBuffer(sound);
        sound->waveData = nullptr;
        sound->compressedData = nullptr;
        sound->compressedLength = 0;
      }
      MemFree(group->fileData);
      group->fileData = nullptr;
      group->fileSize = 0;
      SetState(group, kGroupUnloaded);
    }
  }
}

// Only starts the unload. The file stays in memory until a later tick finds the group idle.
bool AudioGroup_Unload(int32_t g) {
  CAudioGroup* group = g > 0 ? AudioGroup_Get(g) : nullptr;
  if (group == nullptr || group->state != kGroupLoaded) return false;
  SetState(group, kGroupUnloading);
  Audio_StopGroup(g);
  return true;
}

void Audio_StopGroup(int32_t g) {
  if (g_Audio.noAudio || !g_Audio.enabled) return;
  for (auto& voice : g_Audio.voices) {
    // A voice already counting down to its stop is left alone, so its countdown is not started
    // again.
    if (!voice->active || voice->stopCountdown != 0) continue;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (sound != nullptr && sound->groupIndex == g) Audio_StopVoice(voice.get(), false);
  }
}

bool Audio_IsGroupIdle(int32_t g) {
  for (auto& voice : g_Audio.voices) {
    // Voices still counting down are active and so keep the group busy, although Audio_StopGroup
    // passes over them.
    if (!voice->active) continue;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (sound != nullptr && sound->groupIndex == g) return false;
  }
  // A sync group plays its members without a voice, and a streaming channel
  // may still decode a sound whose voice has already been given to another:
  // both read the group file in place, so it stays until they are done.
  if (CAudioGroup* group = AudioGroup_Get(g))
    for (CAudioSound* sound : group->sounds)
      if (g_OggAudio.IsPlaying(sound)) return false;
  return true;
}

void Audio_SetGroupGain(int32_t g, int32_t ms, float gain) {
  // Checked once here, so a bad gain gives one message and changes no sound.
  if (!std::isfinite(gain)) {
    ReleaseConsole.Output("audio_group_set_gain : gain %g is not a finite number\n", static_cast<double>(gain));
    return;
  }
  for (size_t i = 0; i < g_Audio.assets.size(); ++i)
    if (g_Audio.assets[i] != nullptr && g_Audio.assets[i]->groupIndex == g)
      Audio_SetGain(static_cast<int32_t>(i), ms, gain);
}

bool AudioGroup_IsLoaded(int32_t g) {
  if (g == 0) return true;
  CAudioGroup* group = AudioGroup_Get(g);
  return group != nullptr && group->state == kGroupLoaded;
}

int32_t AudioGroup_LoadProgress(int32_t g) {
  if (g == 0) return 100;
  CAudioGroup* group = AudioGroup_Get(g);
  if (group == nullptr) return 0;
  if (group->state == kGroupLoaded) return 100;
  // An unloading group reports 0, like an unloaded one. While loading, 100 can appear before the
  // group is Loaded, because that state is only set by the next tick.
  if (group->state != kGroupLoading || group->loadThread == nullptr) return 0;
  Mutex_Lock(group->loadThread->termMutex);
  const int32_t percent = group->progressPercent;
  Mutex_Unlock(group->loadThread->termMutex);
  return percent;
}

// The text belongs to the group, so the pointer must not be kept after the table is destroyed or
// reloaded.
const char* AudioGroup_Name(int32_t g) {
  CAudioGroup* group = AudioGroup_Get(g);
  return group != nullptr ? group->name.c_str() : "<undefined>";
}

void AudioGroups_Destroy() { g_groups.clear(); }

// Waits for the threads but changes no state and posts no event. Both are still left to
// AudioGroups_Tick.
void AudioGroups_FinishLoads() {
  for (auto& group : g_groups)
    if (group != nullptr && group->loadThread != nullptr) Thread_Join(group->loadThread);
}
