// The public JSON parsing suite in the shared test data beside the checkout:
// its y_ (valid) and n_ (invalid) texts, read once for the tests of both
// JSON readers.
#pragma once

#include <algorithm>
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

// Every y_ and n_ text of the folder (and the i_ ones, either way, when asked),
// leaving out those with a zero byte (script texts end at one), in name order;
// empty when the folder is missing.
inline std::vector<JsonSuiteText> JsonSuiteTexts(const char* folder, bool either = false) {
  std::vector<JsonSuiteText> texts;
  if (!std::filesystem::is_directory(folder)) return texts;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name[0] != 'y' && name[0] != 'n' && !(either && name[0] == 'i')) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.find('\0') != std::string::npos) continue;
    texts.push_back({name, text, name[0] == 'y'});
  }
  std::sort(texts.begin(), texts.end(), [](const JsonSuiteText& a, const JsonSuiteText& b) { return a.name < b.name; });
  return texts;
}

// One line per text of the suite: its name, a tab, and what a reader answered
// (bytes outside printable ASCII as \xNN), as kept in the answer files.
inline std::string JsonSuiteAnswerLine(const std::string& name, const std::string& answer) {
  std::string line = name + "\t";
  for (unsigned char c : answer) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      line += char(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    }
  }
  return line;
}

// The lines of an answer file (empty when there is none).
inline std::vector<std::string> JsonSuiteAnswerFile(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
