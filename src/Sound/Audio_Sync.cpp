// The engine side of synchronised groups and streams (the playing is the Ogg
// layer's), and the audio debug overlay switches.
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Run/Startup_State.h"
#include "Sound/Audio_Main.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/ZQOpenAL/ZQOpenAL.h"

namespace {
// Both switches below assign the whole flags field, so turning on one overlay replaces the other.
constexpr int kOverlaySources = 0x10;
constexpr int kOverlaySyncGroup = 0x20;
}  // namespace

int32_t Audio_CreateSyncGroup(bool looping) {
  const int32_t group = g_OggAudio.CreateSyncGroup(looping);
  Audio_CheckError("Audio_CreateSyncGroup");
  return group;
}

void Audio_DestroySyncGroup(int32_t group) { g_OggAudio.DestroySyncGroup(group); }
void Audio_StartSyncGroup(int32_t group) { g_OggAudio.PlaySyncGroup(group); }
void Audio_StopSyncGroup(int32_t group) { g_OggAudio.StopSyncGroup(group); }
// Goes through every index below the layer's count and leaves the groups in existence; only
// Audio_DestroySyncGroup removes one.
void Audio_StopAllSyncGroups() {
  for (int32_t group = 0; group < g_OggAudio.syncGroupCount(); ++group) g_OggAudio.StopSyncGroup(group);
}
void Audio_PauseSyncGroup(int32_t group) { g_OggAudio.PauseSyncGroup(group); }
void Audio_ResumeSyncGroup(int32_t group) { g_OggAudio.ResumeSyncGroup(group); }
float Audio_GetSyncGroupPosition(int32_t group) { return g_OggAudio.GetSyncGroupPosition(group); }

bool Audio_IsSyncGroupPlaying(int32_t group) {
  if (g_Audio.noAudio || !g_Audio.enabled) return false;
  return g_OggAudio.IsSyncGroupPlaying(group);
}

// Returns what the Ogg layer's PlaySound gives, or -1 when the engine is off, the sound is unknown
// or not streamed, or its group is not loaded.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t id) {
  if (g_Audio.noAudio || !g_Audio.enabled) return -1;
  CAudioSound* sound = Audio_GetSound(id);
  if (sound == nullptr) {
    ReleaseConsole.Output("Error: no sound exists for soundid %d\n", id);
    return -1;
  }
  if (!sound->Streams()) {
    ReleaseConsole.Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!Audio_SoundGroupLoaded(id, sound)) return -1;
  // The path is looked up once and kept on the sound, so later plays skip the file check. It is
  // stored only if the path could be built and the bundle has the file.
  if (sound->resolvedPath == nullptr && sound->fileName != nullptr) {
    char path[FILE_PATH_MAX];
    if (File_BundlePath(path, sound->fileName) >= 0 && File_ExistsBundle(sound->fileName))
      sound->SetResolvedPath(path);
  }
  return g_OggAudio.PlaySound(-1, sound, false, 1, group, 0);
}

// Group -1 switches the overlay off; the number is passed on to the Ogg layer either way.
void Audio_SyncGroupDebug(int32_t group) {
  g_CommandLine.debugOverlayFlags = group != -1 ? kOverlaySyncGroup : 0;
  g_OggAudio.SetDebugSyncGroup(group);
}

void Audio_Debug(bool on) { g_CommandLine.debugOverlayFlags = on ? kOverlaySources : 0; }

int32_t Audio_CreateStream(const char* name) {
  if (name == nullptr) name = "";
  char path[FILE_PATH_MAX];
  // The save area is searched first, so a saved file hides a bundled one of the same name.
  if (File_ExistsSave(name)) {
    File_SavePath(path, name);
  } else if (File_ExistsBundle(name)) {
    File_BundlePath(path, name);
  } else {
    ReleaseConsole.Output("audio_create_stream : could not file file '%s'\n", name);
    return -1;
  }
  // Takes the first null slot, or grows the list. A destroyed stream still fills its slot until
  // the entry itself is reset.
  size_t slot = 0;
  while (slot < g_Audio.streams.size() && g_Audio.streams[slot] != nullptr) ++slot;
  if (slot == g_Audio.streams.size()) g_Audio.streams.emplace_back();
  auto record = std::make_unique<CAudioSound>();
  record->channels = 1;
  record->streamedFromFile = true;
  record->streamedFromMemory = true;
  record->SetFileName(path);
  record->SetResolvedPath(path);
  g_Audio.streams[slot] = std::move(record);
  // The id is the base plus the slot, so slot 3 becomes kAudioStreamBase + 3; Audio_DestroyStream
  // subtracts the base to get back to it.
  const int32_t id = kAudioStreamBase + static_cast<int32_t>(slot);
  ReleaseConsole.Output("create stream %d\n", id);
  return id;
}

// Returns 1 on success and -1 otherwise; an id outside the stream range is reported, an empty slot
// fails silently.
int32_t Audio_DestroyStream(int32_t id) {
  if (id < kAudioStreamBase || id >= kAudioVoiceBase) {
    ReleaseConsole.Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  const auto slot = static_cast<size_t>(id - kAudioStreamBase);
  if (slot >= g_Audio.streams.size() || g_Audio.streams[slot] == nullptr)
    return -1;
  // Voices hold the full stream id, not the slot. They are stopped before the record is marked.
  for (auto& voice : g_Audio.voices)
    if (voice->soundId == id) Audio_StopVoice(voice.get(), true);
  // Only marked, not freed, so pointers to the record stay valid past this call.
  g_Audio.streams[slot]->destroyed = true;
  return 1;
}
