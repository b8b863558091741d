// Values in compiled game code (see Game_Value.h).
#include "game/Game_Value.h"

#include "Javascript/Value_Convert.h"
#include "Javascript/Value_Operators.h"

namespace game {

uint32_t g_entryRaiseMark = 0;

void Temp::Assign(const RValue& value) {
  if (&value == &v_) return;
  RValue copy;
  RValue_Copy(&copy, &value);
  RValue_Free(&v_);
  v_ = copy;
}

int CompareOrder(const RValue& lhs, const RValue& rhs) {
  int r = RValue_Compare(&lhs, &rhs, true, MathEpsilon);
  CheckRaised();
  return r;
}

int CompareEqual(const RValue& lhs, const RValue& rhs) {
  int r = RValue_Compare(&lhs, &rhs, false, MathEpsilon);
  CheckRaised();
  return r;
}

bool Truth(const RValue& value) {
  bool r = RValue_ToBool(&value);
  CheckRaised();
  return r;
}

void Increment(RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
      value->val += 1.0;
      return;
    case VALUE_BOOL:
      RValue_MakeReal(value, value->val + 1.0);
      return;
    case VALUE_INT32:  // wraps round at the top, as the machine's int32 does
      value->v32 = static_cast<int32_t>(static_cast<uint32_t>(value->v32) + 1u);
      return;
    case VALUE_INT64:
      value->v64 = static_cast<int64_t>(static_cast<uint64_t>(value->v64) + 1u);
      return;
    case VALUE_STRING: {
      double x = RValue_ToReal(value);
      CheckRaised();
      RValue_Free(value);
      RValue_MakeReal(value, x + 1.0);
      return;
    }
    default:
      // Named by kind: the text of an undefined or unset value is itself an error.
      Error_Raise("invalid type for ++ lhs=%s (type=%d)", RValue_KindName(value), int(RValue_Kind(value)));
      CheckRaised();
      return;
  }
}

namespace {
template <RValue* (*Op)(RValue*, const RValue*, const RValue*)>
void Binary(Temp* result, const RValue& a, const RValue& b) {
  RValue fresh;
  RValue_InitUnset(&fresh);
  fresh.kind = VALUE_UNDEFINED;
  Op(&fresh, &a, &b);
  // The operands may be the result itself: release it only now.
  result->Clear();
  **result = fresh;
  CheckRaised();
}
}  // namespace

void Add(Temp* result, const RValue& a, const RValue& b) { Binary<RValue_Add>(result, a, b); }
void Sub(Temp* result, const RValue& a, const RValue& b) { Binary<RValue_Sub>(result, a, b); }
void Mul(Temp* result, const RValue& a, const RValue& b) { Binary<RValue_Mul>(result, a, b); }

void AddAssign(RValue* lhs, const RValue& rhs) {
  RValue_AddAssign(lhs, &rhs);
  CheckRaised();
}

void SubAssign(RValue* lhs, const RValue& rhs) {
  RValue_SubAssign(lhs, &rhs);
  CheckRaised();
}

}  // namespace game
