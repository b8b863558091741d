// Debugger expressions (watches and breakpoint conditions), shared by the
// link's files (not for other subsystems).
//
// A compiled expression is bytecode with fix-ups: variable and function
// names whose indices are written into the code here, its own string table
// (the operands of push.ds) and string marks. Every offset is checked against
// the code: an expression that patches outside it is not run, and neither is
// one with a branch that does not go forwards (it could loop for ever).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DebugRequest;
struct RValue;

struct DebugExpression {
  std::vector<uint32_t> words;
  std::vector<std::string> strings;
  bool valid = true;
};

// Reads one compiled expression; false when the packet does not hold it
// (the request is then bad). An expression that reads but cannot run is
// returned with valid false.
bool Debug_ReadExpression(DebugRequest* req, DebugExpression* expression);
// Runs it on the paused frame's self, other and locals (or a scratch
// instance when no code runs); false when it failed (result unset).
bool Debug_Evaluate(const DebugExpression& expression, RValue* result);
// A breakpoint's condition: true when the game should stop (the value is
// above 0.5, or the condition failed or could not be read).
bool Debug_EvaluateCondition(const uint8_t* bytes, int32_t length);
