// Values in compiled game code: temporaries, literal constants, and the
// operators, comparisons and truth tests by the value rules of the runner.
//
// A Temp starts undefined and releases its payload whenever it is overwritten
// and when it goes out of scope, also when an error unwinds through the
// function that holds it (see Game_Frame.h). Every operation that can raise a
// runtime error checks for one afterwards and unwinds.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"
#include "Javascript/Value_Compare.h"
#include "game/Game_Frame.h"

namespace game {

class Temp {
 public:
  Temp() { Reset(); }
  explicit Temp(double x) { RValue_MakeReal(&v_, x); }
  explicit Temp(const char* text) { RValue_InitString(&v_, text); }
  ~Temp() { RValue_Free(&v_); }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;

  RValue* get() { return &v_; }
  const RValue* get() const { return &v_; }
  RValue& operator*() { return v_; }
  const RValue& operator*() const { return v_; }
  RValue* operator->() { return &v_; }
  const RValue* operator->() const { return &v_; }

  // Each releases the old payload first.
  void Clear() {
    RValue_Free(&v_);
    Reset();
  }
  void SetNumber(double x) {
    RValue_Free(&v_);
    RValue_MakeReal(&v_, x);
  }
  void SetString(const char* text) { RValue_SetString(&v_, text); }
  // A copy by the copy rules (strings and arrays gain a reference).
  void Assign(const RValue& value);

 private:
  void Reset() {
    v_.v64 = 0;
    v_.flags = 0;
    v_.kind = VALUE_UNDEFINED;
  }
  RValue v_;
};

// Literal constants, set in the program's data.
constexpr RValue Number(double x) {
  RValue v{};
  v.val = x;
  v.flags = 0;
  v.kind = VALUE_REAL;
  return v;
}
constexpr RValue Int64(int64_t n) {
  RValue v{};
  v.v64 = n;
  v.flags = 0;
  v.kind = VALUE_INT64;
  return v;
}

// Three-way comparisons: the ordering tests (<, >, <=, >=) and the equality
// tests (==, !=) by the global epsilon.
int CompareOrder(const RValue& lhs, const RValue& rhs);
int CompareEqual(const RValue& lhs, const RValue& rhs);
inline bool Less(const RValue& a, const RValue& b) { return CompareOrder(a, b) < 0; }
inline bool Greater(const RValue& a, const RValue& b) { return CompareOrder(a, b) > 0; }
inline bool LessEqual(const RValue& a, const RValue& b) { return CompareOrder(a, b) <= 0; }
inline bool GreaterEqual(const RValue& a, const RValue& b) { return CompareOrder(a, b) >= 0; }
inline bool Equal(const RValue& a, const RValue& b) { return CompareEqual(a, b) == 0; }
inline bool NotEqual(const RValue& a, const RValue& b) { return CompareEqual(a, b) != 0; }

// A condition: numbers are true above 0.5.
bool Truth(const RValue& value);

// ++ in place: numbers and bools gain 1 (as numbers), a string is read as a
// number and gains 1, 32- and 64-bit integers are incremented; any other kind
// raises the operator error "++".
void Increment(RValue* value);

// The value operators, checked for a raised error: result := a op b (result
// released first), and the compound assignments lhs op= rhs.
void Add(Temp* result, const RValue& a, const RValue& b);
void Sub(Temp* result, const RValue& a, const RValue& b);
void Mul(Temp* result, const RValue& a, const RValue& b);
void AddAssign(RValue* lhs, const RValue& rhs);
void SubAssign(RValue* lhs, const RValue& rhs);

}  // namespace game
