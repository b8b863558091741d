// The header chunk ("GEN8"; "GEN7" and "GENL" in older files): which bytecode
// and data layouts the file uses, the window it wants, identifiers and
// switches. Read twice: the first pass takes what must be known before the
// built-ins are registered, the second pass applies the rest.
#pragma once

#include <cstddef>
#include <cstdint>

class GameDataView;
struct Chunk;

// Both return false, with a message in `error`, when the chunk is too short
// for a field its version says it has or a string offset is bad.
bool GeneralHeader_Read(const GameDataView& view, const Chunk& chunk, char* error, size_t errorSize);
bool GeneralHeader_Apply(const GameDataView& view, const Chunk& chunk, char* error, size_t errorSize);

// Offset of the room order inside the header for bytecode version V.
uint32_t GeneralHeader_RoomOrderOffset(int version);
