// The pending-exception state, throwing, the handler search and the error
// objects with their types.
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Value_NativeCall.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

JSExceptionState JSException = {{{0}, 0, VALUE_UNDEFINED}, false, false, nullptr, nullptr, 0, -1, false};

namespace {

const char* const kTypeNames[7] = {"Error",          "EvalError", "RangeError", "ReferenceError",
                                   "SyntaxError",    "TypeError", "URIError"};

const char* TextOf(const RValue* v) {
  const char* t = RValue_StringText(v);
  return t != nullptr ? t : "";
}

// The uncaught exception's report: the value's text, or a description when it
// has none (an object whose conversions fail is still reported).
void ReportUncaught() {
  // The report's conversions run game code of their own (a member's
  // toString): one that throws gives up its text, and does not leave the
  // built-in that threw (a throw operator) before the report is made.
  const NativeCallScriptScope report;
  RValue text;
  RValue_InitUnset(&text);
  const RValue* pending = &JSException.pending;
  // The conversion may call script code; it must not find this exception's
  // search still running.
  int status = JS_ToString(&text, pending);
  bool unwindingAgain = JSException.unwinding;
  JSException.unwinding = false;
  char* description = nullptr;
  const char* first;
  if (status == 0 && RValue_Kind(&text) == VALUE_STRING) {
    first = TextOf(&text);
  } else if (RValue_Kind(pending) == VALUE_OBJECT && pending->pObj != nullptr) {
    description = JS_DescribeObject(pending->pObj);
    first = description[0] != '\0' ? description : "[object without text]";
  } else {
    first = RValue_KindName(pending);
  }
  const char* callstack = "NO CALLSTACK";
  RValue stack;
  RValue_InitUnset(&stack);
  if (RValue_Kind(pending) == VALUE_OBJECT && pending->pObj != nullptr) {
    // Only the value's own property: one its prototypes hold describes no
    // particular throw.
    RValue found;
    JS_GetPropertyFirstHook(pending->pObj, &found, "callstack");
    if (RValue_Kind(&found) == VALUE_STRING) {
      RValue_Copy(&stack, &found);
      callstack = TextOf(&stack);
    }
  }
  (void)unwindingAgain;
  Error_Raise("Unable to find a handler for exception %s\n%s\n", first, callstack);
  RValue_Free(&stack);
  RValue_Free(&text);
  MemoryManager_Free(description);
}

}  // namespace

const char* JS_ErrorTypeName(JSErrorType type) { return kTypeNames[type]; }

void JS_ResetExceptionState() {
  RValue_Free(&JSException.pending);
  JSException.pending.v64 = 0;
  JSException.pending.flags = 0;
  JSException.pending.kind = VALUE_UNDEFINED;
  JSException.pendingFlag = false;
  JSException.unwinding = false;
  JSException.handlerFrame = nullptr;
  JSException.handlerCallLevel = nullptr;
  JSException.handlerPc = 0;
  JSException.handlerDepth = -1;
  JSException.intoFinally = false;
}

void JS_FindExceptionHandler() {
  VMExceptionHandler handler = {};
  if (VM_FindExceptionHandler(&handler)) {
    JSException.unwinding = true;
    JSException.handlerFrame = handler.frame;
    JSException.handlerCallLevel = handler.level;
    JSException.handlerPc = handler.pc;
    JSException.handlerDepth = handler.depth;
    JSException.intoFinally = handler.finally;
    return;
  }
  JSException.unwinding = false;
  JSException.handlerFrame = nullptr;
  JSException.handlerCallLevel = nullptr;
  JSException.intoFinally = false;
  ReportUncaught();
  // Like any runtime error, the report ends the running code.
  if (VMFrame* running = VM_CurrentFrame()) VM_Stop(running);
}

void JS_Throw(const RValue* value) {
  RValue copy;
  RValue_Copy(&copy, value);
  RValue_Free(&JSException.pending);
  JSException.pending = copy;
  JSException.pending.flags = 0;
  JSException.pendingFlag = true;
  JS_FindExceptionHandler();
}

void JS_ErrorConstruct(const char* typeName, ZQObjectBase* prototype, RValue* result, int argc, RValue* args) {
  // Read the message first: reading it may run script code.
  // An undefined message is no message (an Error made from a variable that
  // holds nothing); a text reader would stop the game on it.
  bool given = argc >= 1 && RValue_Kind(&args[0]) != VALUE_UNDEFINED && RValue_Kind(&args[0]) != VALUE_UNSET;
  const char* text = given ? Arg_GetString(args, 0) : "";
  char* message = static_cast<char*>(MemoryManager_Alloc(strlen(text) + 1, "Files/ScriptObjects/JS_Exception",
                                                         __LINE__, true));
  strcpy(message, text);
  ZQObjectBase* error = JS_NewObject();
  GCOwnerScope owner(error);
  JS_SetupObject(error, "Error", prototype);
  JS_SetOwnString(error, "message", message, 0);
  JS_SetOwnString(error, "name", typeName, 0);
  JS_SetOwnString(error, "callstack", "", 0);
  ZQObjectBase* own = JS_NewObject();
  JS_SetOwnObject(own, "constructor", error, JS_ATTR_METHOD);
  JS_SetInternalObject(error, 0, own, JS_ATTR_METHOD);
  MemoryManager_Free(message);
  RValue_Free(result);
  result->pObj = error;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
}

void JS_ThrowError(JSErrorType type, const char* message) {
  RValue argument, error;
  RValue_InitString(&argument, message);
  RValue_InitUnset(&error);
  JS_ErrorConstruct(kTypeNames[type], JS.errorPrototypes[type], &error, 1, &argument);
  JS_Throw(&error);
  RValue_Free(&argument);
  RValue_Free(&error);
}

void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_TYPE_ERROR, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_REFERENCE_ERROR, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_RANGE_ERROR, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_SYNTAX_ERROR, message); }
