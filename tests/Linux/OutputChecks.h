// Checks on what the runner printed, shared by the start-up tests that read
// the console and the tests that run the runner as a process.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace outputcheck {

// True when every line of `expected` appears in `text`, in that order.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << line;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// How often `what` appears in `text`, overlapping appearances included.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// True when each text of `expected` appears in `text` as many times as it
// says; every one that does not is named with the count found.
struct Counted {
  const char* what;
  size_t count;
};
inline ::testing::AssertionResult Counts(const std::string& text, const std::vector<Counted>& expected) {
  std::string wrong;
  for (const Counted& c : expected) {
    const size_t found = Count(text, c.what);
    if (found != c.count)
      wrong += "\"" + std::string(c.what) + "\" " + std::to_string(found) + " times, not " + std::to_string(c.count) + "\n";
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong;
}

}  // namespace outputcheck
