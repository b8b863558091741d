// The plain functions through which the runner builds maps, lists and queues.
#include "DsTestSupport.h"

using namespace dstest;

TEST_F(DsTest, MapFromArgs) {
  // Each entry is a key, a number and a text, and the number counts only where the text is null.
  // The second "a" does not replace the first, so 2 entries remain and "a" reads 1, not 5.
  int32_t m = DSMap_CreateFromArgs(3, "a", 1.0, static_cast<const char*>(nullptr), "b", 0.0, "x", "a", 5.0,
                                   static_cast<const char*>(nullptr));
  EXPECT_EQ(2, Num("ds_map_size", {m}));
  EXPECT_EQ(1, Num("ds_map_find_value", {m, "a"}));
  EXPECT_EQ("x", Call("ds_map_find_value", {m, "b"}).Text());
}

TEST_F(DsTest, TypedMapAdders) {
  int32_t m = DSMap_Create();
  DSMap_AddInt(m, "i", 3);
  DSMap_AddInt(m, "i", 4);
  DSMap_AddReal(m, "r", 2.5);
  DSMap_AddInt64(m, "l", 1LL << 40);
  DSMap_AddString(m, "s", "text");
  EXPECT_EQ(3, Num("ds_map_find_value", {m, "i"}));
  EXPECT_EQ(2.5, Num("ds_map_find_value", {m, "r"}));
  EXPECT_EQ(VALUE_INT64, Call("ds_map_find_value", {m, "l"}).Kind());
  EXPECT_EQ("text", Call("ds_map_find_value", {m, "s"}).Text());
  EXPECT_TRUE(DSMap_AddRealLocked(m, "new", 1));
  EXPECT_FALSE(DSMap_AddStringLocked(m, "new", "again"));
  // The checked adders answer 0 for a missing map or a null key. A key already there gives 1,
  // though its value stays "text".
  EXPECT_EQ(0, DSMap_AddRealChecked(-1, "k", 1));
  EXPECT_EQ(0, DSMap_AddRealChecked(m, nullptr, 1));
  EXPECT_EQ(1, DSMap_AddStringChecked(m, "s", "other"));
  EXPECT_EQ("text", Call("ds_map_find_value", {m, "s"}).Text());
  DSMap_AddReal(m + 1, "k", 1);
  EXPECT_TRUE(Reported(kMissing));
  int32_t list = DSList_Create();
  // The map owns a list added this way: destroying the map must destroy the list too.
  DSMap_AddList(m, "list", list);
  DSMap_Destroy(m);
  EXPECT_EQ(0, Num("ds_exists", {list, 2}));
}

TEST_F(DsTest, ListAndQueueHelpers) {
  int32_t l = DSList_Create();
  DSList_AddReal(l, 1.5);
  DSList_AddString(l, "s");
  DSList_AddInt64(l, 7);
  EXPECT_EQ(3, DSList_Size(l));
  EXPECT_STREQ("s", DSList_GetString(l, 1));
  // A number entry has no text to give, so the answer is null rather than "1.5".
  EXPECT_EQ(nullptr, DSList_GetString(l, 0));
  EXPECT_EQ(1.5, DSList_GetReal(l, 0));
  EXPECT_EQ(0, DSList_GetReal(l, 9));
  int32_t map = DSMap_Create();
  DSList_AddMap(l, map);
  DSList_Destroy(l);
  EXPECT_EQ(0, Num("ds_exists", {map, 1}));
  DSList_AddMap(l, DSMap_Create());
  EXPECT_TRUE(Reported(kMissing));

  int32_t q = DSQueue_Create();
  // Pairs of number and text follow the count; the null text queues 1.5, the other pair queues
  // "s".
  DSQueue_EnqueueValues(q, 2, 1.5, static_cast<const char*>(nullptr), 0.0, "s");
  EXPECT_EQ(2, DSQueue_Size(q));
  RValue out;
  RValue_MakeReal(&out, 0);
  DSQueue_Dequeue(q, &out);
  EXPECT_EQ(1.5, out.val);
  DSQueue_Dequeue(q, &out);
  EXPECT_STREQ("s", RValue_StringText(&out));
  RValue_Free(&out);
  EXPECT_EQ(0, DSQueue_Size(-1));

  double s = Num("ds_stack_create");
  Call("ds_stack_push", {s, 4});
  EXPECT_EQ(4, DSStack_PopPointer(static_cast<int32_t>(s))->val);
  // An empty stack still gives a pointer that can be read, to an undefined value.
  EXPECT_EQ(VALUE_UNDEFINED, DSStack_PopPointer(static_cast<int32_t>(s))->kind);
}
