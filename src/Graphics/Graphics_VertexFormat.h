// The registry of finished vertex formats. A format is an ordered list of
// elements (type 1..6, usage, element bit) packed without gaps; once finished
// it gets an id carrying bit 0x1000000 (the counter never goes back, so ids
// are never reused in a run) and the GL layer builds its attribute
// descriptions. Lookups go through a one-entry cache, then a table of 128
// buckets keyed by the id's low seven bits.
#pragma once

#include <cstdint>

#include "Graphics_API/CommonOpenGL/GL_Batch.h"

// Bytes and 4-byte words of an element type; 0 outside 1..6.
int VertexFormat_TypeSize(int type);
int VertexFormat_TypeWords(int type);

// Appends an element: its offset is the stride so far.
void VertexFormat_AddElement(CVertexFormat* format, int type, int usage, int bit);
// Registers a format made with `new`: gives it the next id, builds its GL
// attributes and returns the id. The registry owns it from then on.
int VertexFormat_Finish(CVertexFormat* format);
// The registered format with that id, or null (the last one found is cached).
CVertexFormat* VertexFormat_Get(int id);
// Unregisters and deletes a registered format (its GL attributes too).
void VertexFormat_Delete(CVertexFormat* format);
void VertexFormat_FreeAll();
int VertexFormat_RegisteredCount();

// Reverses the bytes of every 4-byte word of every element of `count`
// vertices from byte `start` of `data`. With a buffer size (`size` 0 or more)
// the count is cut to what fits; with `wrap` the buffer is a ring of `size`
// bytes and a vertex that passes its end goes on at its start (no size: no
// ring, nothing happens). For data written in the other byte order.
void VertexFormat_SwapEndian(const CVertexFormat* format, uint8_t* data, int count, int start, int size, bool wrap);
