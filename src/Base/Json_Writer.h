// Writes JSON text in the layout of json-c's spaced printing, straight from
// the caller's values (no tree in between):
//   objects  { "a": 1, "b": 2 }   and  { }
//   arrays   [ 1, 2 ]             and  [ ]
// Strings are quoted with json-c's escapes (\" \\ \/ \b \f \n \r \t, other
// control characters as \u00xx); everything else is copied byte for byte.
//
// Callers open and close containers in order; Member and Element put the
// separator their container needs before the value that follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The name of the next member of the open object (its value follows).
  void Member(const char* name, size_t length);
  // Before each element of the open array.
  void Element() {
    text_ += first_.back() ? " " : ", ";
    first_.back() = false;
  }

  void String(const char* text, size_t length);
  void Raw(const char* text, size_t length) { text_.append(text, length); }
  void Null() { text_ += "null"; }
  void Bool(bool b) { text_ += b ? "true" : "false"; }
  void Integer(int64_t n);
  // A double as printf's "%lf" gives it (six decimals); NaN and the
  // infinities as NaN, Infinity and -Infinity.
  void Fixed6(double x);

  const std::string& Text() const { return text_; }
  std::string& Text() { return text_; }

 private:
  void Open(char c) {
    text_ += c;
    first_.push_back(true);
  }
  void Close(char c) {
    first_.pop_back();
    text_ += ' ';
    text_ += c;
  }

  std::string text_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
};
