// The runner started on a tool-made game whose room creation code builds,
// copies, freezes and submits a vertex buffer and reads its texture group:
// the results print in order, and writing to the frozen buffer is refused.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class VertexBuiltinsTest : public runnerprocess::RunnerProcessTest {};

TEST_F(VertexBuiltinsTest, RoomCreationCodeReachesTheVertexFamily) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/vertex_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-noerrors"});
  // Three vertices, 36 bytes copied out, still three once frozen, the copy of
  // the frozen buffer refused, one sprite in the group, none in a group that
  // does not exist, and the write to the frozen buffer refused.
  const char* expected[] = {"\n3\n",
                            "\n36\n",
                            "\n3\n",
                            "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
                            "\n-1\n",
                            "\n1\n",
                            "\n0\n",
                            "VERTEX BUILDER: Illegal vertex buffer specified."};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
}

}  // namespace
