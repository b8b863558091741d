// A room's instance list: a doubly linked list in sort-depth order (ascending,
// an instance placed among equal depths going after them), read by the frame's
// walks from its head.
//
// Placing by depth is the walk back from the tail to the first instance not
// deeper than the new one. While the list is in order, that instance is the
// last of the run of the greatest sort depth not above the new depth, and the
// list's index (its runs by sort depth: how many and the last of each) finds
// it in a logarithmic search. Beside each list these functions count its
// neighbours out of order (and its NaN sort depths, which compare with
// nothing); while that count is not zero the runs are dropped and the walk
// itself answers, as it always may.
#include "Javascript/Instance_List.h"

#include <iterator>
#include <map>
#include <unordered_map>

#include "Javascript/Instance.h"

namespace {

// What these functions know of one list: how it stood when they last left it
// (a list found otherwise, one built by other means or a new list at the
// address of a gone one, is looked at afresh), its neighbours out of order and
// its runs by sort depth (how many and the last of each), built on the first
// depth search of an ordered list and kept up to date after.
struct Run {
  CInstance* last;
  int32_t count;
};
struct ListState {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;
  int32_t disorder = 0;
  bool indexed = false;
  std::map<float, Run> runs;
};
std::unordered_map<const InstanceList*, ListState> g_states;

// Links and unlinks of every list; a remembered position is good while this
// has not moved.
uint64_t g_edits = 0;

struct ReadPlace {
  const InstanceList* list = nullptr;
  const CInstance* head = nullptr;
  const CInstance* tail = nullptr;
  int32_t count = 0;
  uint64_t edits = 0;
  int32_t n = 0;
  CInstance* at = nullptr;
};
ReadPlace g_read;

int32_t OutOfOrder(const CInstance* a, const CInstance* b) {
  return a != nullptr && b != nullptr && !(a->sortedDepth <= b->sortedDepth) ? 1 : 0;
}
int32_t IsNaN(const CInstance* i) { return i->sortedDepth != i->sortedDepth ? 1 : 0; }

ListState& StateOf(const InstanceList* list) {
  ListState& s = g_states[list];
  if (s.head != list->head || s.tail != list->tail || s.count != list->count) {
    s.head = list->head;
    s.tail = list->tail;
    s.count = list->count;
    s.disorder = 0;
    for (const CInstance* i = list->head; i != nullptr; i = i->nextInRoom)
      s.disorder += IsNaN(i) + OutOfOrder(i, i->nextInRoom);
    s.indexed = false;
    s.runs.clear();
  }
  return s;
}

// After an edit: the state now describes the list as it stands.
void Saw(ListState& s, const InstanceList* list) {
  s.head = list->head;
  s.tail = list->tail;
  s.count = list->count;
  ++g_edits;
  if (s.count == 0) g_states.erase(list);
}

void BuildIndex(ListState& s, const InstanceList* list) {
  s.runs.clear();
  for (CInstance* i = list->head; i != nullptr; i = i->nextInRoom) {
    Run& run = s.runs.try_emplace(i->sortedDepth, Run{i, 0}).first->second;
    run.last = i;
    ++run.count;
  }
  s.indexed = true;
}

}  // namespace

void InstanceList_LinkBefore(InstanceList* list, CInstance* at, CInstance* instance) {
  ListState& s = StateOf(list);
  CInstance* prev = at != nullptr ? at->prevInRoom : list->tail;
  s.disorder += OutOfOrder(prev, instance) + OutOfOrder(instance, at) + IsNaN(instance) - OutOfOrder(prev, at);
  instance->nextInRoom = at;
  instance->prevInRoom = prev;
  if (prev != nullptr)
    prev->nextInRoom = instance;
  else
    list->head = instance;
  if (at != nullptr)
    at->prevInRoom = instance;
  else
    list->tail = instance;
  ++list->count;
  if (s.disorder != 0) {
    s.indexed = false;
    s.runs.clear();
  } else if (s.indexed) {
    Run& run = s.runs.try_emplace(instance->sortedDepth, Run{instance, 0}).first->second;
    ++run.count;
    if (at == nullptr || !(at->sortedDepth == instance->sortedDepth)) run.last = instance;
  }
  Saw(s, list);
}

void InstanceList_Append(InstanceList* list, CInstance* instance) { InstanceList_LinkBefore(list, nullptr, instance); }

void InstanceList_Unlink(InstanceList* list, CInstance* instance) {
  if (list->head != instance && instance->prevInRoom == nullptr && instance->nextInRoom == nullptr) return;
  ListState& s = StateOf(list);
  CInstance* prev = instance->prevInRoom;
  CInstance* next = instance->nextInRoom;
  if (s.indexed) {
    auto it = s.runs.find(instance->sortedDepth);
    if (it != s.runs.end()) {
      if (--it->second.count == 0)
        s.runs.erase(it);
      else if (it->second.last == instance)
        it->second.last = prev;
    }
  }
  s.disorder += OutOfOrder(prev, next) - OutOfOrder(prev, instance) - OutOfOrder(instance, next) - IsNaN(instance);
  if (prev != nullptr)
    prev->nextInRoom = next;
  else
    list->head = next;
  if (next != nullptr)
    next->prevInRoom = prev;
  else
    list->tail = prev;
  instance->prevInRoom = instance->nextInRoom = nullptr;
  --list->count;
  Saw(s, list);
}

CInstance* InstanceList_FindDepthPlace(InstanceList* list, float depth, bool nanStops) {
  if (depth != depth) return nanStops ? list->tail : nullptr;
  if (list->head != nullptr) {
    ListState& s = StateOf(list);
    if (s.disorder == 0) {
      if (!s.indexed) BuildIndex(s, list);
      auto above = s.runs.upper_bound(depth);
      return above == s.runs.begin() ? nullptr : std::prev(above)->second.last;
    }
  }
  CInstance* after = list->tail;
  if (nanStops)
    while (after != nullptr && after->sortedDepth > depth) after = after->prevInRoom;
  else
    while (after != nullptr && !(after->sortedDepth <= depth)) after = after->prevInRoom;
  return after;
}

CInstance* InstanceList_At(InstanceList* list, int32_t n) {
  if (list == nullptr || n < 0 || n >= list->count) return nullptr;
  int32_t from = 0;
  CInstance* at = list->head;
  if (list->count - 1 - n < n) {
    from = list->count - 1;
    at = list->tail;
  }
  const ReadPlace& r = g_read;
  if (r.list == list && r.edits == g_edits && r.head == list->head && r.tail == list->tail && r.count == list->count &&
      r.at != nullptr &&
      (r.n > n ? r.n - n : n - r.n) < (from > n ? from - n : n - from)) {
    from = r.n;
    at = r.at;
  }
  for (; at != nullptr && from < n; ++from) at = at->nextInRoom;
  for (; at != nullptr && from > n; --from) at = at->prevInRoom;
  g_read = ReadPlace{list, list->head, list->tail, list->count, g_edits, n, at};
  return at;
}
