// Script objects: the live-object table, the object pool, property maps and
// cells, the AddProperty family, function objects and freeing.
#include <algorithm>
#include <random>
#include <vector>

#include "Javascript/GC_Barrier.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "ValueTestSupport.h"

using namespace valuetest;

namespace {

// Objects in made_ are freed in TearDown. A test that frees one itself must also take it out of
// made_, or it would be freed twice.
class ObjectBaseTest : public ValueTest {
 protected:
  void TearDown() override {
    for (ZQObjectBase* o : made_) ZQObjectBase::Free(o, false);
    // The dispose switch is global and one test turns it off, so it is turned on again for the
    // tests that follow.
    GC_SetDisposeEnabled(true);
    ValueTest::TearDown();
  }
  ZQObjectBase* New() {
    ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
    made_.push_back(o);
    return o;
  }
  std::vector<ZQObjectBase*> made_;
};

// When the table is full it grows to one and a half times its size, for example from 128 to 192.
// Freed entries are found again by a search that starts at the hint.
TEST_F(ObjectBaseTest, LiveTableGrowsByHalfAndReusesFreedEntries) {
  LiveObjectTable* live = LiveObjects();
  New();  // make sure the table exists
  int32_t capacity = live->capacity;
  EXPECT_GE(capacity, 128);
  while (live->count < live->capacity) New();
  ZQObjectBase* extra = New();
  EXPECT_EQ(live->capacity, capacity * 3 / 2);
  EXPECT_EQ(live->items[extra->liveIndex], extra);

  // Free two entries; the next object takes the lowest freed one at or after the hint.
  ZQObjectBase* a = made_[3];
  ZQObjectBase* b = made_[5];
  int32_t ia = a->liveIndex, ib = b->liveIndex;
  ZQObjectBase::Free(b, false);
  ZQObjectBase::Free(a, false);
  // Entry 5 is erased before entry 3; the other way round, the later object would have moved down
  // to index 4.
  made_.erase(made_.begin() + 5);
  made_.erase(made_.begin() + 3);
  // The freed object can still be read here because Free puts it in the pool and does not return
  // its memory.
  EXPECT_EQ(a->liveIndex, -1);
  // b was freed first and a after it, yet the hint ends at the lower index of the two. If it
  // stayed above a free entry, a search going upwards would pass that entry by.
  EXPECT_EQ(live->hint, std::min(ia, ib));
  ZQObjectBase* again = New();
  EXPECT_EQ(again->liveIndex, std::min(ia, ib));
  ZQObjectBase* next = New();
  EXPECT_EQ(next->liveIndex, std::max(ia, ib));
}

// Pointer-kind values are taken for objects only where a live object is;
// thousands of objects made and freed in a shuffled order must leave every
// answer right (the address set moves entries back on removal).
TEST_F(ObjectBaseTest, FindAnswersForLiveObjectsOnly) {
  // The fixed seed keeps the shuffles the same from run to run. Each round adds 3000 objects and
  // keeps a third, so the survivors go from 1000 to 1333 and on towards 1500, mixing old and new
  // objects in the address set.
  std::mt19937 random(7);
  std::vector<ZQObjectBase*> gone;
  for (int round = 0; round < 6; ++round) {
    for (int n = 0; n < 3000; ++n) New();
    std::shuffle(made_.begin(), made_.end(), random);
    size_t keep = made_.size() / 3;
    for (size_t n = keep; n < made_.size(); ++n) {
      gone.push_back(made_[n]);
      ZQObjectBase::Free(made_[n], false);
    }
    made_.resize(keep);
    for (ZQObjectBase* o : made_) {
      ASSERT_EQ(LiveObjects_Find(o), o);
      // An address inside an object is not the object; only the exact start may match.
      EXPECT_EQ(LiveObjects_Find(reinterpret_cast<char*>(o) + 8), nullptr);
    }
    // A freed object's address may have been handed out again from the pool.
    for (ZQObjectBase* o : gone) {
      if (std::find(made_.begin(), made_.end(), o) == made_.end()) {
        ASSERT_EQ(LiveObjects_Find(o), nullptr);
      }
    }
  }
  EXPECT_EQ(LiveObjects_Find(nullptr), nullptr);
  // The lookup must compare addresses without reading through them, since any pointer-sized value
  // can be passed in.
  EXPECT_EQ(LiveObjects_Find(reinterpret_cast<void*>(4096)), nullptr);
}

// Each field is given a value it would not have after a fresh allocation, so anything that
// recycling forgets to reset shows up in the second half.
TEST_F(ObjectBaseTest, PooledObjectComesBackClean) {
  ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyReal(o, "x", 1.0, 7);
  o->className = "Thing";
  o->prototype = o;
  o->flags = 0;
  o->generation = 2;
  o->getOwnProperty = GetProperty;
  ZQObjectBase::Free(o, true);
  // The pool works last in, first out, which is why the next Alloc returns this very object.
  EXPECT_EQ(ObjectPool_Head(), o);
  ASSERT_NE(o->properties, nullptr);  // the 8-entry map stays attached
  EXPECT_EQ(o->properties->count, 0);

  ZQObjectBase* p = ZQObjectBase::Alloc(4, VALUE_UNDEFINED, true);
  made_.push_back(p);
  EXPECT_EQ(p, o);
  EXPECT_EQ(p->className, nullptr);
  EXPECT_EQ(p->prototype, nullptr);
  EXPECT_EQ(p->getOwnProperty, nullptr);
  // The flags were set to 0 before the object was freed, so finding the extensible bit proves that
  // they are set anew on reuse.
  EXPECT_EQ(p->flags, OBJECT_FLAG_EXTENSIBLE);
  EXPECT_EQ(p->generation, 0);
  EXPECT_GE(p->liveIndex, 0);
  EXPECT_FALSE(p->FindPropertyByName("x"));
  ASSERT_NE(p->slots, nullptr);
  // Asking for 4 slots makes the array at once and fills it with the requested kind, even though
  // the pooled object had none.
  EXPECT_EQ(p->slotCount, 4u);
  EXPECT_EQ(p->slots[3].kind, VALUE_UNDEFINED);
}

// A pooled object keeps a small slot array, its values released, for the
// next object of the same size; another size or a larger array gets its own.
TEST_F(ObjectBaseTest, PooledObjectKeepsASmallSlotArrayForItsSize) {
  ZQObjectBase* o = ZQObjectBase::Alloc(3, VALUE_UNSET, true);
  RValue* slots = o->slots;
  RValue_SetString(&o->slots[1], "kept");
  RefString* text = o->slots[1].pRefString;
  // With this extra reference the count is 2. It falls to 1 when Free releases the slot, and the
  // string stays readable for the check.
  RefString_Inc(text);  // watch the reference the slot held
  ZQObjectBase::Free(o, false);
  EXPECT_EQ(1, text->refcount);
  RefString_Dec(text);

  ZQObjectBase* same = ZQObjectBase::Alloc(3, VALUE_UNSET, true);
  made_.push_back(same);
  EXPECT_EQ(same, o);
  EXPECT_EQ(slots, same->slots);
  EXPECT_EQ(3u, same->slotCount);
  EXPECT_EQ(3u, same->slotCapacity);
  // Both the kind and the payload must be cleared. A leftover pointer in a reused slot could
  // otherwise be released a second time.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(uint32_t(VALUE_UNSET), same->slots[i].kind) << i;
    EXPECT_EQ(0, same->slots[i].v64) << i;
  }

  // Another size, or no slots: the kept array is not used.
  ZQObjectBase::Free(same, false);
  // The object was freed by the test, so it leaves made_ before the next Alloc hands the same
  // address back.
  made_.pop_back();
  ZQObjectBase* other = ZQObjectBase::Alloc(5, VALUE_UNDEFINED, true);
  made_.push_back(other);
  EXPECT_EQ(other, o);
  ASSERT_NE(nullptr, other->slots);
  EXPECT_EQ(5u, other->slotCapacity);
  EXPECT_EQ(uint32_t(VALUE_UNDEFINED), other->slots[4].kind);
  ZQObjectBase::Free(other, false);
  made_.pop_back();
  ZQObjectBase* none = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  made_.push_back(none);
  EXPECT_EQ(nullptr, none->slots);
  EXPECT_EQ(0u, none->slotCapacity);

  // An array larger than the pool keeps goes back to the memory manager.
  ZQObjectBase* big = ZQObjectBase::Alloc(40, VALUE_UNSET, true);
  ZQObjectBase::Free(big, false);
  // Reading the field after Free is possible because the object itself is pooled, even though its
  // large slot array is not kept.
  EXPECT_EQ(nullptr, big->slots);
}

// Callers keep the pointers that GetVarRef returns, so growing the map may move its entries but
// not the cells. A map of 8 holds five properties, and the sixth doubles it to 16.
TEST_F(ObjectBaseTest, PropertyMapGrowsAndCellsStayPut) {
  ZQObjectBase* o = New();
  EXPECT_EQ(o->properties, nullptr);
  // GetVarRef creates what is missing, first the map and then the cell.
  RValue* first = o->GetVarRef(10);
  ASSERT_NE(o->properties, nullptr);
  EXPECT_EQ(o->properties->capacity, 8);
  EXPECT_EQ(first->kind, VALUE_UNSET);  // the default slot kind
  RValue_MakeReal(first, 1.5);
  std::vector<RValue*> cells = {first};
  for (int id = 11; id < 15; ++id) cells.push_back(o->GetVarRef(id));
  EXPECT_EQ(o->properties->capacity, 8);
  cells.push_back(o->GetVarRef(15));  // the sixth insertion grows the map
  EXPECT_EQ(o->properties->capacity, 16);
  for (int id = 16; id < 200; ++id) cells.push_back(o->GetVarRef(id));
  for (int id = 10; id < 200; ++id) EXPECT_EQ(o->FindVar(id), cells[id - 10]) << id;
  EXPECT_EQ(first->val, 1.5);
  // FindVar just looks: an unknown id gives null and creates nothing.
  EXPECT_EQ(o->FindVar(5000), nullptr);
  EXPECT_EQ(o->GetVarRef(10), first);
}

// Copying properties onto an object that has them already replaces its cells:
// the replaced cells give up what they hold and go back to the pool.
TEST_F(ObjectBaseTest, ReplacedPropertyCellsAreReleased) {
  // The string's count shows whether replaced cells let go of their values. It must stay at 2, one
  // for each object, whereas three copies without a release would bring it to 4.
  ZQObjectBase* source = New();
  ZQObjectBase::AddPropertyString(source, "name", "fennet", 7);
  RefString* text = source->GetVarRefByName("name")->pRefString;
  ASSERT_EQ(1, text->refcount);
  ZQObjectBase* destination = New();
  for (int32_t copies = 1; copies <= 3; ++copies) {
    ZQObjectBase::CopyProperties(destination, source);
    EXPECT_EQ(2, text->refcount) << copies;
    EXPECT_EQ(1, destination->properties->count) << copies;
  }
  // The cells replaced by the second and third copy must now be on the recycled list, and the one
  // still in use must not be at its head.
  RValue* recycled = ObjectCell_RecycledHead();
  ASSERT_NE(nullptr, recycled);
  EXPECT_NE(recycled, destination->GetVarRefByName("name"));
}

// Equal hashes land in the same probe sequence, so the map must compare the ids as well. Removing
// one of a pair must leave the other reachable.
TEST_F(ObjectBaseTest, PropertyMapKeepsIdsWithEqualHashesApart) {
  // 1903481007 is the id whose hash would be the empty mark; it shares a hash
  // with id 0. A negative id shares its hash with the id 2^31 above it.
  const int32_t ids[] = {0, 1903481007, -5, 0x7FFFFFFB};
  ASSERT_EQ(PropertyMap_Hash(ids[0]), PropertyMap_Hash(ids[1]));
  ASSERT_EQ(PropertyMap_Hash(ids[2]), PropertyMap_Hash(ids[3]));
  PropertyMap* map = PropertyMap_New(8);
  // The cells live on the stack. The map stores pointers to them and does not own them, so
  // PropertyMap_Delete must leave them alone.
  RValue cells[4];
  for (int i = 0; i < 4; ++i) PropertyMap_Insert(map, ids[i], &cells[i]);
  EXPECT_EQ(map->count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PropertyMap_Find(map, ids[i]), &cells[i]) << ids[i];
  EXPECT_EQ(PropertyMap_Remove(map, ids[1]), &cells[1]);
  EXPECT_EQ(PropertyMap_Remove(map, ids[2]), &cells[2]);
  EXPECT_EQ(PropertyMap_Find(map, ids[0]), &cells[0]);
  EXPECT_EQ(PropertyMap_Find(map, ids[1]), nullptr);
  EXPECT_EQ(PropertyMap_Find(map, ids[3]), &cells[3]);
  EXPECT_EQ(map->count, 2);
  PropertyMap_Delete(map);
}

// Growing from 8 entries to hold 64 keys and then removing every second one leaves gaps in the
// probe sequences. A lookup must not stop at such a gap and miss a key stored beyond it.
TEST_F(ObjectBaseTest, PropertyMapRemovalKeepsOtherKeysReachable) {
  PropertyMap* map = PropertyMap_New(8);
  RValue cells[64];
  for (int i = 0; i < 64; ++i) PropertyMap_Insert(map, i * 7, &cells[i]);
  for (int i = 0; i < 64; i += 2) EXPECT_EQ(PropertyMap_Remove(map, i * 7), &cells[i]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(PropertyMap_Find(map, i * 7), i % 2 ? &cells[i] : nullptr) << i;
  EXPECT_EQ(map->count, 32);
  PropertyMap_Delete(map);
}

// Each variant replaces or creates the named cell and stores the given flags with it. Int is kept
// as a real, while Int64 has a kind of its own, so 1 << 40 is compared as an integer.
TEST_F(ObjectBaseTest, AddPropertyFamily) {
  ZQObjectBase* o = New();
  ZQObjectBase* child = New();
  int token = 0;
  ZQObjectBase::AddPropertyObject(o, "obj", child, 1);
  ZQObjectBase::AddPropertyBool(o, "flag", true, 2);
  ZQObjectBase::AddPropertyInt(o, "count", 42, 4);
  ZQObjectBase::AddPropertyReal(o, "ratio", 0.5, 7);
  ZQObjectBase::AddPropertyInt64(o, "big", 1LL << 40, 0);
  ZQObjectBase::AddPropertyString(o, "name", "fennet", 3);
  ZQObjectBase::AddPropertyPointer(o, "ptr", &token, 0);
  ZQObjectBase::AddPropertyNull(o, "nothing", 6);
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t flags;
  } cases[] = {{"obj", VALUE_OBJECT, 1},  {"flag", VALUE_BOOL, 2}, {"count", VALUE_REAL, 4},
               {"ratio", VALUE_REAL, 7},  {"big", VALUE_INT64, 0}, {"name", VALUE_STRING, 3},
               {"ptr", VALUE_PTR, 0},     {"nothing", VALUE_NULL, 6}};
  for (const Case& c : cases) {
    RValue* cell = o->GetVarRefByName(c.name);
    ASSERT_NE(cell, nullptr) << c.name;
    EXPECT_EQ(cell->kind, c.kind) << c.name;
    EXPECT_EQ(cell->flags, c.flags) << c.name;
    EXPECT_TRUE(o->FindPropertyByName(c.name));
  }
  EXPECT_EQ(o->GetVarRefByName("obj")->pObj, child);
  EXPECT_EQ(o->GetVarRefByName("count")->val, 42.0);
  EXPECT_EQ(Text(*o->GetVarRefByName("name")), "fennet");
  EXPECT_EQ(o->GetVarRefByName("big")->v64, 1LL << 40);

  // Replacing a string releases the old one; a value copy takes a reference.
  RValue s = Str("shared");
  ZQObjectBase::AddPropertyValue(o, "name", &s, 5);
  // One reference belongs to s and one to the cell.
  EXPECT_EQ(s.pRefString->refcount, 2);
  EXPECT_EQ(o->GetVarRefByName("name")->flags, 5u);
  // Storing a cell into itself keeps it intact.
  ZQObjectBase::AddPropertyValue(o, "name", o->GetVarRefByName("name"), 5);
  // Source and target are the same cell here. Clearing the old value before taking the new one
  // would destroy the very value being stored.
  EXPECT_EQ(s.pRefString->refcount, 2);
  // Once s lets go, the cell holds the last reference, and the text must still be there.
  RValue_Free(&s);
  EXPECT_EQ(Text(*o->GetVarRefByName("name")), "shared");

  // Looking up by name gives null for a name the object does not have, unlike GetVarRef, which
  // creates the cell for an id.
  EXPECT_EQ(o->GetVarRefByName("never-named"), nullptr);
  EXPECT_FALSE(o->FindPropertyByName("never-named"));
}

// Without the extensible flag the AddProperty calls do nothing, and that covers overwriting an
// existing property as well as adding one. They return no error, so the caller has to check the
// flag if it matters.
TEST_F(ObjectBaseTest, AddPropertyOnANonExtensibleObjectChangesNothing) {
  ZQObjectBase* o = New();
  ZQObjectBase::AddPropertyReal(o, "kept", 1, 7);
  o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  ZQObjectBase::AddPropertyReal(o, "kept", 2, 0);
  ZQObjectBase::AddPropertyString(o, "added", "no", 7);
  RValue v = Real(3);
  ZQObjectBase::AddPropertyValue(o, "added", &v, 7);
  EXPECT_EQ(o->GetVarRefByName("kept")->val, 1.0);
  EXPECT_EQ(o->GetVarRefByName("kept")->flags, 7u);
  EXPECT_FALSE(o->FindPropertyByName("added"));
}

// The copy is shallow: each object has its own cell, but both cells refer to the same string and
// the same array, whose counts go up by one.
TEST_F(ObjectBaseTest, CopyPropertiesTakesReferences) {
  ZQObjectBase* src = New();
  ZQObjectBase::AddPropertyString(src, "a", "text", 7);
  ZQObjectBase::AddPropertyInt(src, "b", 2, 7);
  RValue arr;
  RValue_MakeArray(&arr);
  ZQObjectBase::AddPropertyValue(src, "c", &arr, 7);
  // The local reference is given up first, so the count of 2 at the end stands for the two objects
  // alone.
  RValue_Free(&arr);
  ZQObjectBase* dst = New();
  ZQObjectBase::CopyProperties(dst, src);
  RValue* a1 = src->GetVarRefByName("a");
  RValue* a2 = dst->GetVarRefByName("a");
  EXPECT_NE(a1, a2);
  EXPECT_EQ(a1->pRefString, a2->pRefString);
  EXPECT_EQ(a1->pRefString->refcount, 2);
  EXPECT_EQ(dst->GetVarRefByName("b")->val, 2.0);
  EXPECT_EQ(dst->GetVarRefByName("c")->pRefArray->refcount, 2);
}

// The emptied cells come back as a chain linked through their ptr fields, with kind undefined and
// null after the tail. Having both ends lets the caller join the chain to another list without
// walking it.
TEST_F(ObjectBaseTest, ReleaseContentsHandsCellsToTheGivenList) {
  ZQObjectBase* o = New();
  ZQObjectBase::AddPropertyString(o, "a", "one", 7);
  ZQObjectBase::AddPropertyInt(o, "b", 2, 7);
  RValue* head = nullptr;
  RValue* tail = nullptr;
  ZQObjectBase::ReleaseContents(o, false, &head, &tail);
  // The object itself stays alive, so the pointer to its map must be null for TearDown to free it
  // without releasing the contents again.
  EXPECT_EQ(o->properties, nullptr);
  int n = 0;
  for (RValue* c = head; c != nullptr; c = static_cast<RValue*>(c->ptr)) {
    ++n;
    EXPECT_EQ(c->kind, VALUE_UNDEFINED);
    if (c->ptr == nullptr) {
      EXPECT_EQ(c, tail);
    }
  }
  EXPECT_EQ(n, 2);
  // Put them back for reuse.
  tail->ptr = ObjectCell_RecycledHead();
  // With the old head hung behind the tail, the chain goes in front as a whole, and the next
  // ObjectCell_Alloc returns its first cell.
  ObjectCell_RecycledHead() = head;
  EXPECT_EQ(ObjectCell_Alloc(), head);
}

void DisposeHandler(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  // Handlers take self as a CInstance pointer even when it is a plain script object, so it is cast
  // back before use.
  auto* object = reinterpret_cast<ZQObjectBase*>(self);
  RValue* calls = object->GetVarRefByName("calls");
  // The contents are still there while dispose runs.
  ++*reinterpret_cast<int*>(object->GetVarRefByName("counter")->ptr);
  RValue_MakeReal(&result, calls != nullptr ? 1 : 0);
}

// Free calls dispose before it releases the properties, which is why the handler can still read
// the counter. The count also shows that the call happens once for each freed object, and not at
// all while dispose is disabled.
TEST_F(ObjectBaseTest, FreeingAStructureCallsItsDisposeOnce) {
  int counter = 0;
  RValue fn;
  RValue_NewScriptRef(&fn);
  static_cast<CScriptRef*>(fn.pObj)->handler = DisposeHandler;
  ZQObjectBase* o = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyObject(o, "dispose", fn.pObj, 7);
  ZQObjectBase::AddPropertyPointer(o, "counter", &counter, 7);
  RValue found;
  ZQObjectBase::FindDisposeMethod(o, &found);
  EXPECT_EQ(found.pObj, fn.pObj);
  ZQObjectBase::Free(o, false);
  EXPECT_EQ(counter, 1);

  GC_SetDisposeEnabled(false);
  ZQObjectBase* q = ZQObjectBase::Alloc(0, VALUE_UNSET, false);
  ZQObjectBase::AddPropertyObject(q, "dispose", fn.pObj, 7);
  ZQObjectBase::AddPropertyPointer(q, "counter", &counter, 7);
  ZQObjectBase::Free(q, false);
  EXPECT_EQ(counter, 1);
  // The function is freed last because both objects refer to it. Freeing an owner does not free
  // the objects its properties point to, so the test has to do that.
  ZQObjectBase::Free(fn.pObj, false);
}

TEST_F(ObjectBaseTest, FunctionObjectsAreDeletedNotPooled) {
  RValue fn;
  RValue_NewScriptRef(&fn);
  auto* ref = static_cast<CScriptRef*>(fn.pObj);
  EXPECT_EQ(ref->objectKind, OBJECT_KIND_FUNCTION);
  EXPECT_EQ(ref->scope.kind, VALUE_UNSET);
  EXPECT_EQ(ref->boundSelf.kind, VALUE_UNSET);
  EXPECT_GE(ref->liveIndex, 0);
  EXPECT_EQ(LiveObjects()->items[ref->liveIndex], ref);
  // The index is read beforehand because Free really deletes a function object, and ref can't be
  // used after it.
  int32_t index = ref->liveIndex;
  ZQObjectBase* poolBefore = ObjectPool_Head();
  ZQObjectBase::Free(ref, false);
  EXPECT_EQ(ObjectPool_Head(), poolBefore);
  // The table entry must be cleared, or the live table would keep pointing at deleted memory.
  EXPECT_EQ(LiveObjects()->items[index], nullptr);
}

}  // namespace
