// Comma-separated text into data-structure grids (the load_csv built-in).
//
// Quote rules, shared by the field count and the fill: a double quote opens a
// quoted field only at the start of a line or right after a separating comma;
// inside one, a double quote followed by a comma or the end of the line closes
// it, and a comma is text. Any other double quote is held back, and the next
// such quote later in the same line is stored as one quote character (so two
// in a row give one, and a lone one is dropped). The grid is as wide as the
// first line has fields; fields beyond that are dropped.
#pragma once

#include <cstdint>

// 1 plus the commas outside quotes; 0 for a null line.
int Csv_CountFields(const char* line);

// Stores field j of line i as a string in cell (j, i) of the grid. False when
// `lines` is null or the index is outside the grid slots; true at once for a
// count of 0 or below or a slot that holds no grid. Null lines are skipped.
bool Csv_LinesToGrid(char** lines, int count, int gridIndex);

// Cuts `text` in place into lines and fills a new grid; its index, or -1 for
// an empty text, a grid too large to build, or a failed fill (no grid is left
// behind then). The caller still owns and frees the text.
int Csv_LoadText(char* text);

// Reads the file from the save area, else from the bundle, into a new grid;
// -1 when it cannot be read or parsed.
int Csv_LoadFile(const char* name);

// The smallest power of two that is n or more, for n from 1 to 2^31; 0 for 0.
uint32_t NextPowerOfTwo(uint32_t n);
