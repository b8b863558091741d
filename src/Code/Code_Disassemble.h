// The bytecode listing (one instruction a line: address, offset, bytes,
// mnemonic with type suffixes, operand) and the source lines of bytecode
// positions, through a code's line table and source text.
#pragma once

#include <cstdint>
#include <string>

#include "Base/Console.h"

class VMBuffer;
struct VMFrame;
struct VMFrameReport;

const char* Code_GetMnemonic(uint32_t opcodeByte);
// One listing line (with its newline); next receives the next offset.
std::string Code_DisassembleLine(const char* name, const uint8_t* code, int32_t size, int32_t offset, int32_t* next);
int32_t Code_DisassembleInstruction(const char* name, const uint8_t* code, int32_t size, int32_t offset,
                                    tagIConsole* console);
void Code_Disassemble(const char* name, const VMBuffer* buffer, tagIConsole* console);

// The last line-table entry {bytecode offset, text position} at or before pc.
const uint32_t* Code_FindDebugLineEntry(const VMBuffer* lines, int32_t pc);
// The source line of an entry (-1 for none); a "#line NAME N" directive met
// on the way (a line that holds it from its second character on) gives the
// file name (a malloc'd copy) and renumbers.
int32_t Code_GetSourceLineNumber(const uint32_t* entry, const char* text, char** fileName);
// The text of the entry's source line, in a buffer reused by the next call.
const char* Code_GetSourceLineText(const uint32_t* entry, const char* text);

bool VM_FillFrameReport(VMFrame* frame, VMFrameReport* out);
