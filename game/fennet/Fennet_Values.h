// Literal values that the game's compiled code uses, set in the program's data.
#pragma once

#include "game/Game_Value.h"

namespace fennet {

constexpr RValue Bool(bool b) {
  RValue v{};
  v.val = b ? 1.0 : 0.0;
  v.flags = 0;
  v.kind = VALUE_BOOL;
  return v;
}

inline constexpr RValue kZero = game::Number(0), kOne = game::Number(1), kTwo = game::Number(2);
inline constexpr RValue kMinusOne = game::Number(-1), kSixty = game::Number(60), kThirty = game::Number(30);
inline constexpr RValue kWhite = game::Number(16777215);
inline constexpr RValue kTrue = Bool(true), kFalse = Bool(false);
inline constexpr RValue kInt100 = game::Int64(100), kInt2000 = game::Int64(2000);

}  // namespace fennet
