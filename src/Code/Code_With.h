// With blocks of compiled code: the instances of a with target, visited in
// the order the virtual machine's with blocks visit them (one instance; two
// in collection order; three or more from the last collected back to the
// first), each made self in turn with the code's self as other.
//
// The iterator works on the running code's own self and other variables;
// WithIterator_End puts both back and frees the list, so it must run on every
// way out of the block.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

struct WithIterator {
  CInstance** self;  // the running code's self and other
  CInstance** other;
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance** list;  // the visiting order
  int32_t count;
  int32_t next;
};

// Collects the instances of the target (-1 self, -2 other, -3 all, an object
// index, an instance id from 100000), skipping deactivated and destroyed
// ones, saves self and other and returns the count. A target of global or
// local raises the runtime error the virtual machine raises for it. A target
// with nothing to visit (noone included) gives 0, never -1: the compiled
// block only tests the count, and 0 visits nothing either way.
int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
// Makes the next instance self (other: the code's self); false when none is left.
bool WithIterator_Next(WithIterator* it);
// Frees the list and restores self and other.
void WithIterator_End(WithIterator* it);

// The counting instances of an instance-naming target (-3, an object index or
// an instance id), in collection order. Shared with the virtual machine.
void With_CollectTarget(int32_t target, std::vector<CInstance*>* out);
