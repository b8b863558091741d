// CSV text from anywhere into a grid. A non-empty text always gives a grid as
// wide as its first line has fields (unless it is too large to build), and
// every cell that is set holds no more bytes than the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/CsvLoader.h"
#include "Function/Function_Data_Structures.h"
#include "Javascript/Value_Convert.h"
#include "Support/Support_Data_Structures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = (DS_Register(), true);
  (void)registered;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string firstLine = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
  int expectedWidth = Csv_CountFields(firstLine.c_str());

  int grid = Csv_LoadText(text.data());
  if (grid < 0) {
    if (text.c_str()[0] != 0) abort();  // only an empty text gives no grid
    return 0;
  }
  CDS_Grid* g = g_DSGrids.Get(grid);
  if (g == nullptr || g->width != expectedWidth || g->height < 1) abort();
  for (int row = 0; row < g->height; ++row)
    for (int column = 0; column < g->width; ++column) {
      const RValue* cell = g->Cell(column, row);
      if (RValue_Kind(cell) == VALUE_STRING && strlen(RValue_StringText(cell)) > size) abort();
    }
  DSGrid_Destroy(grid);
  return 0;
}
