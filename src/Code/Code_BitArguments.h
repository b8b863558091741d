// The arguments of built-ins that are read as 32-bit patterns (colours, tile
// data words, masks, bytes): the table itself, for the check that keeps it in
// step with the registered built-ins. Function_BitArguments (Code_Function.h)
// answers for one name.
#pragma once

#include <cstdint>
#include <span>

struct BitArguments {
  const char* name;
  uint32_t mask;  // bit n: argument n
};

// Every entry, in name order.
std::span<const BitArguments> Function_BitArgumentsTable();
