// Saved value data from anywhere into a script value. Loading either fails
// (the value is then undefined) or gives a value that holds no pointer and
// that writes back to a stream which loads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Main.h"
#include "Code/Code_Serialise.h"
#include "Javascript/RValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Code_Init();
    return true;
  }();
  (void)ready;
  SerialMemoryBuffer input(data, size);
  RValue v;
  RValue_MakeReal(&v, 0.0);
  if (!RValue_Deserialise(&v, &input)) {
    if (RValue_Kind(&v) != VALUE_UNDEFINED || v.v64 != 0) abort();
    return 0;
  }
  if (RValue_Kind(&v) == VALUE_PTR) abort();
  SerialMemoryBuffer once;
  RValue_Serialise(&v, &once);
  once.Rewind();
  RValue again;
  RValue_MakeReal(&again, 0.0);
  if (!RValue_Deserialise(&again, &once)) abort();
  SerialMemoryBuffer twice;
  RValue_Serialise(&again, &twice);
  if (twice.Size() != once.Size() || memcmp(twice.Data(), once.Data(), once.Size()) != 0) abort();
  RValue_Free(&again);
  RValue_Free(&v);
  return 0;
}
