// The valid state the hostile sweep calls each built-in from: a live resource
// of the family its name names, in the state its family's calls expect (a
// begun vertex buffer, an open primitive, an open file, a connected socket, a
// playing sound...), and a valid value for each of its arguments, from the
// kinds table (tests/Code/fixtures/builtin_arg_kinds.txt). The hostile values
// then replace one argument at a time, so the paths behind a valid first
// argument are reached.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Javascript/RValue.h"

class CInstance;

namespace sweep {

// A built-in's argument kinds as the table gives them (size, count, offset,
// index, position, time, id, colour, bits, flag, text, other; a trailing '!'
// marks an argument read as 32 bits on purpose, ":what" after a kind says
// which live resource an id names or, "flag:0", a flag given false).
struct ArgKinds {
  int32_t count = 0;
  std::vector<std::string> kinds;
};
std::map<std::string, ArgKinds> ReadArgKinds(const char* path);
// A kind without its '!' and its ":what".
inline std::string BareKind(const std::string& kind) {
  const std::string k = kind.empty() || kind.back() != '!' ? kind : kind.substr(0, kind.size() - 1);
  return k.substr(0, k.find(':'));
}

// Makes the resources the families' states start from (their files in the
// save area, a loopback listener for the sockets), as `self`.
void PrepareFamilies(CInstance* self);

// Puts the family of the built-in `name` back in its valid state (after a
// call that may have changed it) and gives a valid value for each of its first
// `count` arguments (0 past the table's count).
std::vector<RValue> ValidArguments(const char* name, const ArgKinds* kinds, int count);

// What the loopback listener received since the families were prepared: the
// datagrams, the bytes of the connected stream and the connections taken.
std::string LoopbackDigest();

}  // namespace sweep
