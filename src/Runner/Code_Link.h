// Linking the game's bytecode to the runner: the "CODE", "VARI" and "FUNC"
// chunks. The bytecode names variables and functions through chains of
// placeholder words; each name is resolved once through the name tables and
// its index written into every placeholder of its chain, in place inside the
// file image. Old bytecode (version 14 and below) is rewritten into the
// current opcode numbering.
//
// Every chain step is checked against the image before it is read or
// written: a chain that leaves the file stops the load with a message naming
// the chunk and the name.
#pragma once

#include <cstddef>
#include <cstdint>

class GameDataView;
struct Chunk;
struct CompiledGameInfo;

bool Code_RemapOpcodes(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize);
bool VARI_Load(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize);
bool FUNC_Load(GameDataView& view, const Chunk& chunk, char* error, size_t errorSize);

// The compiled game's record, taken at RunnerLoadGame.
void Code_Link_SetCompiledGame(const CompiledGameInfo& info);
bool Code_Link_RunsCompiledCode();
// Second pass, before the chunks: size the name tables from the record, bind
// its variable references and create the global object.
bool Code_Link_BindCompiledGame(char* error, size_t errorSize);
// Second pass, after the chunks: resolve every reference of the record.
bool Code_Link_RelinkCompiledGame(char* error, size_t errorSize);
// The CODE chunk's data [begin, end): chains may only name uses inside it.
void Code_Link_SetCodeRegion(uint32_t begin, uint32_t end);
void Code_Link_Reset();

// The old opcode numbering's current equivalent (32 entries).
uint32_t Code_RemapOpcode(uint32_t oldOpcode);
