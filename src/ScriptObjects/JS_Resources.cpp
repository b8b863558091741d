// The global "resource" object of script-object games: every existing
// resource's name with its index, read-only.
#include "ScriptObjects/JS_Runtime.h"

#include "Code/Code_Variable.h"

void JS_MakeResourceObject(const JSResourceKind* kinds, int kindCount) {
  ZQObjectBase* global = Code_Variable_GlobalObject();
  if (global == nullptr) return;
  ZQObjectBase* resources = JS_NewObject();
  for (int k = 0; k < kindCount; ++k) {
    const JSResourceKind& kind = kinds[k];
    if (kind.tableSize == nullptr || kind.name == nullptr) continue;
    const int32_t size = kind.tableSize();
    for (int32_t index = 0; index < size; ++index) {
      const char* name = kind.name(index);
      // A later kind's equal name takes the place of the earlier one.
      if (name != nullptr && name[0] != '\0') JS_SetOwnReal(resources, name, double(index), VALUE_FLAG_ENUMERABLE);
    }
  }
  JS_SetOwnObject(global, "resource", resources, VALUE_FLAG_ENUMERABLE);
}
