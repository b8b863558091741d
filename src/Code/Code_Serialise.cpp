// Value serialisation and the in-memory serial buffer.
#include "Code/Code_Serialise.h"

#include <cstring>

#include "Base/Console.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"

namespace {

// Turns values into a flat sequence of typed items and back: a kind word, then the payload that
// kind needs, with arrays written recursively as row count, row lengths and items. WriteValue and
// ReadValue mirror each other item for item, so a change to one needs the same change in the
// other. SerialMemoryBuffer holds such data in one growing block with a single cursor shared by
// reading and writing, so the cursor must go back to the start before written data can be read.
const char* const kSource = "Files/Code/Code_Main";

// ---- Writing ----------------------------------------------------------------------

struct WritePath {
  // A chain from the innermost open array outwards. Its links live in the stack frames of
  // WriteValue and hold no references.
  const RefArray* array;
  const WritePath* outer;
};

// Compares identity, not contents, and looks only at enclosing arrays. An array that appears twice
// side by side is written twice and comes back as two separate arrays.
bool OnPath(const WritePath* path, const RefArray* a) {
  for (; path != nullptr; path = path->outer)
    if (path->array == a) return true;
  return false;
}

void WriteKind(SerialBuffer* b, uint32_t kind) {
  RValue k;
  RValue_MakeInt32(&k, static_cast<int32_t>(kind));
  b->Write(SERIAL_S32, &k);
}

void WriteValue(const RValue* v, SerialBuffer* b, const WritePath* path, int depth) {
  uint32_t kind = RValue_Kind(v);
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: {
      // Booleans share the real payload: true becomes its kind word and then 1.0 as 8 bytes, 12
      // bytes in all when the alignment is 1.
      WriteKind(b, v->kind);
      RValue x;
      RValue_MakeReal(&x, v->val);
      b->Write(SERIAL_F64, &x);
      return;
    }
    case VALUE_INT64: {
      WriteKind(b, v->kind);
      RValue x;
      RValue_MakeInt64(&x, v->v64);
      b->Write(SERIAL_U64, &x);
      return;
    }
    case VALUE_PTR: {
      // Its 8 bytes, read back unchanged: pointer_null and pointer_invalid
      // are fixed values, and a save loaded in the same run finds what it
      // pointed at. A loaded address is trusted no more than one ptr() makes.
      WriteKind(b, v->kind);
      RValue x;
      RValue_MakeInt64(&x, v->v64);
      b->Write(SERIAL_U64, &x);
      return;
    }
    case VALUE_STRING: {
      WriteKind(b, v->kind);
      const char* text = RValue_StringText(v);
      RValue s;
      // A string without text is written as an empty one, because a null text would make the
      // buffer refuse the write and the reader would miss an item.
      RValue_InitString(&s, text != nullptr ? text : "");
      s.flags = 0;
      b->Write(SERIAL_STRING, &s);
      RValue_Free(&s);
      return;
    }
    case VALUE_INT32: {
      WriteKind(b, v->kind);
      RValue x;
      RValue_MakeInt32(&x, v->v32);
      b->Write(SERIAL_S32, &x);
      return;
    }
    case VALUE_ARRAY: {
      const RefArray* a = v->pRefArray;
      // The depth limit is the same one ReadValue applies, so an array that passes here is not
      // refused for its nesting when read back. Only the offending inner array is replaced; the
      // values around it are still written.
      if (a != nullptr && (OnPath(path, a) || depth >= kSerialMaxDepth)) {
        ReleaseConsole.Output("RValue_Serialise: array nested in itself or too deep, written as undefined\n");
        WriteKind(b, VALUE_UNDEFINED);
        return;
      }
      WriteKind(b, v->kind);
      RValue n;
      // An array without a record is written as one without rows, so that
      // the reader, which always reads a row count, stays in step.
      RValue_MakeInt32(&n, a != nullptr ? a->rowCount : 0);
      b->Write(SERIAL_S32, &n);
      if (a == nullptr) return;
      // Links this array into the path for its items only. One row holding two reals takes 4 + 4 +
      // 4 + 2 * 12 = 36 bytes at alignment 1: kind, row count, row length, items.
      WritePath here = {a, path};
      for (int32_t r = 0; r < a->rowCount; ++r) {
        const ArrayRow& row = a->rows[r];
        RValue len;
        RValue_MakeInt32(&len, row.length);
        b->Write(SERIAL_S32, &len);
        for (int32_t j = 0; j < row.length; ++j) WriteValue(&row.items[j], b, &here, depth + 1);
      }
      return;
    }
    default:
      // Other kinds write the kind word alone. The reader consumes nothing further for the kinds
      // it knows here, so the two stay in step.
      WriteKind(b, v->kind);
      return;
  }
}

// ---- Reading ----------------------------------------------------------------------

bool Fail(const char* what) {
  ReleaseConsole.Output("RValue_Deserialise: %s\n", what);
  return false;
}

// The value is made a real before the read because a buffer may free what its result held, as
// SerialMemoryBuffer::Read does, and an uninitialised one would be freed as garbage. The kind
// check catches a buffer that delivers another type.
bool ReadTyped(SerialBuffer* b, int type, uint32_t expectKind, RValue* out) {
  RValue_MakeReal(out, 0.0);
  return b->Read(type, out) == 0 && RValue_Kind(out) == expectKind;
}

bool ReadCount(SerialBuffer* b, int32_t limit, int32_t* count, const char* what) {
  RValue n;
  if (!ReadTyped(b, SERIAL_S32, VALUE_INT32, &n)) return Fail("data ends inside an array");
  // Every row and every value takes at least 4 bytes of what remains.
  int64_t fit = b->Remaining() / 4;
  // Checked before anything is allocated, so a short input cannot ask for a huge array: with 40
  // bytes left, a count above 10 is refused.
  if (n.v32 < 0 || n.v32 > limit || n.v32 > fit) {
    ReleaseConsole.Output("RValue_Deserialise: %s %d is out of range\n", what, n.v32);
    return false;
  }
  *count = n.v32;
  return true;
}

bool ReadValue(RValue* v, SerialBuffer* b, int depth) {
  RValue k;
  if (!ReadTyped(b, SERIAL_S32, VALUE_INT32, &k)) return Fail("data ends before a value");
  // The bits above the kind (markers that other parts put there) travel with it.
  uint32_t word = static_cast<uint32_t>(k.v32);
  // The payload is cleared first, and the kind is set only once the payload has been read, so a
  // failure in between does not label v with a payload it never got.
  v->v64 = 0;
  switch (word & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: {
      RValue x;
      if (!ReadTyped(b, SERIAL_F64, VALUE_REAL, &x)) return Fail("data ends inside a number");
      v->val = x.val;
      v->kind = word;
      return true;
    }
    case VALUE_INT64: {
      RValue x;
      if (!ReadTyped(b, SERIAL_U64, VALUE_INT64, &x)) return Fail("data ends inside an int64");
      v->v64 = x.v64;
      v->kind = word;
      return true;
    }
    case VALUE_INT32: {
      RValue x;
      if (!ReadTyped(b, SERIAL_S32, VALUE_INT32, &x)) return Fail("data ends inside an int32");
      v->v32 = x.v32;
      v->kind = word;
      return true;
    }
    case VALUE_STRING: {
      RValue s;
      RValue_MakeReal(&s, 0.0);
      if (b->Read(SERIAL_STRING, &s) != 0 || RValue_Kind(&s) != VALUE_STRING) {
        RValue_Free(&s);
        return Fail("data ends before a string");
      }
      v->pRefString = s.pRefString;  // moved
      v->kind = word;
      return true;
    }
    case VALUE_PTR: {
      RValue x;
      if (!ReadTyped(b, SERIAL_U64, VALUE_INT64, &x)) return Fail("data ends inside a pointer");
      v->v64 = x.v64;
      v->kind = word;
      // The loaded value only names an address: it never owns what lies there.
      v->flags &= ~VALUE_FLAG_OWNS_POINTER;
      return true;
    }
    case VALUE_ARRAY: {
      if (depth >= kSerialMaxDepth) return Fail("arrays nested too deeply");
      int32_t rows;
      if (!ReadCount(b, ARRAY_MAX_ROWS, &rows, "row count")) return false;
      {
        uint32_t flags = v->flags;  // the flags word is left as it was
        // The array is attached to v before its items are read. If a later item fails,
        // RValue_Deserialise frees v and the part already built goes with it.
        RValue_MakeArray(v);
        v->flags = flags;
        v->kind = word;
      }
      RefArray* a = v->pRefArray;
      if (rows > 0) {
        // Touching the first element of the last row makes the rows up to it exist; for 3 rows
        // that is index 2 * ARRAY_ROW_LENGTH. The resize to 0 then drops the element this created.
        if (Array_ElementForWrite(v, (rows - 1) * ARRAY_ROW_LENGTH) == nullptr) return Fail("array rows refused");
        Array_ResizeRow(a, rows - 1, 0);
      }
      for (int32_t r = 0; r < rows; ++r) {
        int32_t length;
        // Zero is a valid length and leaves an empty row. The item addresses are taken after the
        // resize, which may move the row's storage.
        if (!ReadCount(b, ARRAY_ROW_LENGTH, &length, "row length")) return false;
        if (!Array_ResizeRow(a, r, length)) return Fail("row refused");
        for (int32_t j = 0; j < length; ++j)
          if (!ReadValue(&a->rows[r].items[j], b, depth + 1)) return false;
      }
      return true;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET:
      v->kind = word;
      return true;
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
    case VALUE_ITERATOR:
      // Their payload is not in the data; a null reference of these kinds
      // would trap whoever follows it.
      v->kind = VALUE_UNDEFINED;
      return true;
    default:
      // An unknown kind ends the whole read: the size of its payload is not known, so the next
      // value could not be found.
      ReleaseConsole.Output("RValue_Deserialise: unknown kind 0x%x\n", word);
      return false;
  }
}

}  // namespace

void RValue_Serialise(const RValue* value, SerialBuffer* buffer) { WriteValue(value, buffer, nullptr, 0); }

bool RValue_Deserialise(RValue* value, SerialBuffer* buffer) {
  // The old content is released, so value must be initialised on entry. On failure it ends up
  // undefined, while the buffer's cursor stays where reading stopped.
  RValue_Free(value);
  value->v64 = 0;
  value->kind = VALUE_UNDEFINED;
  if (ReadValue(value, buffer, 0)) return true;
  // Whatever was built before the failure goes; nothing of it is kept.
  RValue_Free(value);
  value->v64 = 0;
  value->kind = VALUE_UNDEFINED;
  return false;
}

// ---- SerialMemoryBuffer -----------------------------------------------------------------

SerialMemoryBuffer::SerialMemoryBuffer(int32_t align) {
  // At least 1, because Align divides by it.
  alignment = align > 1 ? static_cast<size_t>(align) : 1;
}

SerialMemoryBuffer::SerialMemoryBuffer(const void* bytes, size_t n, int32_t align) : SerialMemoryBuffer(align) {
  // Copies the bytes, so the caller keeps its own block. Put leaves the cursor at the end, and
  // resetting it makes reads start at the first byte.
  Put(bytes, n);
  cursor = 0;
}

SerialMemoryBuffer::~SerialMemoryBuffer() { MemoryManager_Free(data); }

// Rounds up to the next multiple: with alignment 4, 5 becomes 8 and 8 stays 8. The division also
// works for alignments that are no power of two.
void SerialMemoryBuffer::Align() { cursor = (cursor + alignment - 1) / alignment * alignment; }

void SerialMemoryBuffer::Put(const void* bytes, size_t n) {
  // Measured from the cursor, not from size: a write in the middle overwrites what is there and
  // does not shorten the data.
  size_t end = cursor + n;
  if (end > capacity) {
    // Doubles from 64 upwards, so a first write that ends at 200 allocates 256.
    size_t grown = capacity < 64 ? 64 : capacity;
    while (grown < end) grown *= 2;
    uint8_t* fresh = static_cast<uint8_t*>(MemoryManager_Alloc(grown, kSource, __LINE__, true));
    if (data != nullptr) memcpy(fresh, data, size);
    MemoryManager_Free(data);
    data = fresh;
    capacity = grown;
  }
  // Alignment gaps read as zero.
  if (cursor > size) memset(data + size, 0, cursor - size);
  if (n > 0) memcpy(data + cursor, bytes, n);
  cursor = end;
  if (cursor > size) size = cursor;
}

// The value is converted to the requested type, not checked against it. The cursor is aligned
// first, so it may have moved even when the result is -1.
int SerialMemoryBuffer::Write(int type, const RValue* value) {
  Align();
  switch (type) {
    case SERIAL_S32: {
      int32_t x = RValue_ToInt32(value);
      Put(&x, 4);
      return 0;
    }
    case SERIAL_F64: {
      double x = RValue_ToReal(value);
      Put(&x, 8);
      return 0;
    }
    case SERIAL_U64: {
      int64_t x = RValue_ToInt64(value);
      Put(&x, 8);
      return 0;
    }
    case SERIAL_STRING: {
      const char* text = RValue_StringText(value);
      if (text == nullptr) return -1;
      // The NUL is stored too; Read finds the end of the text by it.
      Put(text, strlen(text) + 1);
      return 0;
    }
    default:
      return -1;
  }
}

// Gives 0 on success and -1 on failure. Running out of data leaves the real -3.0 in result, while
// a type that cannot be read leaves 0.0. The result must hold a valid value on entry because it is
// freed first.
int SerialMemoryBuffer::Read(int type, RValue* result) {
  RValue_Free(result);
  RValue_MakeReal(result, 0.0);
  Align();
  // Also covers a cursor that alignment has pushed past the end, such as 5 rounded up to 8 in 5
  // bytes of data.
  if (cursor >= size) {
    RValue_MakeReal(result, -3.0);
    return -1;
  }
  if (type == SERIAL_STRING) {
    const uint8_t* start = data + cursor;
    const void* zero = memchr(start, '\0', size - cursor);
    // A text without a NUL takes all the remaining bytes. The cursor then lands one past size,
    // which the check above and Remaining both allow for.
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : size - cursor;
    char* text = static_cast<char*>(MemoryManager_Alloc(length + 1, kSource, __LINE__, false));
    memcpy(text, start, length);
    text[length] = '\0';
    RValue_AdoptString(result, text, static_cast<int32_t>(length));
    cursor += length + 1;
    return 0;
  }
  size_t bytes = type == SERIAL_S32 ? 4 : (type == SERIAL_F64 || type == SERIAL_U64) ? 8 : 0;
  if (bytes == 0) return -1;
  // A number cut short is not consumed, so its leftover bytes still count in Remaining.
  if (cursor + bytes > size) {
    RValue_MakeReal(result, -3.0);
    return -1;
  }
  // Copied out byte by byte because the cursor need not be aligned for the type.
  if (type == SERIAL_S32) {
    int32_t x;
    memcpy(&x, data + cursor, 4);
    RValue_MakeInt32(result, x);
  } else if (type == SERIAL_F64) {
    double x;
    memcpy(&x, data + cursor, 8);
    RValue_MakeReal(result, x);
  } else {
    int64_t x;
    memcpy(&x, data + cursor, 8);
    RValue_MakeInt64(result, x);
  }
  cursor += bytes;
  return 0;
}

// The comparison comes first because the sizes are unsigned: a cursor past the end would otherwise
// wrap to a huge count and defeat the limit in ReadCount.
int64_t SerialMemoryBuffer::Remaining() const { return cursor < size ? static_cast<int64_t>(size - cursor) : 0; }
