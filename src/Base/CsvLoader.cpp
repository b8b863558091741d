// The CSV loader. Lines come from the text routines' line cutter (CR LF, a
// lone CR or a lone LF ends a line; empty lines stay as empty rows, and a lone
// LF at the very end adds an empty last row, where a CR or CR LF there does
// not). Fields are built in a scratch block as long as the line, so a field
// can never outgrow it.
#include "Base/CsvLoader.h"

#include <cstring>

#include "Base/Console.h"
#include "Base/CsvGrid.h"
#include "Base/TextRoutines.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

// Cells above this would ask the grid pool for gigabytes; such a file is
// refused rather than left to exhaust memory.
constexpr uint64_t kMaxCells = uint64_t{1} << 26;

// The quote rules, one character at a time, shared by the field count and the
// fill so that the two can never disagree on where a field ends.
class QuoteScanner {
 public:
  enum class Step { kSkip, kFieldEnd, kQuote, kText };

  // What the character at p is; p[1] is read to see whether a quote closes.
  Step Next(const char* p) {
    char c = *p;
    if (atFieldStart_ && c == '"') {
      quoted_ = true;
      atFieldStart_ = false;
      return Step::kSkip;
    }
    atFieldStart_ = false;
    if (quoted_) {
      if (c == '"' && (p[1] == ',' || p[1] == 0)) {
        quoted_ = false;
        return Step::kSkip;
      }
    } else if (c == ',') {
      atFieldStart_ = true;
      return Step::kFieldEnd;
    }
    return c == '"' ? Step::kQuote : Step::kText;
  }

 private:
  bool quoted_ = false;
  bool atFieldStart_ = true;
};

// Splits one line by the quote rules; calls store(field, text, length) for
// each field in order, the last one included.
template <typename Store>
void ParseFields(const char* line, char* scratch, Store store) {
  QuoteScanner scanner;
  int field = 0;
  size_t n = 0;
  for (const char* p = line; *p != 0; ++p) {
    switch (scanner.Next(p)) {
      case QuoteScanner::Step::kSkip:
        break;
      case QuoteScanner::Step::kFieldEnd:
        store(field++, scratch, n);
        n = 0;
        break;
      case QuoteScanner::Step::kQuote:
        // A lone quote inside a field is text; two in a row stand for one.
        // The second goes through the scanner too, as the field count sees it.
        scratch[n++] = '"';
        if (p[1] == '"') scanner.Next(++p);
        break;
      case QuoteScanner::Step::kText:
        scratch[n++] = *p;
        break;
    }
  }
  store(field, scratch, n);
}

}  // namespace

int Csv_CountFields(const char* line) {
  if (line == nullptr) return 0;
  QuoteScanner scanner;
  int count = 1;
  for (const char* p = line; *p != 0; ++p) {
    if (scanner.Next(p) == QuoteScanner::Step::kFieldEnd) ++count;
  }
  return count;
}

bool Csv_LinesToGrid(char** lines, int count, int gridIndex) {
  const CsvGridOps* ops = Csv_GetGridOps();
  if (ops == nullptr || lines == nullptr || gridIndex < 0 || gridIndex >= ops->slotCount()) return false;
  if (count <= 0) return true;
  int width = 0;
  int height = 0;
  if (!ops->size(gridIndex, &width, &height)) return true;
  for (int row = 0; row < count && row < height; ++row) {
    const char* line = lines[row];
    if (line == nullptr) continue;
    auto* scratch = static_cast<char*>(MemAlloc(strlen(line) + 1));
    if (scratch == nullptr) return false;
    ParseFields(line, scratch, [&](int column, const char* text, size_t length) {
      if (column < width) ops->setCell(gridIndex, column, row, text, length);
    });
    MemFree(scratch);
  }
  return true;
}

int Csv_LoadText(char* text) {
  int height = Text_CountLines(text);
  char** lines = Text_SplitLines(text, height);
  if (lines == nullptr) return -1;
  int width = Csv_CountFields(lines[0] != nullptr ? lines[0] : "");
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxCells) {
    ReleaseConsole.Output("load_csv: %d x %d cells are too many for a grid\n", width, height);
    MemFree(lines);
    return -1;
  }
  const CsvGridOps* ops = Csv_GetGridOps();
  if (ops == nullptr) {
    ReleaseConsole.Output("load_csv: there are no data-structure grids to load into\n");
    MemFree(lines);
    return -1;
  }
  int grid = ops->create(width, height);
  if (grid < 0) {
    MemFree(lines);
    return -1;
  }
  if (!Csv_LinesToGrid(lines, height, grid)) {
    ops->destroy(grid);
    grid = -1;
  }
  MemFree(lines);
  return grid;
}

int Csv_LoadFile(const char* name) {
  char* text = nullptr;
  if (File_ExistsSave(name))
    text = File_ReadSave(name, nullptr);
  else if (File_ExistsBundle(name))
    text = File_ReadBundle(name, nullptr);
  if (text == nullptr) return -1;
  int grid = Csv_LoadText(text);
  MemFree(text);
  return grid;
}

uint32_t NextPowerOfTwo(uint32_t n) {
  n -= 1;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}
