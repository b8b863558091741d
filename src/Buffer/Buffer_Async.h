// Asynchronous buffer saves and loads and their groups (event 72).
#pragma once

#include "Javascript/RValue.h"

class CInstance;

void F_BufferSaveAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferLoadAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupOption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Forgets the pending entries, the open group and the options.
void Buffer_ResetAsync();
