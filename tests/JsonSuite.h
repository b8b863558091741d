// The public JSON parsing suite in the shared test data beside the checkout:
// its y_ (valid) and n_ (invalid) texts, read once for the tests of both
// JSON readers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct JsonSuiteText {
  std::string name;
  std::string text;
  bool valid;
};

// Every y_ and n_ text of the folder, leaving out those with a zero byte
// (script texts end at one); empty when the folder is missing.
inline std::vector<JsonSuiteText> JsonSuiteTexts(const char* folder) {
  std::vector<JsonSuiteText> texts;
  if (!std::filesystem::is_directory(folder)) return texts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name[0] != 'y' && name[0] != 'n') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.find('\0') != std::string::npos) continue;
    texts.push_back({name, text, name[0] == 'y'});
  }
  return texts;
}
