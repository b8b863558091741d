// Playing animations on a skeleton: numbered tracks, each holding one entry
// (an animation, whether it loops, its time), crossfades between two
// animations of a track for the duration the mix table gives, and the event
// keys that the played time passes.
//
// Update only moves time; Apply poses the skeleton. Events that an update
// passes are collected and handed to the listener after the update has
// finished, so a listener that changes the tracks (a script setting another
// animation) never runs under the loop that walks them. Advance moves time
// and keeps the events for DeliverEvents, for a caller that poses the
// skeleton before the listener runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Animation/Rig_Data.h"

class RigSkeleton;

// Crossfade durations between pairs of animations (seconds; 0 when unset).
class RigMixTable {
 public:
  explicit RigMixTable(const RigSkeletonData* d) : data(d) {}
  // False when either name is not an animation of the data.
  bool SetMix(const std::string& from, const std::string& to, float duration);
  void SetMix(const RigAnimation* from, const RigAnimation* to, float duration);
  float GetMix(const RigAnimation* from, const RigAnimation* to) const;

  const RigSkeletonData* data;
  std::map<std::pair<const RigAnimation*, const RigAnimation*>, float> mixes;
};

struct RigTrackEntry {
  const RigAnimation* animation = nullptr;
  int32_t trackIndex = 0;
  bool loop = true;
  bool applied = false;  // not yet posed: its first update includes time 0 for events
  float trackTime = 0;
  std::unique_ptr<RigTrackEntry> mixingFrom;
  float mixTime = 0, mixDuration = 0;
  // The time inside the animation: wrapped when looping, held at the end otherwise.
  float AnimationTime() const;
};

constexpr int kRigEventKindEvent = 5;

class RigPlayer {
 public:
  using Listener = void (*)(RigPlayer* player, int kind, int32_t trackIndex, const RigEvent* event);

  explicit RigPlayer(RigMixTable* table) : mixTable(table) {}

  void Update(float delta);  // Advance, then DeliverEvents
  void Advance(float delta);
  bool HasPendingEvents() const { return !pending_.empty(); }
  void DeliverEvents();
  void Apply(RigSkeleton& skeleton);
  RigTrackEntry* SetAnimation(int32_t track, const RigAnimation* animation, bool loop);
  void ClearTrack(int32_t track);
  RigTrackEntry* GetTrack(int32_t track) const;
  // Tracks are held by index, so a track number costs memory up to it: past
  // this many, an animation is not set.
  static constexpr int32_t kMaxTracks = 1024;
  int32_t TrackCount() const { return int32_t(tracks.size()); }

  RigMixTable* mixTable;
  std::vector<std::unique_ptr<RigTrackEntry>> tracks;
  Listener listener = nullptr;
  void* rendererObject = nullptr;

 private:
  void CollectEvents(const RigTrackEntry& entry, float from, float to, bool includeFrom);
  std::vector<std::pair<int32_t, RigEvent>> pending_;
};

// Poses the skeleton's keyed values at `time`: alpha 1 sets them, less blends
// from the current values towards the keyed ones.
void Rig_ApplyAnimation(const RigAnimation& animation, RigSkeleton& skeleton, float time, float alpha);
// Blends the values the animation keys back towards the setup pose, leaving
// out those that `except` also keys.
void Rig_BlendKeyedToSetup(const RigAnimation& animation, const RigAnimation* except, RigSkeleton& skeleton,
                           float alpha);
