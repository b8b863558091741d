// Tracks, crossfades, timelines and events; see Rig_Player.h.
//
// Sampling: before a timeline's first key the setup value holds; at or after
// a key, the value moves linearly to the next key (or holds, for a stepped
// key); after the last key the last value holds. Angles blend along the
// shorter way round.
#include "Animation/Rig_Player.h"

#include <algorithm>
#include <cmath>

#include "Animation/Rig_Skeleton.h"

namespace {

// Moves track times, gathers the events passed and writes blended animation values into a
// skeleton. SetAnimation puts an entry on a track and may keep the replaced one inside it as
// mixingFrom. Advance moves both clocks and fills pending_, which DeliverEvents empties, while
// Apply samples timelines through KeyAt, Progress and Sample. Only local bone and slot values
// change here, so world matrices need UpdateWorldTransform afterwards.
constexpr int kMaxEventCycles = 1000;  // loops scanned for events in one update

// The result lies above -180 and up to 180 inclusive: 270 gives -90, 350 gives -10, and both 180
// and -180 give 180.
float WrapDegrees(float d) { return d - std::ceil(d / 360.0f - 0.5f) * 360.0f; }

// The index of the key at or before t, or -1 before the first key.
int KeyAt(const RigTimeline& t, float time) {
  if (t.times.empty() || time < t.times[0]) return -1;
  // The binary search needs ascending times. It finds the first key later than time, so the one
  // before it is returned; among equal times that is the last.
  auto it = std::upper_bound(t.times.begin(), t.times.end(), time);
  return int(it - t.times.begin()) - 1;
}

// The fraction of the way from key i to key i + 1 (0 when stepped or last).
float Progress(const RigTimeline& t, int i, float time) {
  if (size_t(i) + 1 >= t.times.size() || t.stepped[size_t(i)] != 0) return 0;
  const float t0 = t.times[size_t(i)], t1 = t.times[size_t(i) + 1];
  return t1 > t0 ? (time - t0) / (t1 - t0) : 0;
}

float Sample(const RigTimeline& t, int i, float p, int component, bool angle) {
  const int stride = t.Stride();
  const float a = t.values[size_t(i * stride + component)];
  // Returning here keeps key i + 1 from being read when i is the last key and has no successor.
  if (p == 0) return a;
  const float b = t.values[size_t((i + 1) * stride + component)];
  // From 350 to 10 the wrapped difference is 20, so halfway gives 360, not 180.
  return angle ? a + WrapDegrees(b - a) * p : a + (b - a) * p;
}

float Blend(float from, float to, float alpha) { return alpha >= 1 ? to : from + (to - from) * alpha; }

void SetupValue(const RigTimeline& t, RigSkeleton& s, float alpha) {
  switch (t.kind) {
    case RigTimelineKind::Rotate: {
      RigBone& b = s.bones[size_t(t.target)];
      b.rotation += WrapDegrees(b.data->rotation - b.rotation) * std::min(alpha, 1.0f);
      break;
    }
    case RigTimelineKind::Translate: {
      RigBone& b = s.bones[size_t(t.target)];
      b.x = Blend(b.x, b.data->x, alpha);
      b.y = Blend(b.y, b.data->y, alpha);
      break;
    }
    case RigTimelineKind::Scale: {
      RigBone& b = s.bones[size_t(t.target)];
      b.scaleX = Blend(b.scaleX, b.data->scaleX, alpha);
      b.scaleY = Blend(b.scaleY, b.data->scaleY, alpha);
      break;
    }
    case RigTimelineKind::Colour: {
      RigSlot& slot = s.slots[size_t(t.target)];
      const RigColour& c = slot.data->colour;
      slot.colour = RigColour{Blend(slot.colour.r, c.r, alpha), Blend(slot.colour.g, c.g, alpha),
                              Blend(slot.colour.b, c.b, alpha), Blend(slot.colour.a, c.a, alpha)};
      break;
    }
    case RigTimelineKind::Attachment: {
      // An attachment can't be blended, so it switches to the setup one once alpha reaches a half.
      if (alpha < 0.5f) break;
      RigSlot& slot = s.slots[size_t(t.target)];
      const std::string& name = slot.data->attachmentName;
      slot.attachment = name.empty() ? nullptr : s.GetAttachment(t.target, name);
      break;
    }
    case RigTimelineKind::Event:
      break;
  }
}

}  // namespace

void Rig_ApplyAnimation(const RigAnimation& animation, RigSkeleton& s, float time, float alpha) {
  for (const RigTimeline& t : animation.timelines) {
    if (t.kind == RigTimelineKind::Event) continue;
    const int i = KeyAt(t, time);
    if (i < 0) {
      // Before its first key an attachment timeline leaves the slot as it is; the other kinds move
      // towards setup.
      if (t.kind != RigTimelineKind::Attachment) SetupValue(t, s, alpha);
      continue;
    }
    const float p = Progress(t, i, time);
    switch (t.kind) {
      case RigTimelineKind::Rotate: {
        RigBone& b = s.bones[size_t(t.target)];
        // Rotation and translation keys are offsets from setup and scale keys are factors on it,
        // while colour keys replace the setup colour.
        const float target = b.data->rotation + Sample(t, i, p, 0, true);
        b.rotation = alpha >= 1 ? target : b.rotation + WrapDegrees(target - b.rotation) * alpha;
        break;
      }
      case RigTimelineKind::Translate: {
        RigBone& b = s.bones[size_t(t.target)];
        b.x = Blend(b.x, b.data->x + Sample(t, i, p, 0, false), alpha);
        b.y = Blend(b.y, b.data->y + Sample(t, i, p, 1, false), alpha);
        break;
      }
      case RigTimelineKind::Scale: {
        RigBone& b = s.bones[size_t(t.target)];
        b.scaleX = Blend(b.scaleX, b.data->scaleX * Sample(t, i, p, 0, false), alpha);
        b.scaleY = Blend(b.scaleY, b.data->scaleY * Sample(t, i, p, 1, false), alpha);
        break;
      }
      case RigTimelineKind::Colour: {
        RigSlot& slot = s.slots[size_t(t.target)];
        slot.colour = RigColour{Blend(slot.colour.r, Sample(t, i, p, 0, false), alpha),
                                Blend(slot.colour.g, Sample(t, i, p, 1, false), alpha),
                                Blend(slot.colour.b, Sample(t, i, p, 2, false), alpha),
                                Blend(slot.colour.a, Sample(t, i, p, 3, false), alpha)};
        break;
      }
      case RigTimelineKind::Attachment: {
        RigSlot& slot = s.slots[size_t(t.target)];
        const std::string& name = t.names[size_t(i)];
        // Alpha plays no part here: the keyed attachment shows at once, even early in a crossfade.
        // An empty name leaves the slot with none.
        slot.attachment = name.empty() ? nullptr : s.GetAttachment(t.target, name);
        break;
      }
      case RigTimelineKind::Event:
        break;
    }
  }
}

void Rig_BlendKeyedToSetup(const RigAnimation& animation, const RigAnimation* except, RigSkeleton& s, float alpha) {
  for (const RigTimeline& t : animation.timelines) {
    if (t.kind == RigTimelineKind::Event) continue;
    // A value that the incoming animation also keys is left alone, since Apply blends it straight
    // from the old pose to the new one.
    if (except != nullptr && except->Keys(t.kind, t.target)) continue;
    SetupValue(t, s, alpha);
  }
}

// ---- mixes ---------------------------------------------------------------------------

bool RigMixTable::SetMix(const std::string& from, const std::string& to, float duration) {
  const RigAnimation* a = data->FindAnimation(from);
  const RigAnimation* b = data->FindAnimation(to);
  if (a == nullptr || b == nullptr) return false;
  SetMix(a, b, duration);
  return true;
}

void RigMixTable::SetMix(const RigAnimation* from, const RigAnimation* to, float duration) {
  // The pair is ordered, so this sets nothing for the way back.
  mixes[{from, to}] = duration;
}

float RigMixTable::GetMix(const RigAnimation* from, const RigAnimation* to) const {
  auto it = mixes.find({from, to});
  return it != mixes.end() ? it->second : 0.0f;
}

// ---- tracks --------------------------------------------------------------------------

float RigTrackEntry::AnimationTime() const {
  const float d = animation->duration;
  if (loop && d > 0) {
    const float t = std::fmod(trackTime, d);
    return t < 0 ? t + d : t;
  }
  return std::clamp(trackTime, 0.0f, d);
}

// The window normally leaves out from and includes to, so neighbouring updates share a border
// without a gap.
void RigPlayer::CollectEvents(const RigTrackEntry& entry, float from, float to, bool includeFrom) {
  const RigAnimation& a = *entry.animation;
  const float d = a.duration;
  for (const RigTimeline& t : a.timelines) {
    if (t.kind != RigTimelineKind::Event) continue;
    if (!entry.loop || d <= 0) {
      for (const RigEvent& e : t.events)
        if ((e.time > from || (includeFrom && e.time == from)) && e.time <= to) pending_.emplace_back(entry.trackIndex, e);
      continue;
    }
    const double first = std::floor(double(from) / d), last = std::floor(double(to) / d);
    int cycles = 0;
    // One update can pass the same event several times. With a duration of 2 and an event at 0.5,
    // a move from 1.9 to 4.6 tries loops 0 to 2 and collects it at 2.5 and 4.5.
    for (double k = first; k <= last && cycles < kMaxEventCycles; k += 1, ++cycles) {
      for (const RigEvent& e : t.events) {
        const double at = k * d + e.time;
        if ((at > from || (includeFrom && at == from)) && at <= to) pending_.emplace_back(entry.trackIndex, e);
      }
    }
  }
}

void RigPlayer::Update(float delta) {
  Advance(delta);
  DeliverEvents();
}

void RigPlayer::Advance(float delta) {
  for (auto& slot : tracks) {
    RigTrackEntry* e = slot.get();
    if (e == nullptr) continue;
    const float before = e->trackTime;
    e->trackTime += delta;
    // Standing still or moving backwards collects nothing. The entry being faded out is not asked,
    // so it raises no events.
    if (delta > 0) CollectEvents(*e, before, e->trackTime, !e->applied);
    if (e->mixingFrom != nullptr) {
      e->mixingFrom->trackTime += delta;
      e->mixTime = std::max(0.0f, e->mixTime + delta);
    }
  }
}

void RigPlayer::DeliverEvents() {
  if (pending_.empty()) return;
  std::vector<std::pair<int32_t, RigEvent>> events;
  // Emptying the queue first means a listener that advances the player fills a fresh pending_, not
  // the vector being walked. The event pointer it gets lasts only for the call.
  events.swap(pending_);
  for (const auto& [track, event] : events)
    if (listener != nullptr) listener(this, kRigEventKindEvent, track, &event);
}

void RigPlayer::Apply(RigSkeleton& skeleton) {
  for (auto& slot : tracks) {
    RigTrackEntry* e = slot.get();
    if (e == nullptr) continue;
    if (e->mixingFrom != nullptr && e->mixTime >= e->mixDuration) {
      // The crossfade is over: what only the old animation keyed goes back
      // to the setup pose, once.
      Rig_BlendKeyedToSetup(*e->mixingFrom->animation, e->animation, skeleton, 1.0f);
      e->mixingFrom.reset();
    }
    if (e->mixingFrom != nullptr) {
      const RigTrackEntry& from = *e->mixingFrom;
      // Finished mixes were removed above, so this stays below 1: 0.2 of 0.5 seconds gives 0.4.
      const float alpha = e->mixTime / e->mixDuration;
      Rig_ApplyAnimation(*from.animation, skeleton, from.AnimationTime(), 1.0f);
      // The order matters: the old pose is set in full, then what only it keys fades, then the new
      // pose blends on top. At alpha 0.4 with a setup x of 0, an x of 10 keyed only by the old
      // becomes 6, while one the new keys at 20 becomes 14.
      Rig_BlendKeyedToSetup(*from.animation, e->animation, skeleton, alpha);
      Rig_ApplyAnimation(*e->animation, skeleton, e->AnimationTime(), alpha);
    } else {
      Rig_ApplyAnimation(*e->animation, skeleton, e->AnimationTime(), 1.0f);
    }
    e->applied = true;
  }
}

RigTrackEntry* RigPlayer::SetAnimation(int32_t track, const RigAnimation* animation, bool loop) {
  if (track < 0 || track >= kMaxTracks || animation == nullptr) return nullptr;
  if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1);
  auto entry = std::make_unique<RigTrackEntry>();
  entry->animation = animation;
  entry->trackIndex = track;
  entry->loop = loop;
  std::unique_ptr<RigTrackEntry>& current = tracks[size_t(track)];
  if (current != nullptr && mixTable != nullptr) {
    const float mix = mixTable->GetMix(current->animation, animation);
    if (mix > 0) {
      // Dropping a crossfade still under way keeps quick successive calls from building a chain of
      // entries.
      current->mixingFrom.reset();
      entry->mixingFrom = std::move(current);
      entry->mixDuration = mix;
    }
  }
  current = std::move(entry);
  return current.get();
}

void RigPlayer::ClearTrack(int32_t track) {
  if (track >= 0 && size_t(track) < tracks.size()) tracks[size_t(track)].reset();
}

RigTrackEntry* RigPlayer::GetTrack(int32_t track) const {
  return track >= 0 && size_t(track) < tracks.size() ? tracks[size_t(track)].get() : nullptr;
}
