// The grid operations registered by the data-structure library.
#include "Base/CsvGrid.h"

namespace {

const CsvGridOps* g_Ops = nullptr;

}  // namespace

void Csv_SetGridOps(const CsvGridOps* ops) { g_Ops = ops; }
const CsvGridOps* Csv_GetGridOps() { return g_Ops; }
