/*
 * Checks that an environment value comes back as a block of the memory manager, which the caller
 * frees with MemFree, and pins the fixed answers for this platform.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/MemoryManager.h"
#include "Support/Environment.h"

TEST(Environment, GetEnvCopiesTheValue) {
  setenv("ZQ_ENV_TEST", "value with spaces", 1);
  char* value = OS_GetEnv("ZQ_ENV_TEST");
  ASSERT_NE(nullptr, value);
  EXPECT_STREQ("value with spaces", value);
  EXPECT_GT(MemoryManager_BlockSize(value), 0u);  // a block of the manager, pool or big
  MemFree(value);
  unsetenv("ZQ_ENV_TEST");
  // An unset variable and a null name both give null, not an empty text.
  EXPECT_EQ(nullptr, OS_GetEnv("ZQ_ENV_TEST"));
  EXPECT_EQ(nullptr, OS_GetEnv(nullptr));
}

TEST(Environment, FixedPlatformAnswers) {
  char* empty = Support_NewEmptyString();
  ASSERT_NE(nullptr, empty);
  EXPECT_STREQ("", empty);
  MemFree(empty);
  EXPECT_EQ(nullptr, TempDirectory());
  EXPECT_EQ(nullptr, OS_ChooseGameFile());
  EXPECT_EQ(0, OS_ShellExecute("/bin/true", ""));
  EXPECT_FALSE(Platform_NeedsByteSwap());
}
