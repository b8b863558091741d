// The registry of finished vertex formats. A format is an ordered list of
// elements (type 1..6, usage, element bit) packed without gaps; once finished
// it gets an id carrying bit 0x1000000 (the counter never goes back, so ids
// are never reused in a run) and the GL layer builds its attribute
// descriptions. Lookups go through a one-entry cache, then a table of 128
// buckets keyed by the id's low seven bits.
#pragma once

#include "Graphics_API/CommonOpenGL/GL_Batch.h"

// Bytes and 4-byte words of an element type; 0 outside 1..6.
int VertexFormat_TypeSize(int type);
int VertexFormat_TypeWords(int type);

// Appends an element: its offset is the stride so far.
void VertexFormat_AddElement(CVertexFormat* format, int type, int usage, int bit);
// Registers a format made with `new`: gives it the next id, builds its GL
// attributes and returns the id. The registry owns it from then on.
int VertexFormat_Finish(CVertexFormat* format);
CVertexFormat* VertexFormat_Lookup(int id);
// Unregisters and deletes a registered format (its GL attributes too).
void VertexFormat_Delete(CVertexFormat* format);
void VertexFormat_FreeAll();
int VertexFormat_RegisteredCount();
