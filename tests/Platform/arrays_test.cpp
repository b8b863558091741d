#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/List.h"
#include "Platform/MemoryManager.h"
#include "Platform/SLinkedList.h"
#include "Platform/cARRAY.h"

namespace {

struct Base {
  explicit Base(int* deaths) : deaths(deaths) {}
  virtual ~Base() { ++*deaths; }
  int* deaths;
};

struct Derived : Base {
  Derived(int* deaths, int* derivedDeaths) : Base(deaths), derivedDeaths(derivedDeaths) {}
  ~Derived() override { ++*derivedDeaths; }
  int* derivedDeaths;
};

// An object a debugging heap has already freed: its first word is the fill.
struct Freed {
  uint32_t firstWord = 0xfeeefeee;
};

}  // namespace

TEST(cARRAY_CLASS, SetLengthShortensWithoutDeletingAndZeroDeletesAll) {
  int deaths = 0, derivedDeaths = 0;
  cARRAY_CLASS<Base> array;
  ASSERT_TRUE(array.SetLength(3));
  EXPECT_EQ(3, array.length);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, array[i]);
  array[0] = new Base(&deaths);
  array[2] = new Derived(&deaths, &derivedDeaths);
  Base** items = array.items;
  EXPECT_TRUE(array.SetLength(3));  // same length: nothing at all
  EXPECT_EQ(items, array.items);

  Base* tail = array[2];
  EXPECT_TRUE(array.SetLength(2));
  EXPECT_EQ(0, deaths);
  EXPECT_EQ(items, array.items);  // blocks never shrink
  // Growing again gives a null slot, not what the shortening left behind.
  EXPECT_TRUE(array.SetLength(4));
  EXPECT_EQ(nullptr, array[2]);
  EXPECT_EQ(nullptr, array[3]);
  array[3] = tail;

  EXPECT_TRUE(array.SetLength(0));
  EXPECT_EQ(2, deaths);
  EXPECT_EQ(1, derivedDeaths);  // deleted through the virtual destructor
  EXPECT_EQ(nullptr, array.items);
  EXPECT_EQ(0, array.length);
}

TEST(cARRAY_CLASS, FreedFillGuards) {
  Freed* freed = new Freed;
  int deaths = 0;
  {
    cARRAY_CLASS<Freed> array;
    array.SetLength(2);
    array[1] = freed;
    array.SetLength(0);  // the element with the fill word is skipped, its slot cleared
  }
  EXPECT_EQ(0xfeeefeeeu, freed->firstWord);
  delete freed;

  Base* alive = new Base(&deaths);
  {
    cARRAY_CLASS<Base> array;
    array.SetLength(2);
    array[0] = reinterpret_cast<Base*>(uintptr_t(0xfeeefeee));
    array[1] = alive;
    array.SetLength(0);  // a freed item block: nothing is deleted
  }
  EXPECT_EQ(0, deaths);
  delete alive;
}

TEST(cARRAY_CLASS, CountedTableReusesNullSlotsAndGrowsByItsStep) {
  cARRAY_CLASS<char> names(8, 8);
  EXPECT_EQ(8, names.length);
  EXPECT_EQ(0, names.count);
  auto copy = [](const char* text) {
    char* p = static_cast<char*>(MemAlloc(strlen(text) + 1));
    strcpy(p, text);
    return p;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i, names.Add(copy("name")));
  names.Delete(2);
  EXPECT_EQ(2, names.Add(copy("again")));
  EXPECT_EQ(5, names.count);
  EXPECT_STREQ("again", names[2]);

  for (int i = 5; i < 8; ++i) EXPECT_EQ(i, names.Add(copy("more")));
  EXPECT_EQ(8, names.length);
  EXPECT_EQ(8, names.Add(copy("ninth")));  // count reached the capacity: grow by 8
  EXPECT_EQ(16, names.length);
  EXPECT_EQ(9, names.count);
  for (int i = 9; i < 16; ++i) EXPECT_EQ(nullptr, names[i]);
}

TEST(cARRAY_CLASS_NO_DELETE, ZeroLengthLeavesTheObjects) {
  int deaths = 0;
  Base object(&deaths);
  cARRAY_CLASS_NO_DELETE<Base> array;
  array.SetLength(6);
  array[5] = &object;
  array.SetLength(12);
  EXPECT_EQ(&object, array[5]);
  EXPECT_EQ(nullptr, array[11]);
  array.SetLength(0);
  EXPECT_EQ(0, deaths);
  EXPECT_EQ(nullptr, array.items);
  EXPECT_EQ(0, array.length);
}

TEST(cARRAY_MEMORY, ZeroLengthFreesOnlyBigBlocks) {
  static char foreign[256];  // e.g. a name inside a loaded file image
  void* big = MemAlloc(2000);
  void* small = MemAlloc(24);
  const bool smallIsPoolElement = !MemoryManager_IsAllocated(small);
  const int32_t blocks = MemoryManager_BlockCount();
  {
    cARRAY_MEMORY<char> names;
    names.SetLength(3);
    names[0] = static_cast<char*>(big);
    names[1] = foreign + 64;
    names[2] = static_cast<char*>(small);
    names.SetLength(3);  // reallocates, keeps the elements
    EXPECT_EQ(big, names[0]);
    names.SetLength(0);
    EXPECT_EQ(0, names.length);
    EXPECT_EQ(nullptr, names.items);
  }
  // The big block (and, without pools, the small one) is gone.
  EXPECT_EQ(blocks - (smallIsPoolElement ? 1 : 2), MemoryManager_BlockCount());
  if (smallIsPoolElement) MemFree(small);  // a pool element stays allocated
}

TEST(cARRAY_STRUCTURE, KeepsValuesAndZeroesNewElements) {
  struct Point {
    int32_t x, y;
  };
  cARRAY_STRUCTURE<Point> points;
  points.SetLength(2);
  points[0] = {1, 2};
  points[1] = {3, 4};
  points.SetLength(40);
  EXPECT_EQ(40, points.length);
  EXPECT_EQ(3, points[1].x);
  EXPECT_EQ(0, points[39].x);
  EXPECT_EQ(0, points[39].y);
  points.SetLength(0);
  EXPECT_EQ(nullptr, points.items);
  EXPECT_EQ(0, points.length);
}

TEST(List, DoublesWhenFullAndKeepsOrder) {
  List<int32_t> list;
  EXPECT_EQ(32, list.capacity);
  EXPECT_EQ(0, list.count);
  for (int32_t i = 0; i < 32; ++i) list.Add(i * 3);
  EXPECT_EQ(32, list.capacity);
  list.Add(999);
  EXPECT_EQ(64, list.capacity);
  EXPECT_EQ(33, list.count);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(i * 3, list[i]);
  EXPECT_EQ(999, list[32]);
  for (int32_t i = 33; i < 65; ++i) list.Add(i);
  EXPECT_EQ(128, list.capacity);

  int32_t* items = list.items;
  list.Clear();
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(128, list.capacity);
  EXPECT_EQ(items, list.items);
  list.Add(5);
  EXPECT_EQ(5, list[0]);
}

// A list at the largest capacity that still doubles within an int32, and one
// past it: the second refuses without computing a doubled size that does not
// fit (signed overflow, caught by the undefined-behaviour sanitizer). The
// counts are set by hand; nothing of that size is allocated.
TEST(List, DoublingPastTheLargestInt32IsRefused) {
  List<int32_t> list;
  int32_t* const items = list.items;
  const int32_t full = list.capacity;
  list.count = full;
  ASSERT_TRUE(list.Add(1));  // an ordinary doubling
  EXPECT_EQ(2 * full, list.capacity);
  int32_t* const grown = list.items;
  for (int32_t capacity : {INT32_MAX / 2 + 1, INT32_MAX}) {
    list.capacity = capacity;
    list.count = capacity;
    EXPECT_FALSE(list.Add(7)) << capacity;
    EXPECT_EQ(capacity, list.capacity);
    EXPECT_EQ(grown, list.items);
  }
  list.capacity = 2 * full;
  list.count = 0;
  (void)items;
}

TEST(SLinkedList, AddAppendsAndRemoveUnlinks) {
  int a = 1, b = 2, c = 3, d = 4;
  SLinkedList<int*> list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  std::vector<int*> order(list.begin(), list.end());
  EXPECT_EQ((std::vector<int*>{&a, &b, &c}), order);
  EXPECT_EQ(3, list.count);

  list.Remove(&d);  // absent: nothing happens
  EXPECT_EQ(3, list.count);
  list.Remove(&b);
  EXPECT_EQ(2, list.count);
  EXPECT_EQ(&a, list.head->item);
  EXPECT_EQ(&c, list.tail->item);
  EXPECT_EQ(list.tail, list.head->next);
  EXPECT_EQ(list.head, list.tail->prev);

  list.Remove(&a);
  list.Remove(&c);
  EXPECT_EQ(nullptr, list.head);
  EXPECT_EQ(nullptr, list.tail);
  EXPECT_EQ(0, list.count);

  // The head of a one-node list.
  SLinkedList<int*>::Node* only = list.Add(&d);
  EXPECT_EQ(only, list.head);
  EXPECT_EQ(only, list.tail);
  list.Remove(&d);
  EXPECT_EQ(nullptr, list.head);
  EXPECT_EQ(nullptr, list.tail);
  EXPECT_EQ(0, list.count);
}

TEST(SLinkedList, RemovesOnlyTheFirstNodeOfAnItem) {
  int a = 1, b = 2;
  SLinkedList<int*> list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);
  list.Remove(&a);
  std::vector<int*> order(list.begin(), list.end());
  EXPECT_EQ((std::vector<int*>{&b, &a}), order);
  list.Clear();
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(nullptr, list.head);
}
