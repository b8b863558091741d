// Writes JSON text in the layout of json-c's spaced printing, straight from
// the caller's values (no tree in between):
//   objects  { "a": 1, "b": 2 }   and  { }
//   arrays   [ 1, 2 ]             and  [ ]
// Strings are quoted with json-c's escapes (\" \\ \/ \b \f \n \r \t, other
// control characters as \u00xx); everything else is copied byte for byte.
//
// Callers open and close containers in order; Member and Element put the
// separator their container needs before the value that follows. A caller
// that walks nested values asks Nest() before it opens a container: past
// kMaxDepth open ones it writes null in that value's place instead, so a
// value nested without end (a list linked a hundred thousand deep) costs no
// more native stack than the readers' own limit, and the text stays one that
// they read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  // The containers that may be open at once: the script JSON reader's limit.
  static constexpr size_t kMaxDepth = 512;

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

  // Whether another container may open here; false (and remembered) when the
  // caller must write null in its place.
  bool Nest() {
    if (first_.size() < kMaxDepth) return true;
    cut_ = true;
    return false;
  }
  // Whether some value was written as null for being nested too deeply.
  bool Cut() const { return cut_; }
  // Tells the release console, once for the whole text, that values were
  // cut; `what` names the text's maker.
  void ReportCut(const char* what) const;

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
  bool cut_ = false;
};
