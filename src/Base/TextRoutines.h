// Small routines over NUL-terminated UTF-8 text: copies, trimming, integers in
// any radix, '#' line breaks of messages, and cutting a text into lines.
//
// Line breaks: a CR LF pair, a lone CR or a lone LF ends a line, and the end
// of the text ends the last one. A text that ends with a lone LF has an empty
// last line; one that ends with a CR or a CR LF pair has none, so a file whose
// every line ends in CR LF has as many lines as it has line ends. An empty
// line in the middle is a line of its own, whichever break ends it (a blank
// line between CR LF breaks is not swallowed into one break: that would move
// every later line up by one in a file with CR LF line ends but not in the
// same file with LF ones). Text_CountLines and Text_SplitLines follow the same
// rule, so every entry that the count promises is filled.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the text with its NUL.
void String_Copy(char* destination, const char* text);
// A memory-manager copy of the text with its NUL; null for null.
char* Text_Duplicate(const char* text);
// Stores a memory-manager copy of text (null for null) in *slot and frees what
// was there. The copy is made first, so text may be *slot itself.
void Text_Replace(char** slot, const char* text);

// Frees *target (memory manager) and stores a new memory-manager copy of text
// without the leading and trailing bytes below 33 as signed 8-bit values
// (controls, space and every byte from 0x80 up).
void Text_TrimmedCopy(char** target, const char* text);

// Writes value in radix 2..36 ("0-9a-z", '-' for negatives) into buffer (at
// least 34 bytes) and returns it; any other radix gives the empty text.
char* Text_FromIntRadix(int32_t value, char* buffer, int radix);
// Writes two hexadecimal digits a byte, high half first (lower case unless
// upper), then a NUL: out holds at least 2 * count + 1 bytes.
void Text_ToHex(const uint8_t* bytes, size_t count, char* out, bool upper = false);

// Rewrites a message in place for display: '#' becomes a line feed, "\#"
// becomes '#'. Returns the code points of the result. Leaves the text as it is
// (returning its length) when the game header's second-generation flag is set.
int Text_HashToNewline(char* text);

int Text_CountLines(const char* text);
// Cuts the text in place (breaks become NUL) and returns a zero-filled
// memory-manager array of at most count line starts; null for a null or empty
// text or a count below 1. The caller frees the array with MemFree.
char** Text_SplitLines(char* text, int count);
