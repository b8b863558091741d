// The methods of Boolean.prototype and Number.prototype. Each checks the class
// of this and reads this's own "[[PrimitiveValue]]"; a wrong this throws a
// TypeError, a digit count out of range a RangeError.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ScriptObjects/JS_Runtime.h"

namespace {

ZQObjectBase* ThisOfClass(CInstance* self, const char* className) {
  auto* object = reinterpret_cast<ZQObjectBase*>(self);
  if (object == nullptr || object->className == nullptr || strcmp(object->className, className) != 0) return nullptr;
  return object;
}

// this's own primitive value (a borrowed copy, unset when it has none).
RValue OwnPrimitive(ZQObjectBase* object) {
  RValue value;
  RValue_InitUnset(&value);
  JS_DefaultGetOwnProperty(object, &value, "[[PrimitiveValue]]");
  return value;
}

void AnswerText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

void AnswerToString(RValue& result, double x) {
  RValue number, text;
  RValue_MakeReal(&number, x);
  RValue_InitUnset(&text);
  if (JS_ToString(&text, &number) != 0) {
    RValue_Free(&text);
    return;
  }
  RValue_Free(&result);
  result = text;
}

std::string Format(const char* format, int digits, double x) {
  int length = snprintf(nullptr, 0, format, digits, x);
  std::string text(size_t(length > 0 ? length : 0), '\0');
  snprintf(text.data(), text.size() + 1, format, digits, x);
  return text;
}

bool IsUndefined(const RValue* v) { return RValue_Kind(v) == VALUE_UNDEFINED; }

// Argument 0 through JS_ToInteger; false when the conversion threw.
bool IntegerArgument(RValue* args, double* out) {
  RValue n;
  RValue_MakeReal(&n, 0.0);
  int status = JS_ToInteger(&n, &args[0]);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) {
    RValue_Free(&n);
    return false;
  }
  *out = n.val;
  return true;
}

void BooleanToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* object = ThisOfClass(self, "Boolean");
  if (object == nullptr) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
  RValue value = OwnPrimitive(object);
  if (RValue_Kind(&value) == VALUE_UNSET) return AnswerText(result, "unknown-bool");
  AnswerText(result, JS_ToBoolean(&value) ? "true" : "false");
}

void BooleanValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* object = ThisOfClass(self, "Boolean");
  if (object == nullptr) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
  RValue value = OwnPrimitive(object);
  if (RValue_Kind(&value) == VALUE_UNSET) return;
  bool b = JS_ToBoolean(&value);
  RValue_Free(&result);
  RValue_MakeBool(&result, b);
}

// The Number this's value; false (with the TypeError thrown) for another this.
bool NumberOfThis(CInstance* self, const char* message, double* out) {
  ZQObjectBase* object = ThisOfClass(self, "Number");
  if (object == nullptr) {
    JS_ThrowTypeError(message);
    return false;
  }
  RValue value = OwnPrimitive(object);
  *out = JS_IsNumberKind(&value) ? JS_NumberOf(&value) : NAN;
  return true;
}

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kRadixTextLimit = 1280;

// x in radix 2..36: integer digits by division, fraction digits by
// multiplication. A fraction that never ends in that radix (any odd radix
// gives one) stops when the text reaches the length limit.
std::string RadixText(double x, int radix) {
  std::string text;
  if (x < 0) {
    text = "-";
    x = -x;
  }
  double integer = std::floor(x);
  double fraction = x - integer;
  std::string digits;
  do {
    double digit = std::fmod(integer, radix);
    digits.push_back(kDigits[int(digit)]);
    integer = std::floor(integer / radix);
  } while (integer >= 1);
  text.append(digits.rbegin(), digits.rend());
  if (fraction != 0) {
    text.push_back('.');
    while (fraction != 0 && text.size() < kRadixTextLimit - 1) {
      fraction *= radix;
      double digit = std::floor(fraction);
      text.push_back(kDigits[int(digit)]);
      fraction -= digit;
    }
  }
  return text;
}

void NumberToString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x;
  if (!NumberOfThis(self, "Cannot use Number.prototype.toString on an object which is not of type Number.", &x)) return;
  double radix = 10;
  if (argc == 1 && !IsUndefined(&args[0]) && !IntegerArgument(args, &radix)) return;
  if (radix == 10) return AnswerToString(result, x);
  if (radix < 2 || radix > 36) {
    return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
  }
  if (std::isnan(x)) return AnswerText(result, "NaN");
  if (std::isinf(x)) return AnswerToString(result, x);
  AnswerText(result, RadixText(x, int(radix)).c_str());
}

void NumberToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  double x;
  if (NumberOfThis(self, "NoMessage", &x)) AnswerToString(result, x);
}

void NumberValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  double x;
  if (!NumberOfThis(self, "NoMessage", &x)) return;
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The three digit formats below write numbers as the language writes them:
// infinities as "Infinity" (C's "inf" would read back as NaN), and -0 as 0.
// A value that needs no digits of its own goes through the language's text.
bool AnswerWithoutDigits(RValue& result, double x) {
  if (std::isnan(x)) {
    AnswerText(result, "NaN");
    return true;
  }
  if (std::isinf(x)) {
    AnswerToString(result, x);
    return true;
  }
  return false;
}

void NumberToFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x;
  if (!NumberOfThis(self, "NoMessage", &x)) return;
  double f = 0;
  if (argc > 0 && !IntegerArgument(args, &f)) return;
  if (f < 0 || f > 20) return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
  if (AnswerWithoutDigits(result, x)) return;
  // Large values of either sign take the exponent form, as the language's
  // own text does; a test of the positive side alone would print -1e21 with
  // all its digits.
  if (std::fabs(x) >= 1e21) return AnswerToString(result, x);
  AnswerText(result, Format("%.*f", int(f), x + 0.0).c_str());
}

void NumberToExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x;
  if (!NumberOfThis(self, "NoMessage", &x)) return;
  double f = 5;
  if (argc > 0 && !IsUndefined(&args[0]) && !IntegerArgument(args, &f)) return;
  if (f < 0 || f > 20) {
    return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
  }
  if (AnswerWithoutDigits(result, x)) return;
  AnswerText(result, Format("%.*e", int(f), x + 0.0).c_str());
}

// p significant digits: "%#g" keeps the zeros that "%g" drops after a point
// (5 to 3 digits is "5.00", not "5"; a sign no longer counts as a digit),
// and the point it adds when no digit follows is taken away again.
void NumberToPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  double x;
  if (!NumberOfThis(self, "NoMessage", &x)) return;
  if (argc < 1 || IsUndefined(&args[0])) return AnswerToString(result, x);
  double p = 0;
  if (!IntegerArgument(args, &p)) return;
  if (!(p >= 1 && p <= 20)) {
    return JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
  }
  if (AnswerWithoutDigits(result, x)) return;
  std::string text = Format("%#.*g", int(p), x + 0.0);
  size_t point = text.find('.');
  if (point != std::string::npos && (point + 1 == text.size() || text[point + 1] == 'e')) text.erase(point, 1);
  AnswerText(result, text.c_str());
}

void Method(ZQObjectBase* prototype, const char* name, JSNativeHandler handler, int32_t length, uint32_t attributes) {
  JS_SetOwnObject(prototype, name, JS_MakeNativeFunction(handler, length, false), attributes);
}

}  // namespace

void JS_InitBooleanMethods(ZQObjectBase* booleanPrototype) {
  Method(booleanPrototype, "toString", BooleanToString, 0, 0);
  Method(booleanPrototype, "valueOf", BooleanValueOf, 0, 0);
}

void JS_InitNumberMethods(ZQObjectBase* numberPrototype) {
  Method(numberPrototype, "toString", NumberToString, 0, JS_ATTR_METHOD);
  Method(numberPrototype, "toLocaleString", NumberToLocaleString, 0, JS_ATTR_METHOD);
  Method(numberPrototype, "valueOf", NumberValueOf, 0, JS_ATTR_METHOD);
  Method(numberPrototype, "toFixed", NumberToFixed, 1, JS_ATTR_METHOD);
  Method(numberPrototype, "toExponential", NumberToExponential, 1, JS_ATTR_METHOD);
  Method(numberPrototype, "toPrecision", NumberToPrecision, 1, JS_ATTR_METHOD);
}
