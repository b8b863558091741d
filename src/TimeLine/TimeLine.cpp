// Timelines and the timeline table.
#include "TimeLine/TimeLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Variable_GameLinks.h"
#include "Object/Object_Class.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_Services.h"

// Loads timelines out of the game data image, keeps them in an indexed table and lets moments be
// added, replaced or removed at run time. TimeLine_Load walks the chunk's offsets, has
// CTimeLine::Load build the moments, and files the result with its name in g_timelines; the
// look-up functions then go through that table. Inside a timeline, entries_ and times_ are
// parallel vectors, so a change to one must be made at the same index in the other.
CTimeLine::~CTimeLine() { Clear(); }

CEvent* CTimeLine::GetEvent(int32_t i) const {
  return (i >= 0 && i < GetCount()) ? entries_[size_t(i)].event : nullptr;
}

int32_t CTimeLine::GetScript(int32_t i) const {
  return (i >= 0 && i < GetCount()) ? entries_[size_t(i)].script : -1;
}

int32_t CTimeLine::GetTime(int32_t i) const { return (i >= 0 && i < GetCount()) ? times_[size_t(i)] : 0; }

void CTimeLine::Clear() {
  for (Entry& e : entries_) Event_Release(e.event);
  entries_.clear();
  times_.clear();
}

// Record layout as read here: a count at offset + 4, then from offset + 8 pairs of a time and the
// offset of an action list. The name offset in the first four bytes is left to TimeLine_Load.
bool CTimeLine::Load(const uint8_t* image, uint32_t size, uint32_t offset) {
  Clear();
  GameDataView view(const_cast<uint8_t*>(image), size);
  uint32_t count = 0;
  // The sums are done in 64 bits because 32 would wrap: a count of 0x20000000 times 8 would become
  // 0 and pass. The check also comes before the reserve calls, so a damaged count cannot ask for a
  // huge allocation.
  if (!view.ReadU32(uint64_t(offset) + 4, &count) || !view.Contains(uint64_t(offset) + 8, uint64_t(count) * 8))
    return false;
  bool makeCode = CompiledMode || Code_HasChunk();
  entries_.reserve(count);
  times_.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t at = uint64_t(offset) + 8 + 8 * uint64_t(k);
    int32_t time = 0;
    uint32_t list = 0, actions = 0, action = 0;
    int32_t codeIndex = -1;
    bool ok = view.ReadI32(at, &time) && view.ReadU32(at + 4, &list) && view.ReadU32(list, &actions);
    // The code index comes from the first action in the list. An empty list is valid: the moment
    // keeps its place and time, but its record gets no code.
    if (ok && actions > 0) ok = view.ReadU32(uint64_t(list) + 4, &action) && view.ReadI32(uint64_t(action) + 32, &codeIndex);
    // Times must rise strictly, which keeps the moments sorted and unique; 10, 20, 20 is refused
    // at the third. Clear then releases the records already built.
    if (!ok || (!times_.empty() && time <= times_.back())) {
      Clear();
      return false;
    }
    CCode* code = (makeCode && actions > 0) ? new CCode(codeIndex, 0) : nullptr;
    auto* record = new CEvent(code, -1);
    // This is the reference the moment owns; Clear, SetScriptMoment and ClearMoment give it back.
    Event_Retain(record);
    entries_.push_back({record, -1});
    times_.push_back(time);
  }
  return true;
}

int32_t CTimeLine::FindMoment(int32_t time) const {
  for (size_t i = 0; i < times_.size(); ++i)
    if (times_[i] == time) return int32_t(i);
  return -1;
}

// Fractional positions work: with moments at 10, 20 and 30, position 10.5 gives index 1, and 31
// gives 3, the count, meaning no moment is left ahead.
int32_t CTimeLine::FirstMomentFrom(double position) const {
  for (size_t i = 0; i < times_.size(); ++i)
    if (double(times_[i]) >= position) return int32_t(i);
  return GetCount();
}

int32_t CTimeLine::LastMomentUpTo(double position) const {
  // The index is tested before it is decremented, so the unsigned counter stops cleanly at 0. With
  // moments at 10, 20 and 30, position 25 gives index 1 and position 5 gives -1.
  for (size_t i = times_.size(); i-- > 0;)
    if (double(times_[i]) <= position) return int32_t(i);
  return -1;
}

// Does nothing when the time is already taken; SetScriptMoment is the counterpart that replaces an
// existing moment. Inserting 15 between 10 and 20 puts it at index 1 and moves the later moments
// up by one.
void CTimeLine::InsertScriptMoment(int32_t time, int32_t script) {
  if (FindMoment(time) >= 0) return;
  size_t at = 0;
  while (at < times_.size() && times_[at] < time) ++at;
  entries_.insert(entries_.begin() + ptrdiff_t(at), Entry{nullptr, script});
  times_.insert(times_.begin() + ptrdiff_t(at), time);
}

void CTimeLine::SetScriptMoment(int32_t time, int32_t script) {
  int32_t i = FindMoment(time);
  if (i < 0) return;
  Event_Release(entries_[size_t(i)].event);
  entries_[size_t(i)] = Entry{nullptr, script};
}

// Removes the moment from both vectors, so the indices of later moments drop by one.
void CTimeLine::ClearMoment(int32_t time) {
  int32_t i = FindMoment(time);
  if (i < 0) return;
  Event_Release(entries_[size_t(i)].event);
  entries_.erase(entries_.begin() + i);
  times_.erase(times_.begin() + i);
}

namespace {

struct Slot {
  CTimeLine* timeline;
  const char* name;  // into the file image, or owned when `owned`
  bool owned;
};
std::vector<Slot> g_timelines;

// Names are freed only when owned, since the others point into the file image. Resetting the slot
// makes a second call on it harmless.
void FreeSlot(Slot& slot) {
  delete slot.timeline;
  if (slot.owned) free(const_cast<char*>(slot.name));
  slot = Slot{nullptr, nullptr, false};
}

}  // namespace

void TimeLine_Free() {
  for (Slot& slot : g_timelines) FreeSlot(slot);
  g_timelines.clear();
}

void TimeLine_FreeAll() {
  TimeLine_Free();
  g_timelines.shrink_to_fit();
}

bool TimeLine_Load(uint8_t* data, uint32_t length, uint8_t* image) {
  uint32_t size = GameData_LoadingImageSize();
  GameDataView view(image, size);
  uint32_t count = 0;
  // The length test comes first so that length - 4 cannot wrap. A 12-byte chunk has room for two
  // offsets: a count of 2 passes, 3 is refused.
  if (length < 4 || (memcpy(&count, data, 4), uint64_t(count) * 4 > length - 4)) {
    ReleaseConsole.Output("TMLN: the timeline count %u does not fit the chunk of %u bytes\n", count, length);
    return false;
  }
  // Slot has no destructor, so slots past the new count must be freed before resize drops them.
  for (size_t i = count; i < g_timelines.size(); ++i) FreeSlot(g_timelines[i]);
  g_timelines.resize(count, Slot{nullptr, nullptr, false});
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    memcpy(&offset, data + 4 + 4 * size_t(i), 4);
    FreeSlot(g_timelines[i]);
    // A zero offset marks an unused index; the slot stays empty so that later timelines keep their
    // numbers.
    if (offset == 0) continue;
    uint32_t nameOffset = 0;
    const char* name = nullptr;
    auto* timeline = new CTimeLine();
    // On failure the new timeline belongs to no slot yet and is deleted here. Slot i is already
    // empty, and those filled before it stay loaded.
    if (!view.ReadU32(offset, &nameOffset) || !view.String(nameOffset, &name) ||
        !timeline->Load(image, size, offset)) {
      delete timeline;
      ReleaseConsole.Output("TMLN: timeline %u at offset %u is damaged\n", i, offset);
      return false;
    }
    g_timelines[i] = Slot{timeline, name, false};
  }
  return true;
}

bool TimeLine_Prepare() {
  for (size_t i = 0; i < g_timelines.size(); ++i) {
    CTimeLine* timeline = g_timelines[i].timeline;
    if (timeline == nullptr) continue;
    for (int32_t k = 0; k < timeline->GetCount(); ++k) {
      g_CurrentEvent.timelineIndex = int32_t(i);
      g_CurrentEvent.type = EVENT_TYPE_TIMELINE;
      g_CurrentEvent.timeStep = timeline->GetTime(k);
    }
  }
  return true;
}

int32_t TimeLine_GetCount() { return int32_t(g_timelines.size()); }

// Unlike TimeLine_GetCount, this leaves out the empty slots.
int32_t TimeLine_CountLive() {
  int32_t live = 0;
  for (const Slot& slot : g_timelines)
    if (slot.timeline != nullptr) ++live;
  return live;
}

CTimeLine* TimeLine_Get(int32_t index) {
  return (index >= 0 && index < TimeLine_GetCount()) ? g_timelines[size_t(index)].timeline : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

const char* TimeLine_GetName(int32_t index) {
  if (!TimeLine_Exists(index)) return "<undefined>";
  const char* name = g_timelines[size_t(index)].name;
  return name != nullptr ? name : "";
}

// The match is case-sensitive, and with duplicate names the lowest index wins.
int32_t TimeLine_Find(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < g_timelines.size(); ++i)
    if (g_timelines[i].timeline != nullptr && g_timelines[i].name != nullptr && strcmp(g_timelines[i].name, name) == 0)
      return int32_t(i);
  return -1;
}

// Appends rather than reusing an empty slot, so an index held for a deleted timeline never comes
// to mean a new one. At index 5 the name is "__newtimeline5".
int32_t TimeLine_Add() {
  int32_t index = TimeLine_GetCount();
  char name[32];
  snprintf(name, sizeof name, "__newtimeline%d", index);
  g_timelines.push_back(Slot{new CTimeLine(), strdup(name), true});
  return index;
}

// The slot stays empty rather than the later timelines moving down, as in
// every other resource table: an instance following a later timeline, or a
// script holding its index, keeps pointing at the same timeline.
bool TimeLine_Delete(int32_t index) {
  if (!TimeLine_Exists(index)) return false;
  FreeSlot(g_timelines[size_t(index)]);
  return true;
}

void TimeLine_RegisterServices() {

  // The current hooks are copied, one entry is changed and the set is put back, so hooks
  // registered by others survive.
  GameLinkHooks game = GameLinks();
  game.findResource[GAME_RESOURCE_TIMELINE] = TimeLine_Find;
  GameLinks_SetHooks(&game);

  CodeServiceHooks code = Code_Services();
  code.timelineName = TimeLine_GetName;
  Code_SetServiceHooks(&code);
}
