// The Math object's functions: each converts its arguments with JS_ToNumber
// (a conversion that fails throws TypeError "NoMessage"; one that leaves an
// exception unwinding returns at once) and answers a number.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/Random.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

double RuntimeNaN() { return JS_NaN(); }

void Answer(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// Argument i as a number; false when the conversion threw (nothing to answer).
bool ArgNumber(RValue* args, int i, double* out) {
  RValue n;
  RValue_MakeReal(&n, 0.0);
  int status = JS_ToNumber(&n, &args[i]);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) {
    RValue_Free(&n);
    return false;
  }
  *out = n.val;
  return true;
}

// Rounds to the nearest integer, halves to the even neighbour (the default
// rounding mode). Values past the range of a long are already whole numbers,
// infinite or NaN, and come back unchanged instead of as the overflow value.
double RoundHalfEven(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52
  return double(std::lrint(x));
}

template <double (*F)(double)>
void OneArgument(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) return Answer(result, RuntimeNaN());
  double x;
  if (!ArgNumber(args, 0, &x)) return;
  Answer(result, F(x));
}

double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

void Atan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) return Answer(result, RuntimeNaN());
  double y, x;
  if (!ArgNumber(args, 0, &y) || !ArgNumber(args, 1, &x)) return;
  Answer(result, std::atan2(y, x));
}

bool IsOddInteger(double y) { return std::isfinite(y) && std::fmod(y, 2.0) != 0 && std::trunc(y) == y; }

// Powers with the script language's answers where they differ from the maths
// library's (1 to an infinite or NaN power is NaN here).
double Power(double x, double y) {
  if (std::isnan(y)) return RuntimeNaN();
  if (y == 0) return 1;
  if (std::isnan(x)) return RuntimeNaN();
  if (std::isinf(y)) {
    double ax = std::fabs(x);
    if (ax == 1) return RuntimeNaN();
    if (ax > 1) return y > 0 ? INFINITY : 0.0;
    return y > 0 ? 0.0 : INFINITY;
  }
  if (std::isinf(x)) {
    if (x > 0) return y > 0 ? INFINITY : 0.0;
    bool odd = IsOddInteger(y);
    if (y > 0) return odd ? -INFINITY : INFINITY;
    return odd ? -0.0 : 0.0;
  }
  if (x == 0) {
    bool negativeZero = std::signbit(x);
    bool odd = IsOddInteger(y);
    if (y > 0) return negativeZero && odd ? -0.0 : 0.0;
    return negativeZero && odd ? -INFINITY : INFINITY;
  }
  if (x < 0 && std::trunc(y) != y) return RuntimeNaN();
  return std::pow(x, y);
}

void Pow(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 2) return Answer(result, RuntimeNaN());
  double x, y;
  if (!ArgNumber(args, 1, &y) || !ArgNumber(args, 0, &x)) return;
  Answer(result, Power(x, y));
}

// max and min over every argument in order; a NaN argument makes the answer
// NaN (the later arguments are still converted); +0 counts as larger than -0.
template <bool Max>
void Extreme(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double best = Max ? -INFINITY : INFINITY;
  bool sawNaN = false;
  for (int i = 0; i < argc; ++i) {
    double x;
    if (!ArgNumber(args, i, &x)) return;
    if (std::isnan(x)) {
      sawNaN = true;
      continue;
    }
    bool better = Max ? x > best : x < best;
    if (x == 0 && best == 0) better = Max ? !std::signbit(x) && std::signbit(best) : std::signbit(x) && !std::signbit(best);
    if (better) best = x;
  }
  Answer(result, sawNaN ? RuntimeNaN() : best);
}

void Round(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  OneArgument<RoundHalfEven>(result, self, other, argc, args);
}

void RandomNumber(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Answer(result, double(Random_Next()) * (1.0 / 4294967296.0));
}

}  // namespace

double JS_NaN() {
  const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double nan;
  memcpy(&nan, &bits, sizeof nan);
  return nan;
}

void JS_InitMathFunctions(ZQObjectBase* math) {
  static const struct {
    const char* name;
    JSNativeHandler handler;
  } kFunctions[] = {{"abs", OneArgument<Abs>},   {"acos", OneArgument<Acos>},   {"asin", OneArgument<Asin>},
                    {"atan", OneArgument<Atan>}, {"atan2", Atan2},              {"ceil", OneArgument<Ceil>},
                    {"cos", OneArgument<Cos>},   {"exp", OneArgument<Exp>},     {"floor", OneArgument<Floor>},
                    {"log", OneArgument<Log>},   {"max", Extreme<true>},        {"min", Extreme<false>},
                    {"pow", Pow},                {"random", RandomNumber},      {"round", Round},
                    {"sin", OneArgument<Sin>},   {"sqrt", OneArgument<Sqrt>},   {"tan", OneArgument<Tan>}};
  for (const auto& f : kFunctions) JS_SetOwnObject(math, f.name, JS_MakeNativeFunction(f.handler, 0, false), 0);
}
