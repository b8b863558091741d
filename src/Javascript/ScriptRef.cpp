// Function objects.
#include "Javascript/ScriptRef.h"

CScriptRef::CScriptRef(uint32_t count, int32_t defaultKind) : ZQObjectBase(count, defaultKind) {
  objectKind = OBJECT_KIND_FUNCTION;
  RValue_InitUnset(&scope);
  RValue_InitUnset(&boundSelf);
  LiveObjects_Enter(this);
  if (GC_ScriptObjectMode()) GC_Generation(generation)->NoteIndex(liveIndex);
}

CScriptRef::~CScriptRef() {
  // Scope and bound self hold only objects (the collector owns those), but a
  // caller may have put something releasable there.
  RValue_Free(&scope);
  RValue_Free(&boundSelf);
}
