// UTF-16 views of the runtime's UTF-8 strings. Scripts count String positions
// in UTF-16 code units; the text itself stays UTF-8, so the methods either
// walk the text counting units or build one of these for the call.
#pragma once

#include <cstdint>
#include <string>

#include "Javascript/RValue.h"

class ZQObjectBase;

// The UTF-16 copy of a NUL-terminated UTF-8 text: a code point above 0xFFFF
// becomes a surrogate pair, high unit first. Owned by a ptr value (a String
// object keeps its copy for its whole life).
struct C_UTF16String : ValueOwnedObject {
  uint16_t* units = nullptr;  // exactly count units, null when count is 0
  int32_t count = 0;

  explicit C_UTF16String(const char* text);
  ~C_UTF16String() override;
  C_UTF16String(const C_UTF16String&) = delete;
  C_UTF16String& operator=(const C_UTF16String&) = delete;

  // result := the UTF-8 string of units [start, start + n); the caller keeps
  // 0 <= start and start + n <= count.
  void GetSubstring(RValue* result, int32_t start, int32_t n) const;
};

// UTF-8 of a run of units: a pair becomes its code point, a lone surrogate is
// written on its own, a high surrogate followed by anything but a low one is
// dropped. The text ends at the first unit 0.
std::string JS_UnitsToUTF8(const uint16_t* units, int32_t n);
// The code unit at a unit index of a UTF-8 text, 0 when the index is outside it.
uint16_t UTF8_UnitAt(const char* text, int64_t index);
// The number of UTF-16 units of a UTF-8 text.
int32_t UTF8_UnitCount(const char* text);

// The get-own hook of String objects: own properties first, then the decimal
// names below the unit count read as one-unit strings (enumerable, read-only).
void JS_String_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name);
// The unit count of a String object (0 for anything else).
int32_t JS_StringObjectUnits(ZQObjectBase* object);
// Releases the one-unit strings the hook hands out (at the runtime's reset).
void JS_String_Reset();
