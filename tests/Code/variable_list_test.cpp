// Variable lists (by id, name and value, the shared entry pool, save and load)
// and the readable value dump.
#include <gtest/gtest.h>

#include <string>

#include "Base/CRC32.h"
#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Main.h"
#include "Code/Code_Serialise.h"
#include "Code/Code_Variable.h"
#include "Code/Code_VariableList.h"
#include "CodeTestSupport.h"
#include "Javascript/RefArray.h"

namespace {

using codetest::CodeTest;

// Every test starts from an emptied variable table with "alpha" registered first and "beta"
// second. The flags, the table and the entry pool outlive a test, so TearDown restores them. A
// test's own lists are locals, already destroyed when TearDown frees the pool.
class VariableListTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    Code_Variable_FreeAll();
    NewerDataLayout = false;  // names in the flat list
    // Registration order matters: DumpFormsByKind expects alpha, the first name added after the
    // table is emptied, to have id 100000.
    alpha_ = Code_Variable_FindOrAdd("alpha");
    beta_ = Code_Variable_FindOrAdd("beta");
  }
  void TearDown() override {
    VariableList_MissingReadsAsError = false;
    NewerDataLayout = true;
    Code_Variable_FreeAll();
    CVariableList::FreePool();
    CodeTest::TearDown();
  }
  static std::string Dumped(const RValue* v) {
    TErrStreamConsole console;
    Value_Dump(&console, v);
    // Text() may be null, and building a std::string from a null pointer is undefined, so null
    // becomes "".
    return console.Text() != nullptr ? console.Text() : "";
  }
  int32_t alpha_ = -1, beta_ = -1;
};

RValue Real(double d) {
  RValue v;
  RValue_MakeReal(&v, d);
  return v;
}

TEST_F(VariableListTest, EntriesByIdNameAndValueShareOnePool) {
  CVariableList list;
  VariableEntry* a = list.FindOrAdd(7);
  EXPECT_EQ(a, list.FindOrAdd(7));
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(0, a->value.val);  // a new entry holds 0
  EXPECT_TRUE(list.Contains(7));
  EXPECT_FALSE(list.Contains(11));  // same bucket (11 & 3 == 7 & 3), another id

  // Insert takes an entry whose key and hash the caller has already filled in, unlike FindOrAdd,
  // which needs only the id.
  VariableEntry* named = CVariableList::NewEntry();
  RValue_InitString(&named->key, "speed");
  named->hash = static_cast<int32_t>(CRC32_StringChecked("speed"));
  list.Insert(named);
  EXPECT_EQ(named, list.FindByName("speed"));
  EXPECT_EQ(nullptr, list.FindByName("Speed"));

  VariableEntry* byValue = CVariableList::NewEntry();
  byValue->key = Real(2.5);
  byValue->hash = static_cast<int32_t>(RValue_Hash(&byValue->key));
  list.Insert(byValue);
  // A separate RValue with the same number, so the match must come from the value and not from the
  // key's address.
  RValue probe = Real(2.5);
  EXPECT_EQ(byValue, list.FindByValue(&probe));
  EXPECT_EQ(3, list.Count());

  EXPECT_TRUE(list.Remove(7));
  EXPECT_FALSE(list.Contains(7));
  EXPECT_EQ(2, list.Count());
  // Counted after Remove and before Clear, so the growth of two below comes only from the named
  // and by-value entries.
  const int32_t pooled = CVariableList::PoolCount();
  list.Clear();
  EXPECT_EQ(pooled + 2, CVariableList::PoolCount());
  EXPECT_EQ(named, CVariableList::NewEntry());  // reused, emptied
  EXPECT_EQ(VALUE_UNDEFINED, RValue_Kind(&named->key));
  RValue_Free(&named->key);
}

TEST_F(VariableListTest, MissingVariablesFollowTheGameOption) {
  CVariableList list;
  // Starts at -1 so that the 0 read below proves GetVar wrote the default.
  RValue out = Real(-1);
  EXPECT_TRUE(list.GetVar(alpha_, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(0, out.val);
  VariableList_MissingReadsAsError = true;
  EXPECT_FALSE(list.GetVar(alpha_, ARRAY_INDEX_NONE, &out));
  // The failing read still writes its output, here a marker number in place of 0.
  EXPECT_DOUBLE_EQ(12345678.9, out.val);

  RValue five = Real(5);
  list.SetVar(alpha_, 3, &five);  // an array element
  EXPECT_TRUE(list.GetVar(alpha_, 3, &out));
  EXPECT_EQ(5, out.val);
  RValue_Free(&out);
}

TEST_F(VariableListTest, SaveAndLoadByName) {
  CVariableList list;
  RValue a = Real(1.5), b;
  RValue_InitString(&b, "text");
  list.SetVar(alpha_, ARRAY_INDEX_NONE, &a);
  list.SetVar(beta_, ARRAY_INDEX_NONE, &b);
  // Freed before the save: the list must hold its own reference for "text" to come back from the
  // copy.
  RValue_Free(&b);
  SerialMemoryBuffer saved;
  list.Save(&saved);

  CVariableList copy;
  saved.Rewind();
  ASSERT_TRUE(copy.Load(&saved));
  EXPECT_EQ(2, copy.Count());
  RValue out = Real(0);
  ASSERT_TRUE(copy.GetVar(alpha_, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(1.5, out.val);
  ASSERT_TRUE(copy.GetVar(beta_, ARRAY_INDEX_NONE, &out));
  EXPECT_STREQ("text", RValue_StringText(&out));
  RValue_Free(&out);

  // A name the game no longer has is skipped with a warning; the rest loads.
  SerialMemoryBuffer stream;
  // Built by hand in the layout Load reads: an int32 count, then a name string and a serialised
  // value for each variable.
  RValue count;
  RValue_MakeInt32(&count, 2);
  stream.Write(SERIAL_S32, &count);
  for (const char* name : {"ghost", "beta"}) {
    RValue n;
    RValue_InitString(&n, name);
    stream.Write(SERIAL_STRING, &n);
    RValue_Free(&n);
    RValue v = Real(9);
    RValue_Serialise(&v, &stream);
  }
  stream.Rewind();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(copy.Load(&stream));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("WARNING: Load game failed to find variable \"ghost\"\n"));
  // The copy held alpha and beta before this load. One entry left means Load replaces the
  // contents: two in the stream, less the skipped "ghost".
  EXPECT_EQ(1, copy.Count());
  ASSERT_TRUE(copy.GetVar(beta_, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(9, out.val);

  // A stream cut short fails without a crash.
  SerialMemoryBuffer cut(saved.Data(), saved.Size() / 2);
  // The count at the start still promises two variables, but half of the bytes are gone, so Load
  // runs out of data.
  EXPECT_FALSE(copy.Load(&cut));
}

TEST_F(VariableListTest, DumpFormsByKind) {
  RValue v = Real(3);
  EXPECT_EQ("3", Dumped(&v));
  v = Real(2.5);
  EXPECT_EQ("2.500000", Dumped(&v));
  RValue_MakeBool(&v, true);
  EXPECT_EQ("true", Dumped(&v));
  RValue_MakeInt32(&v, -4);
  EXPECT_EQ("-4", Dumped(&v));
  // Only the kind changes and the payload stays -4, so the text must follow from the kind alone.
  v.kind = VALUE_UNSET;
  EXPECT_EQ("unset", Dumped(&v));
  v.kind = VALUE_NULL;
  EXPECT_EQ("UNKNOWN TYPE!!!", Dumped(&v));
  RValue_InitString(&v, "hi");
  EXPECT_EQ("\"hi\"", Dumped(&v));
  RValue_Free(&v);

  RValue array;
  RValue_MakeArray(&array);
  for (int i = 0; i < 40; ++i) {
    RValue e = Real(i);
    Array_SetElement(&array, &e, i);
  }
  std::string expected = "{ { ";
  // Only the first 30 of the 40 elements are listed, as "0 ,1 ,2" up to 29, and then "..." stands
  // for the rest.
  for (int i = 0; i < 30; ++i) expected += (i ? " ," : "") + std::to_string(i);
  expected += " ... },   }";
  EXPECT_EQ(expected, Dumped(&array));
  RValue_Free(&array);

  CVariableList list;
  RValue seven = Real(7);
  list.SetVar(alpha_, ARRAY_INDEX_NONE, &seven);
  TErrStreamConsole console;
  list.Dump(&console);
  EXPECT_EQ("alpha(100000) = 7\n", std::string(console.Text()));
}

}  // namespace
