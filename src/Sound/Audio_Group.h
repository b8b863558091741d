// Audio groups: group 0 is the game data file and is always loaded; every
// other group's sound data lies in "audiogroup<N>.dat" in the bundle. A load
// reads the file, attaches its sounds on a thread of its own ("Audio group load
// thread") and is reported by the frame update as asynchronous event 72; an
// unload waits until none of the group's sounds plays, then frees the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Support/Linux/Thread.h"

struct CAudioSound;

enum AudioGroupState : int32_t { kGroupUnloaded = 0, kGroupLoading = 1, kGroupLoaded = 2, kGroupUnloading = 3 };

struct CAudioGroup {
  ~CAudioGroup();

  int32_t state = kGroupUnloaded;
  int32_t index = 0;
  int32_t soundCount = 0;
  int32_t soundsListed = 0;
  int32_t progressCount = 0;  // guarded by the load thread's term mutex
  int32_t progressPercent = 0;
  char* fileData = nullptr;  // owned (memory manager); the sounds' wave data points into it
  size_t fileSize = 0;
  std::string name;
  Thread* loadThread = nullptr;  // created at the first load, reused
  std::vector<CAudioSound*> sounds;
};

// The asynchronous event poster: (ds_map, event number). Until one is
// registered a finished load is only logged and its map freed.
using AudioAsyncPoster = void (*)(int32_t map, int32_t event);
void Audio_SetAsyncPoster(AudioAsyncPoster poster);
AudioAsyncPoster Audio_GetAsyncPoster();

// The poster of events that carry a binary buffer the game may read in the
// event; the buffer is deleted after delivery. Until one is registered the
// map and the buffer are freed at once.
using AudioBufferPoster = void (*)(int32_t map, int32_t event, int32_t buffer);
void Audio_SetBufferPoster(AudioBufferPoster poster);
void Audio_PostBufferEvent(int32_t map, int32_t event, int32_t buffer);

// The "AGRP" chunk, bounded by the file it is in.
bool AudioGroup_Load(const uint8_t* content, uint32_t length, const uint8_t* image, uint32_t imageSize);
void AudioGroups_AssignSounds();
bool AudioGroup_LoadFile(int32_t g);
bool AudioGroup_Unload(int32_t g);
bool AudioGroup_IsLoaded(int32_t g);
int32_t AudioGroup_LoadProgress(int32_t g);
const char* AudioGroup_Name(int32_t g);
void AudioGroups_Tick();
void Audio_StopGroup(int32_t g);
bool Audio_IsGroupIdle(int32_t g);
void Audio_SetGroupGain(int32_t g, int32_t ms, float gain);
void AudioGroups_Destroy();
// Waits for every group's load thread to end: the threads walk the asset
// records, so nothing may free those while one runs.
void AudioGroups_FinishLoads();
int32_t AudioGroup_Count();
CAudioGroup* AudioGroup_Get(int32_t g);
// One step of a loading group's progress (called by its load thread).
void AudioGroup_Progress(int32_t g);
