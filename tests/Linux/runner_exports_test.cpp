// The runner exports the 40 OpenAL entry points of its own mixer, so that its
// calls bind to them and the system library loaded at run time keeps its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(RunnerExports, EveryOpenALEntryPointIsInTheDynamicSymbolTable) {
  const char* names[] = {
      "alcOpenDevice", "alcCloseDevice", "alcGetError", "alcCreateContext", "alcMakeContextCurrent",
      "alcGetCurrentContext", "alcGetContextsDevice", "alcSuspendContext", "alcProcessContext",
      "alcDestroyContext", "alcGetIntegerv", "alcGetString", "alcCaptureOpenDevice", "alcCaptureCloseDevice",
      "alcCaptureStart", "alcCaptureStop", "alcCaptureSamples", "alGetError", "alDistanceModel", "alListenerf",
      "alListener3f", "alListenerfv", "alGenSources", "alDeleteSources", "alSourcePlay", "alSourcePlayv",
      "alSourcePause", "alSourceStop", "alSourcef", "alSource3f", "alSourcei", "alGetSourcef", "alGetSourcei",
      "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alGenBuffers", "alDeleteBuffers", "alIsBuffer",
      "alBufferData", "alGetBufferi",
  };
  ASSERT_EQ(40u, std::size(names));
  std::string command = std::string("nm -D --defined-only ") + ZQ_RUNNER_EXECUTABLE;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400] = {};
    // "<address> <type> <name>"
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') exported.insert(name);
  }
  ASSERT_EQ(0, pclose(pipe));
  for (const char* name : names) EXPECT_EQ(1u, exported.count(name)) << name;
  // Nothing else of the interface's family leaks out under an al name.
  size_t family = 0;
  for (const std::string& name : exported)
    if (name.rfind("al", 0) == 0 && name.size() > 2 && (name[2] == 'c' || (name[2] >= 'A' && name[2] <= 'Z'))) ++family;
  EXPECT_EQ(40u, family);
}

}  // namespace
