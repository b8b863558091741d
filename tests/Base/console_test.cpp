#include <gtest/gtest.h>

#include <string>

#include "Base/Console.h"

TEST(ErrStreamConsole, CollectsPiecesInOrder) {
  TErrStreamConsole console;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string piece(1023, static_cast<char>('a' + i % 26));
    console.Output("%s\n", piece.c_str());
    expected += piece + "\n";
  }
  EXPECT_EQ(expected, console.Text());
}
