// CSV text from anywhere into a grid. A non-empty text always gives a grid as
// wide as its first line has fields (unless it is too large to build), and
// every cell that is set holds no more bytes than the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/CsvGrid.h"
#include "Base/CsvLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string firstLine = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
  int expectedWidth = Csv_CountFields(firstLine.c_str());

  int grid = Csv_LoadText(text.data());
  if (grid < 0) {
    if (text.c_str()[0] != 0) abort();  // only an empty text gives no grid
    return 0;
  }
  int width = 0;
  int height = 0;
  if (!TextGridSeam_Size(grid, &width, &height) || width != expectedWidth || height < 1) abort();
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const char* cell = TextGridSeam_Get(grid, column, row);
      if (cell != nullptr && strlen(cell) > size) abort();
    }
  TextGridSeam_Destroy(grid);
  return 0;
}
