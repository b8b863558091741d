// With blocks of compiled code (see Code_With.h).
#include "Code/Code_With.h"

#include "Code/Code_Error.h"
#include "Platform/MemoryManager.h"

namespace {
const char* const kSource = "Files/Code/Code_With";
}  // namespace

// Fills the iterator before looking at the target, so the early returns leave a null list and a
// count of 0, and WithIterator_Next then returns false at once.
int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
  *it = WithIterator{self, other, *self, *other, nullptr, 0, 0};
  std::vector<CInstance*> found;
  switch (target) {
    case -1:
    case -6:
      found.push_back(*self);
      break;
    case -2:
      found.push_back(*other);
      break;
    case -5:
      Error_Raise("Cannot use global in with statement");
      return 0;
    case -7:
      Error_Raise("Cannot use local in with statement");
      return 0;
    default:
      With_CollectTarget(target, &found);
      break;
  }
  size_t n = found.size();
  if (n == 0) return 0;
  it->list = static_cast<CInstance**>(MemoryManager_Alloc(sizeof(CInstance*) * n, kSource, __LINE__, true));
  // Collected a, b are visited as a, b, but a, b, c are visited as c, b, a.
  for (size_t k = 0; k < n; ++k) it->list[k] = n == 2 ? found[k] : found[n - 1 - k];
  it->count = int32_t(n);
  return it->count;
}

bool WithIterator_Next(WithIterator* it) {
  // Once the list is used up, self and other stay as the last step set them until WithIterator_End
  // puts them back.
  if (it->next >= it->count) return false;
  *it->self = it->list[it->next++];
  *it->other = it->savedSelf;
  return true;
}

void WithIterator_End(WithIterator* it) {
  MemoryManager_Free(it->list);
  it->list = nullptr;
  // With both at 0, a further WithIterator_Next finds nothing to visit.
  it->count = it->next = 0;
  *it->self = it->savedSelf;
  *it->other = it->savedOther;
}
