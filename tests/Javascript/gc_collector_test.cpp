// The generational collector: roots, the barrier's remembered sets, sweeping,
// promotion and compaction, "dispose", the thread and the choice of the next
// generation.
#include "GCTestSupport.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"

using namespace gctest;

namespace {

TEST_F(GCTest, RootsKeepObjectsThroughAGenerationZeroCollection) {
  enum Holder { kNothing, kRoom, kList, kArrayInList, kGlobal, kArrayInRememberedObject };
  struct Case {
    const char* name;
    bool roomCurrent;
    Holder holder;
    bool survives;
  } cases[] = {
      {"unreferenced", true, kNothing, false},
      {"room instance", true, kRoom, true},
      {"room instance without a room", false, kRoom, false},
      {"in a ds_list", true, kList, true},
      // The structures outlive rooms (and a restart, whose collection runs
      // with no room): what they hold is kept with or without one.
      {"in a ds_list without a room", false, kList, true},
      {"in an array in a ds_list", true, kArrayInList, true},
      {"property of the global object", false, kGlobal, true},
      {"in an array held by a remembered object", false, kArrayInRememberedObject, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheRoots().roomCurrent = c.roomCurrent;
    ZQObjectBase* o = New();
    ZQObjectBase* child = New();
    Link(o, "child", child);
    RValue holder;
    holder.pObj = o;
    holder.flags = 0;
    holder.kind = VALUE_OBJECT;
    RValue array;
    RValue_MakeArray(&array);
    Array_Append(&array, &holder);
    switch (c.holder) {
      case kRoom:
        TheRoots().roomInstances.push_back(o);
        break;
      case kList:
        TheRoots().dsList.push_back(holder);
        break;
      case kArrayInList:
        TheRoots().dsList.push_back(array);
        RValue_MakeArray(&array);
        break;
      case kGlobal:
        ZQObjectBase::AddPropertyObject(global_, "kept", o, 7);
        break;
      case kArrayInRememberedObject: {
        // The carrier is remembered; o is only in its array (same
        // generation, so no barrier entry of its own).
        ZQObjectBase* carrier = New();
        Link(global_, "kept", carrier);
        RValue* cell = carrier->FindOrAllocVar(Id("list"));
        RValue_Copy(cell, &array);
        break;
      }
      case kNothing:
        break;
    }
    RValue_Free(&array);

    for (int n = 0; n < 3; ++n) GC_Collect(0, n, true);
    EXPECT_EQ(Alive(o), c.survives);
    EXPECT_EQ(Alive(child), c.survives);
    if (c.survives) {
      EXPECT_EQ(Field(o, Id("child")), child);
    }
    EXPECT_TRUE(Alive(global_));

    // Dropping the references frees them at the next full collection.
    for (RValue& v : TheRoots().dsList) RValue_Free(&v);
    TheRoots() = Roots{};
    Link(global_, "kept", nullptr);
    GC_Collect(3, 100, true);
    EXPECT_FALSE(Alive(o));
    EXPECT_FALSE(Alive(child));
  }
}

TEST_F(GCTest, NewObjectsStoredIntoTheGlobalObjectAreRememberedAndSurvive) {
  ZQObjectBase* o = New();
  ZQObjectBase::AddPropertyObject(global_, "player", o, 7);
  EXPECT_TRUE(GC_RememberedFind(GC_Generation(0), o));
  EXPECT_TRUE(GC_RememberedFind(GC_Generation(1), global_));
  for (int n = 0; n < 5; ++n) GC_Collect(0, n, true);
  EXPECT_TRUE(Alive(o));
  EXPECT_EQ(o->generation, 0);
}

TEST_F(GCTest, OutOfRangeGenerationsChangeNothing) {
  ZQObjectBase* garbage = New();
  for (int32_t g : {4, -1, 100}) {
    uint32_t pass = g_GCPassCounter;
    int32_t count = LiveObjects()->count;
    GCGeneration before = *GC_Generation(0);
    GC_Collect(g, 7, true);
    EXPECT_EQ(g_GCPassCounter, pass) << g;
    EXPECT_EQ(LiveObjects()->count, count) << g;
    EXPECT_EQ(GC_Generation(0)->lastStep, before.lastStep) << g;
    EXPECT_TRUE(Alive(garbage)) << g;
  }
}

TEST_F(GCTest, NothingRunsOutsideScriptObjectMode) {
  ZQObjectBase* garbage = New();
  GC_SetScriptObjectMode(false);
  uint32_t pass = g_GCPassCounter;
  GC_Step();
  GC_Collect(0, 0, true);
  EXPECT_FALSE(GC_CollectAll(garbage));
  GC_CollectAll(nullptr);
  GC_SetScriptObjectMode(true);
  EXPECT_EQ(g_GCPassCounter, pass);
  EXPECT_TRUE(Alive(garbage));
}

TEST_F(GCTest, GenerationTwoPromotesAndLeavesNoGaps) {
  std::vector<ZQObjectBase*> kept;
  std::vector<ZQObjectBase*> dropped;
  for (int i = 0; i < 300; ++i) {
    ZQObjectBase* o = New();
    if (i % 3 == 0) {
      Link(global_, ("k" + std::to_string(i)).c_str(), o);
      kept.push_back(o);
    } else {
      dropped.push_back(o);
    }
  }
  GC_Collect(2, 0, true);
  const LiveObjectTable* live = LiveObjects();
  EXPECT_EQ(live->count, static_cast<int32_t>(kept.size()) + 1);
  for (int32_t i = 0; i < live->capacity; ++i) {
    ZQObjectBase* o = live->items[i];
    if (i < live->count) {
      ASSERT_NE(o, nullptr) << "gap at " << i;
      EXPECT_EQ(o->liveIndex, i);
    } else {
      EXPECT_EQ(o, nullptr) << "entry past the objects at " << i;
    }
  }
  for (ZQObjectBase* o : kept) EXPECT_EQ(o->generation, 1);
  EXPECT_EQ(global_->generation, 3);
  // The generation-0 remembered set moved up with its objects.
  EXPECT_EQ(GC_Generation(0)->remembered->count, 0);
  for (ZQObjectBase* o : kept) EXPECT_TRUE(GC_RememberedFind(GC_Generation(1), o));
  // Index ranges follow the compacted table.
  EXPECT_EQ(GC_Generation(3)->lowestIndex, 0);
  EXPECT_EQ(GC_Generation(1)->lowestIndex, 1);
  EXPECT_EQ(GC_Generation(1)->highestIndex, static_cast<int32_t>(kept.size()));
  EXPECT_EQ(GC_Generation(0)->highestIndex, -1);
  // A new object takes the first free entry.
  ZQObjectBase* fresh = New();
  EXPECT_EQ(fresh->liveIndex, live->count - 1);
}

TEST_F(GCTest, GenerationThreePromotesGenerationOneToTwo) {
  ZQObjectBase* older = New();
  Link(global_, "older", older);
  GC_Collect(2, 0, true);
  ZQObjectBase* young = New();
  Link(global_, "young", young);
  GC_Collect(3, 1, true);
  EXPECT_EQ(older->generation, 2);
  EXPECT_EQ(young->generation, 1);
  EXPECT_EQ(global_->generation, 3);
}

TEST_F(GCTest, OlderObjectsAreNotTraversedByYoungCollections) {
  // A generation-1 object holding a generation-0 object stored without the
  // barrier is invisible to a generation-0 collection: that is what the
  // barrier is for.
  ZQObjectBase* old = New();
  Link(global_, "old", old);
  GC_Collect(2, 0, true);
  ASSERT_EQ(old->generation, 1);
  ZQObjectBase* withBarrier = New();
  Link(old, "a", withBarrier);
  ZQObjectBase* withoutBarrier = New();
  RValue* cell = old->FindOrAllocVar(Id("b"));
  cell->pObj = withoutBarrier;
  cell->kind = VALUE_OBJECT;
  GC_Collect(0, 1, true);
  EXPECT_TRUE(Alive(withBarrier));
  EXPECT_FALSE(Alive(withoutBarrier));
  RValue_InitUnset(cell);
}

void CountDispose(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  auto* object = reinterpret_cast<ZQObjectBase*>(self);
  // The object and what it holds are whole while its method runs.
  RValue* child = object->GetVarRefByName("child");
  EXPECT_TRUE(child != nullptr && RValue_Kind(child) == VALUE_OBJECT && child->pObj->properties != nullptr);
  ++*static_cast<int*>(object->GetVarRefByName("counter")->ptr);
  RValue_MakeReal(&result, 1);
}

// A dying structure with a "dispose" method (held only by it) that counts its
// calls, and a child that holds one more object.
struct Disposable {
  ZQObjectBase* object;
  ZQObjectBase* method;
  ZQObjectBase* child;
};
Disposable MakeDisposable(int* counter) {
  Disposable d;
  d.object = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  RValue fn;
  RValue_NewScriptRef(&fn);
  static_cast<CScriptRef*>(fn.pObj)->handler = CountDispose;
  d.method = fn.pObj;
  ZQObjectBase::AddPropertyObject(d.object, "dispose", d.method, 7);
  ZQObjectBase::AddPropertyPointer(d.object, "counter", counter, 7);
  d.child = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyObject(d.child, "x", ZQObjectBase::Alloc(0, VALUE_UNSET, false), 7);
  ZQObjectBase::AddPropertyObject(d.object, "child", d.child, 7);
  return d;
}

TEST_F(GCTest, DisposeRunsOnceDeferredWhenThreadedAndAtOnceWhenNot) {
  struct Case {
    bool threaded;
    bool aliveAfterFirst;
  } cases[] = {
      {true, true},
      {false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threaded ? "threaded" : "inline");
    if (c.threaded) {
      ASSERT_TRUE(GC_StartThread());
    } else {
      GC_StopThread();
    }
    int counter = 0;
    Disposable d = MakeDisposable(&counter);
    ZQObjectBase* o = d.object;

    GC_Collect(0, 0, true);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(Alive(o), c.aliveAfterFirst);
    EXPECT_EQ(Pooled(o), !c.aliveAfterFirst);
    // What the method could reach outlives this collection either way.
    EXPECT_TRUE(Alive(d.method));
    EXPECT_TRUE(Alive(d.child));
    GC_Collect(0, 1, true);
    GC_Collect(0, 2, true);  // the thread's batch is taken back here
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(Alive(o));
    EXPECT_FALSE(Alive(d.child));
    EXPECT_TRUE(Pooled(o));
    EXPECT_EQ(o->properties, nullptr);
  }
}

// A "dispose" that stores its own object, and another dead object it does
// not hold, into the global object: with the release inline as with the
// thread, neither is freed under the global object's cells.
ZQObjectBase* g_keptByDispose = nullptr;
ZQObjectBase* g_alsoKeptByDispose = nullptr;
void KeepSelfDispose(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  auto* object = reinterpret_cast<ZQObjectBase*>(self);
  ZQObjectBase::AddPropertyObject(g_keptByDispose, "kept", object, 7);
  ZQObjectBase::AddPropertyObject(g_keptByDispose, "also", g_alsoKeptByDispose, 7);
  RValue_MakeReal(&result, 1);
}

TEST_F(GCTest, ADisposeThatStoresItsObjectAgainKeepsItAlive) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    if (threaded) {
      ASSERT_TRUE(GC_StartThread());
    } else {
      GC_StopThread();
    }
    g_keptByDispose = global_;
    ZQObjectBase* o = New();
    RValue fn;
    RValue_NewScriptRef(&fn);
    static_cast<CScriptRef*>(fn.pObj)->handler = KeepSelfDispose;
    ZQObjectBase::AddPropertyObject(o, "dispose", fn.pObj, 7);
    // Dead and held only by another dead object, not by o.
    ZQObjectBase* other = New();
    ZQObjectBase* unrelated = New();
    ZQObjectBase::AddPropertyObject(unrelated, "other", other, 7);
    g_alsoKeptByDispose = other;
    for (int n = 0; n < 4; ++n) GC_Collect(0, n, true);
    EXPECT_TRUE(Alive(o));
    EXPECT_TRUE(Alive(other));
    EXPECT_FALSE(Alive(unrelated));
    EXPECT_EQ(o, Field(global_, Id("kept")));
    EXPECT_EQ(other, Field(global_, Id("also")));
    Link(global_, "kept", nullptr);
    Link(global_, "also", nullptr);
  }
}

// Level visits of the "dispose" lookups, through either hook.
int g_levelVisits = 0;
void CountingGetProperty(ZQObjectBase* object, RValue* result, const char* name) {
  RValue_InitUnset(result);
  int32_t id = FindSlot(name);
  if (id < 0) return;
  for (ZQObjectBase* o = object; o != nullptr; o = o->prototype) {
    ++g_levelVisits;
    if (RValue* cell = o->properties != nullptr ? PropertyMap_Find(o->properties, id) : nullptr) {
      *result = *cell;
      return;
    }
  }
}
int CountingLevel(ZQObjectBase* level, RValue* result, const char* name) {
  RValue_InitUnset(result);
  ++g_levelVisits;
  int32_t id = FindSlot(name);
  if (id < 0) return -1;
  RValue* cell = level->properties != nullptr ? PropertyMap_Find(level->properties, id) : nullptr;
  if (cell == nullptr) return 0;
  *result = *cell;
  return 1;
}
int g_chainDisposals = 0;
void CountChainDispose(RValue& result, CInstance*, CInstance*, int, RValue*) {
  ++g_chainDisposals;
  RValue_MakeReal(&result, 1);
}

// The dead objects of a long prototype chain are looked at once each for
// their "dispose", not once per object below them; those under the level
// that holds the method have it called, those above do not.
TEST_F(GCTest, DisposeLookupsOverALongPrototypeChainStayLinear) {
  static const ScriptObjectHooks counting = {CountingGetProperty, CountingLevel, IsCallable, CallValue};
  Value_SetScriptObjectHooks(&counting);
  GC_StopThread();
  Id("dispose");
  constexpr int kDepth = 3000;
  auto chain = [](ZQObjectBase* holder) {
    ZQObjectBase* below = nullptr;
    for (int n = 0; n < kDepth; ++n) {
      ZQObjectBase* o = n == kDepth / 2 && holder != nullptr ? holder : New();
      o->prototype = below;
      below = o;
    }
  };
  g_levelVisits = 0;
  chain(nullptr);
  GC_Collect(0, 0, true);
  EXPECT_LE(g_levelVisits, 2 * kDepth);

  g_chainDisposals = 0;
  ZQObjectBase* holder = New();
  RValue fn;
  RValue_NewScriptRef(&fn);
  static_cast<CScriptRef*>(fn.pObj)->handler = CountChainDispose;
  ZQObjectBase::AddPropertyObject(holder, "dispose", fn.pObj, 7);
  chain(holder);
  for (int n = 0; n < 3; ++n) GC_Collect(0, n, true);
  // The holder is the 1501st link: it and the 1499 made after it inherit.
  EXPECT_EQ(g_chainDisposals, kDepth - kDepth / 2);
}

// Objects stored into an element of an array that an older object holds, by
// code that does not know the array's holder (no owner on the owner stack),
// survive young collections while the array holds them: stored before the
// array went into the older object, after it, into a nested array, and after
// the array's young holder was promoted.
TEST_F(GCTest, YoungObjectsStoredIntoAnOlderObjectsArraySurvive) {
  auto objectValue = [](ZQObjectBase* o) {
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
  };
  RValue array;
  RValue_MakeArray(&array);
  ZQObjectBase* before = New();
  RValue value = objectValue(before);
  Array_SetElement(&array, &value, 0);
  RValue nested;
  RValue_MakeArray(&nested);
  Array_SetElement(&array, &nested, 1);
  RValue* cell = global_->FindOrAllocVar(Id("list"));
  {
    GCOwnerScope owner(global_);
    RValue_Copy(cell, &array);
  }
  RValue_Free(&array);
  ASSERT_EQ(0, GCOwner_Depth());
  ZQObjectBase* young = New();
  value = objectValue(young);
  Array_SetElement(cell, &value, 3);
  ZQObjectBase* appended = New();
  value = objectValue(appended);
  Array_Append(cell, &value);
  ZQObjectBase* inner = New();
  value = objectValue(inner);
  Array_Append(&nested, &value);
  RValue_Free(&nested);
  // A young holder of an array, promoted by a generation-2 collection, then
  // an object stored into its array.
  ZQObjectBase* carrier = New();
  Link(global_, "carrier", carrier);
  RValue* carried = carrier->FindOrAllocVar(Id("items"));
  {
    GCOwnerScope owner(carrier);
    RValue fresh;
    RValue_MakeArray(&fresh);
    RValue_Copy(carried, &fresh);
    RValue_Free(&fresh);
  }
  GC_Collect(2, 0, true);
  ASSERT_TRUE(Alive(carrier));
  ASSERT_EQ(1, carrier->generation);
  ZQObjectBase* late = New();
  value = objectValue(late);
  Array_Append(carried, &value);
  for (int n = 1; n < 4; ++n) GC_Collect(0, n, true);
  GC_Collect(1, 4, true);
  for (ZQObjectBase* o : {before, young, appended, inner, late}) EXPECT_TRUE(Alive(o));
  // Once the arrays let them go, full collections free them.
  RValue_Free(cell);
  RValue_Free(carried);
  GC_Collect(3, 5, true);
  GC_Collect(3, 6, true);
  for (ZQObjectBase* o : {before, young, appended, inner, late}) EXPECT_FALSE(Alive(o));
}

// An instance is the runner's while the runner holds it: no collection frees
// it, reachable or not. Once the runner lets it go (Instance_Release) while a
// value still names it, it stays a whole object, destroyed and retired, with
// its variables released, until no value holds it.
TEST_F(GCTest, ARetiredInstanceLivesWhileAValueHoldsIt) {
  auto* instance = new CInstance(5.0f, 7.0f, 100001, -1, false);
  auto* unheld = new CInstance(0.0f, 0.0f, 100002, -1, false);
  ZQObjectBase::AddPropertyObject(global_, "r", instance, 7);
  ZQObjectBase* thing = New();
  Link(instance, "thing", thing);
  for (int n = 0; n < 3; ++n) GC_Collect(0, n, true);
  GC_Collect(3, 3, true);
  EXPECT_TRUE(Alive(instance));
  EXPECT_TRUE(Alive(unheld));
  EXPECT_TRUE(Alive(thing));
  EXPECT_EQ(instance, Instance_Checked(instance));

  Instance_Release(instance);
  Instance_Release(unheld);
  EXPECT_TRUE(Alive(instance));
  EXPECT_EQ(nullptr, Instance_Checked(instance));
  EXPECT_NE(0u, instance->instanceFlags & INSTANCE_DESTROYED);
  EXPECT_EQ(nullptr, instance->properties);
  EXPECT_EQ(5.0f, instance->i_x);
  for (int n = 4; n < 7; ++n) GC_Collect(0, n, true);
  GC_Collect(3, 7, true);
  EXPECT_TRUE(Alive(instance));
  EXPECT_FALSE(Listed(unheld));  // freed: not read
  EXPECT_FALSE(Listed(thing));
  EXPECT_EQ(instance, Field(global_, Id("r")));

  const int32_t live = LiveObjects()->count;
  Link(global_, "r", nullptr);
  GC_Collect(3, 8, true);
  EXPECT_EQ(live - 1, LiveObjects()->count);  // the instance, freed
}

TEST_F(GCTest, FullCollectionRunsDisposeBeforeFreeing) {
  int counter = 0;
  ZQObjectBase* o = MakeDisposable(&counter).object;
  EXPECT_TRUE(GC_CollectAll(o));
  EXPECT_TRUE(Alive(o));  // asking frees nothing
  EXPECT_EQ(counter, 0);
  EXPECT_FALSE(GC_CollectAll(nullptr));
  EXPECT_EQ(counter, 1);
  EXPECT_FALSE(Alive(o));
  EXPECT_TRUE(Alive(global_));
}

TEST_F(GCTest, CollectAllAnswersReachability) {
  ZQObjectBase* kept = New();
  ZQObjectBase* inner = New();
  Link(global_, "kept", kept);
  Link(kept, "inner", inner);
  ZQObjectBase* lost = New();
  struct Case {
    ZQObjectBase* object;
    bool unreachable;
  } cases[] = {{kept, false}, {inner, false}, {lost, true}, {global_, false}};
  for (const Case& c : cases) EXPECT_EQ(GC_CollectAll(c.object), c.unreachable);
  EXPECT_TRUE(Alive(lost));
}

TEST_F(GCTest, FullCollectionDropsConservativeRememberedEntries) {
  // Stored into the global object and then overwritten: still in the
  // remembered set, but unreachable.
  ZQObjectBase* o = New();
  Link(global_, "tmp", o);
  Link(global_, "tmp", nullptr);
  ASSERT_TRUE(GC_RememberedFind(GC_Generation(0), o));
  GC_Collect(0, 0, true);
  EXPECT_TRUE(Alive(o));  // the set is conservative
  GC_CollectAll(nullptr);
  EXPECT_FALSE(Alive(o));
  EXPECT_FALSE(GC_RememberedFind(GC_Generation(0), o));
  GC_Collect(0, 1, true);  // no freed object is marked as a root
  EXPECT_TRUE(Alive(global_));
}

TEST_F(GCTest, LongChainsAndArrayCyclesAreMarkedWithoutRecursion) {
  ZQObjectBase* head = New();
  Link(global_, "head", head);
  ZQObjectBase* at = head;
  int32_t next = Id("next");
  for (int i = 0; i < 100000; ++i) {
    ZQObjectBase* o = New();
    Link(at, next, o);
    at = o;
  }
  // An array that holds itself and the tail.
  RValue array;
  RValue_MakeArray(&array);
  RValue tail;
  tail.pObj = at;
  tail.flags = 0;
  tail.kind = VALUE_OBJECT;
  Array_Append(&array, &tail);
  Array_Append(&array, &array);
  {
    GCOwnerScope owner(global_);
    RValue* cell = global_->FindOrAllocVar(Id("arr"));
    RValue_Copy(cell, &array);
  }
  GC_Collect(3, 0, true);
  EXPECT_EQ(LiveObjects()->count, 100002);
  EXPECT_TRUE(Alive(at));
  GC_CollectAll(nullptr);
  EXPECT_EQ(LiveObjects()->count, 100002);
  // Break the self-reference so the array can be released.
  RValue* self = Array_ElementForWrite(&array, 1);
  RValue_Free(self);
  RValue_MakeReal(self, 0);
  RValue_Free(&array);
}

TEST_F(GCTest, FunctionObjectsAreNeverHandedToTheThread) {
  ASSERT_TRUE(GC_StartThread());
  RValue fn;
  RValue_NewScriptRef(&fn);
  int32_t functionEntry = fn.pObj->liveIndex;
  ZQObjectBase* plain = New();
  int32_t requested = GC_ThreadRequested();
  GC_Collect(0, 0, true);
  // The function object was deleted here, not queued.
  EXPECT_EQ(LiveObjects()->items[functionEntry], nullptr);
  EXPECT_EQ(LiveObjects()->count, 1);  // the global object
  EXPECT_FALSE(Alive(plain));
  EXPECT_EQ(GC_ThreadRequested(), requested + 1);  // the plain object went over
  GC_Collect(0, 1, true);
  EXPECT_EQ(GC_ThreadDone(), GC_ThreadRequested());
  EXPECT_TRUE(Pooled(plain));
}

TEST_F(GCTest, SwitchingTheThreadOffTakesEffectAtTheNextCollection) {
  ASSERT_TRUE(GC_StartThread());
  for (int i = 0; i < 50; ++i) New();
  GC_Collect(0, 0, true);
  int32_t requested = GC_ThreadRequested();
  EXPECT_TRUE(GC_MultithreadActive());

  GC_SetMultithreaded(false);  // "MultithreadGCOff"
  EXPECT_FALSE(GC_MultithreadRequested());
  EXPECT_TRUE(GC_MultithreadActive());
  ZQObjectBase* o = New();
  GC_Collect(0, 1, true);
  // The earlier batch was finished and taken back; this one was freed here.
  EXPECT_FALSE(GC_MultithreadActive());
  EXPECT_EQ(GC_ThreadDone(), requested);
  EXPECT_EQ(GC_ThreadRequested(), requested);
  EXPECT_TRUE(Pooled(o));

  GC_SetMultithreaded(true);  // "MultithreadGCOn"
  New();
  GC_Collect(0, 2, true);
  EXPECT_TRUE(GC_MultithreadActive());
  EXPECT_EQ(GC_ThreadRequested(), requested + 1);
}

TEST_F(GCTest, StatisticsOfACollection) {
  for (int i = 0; i < 10; ++i) Link(global_, ("s" + std::to_string(i)).c_str(), New());
  for (int i = 0; i < 5; ++i) New();
  GC_Collect(0, 4, true);
  const GCGeneration* g0 = GC_Generation(0);
  EXPECT_EQ(g0->lastStep, 4);
  EXPECT_EQ(g0->lastMarkedCount, 10);  // the remembered ten; the global object is older
  EXPECT_EQ(g0->baseMarkedCount, 10);
  EXPECT_EQ(g0->freedCount, 5);
  EXPECT_EQ(g0->targetGeneration, 0);
  EXPECT_GE(g0->lastDuration, 0);

  // A generation-1 collection since generation 0's last one re-bases it.
  GC_Collect(1, 5, true);
  for (int i = 0; i < 4; ++i) New();
  GC_Collect(0, 6, true);
  EXPECT_EQ(g0->targetGeneration, 1);
  EXPECT_EQ(g0->freedCount, 4);
  EXPECT_FLOAT_EQ(g0->freedRatio, 4.0f / 10.0f);
}

TEST_F(GCTest, ChoiceOfTheNextGeneration) {
  struct Case {
    const char* name;
    int32_t collected;
    int32_t base, last, freed;
    float ratio;
    int32_t maxAge, previousMaxAge, target;
    int64_t duration0, duration1;
    int32_t next;
    float ratioAfter;
  } cases[] = {
      {"few marked", 0, 1000, 200, 0, 4096.0f, 0, 0, 0, 0, 0, 0, 4096.0f},
      {"no base", 0, 0, 5000, 0, 4096.0f, 0, 0, 0, 0, 0, 0, 4096.0f},
      {"marked count doubled", 0, 1000, 2001, 0, 4096.0f, 0, 0, 0, 0, 0, 1, 4096.0f},
      {"freeing little for its ratio", 0, 1000, 1000, 100, 4096.0f, 0, 0, 0, 0, 0, 1, 4096.0f * 1.1f},
      {"freeing as much as before", 0, 1000, 1000, 100, 0.1f, 0, 0, 0, 0, 0, 0, 0.1f * 1.1f},
      {"freeing four times the marked", 0, 1000, 1000, 4000, 4096.0f, 0, 0, 0, 0, 0, 0, 4096.0f * 1.1f},
      {"slow generation 1", 1, 1000, 1000, 100, 0.1f, 0, 0, 1, 100, 201, 2, 0.1f * 1.1f},
      {"generation 1 not slow", 1, 1000, 1000, 100, 0.1f, 0, 0, 1, 100, 200, 0, 0.1f * 1.1f},
      {"old survivors", 0, 1000, 1000, 100, 0.1f, 31, 0, 0, 0, 0, 1, 0.1f * 1.1f},
      {"old survivors, aging", 0, 1000, 1000, 100, 0.1f, 31, 20, 1, 0, 0, 2, 0.1f * 1.1f},
      {"old survivors, younger than before", 0, 1000, 1000, 100, 0.1f, 31, 40, 1, 0, 0, 1, 0.1f * 1.1f},
      {"past the oldest wraps to 0", 3, 1000, 2001, 0, 4096.0f, 0, 0, 3, 0, 0, 0, 4096.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < GC_GENERATIONS; ++k) GC_Generation(k)->Reset();
    GCGeneration* r = GC_Generation(c.collected);
    r->baseMarkedCount = c.base;
    r->lastMarkedCount = c.last;
    r->freedCount = c.freed;
    r->freedRatio = c.ratio;
    r->maxAge = c.maxAge;
    r->previousMaxAge = c.previousMaxAge;
    r->targetGeneration = c.target;
    GC_Generation(0)->lastDuration = c.duration0;
    if (c.collected == 1) r->lastDuration = c.duration1;
    EXPECT_EQ(GC_ChooseNextGeneration(c.collected), c.next);
    EXPECT_FLOAT_EQ(r->freedRatio, c.ratioAfter);
  }
  // Wrapping past the oldest re-bases it.
  EXPECT_EQ(GC_Generation(3)->baseMarkedCount, 2001);
}

TEST_F(GCTest, AStepThatMarksFewObjectsCollectsGenerationZeroNext) {
  // The first step sets the base at 10 marked objects; later steps mark more
  // than twice that, which asks for an older generation once past 200.
  struct Case {
    int marked;
    int32_t next;
  } cases[] = {{10, 0}, {150, 0}, {200, 0}, {201, 1}};
  int linked = 0;
  for (const Case& c : cases) {
    for (; linked < c.marked; ++linked) Link(global_, ("m" + std::to_string(linked)).c_str(), New());
    ASSERT_EQ(GC_StepGeneration(), 0);
    GC_Step();
    EXPECT_EQ(GC_MarkedCount(), c.marked);
    EXPECT_EQ(GC_Generation(0)->baseMarkedCount, 10);
    EXPECT_EQ(GC_StepGeneration(), c.next) << c.marked;
  }
}

TEST_F(GCTest, FreeAllObjectsEmptiesTheTableWithoutDispose) {
  int counter = 0;
  ZQObjectBase* o = MakeDisposable(&counter).object;
  Link(global_, "o", o);
  ASSERT_TRUE(GC_StartThread());
  GC_FreeAllObjects();
  EXPECT_EQ(LiveObjects()->count, 0);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(GC_GlobalObject(), nullptr);
  EXPECT_TRUE(GC_DisposeEnabled());
  GC_Reset();
  EXPECT_EQ(GC_StepCount(), 0);
  EXPECT_EQ(GC_Generation(3)->remembered->count, 0);
  EXPECT_EQ(GC_Generation(0)->lastStep, -1);
}

}  // namespace
