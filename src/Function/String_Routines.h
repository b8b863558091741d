// The work of the string built-ins on UTF-8 texts: positions are 1-based and
// count code points (the byte forms count bytes).
//
// Invariants:
// - A code point's length comes from its lead byte alone (below 0x80 one
//   byte, 0xF0..0xF7 four, else three when bit 0x20 is set, else two) and is
//   cut at the end of the text, so a malformed last sequence never reads past
//   it. Matches are tried only where a code point starts.
// - Results are built in growable strings: any length in, any length out.
// - Case mapping uses a locale object of its own (the user's environment),
//   never the process locale, so other threads are not disturbed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Code points in text.
int64_t String_CodePointCount(std::string_view text);
// 1-based position of the first occurrence of needle; 0 when none or either is empty.
int64_t String_Pos(std::string_view needle, std::string_view text);
std::string String_Copy(std::string_view text, int64_t position, int64_t count);
// The code point at a 1-based position (0 means 1): as text ("" beyond the end)
// or as a number (-1 beyond the end).
std::string String_CharAt(std::string_view text, int64_t position);
int64_t String_OrdAt(std::string_view text, int64_t position);
// A place in one text: `chars` code points lie before byte `offset` (both 0 at
// its start). The forms below that take one start from it when it lies at or
// before the position asked for, else from the start, and leave it at the
// code point asked for, so reading a text's code points in order costs a
// step each instead of a walk from the start each. The caller keeps a cursor
// to one text only.
struct StringCursor {
  int64_t chars = 0;
  size_t offset = 0;
};
std::string String_CharAt(std::string_view text, int64_t position, StringCursor* cursor);
int64_t String_OrdAt(std::string_view text, int64_t position, StringCursor* cursor);
// The byte at a 1-based byte position, clamped into the text; 0 for "".
int32_t String_ByteAt(std::string_view text, int64_t position);
// A copy with one byte replaced; false (and the copy unchanged) outside the text.
bool String_SetByteAt(std::string_view text, int64_t position, int32_t byte, std::string* out);
std::string String_Delete(std::string_view text, int64_t position, int64_t count);
std::string String_Insert(std::string_view insert, std::string_view text, int64_t position);
std::string String_ChangeCase(std::string_view text, bool upper);
// Keeps only ASCII letters and/or digits.
std::string String_Filter(std::string_view text, bool letters, bool digits);
// The first (or every, left to right, without overlap) occurrence replaced.
std::string String_Replace(std::string_view text, std::string_view needle, std::string_view replacement, bool all);
// Occurrences, overlapping ones included; an empty needle counts every byte.
int64_t String_Count(std::string_view needle, std::string_view text);
// '#' becomes CR LF unless a backslash stands right before it.
std::string String_HashToNewline(std::string_view text);
// Fixed point with total digits before the point and decimals after.
std::string String_Format(double x, int64_t total, int64_t decimals);
// One code point as UTF-8 (c <= 127: the byte c & 0x7f); the byte c & 0xff.
std::string String_Chr(int64_t c);
std::string String_AnsiChar(int64_t c);
// Only the code points below 128, in order.
std::string String_AsciiOnly(std::string_view text);
// The first code point; 0 for "".
int64_t String_Ord(std::string_view text);
