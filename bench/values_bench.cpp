// Script values against plain C++ equivalents in the same run: read the ratio
// of each Values_* figure to its Ref_* partner.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/StringBuilder.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RValue.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Operators.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"

namespace {

// ---- copy + release -------------------------------------------------------

void Values_CopyFreeNumber(benchmark::State& state) {
  RValue src;
  RValue_MakeReal(&src, 1.5);
  RValue dst;
  for (auto _ : state) {
    // Each copy is matched by a release in the same iteration, so dst holds nothing over from the
    // turn before.
    RValue_Copy(&dst, &src);
    benchmark::DoNotOptimize(dst);
    RValue_Free(&dst);
  }
}
BENCHMARK(Values_CopyFreeNumber);

// The reference is a bare copy of a double, kept alive only by DoNotOptimize. Its time is close to
// that of an empty loop, so small changes on the other side move this ratio a lot.
void Ref_CopyFreeNumber(benchmark::State& state) {
  double src = 1.5;
  for (auto _ : state) {
    double dst = src;
    benchmark::DoNotOptimize(dst);
  }
}
BENCHMARK(Ref_CopyFreeNumber);

void Values_CopyFreeString(benchmark::State& state) {
  RValue src;
  RValue_InitString(&src, "a string of some length");
  RValue dst;
  for (auto _ : state) {
    RValue_Copy(&dst, &src);
    benchmark::DoNotOptimize(dst);
    RValue_Free(&dst);
  }
  // src is released only after the loop, since each iteration copies from it.
  RValue_Free(&src);
}
BENCHMARK(Values_CopyFreeString);

// Copying the shared_ptr raises a count and leaving the scope lowers it. src holds its own
// reference throughout, so the string is neither copied nor freed inside the loop.
void Ref_CopyFreeString(benchmark::State& state) {
  auto src = std::make_shared<std::string>("a string of some length");
  for (auto _ : state) {
    std::shared_ptr<std::string> dst = src;
    benchmark::DoNotOptimize(dst);
  }
}
BENCHMARK(Ref_CopyFreeString);

void Values_CopyFreeArray(benchmark::State& state) {
  RValue src;
  RValue_MakeArray(&src);
  RValue x;
  RValue_MakeReal(&x, 1);
  // A single store at index 9 sets up the array; the reference vector has ten elements, indices 0
  // to 9.
  Array_SetElement(&src, &x, 9);
  RValue dst;
  for (auto _ : state) {
    RValue_Copy(&dst, &src);
    benchmark::DoNotOptimize(dst);
    RValue_Free(&dst);
  }
  RValue_Free(&src);
}
BENCHMARK(Values_CopyFreeArray);

void Ref_CopyFreeArray(benchmark::State& state) {
  auto src = std::make_shared<std::vector<double>>(10, 1.0);
  for (auto _ : state) {
    std::shared_ptr<std::vector<double>> dst = src;
    benchmark::DoNotOptimize(dst);
  }
}
BENCHMARK(Ref_CopyFreeArray);

// ---- array append of 10^5 elements ------------------------------------------

void Values_ArrayAppend100k(benchmark::State& state) {
  RValue x;
  RValue_MakeReal(&x, 2);
  for (auto _ : state) {
    RValue a;
    // The array is made and freed inside the iteration, so its growth from empty and its release
    // are part of the figure.
    RValue_MakeArray(&a);
    for (int i = 0; i < 100000; ++i) Array_Append(&a, &x);
    benchmark::DoNotOptimize(a.pRefArray);
    RValue_Free(&a);
  }
}
BENCHMARK(Values_ArrayAppend100k)->Unit(benchmark::kMicrosecond);

// No reserve here: the vector's repeated growth is meant to count, as the array's does, and its
// memory is freed at the end of each iteration.
void Ref_ArrayAppend100k(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> v;
    for (int i = 0; i < 100000; ++i) v.push_back(2.0);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(Ref_ArrayAppend100k)->Unit(benchmark::kMicrosecond);

// Element stores by index through copy-on-write assignment (the compiled code's a[i] = x).
void Values_ArrayAssign100k(benchmark::State& state) {
  RValue x;
  RValue_MakeReal(&x, 2);
  for (auto _ : state) {
    RValue a;
    // The value starts unset, not as an array, so the first store at index 0 also has to cope with
    // that. Indices then rise by one, which makes each store land just past the last element.
    RValue_InitUnset(&a);
    for (int i = 0; i < 100000; ++i) Array_Assign(&a, &x, i);
    benchmark::DoNotOptimize(a.pRefArray);
    RValue_Free(&a);
  }
}
BENCHMARK(Values_ArrayAssign100k)->Unit(benchmark::kMicrosecond);

// ---- string append in a loop ------------------------------------------------

void Values_StringAppend(benchmark::State& state) {
  RValue piece;
  RValue_InitString(&piece, "piece");
  RValue number;
  RValue_MakeReal(&number, 42);
  for (auto _ : state) {
    StringBuilder b;
    for (int i = 0; i < 1000; ++i) {
      RValue_AppendAsString(&b, &piece);
      RValue_AppendAsString(&b, &number);
    }
    benchmark::DoNotOptimize(b.data);
    // The finished text is freed by hand through b.data, and a new builder starts each iteration.
    // The free has to stay after DoNotOptimize, which still reads the pointer.
    MemoryManager_Free(b.data);
  }
  RValue_Free(&piece);
}
BENCHMARK(Values_StringAppend)->Unit(benchmark::kMicrosecond);

void Ref_StringAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 1000; ++i) {
      s += "piece";
      // The number is turned into text again in each round, as the other side does with its real
      // 42. One iteration builds 1000 x (5 + 2) = 7000 characters.
      s += std::to_string(42);
    }
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(Ref_StringAppend)->Unit(benchmark::kMicrosecond);

// s += "piece" on a string value: each step builds a new string.
void Values_StringAddAssign(benchmark::State& state) {
  RValue piece;
  RValue_InitString(&piece, "piece");
  for (auto _ : state) {
    RValue s;
    // The left side starts as an empty string, not unset, so each += joins string to string.
    RValue_InitString(&s, "");
    for (int i = 0; i < 1000; ++i) RValue_AddAssign(&s, &piece);
    benchmark::DoNotOptimize(s.pRefString);
    RValue_Free(&s);
  }
  RValue_Free(&piece);
}
BENCHMARK(Values_StringAddAssign)->Unit(benchmark::kMicrosecond);

// Step k copies the 5 x (k - 1) characters so far before adding five more: 2,497,500 copied
// characters for a result of 5000. The time therefore grows with the square of the number of
// steps.
void Ref_StringAddAssign(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 1000; ++i) s = s + "piece";  // a new string each step, as above
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(Ref_StringAddAssign)->Unit(benchmark::kMicrosecond);

// ---- property get and put by id --------------------------------------------

void Values_PropertyGetPut(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  // All ids from 0 to count - 1 are given a value before timing. The loop relies on this, as it
  // uses the result of FindVar without a null check.
  for (int id = 0; id < count; ++id) RValue_MakeReal(o->GetVarRef(id), id);
  int id = 0;
  for (auto _ : state) {
    // One iteration makes two lookups of the same id, one by FindVar and one by GetVarRef; the
    // reference matches them with find and operator[].
    RValue* cell = o->FindVar(id);
    cell->val += 1.0;                 // put through the cell
    benchmark::DoNotOptimize(o->GetVarRef(id)->val);  // get
    // Ids are visited in rising order and wrap: with a count of 8 they go 0 to 7, then 0. The
    // compare avoids a division in the timed loop.
    if (++id == count) id = 0;
  }
  ZQObjectBase::Free(o, false);
}
BENCHMARK(Values_PropertyGetPut)->Arg(8)->Arg(64)->Arg(1024);

void Ref_PropertyGetPut(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::unordered_map<int, double> map;
  // Filling the map first means that find succeeds for each id below and map[id] never inserts.
  for (int id = 0; id < count; ++id) map[id] = id;
  int id = 0;
  for (auto _ : state) {
    map.find(id)->second += 1.0;
    benchmark::DoNotOptimize(map[id]);
    if (++id == count) id = 0;
  }
}
BENCHMARK(Ref_PropertyGetPut)->Arg(8)->Arg(64)->Arg(1024);

// ---- object allocate + free ---------------------------------------------------

void Values_ObjectAllocFree(benchmark::State& state) {
  for (auto _ : state) {
    ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
    benchmark::DoNotOptimize(o);
    ZQObjectBase::Free(o, true);
  }
}
BENCHMARK(Values_ObjectAllocFree);

// With two properties, so cells and the map are exercised too.
void Values_ObjectAllocFree2Props(benchmark::State& state) {
  for (auto _ : state) {
    ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
    RValue_MakeReal(o->GetVarRef(1), 1);
    RValue_MakeReal(o->GetVarRef(2), 2);
    benchmark::DoNotOptimize(o);
    ZQObjectBase::Free(o, true);
  }
}
BENCHMARK(Values_ObjectAllocFree2Props);

// Stands in for an object of equal size: the virtual destructor brings a table pointer and the
// array fills the rest. With 8-byte pointers, a ZQObjectBase of 160 bytes would give 152 bytes of
// fields.
struct PlainObject {
  virtual ~PlainObject() = default;
  char fields[sizeof(ZQObjectBase) - sizeof(void*)];
};

void Ref_ObjectNewDelete(benchmark::State& state) {
  for (auto _ : state) {
    // Without parentheses or braces, new leaves the fields unset, so the reference pays for
    // allocation, the table pointer and deletion, but not for clearing the memory.
    auto* o = new PlainObject;
    benchmark::DoNotOptimize(o);
    delete o;
  }
}
BENCHMARK(Ref_ObjectNewDelete);

// Here the heap-allocated map itself plays the object; each of the two inserts allocates a node,
// and delete frees them with the map.
void Ref_ObjectNewDelete2Props(benchmark::State& state) {
  for (auto _ : state) {
    auto* o = new std::unordered_map<int, double>;
    (*o)[1] = 1;
    (*o)[2] = 2;
    benchmark::DoNotOptimize(o);
    delete o;
  }
}
BENCHMARK(Ref_ObjectNewDelete2Props);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Values_CopyFreeNumber", "Ref_CopyFreeNumber");
ZQ_RATIO_PAIR("Values_CopyFreeString", "Ref_CopyFreeString");
ZQ_RATIO_PAIR("Values_CopyFreeArray", "Ref_CopyFreeArray");
ZQ_RATIO_PAIR("Values_ArrayAppend100k", "Ref_ArrayAppend100k");
ZQ_RATIO_PAIR("Values_StringAppend", "Ref_StringAppend");
ZQ_RATIO_PAIR("Values_StringAddAssign", "Ref_StringAddAssign");
// Both sides are registered with the same arguments, 8, 64 and 1024, so each size has a
// counterpart. Keep the two lists equal.
ZQ_RATIO_PAIR("Values_PropertyGetPut", "Ref_PropertyGetPut");
// The stores by index have no reference of their own. Because they arrive in rising order they
// amount to appends, so the push_back loop serves for both this and Values_ArrayAppend100k.
ZQ_RATIO_PAIR("Values_ArrayAssign100k", "Ref_ArrayAppend100k");
ZQ_RATIO_PAIR("Values_ObjectAllocFree", "Ref_ObjectNewDelete");
ZQ_RATIO_PAIR("Values_ObjectAllocFree2Props", "Ref_ObjectNewDelete2Props");

}  // namespace
