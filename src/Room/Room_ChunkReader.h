// Bounded reads of the ROOM chunk's records (rooms and their layers) from the
// game data image. The first read that would leave the image is described in
// `error` and turns `ok` off; later reads then give 0 without a message, so a
// caller reads a whole record and tests `ok` once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Runner/GameData_Image.h"

struct RoomChunkReader {
  GameDataView view;
  char* error;
  size_t errorSize;
  const char* record;  // "a room record", for messages
  const char* texts;   // "a room name or caption"
  bool ok = true;

  // Fails unless [at, at + length) lies inside the image.
  bool Need(uint64_t at, uint64_t length, const char* what) {
    if (ok && !view.Contains(at, length)) {
      snprintf(error, errorSize, "Chunk ROOM: %s lies outside the file", what);
      ok = false;
    }
    return ok;
  }
  uint32_t U32(uint64_t at) {
    uint32_t v = 0;
    if (ok && !view.ReadU32(at, &v)) {
      snprintf(error, errorSize, "Chunk ROOM: %s reads past the end of the file at offset %llu", record,
               static_cast<unsigned long long>(at));
      ok = false;
    }
    return v;
  }
  int32_t I32(uint64_t at) { return int32_t(U32(at)); }
  float F32(uint64_t at) {
    uint32_t bits = U32(at);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  const char* Text(uint64_t at) {
    uint32_t offset = U32(at);
    const char* text = nullptr;
    if (ok && !view.String(offset, &text)) {
      snprintf(error, errorSize, "Chunk ROOM: %s lies outside the file", texts);
      ok = false;
    }
    return text;
  }
  // The list at `offset` (a count, then the offsets of records of
  // `recordSize` bytes): its count, with every record checked. 0 for offset 0.
  uint32_t List(uint32_t offset, uint32_t recordSize) {
    if (offset == 0 || !ok) return 0;
    uint32_t count = U32(offset);
    if (!ok || !view.Contains(uint64_t(offset) + 4, uint64_t(count) * 4)) {
      if (ok) snprintf(error, errorSize, "Chunk ROOM: a list of %u records runs past the end of the file", count);
      ok = false;
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
      if (!view.Contains(Item(offset, i), recordSize)) {
        snprintf(error, errorSize, "Chunk ROOM: record %u of a list lies outside the file", i);
        ok = false;
        return 0;
      }
    return count;
  }
  // The offset of record i of a list.
  uint32_t Item(uint32_t listOffset, uint32_t i) { return U32(uint64_t(listOffset) + 4 + 4 * uint64_t(i)); }
};
