// UTF-8 code points of the runner's NUL-terminated text.
//
// The lead byte decides how many bytes a code point takes; the bytes after it
// are not checked (their top two bits are simply dropped). Text arrives from
// files, the network and the keyboard, so a sequence may be cut short: every
// reader stops at a NUL that falls inside a sequence, yields U+FFFD for the cut
// code point and leaves the cursor on that NUL, so nothing past the terminator
// is ever read. A text ends at its NUL byte only (a malformed sequence that
// decodes to 0 does not end it). Comparison and search work on decoded code
// points.
#pragma once

#include <cstdint>

// The code point given for a sequence cut short by the terminating NUL.
constexpr uint32_t kUTF8_Truncated = 0xFFFD;

// Decodes at *cursor and advances it past the code point (never past the NUL).
uint32_t UTF8_ReadChar(const char** cursor);
uint32_t UTF8_PeekChar(const char* text);
// Encodes at *writer and advances it; writes 1 to 4 bytes, no terminator.
void UTF8_WriteChar(char** writer, uint32_t codePoint);
int UTF8_CharSize(uint32_t codePoint);
// Code points before the terminating NUL; 0 for null.
int UTF8_Length(const char* text);

// Difference of the code points at the first mismatch (an ended text gives 0).
int UTF8_Compare(const char* a, const char* b);
// As UTF8_Compare, with code points 0..255 lowered through the locale first;
// the result is the difference of the unlowered code points.
int UTF8_CompareNoCase(const char* a, const char* b);
// Compares at most n code points; 0 when n matched or n is 0.
int UTF8_CompareN(const char* a, const char* b, int n);
// First code-point position of needle in haystack, or null (also for an empty
// haystack). An empty needle matches at the start of a non-empty haystack.
const char* UTF8_Find(const char* haystack, const char* needle);
// Last position holding c1 or c2 (taken as signed 8-bit characters), searched
// backwards from the terminating NUL, which is itself tested first; null if none.
const char* UTF8_FindLastOf(const char* text, int c1, int c2);
