// The runner started on a tool-made game whose room creation code calls the
// data-structure and JSON built-ins: what they give reaches the console.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class DsBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(DsBuiltinsTest, RoomCreationCodePrintsWhatTheBuiltInsGive) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/ds_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  const char* expected[] = {
      "\n6\n",     // ds_type_priority, found by name
      "\n-1\n",    // json_decode of text with a quote of its own
      "\n1023\n",  // two 800-byte strings added in a grid cell: cut to 1023 bytes
      "\n-1\n",    // 0.3 is not the text 0.30000000000000004
      "\n1\n",     // 7.9 cut toward zero is the int64 7
      "\n1\n",     // int64 7 is 7
      "\n0\n",     // array_equals([0.3], ["0.300001"])
      "\n{ \"a\": [ 1.000000, { } ] }\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
