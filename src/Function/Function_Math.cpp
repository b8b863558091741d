// Handlers of the maths family: each reads its arguments, calls the routine
// that does the work (Math_Routines, String_Routines, Array_Routines) and
// stores the result. The registration table's order fixes the built-in ids.
#include "Function/Function_Math.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "Base/Console.h"
#include "Base/Random.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Array_Routines.h"
#include "Function/Math_Routines.h"
#include "Function/String_Routines.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"

namespace {

using Args = RValue*;

// The number arrives by value, so the conversion or calculation that produced it has finished
// before the old result is released. Handlers can therefore pass an expression over their
// arguments directly.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// Only the pointer from c_str() is handed on, so the stored text ends at the first NUL byte in
// `text`, even when the std::string is longer.
void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// The copy is taken before the old result is released, so a value that only the old result kept
// alive is still there to be copied. `fresh` is then handed over to the result and must not be
// freed here as well.
void SetCopy(RValue& result, const RValue* value) {
  RValue fresh;
  RValue_Copy(&fresh, value);
  RValue_Free(&result);
  result = fresh;
}

// The view borrows the argument's bytes and copies nothing. Building it from a plain pointer walks
// the text to its first NUL, so each call costs time in proportion to the text's length.
std::string_view Text(Args args, int n) { return Arg_GetString(args, n); }

// The text that string_char_at, string_ord_at and string_byte_at read last,
// its length and the place in it the last read reached, so that a loop over
// a long text's code points steps on from the last one instead of walking
// (and measuring) the text from its start each call. Keyed to the text's
// record and the record's serial: a record's text never changes, and a new
// text has a new serial even at a freed record's address.
struct TextPlace {
  // Kept only for comparison with the record of a live argument. The memo takes no reference and
  // never reads through this pointer, so it may outlive the record it names.
  const RefString* record = nullptr;
  uint64_t serial = 0;
  size_t bytes = 0;  // up to the first NUL, as Text reads it
  // Handed out by address, so the string routines move the remembered place forward themselves. It
  // means something only together with the record and serial above, which is why all four fields
  // are replaced at once.
  StringCursor cursor;
};
// There is a single memo for the whole program. A loop that reads two texts in turn replaces it on
// each switch, which gives right answers but measures the text and starts the cursor afresh each
// time.
TextPlace g_textPlace;

// Argument n as Text reads it, with the place remembered in it when it is a
// string value (null otherwise: a number's text is made for the call).
std::string_view TextWithPlace(Args args, int n, StringCursor** place) {
  const RValue* v = &args[n];
  const RefString* record = RValue_Kind(v) == VALUE_STRING ? v->pRefString : nullptr;
  // A string value without a record or without text has nothing to key the memo to, so it takes
  // the ordinary path and leaves the remembered place as it was.
  if (record == nullptr || record->text == nullptr) {
    *place = nullptr;
    return Text(args, n);
  }
  // Both parts of the key are needed: the same address with another serial is a different text. In
  // a loop over one text, strlen runs on the first call only, and the later calls find the key
  // unchanged and keep the cursor.
  if (g_textPlace.record != record || g_textPlace.serial != record->serial)
    g_textPlace = TextPlace{record, record->serial, strlen(record->text), StringCursor{}};
  *place = &g_textPlace.cursor;
  // The view is made from the remembered length, which spares the walk to the terminator that Text
  // would do.
  return {record->text, g_textPlace.bytes};
}

// A text argument 0 and a position argument 1, read in their order; the
// remembered place is taken after the position, whose valueOf may read
// other texts and so move the memo on.
std::string_view TextAndPosition(Args args, int64_t* position, StringCursor** place) {
  // For a string the position can be read ahead of the text without a script noticing. For other
  // kinds the conversion of argument 0 may run game code, so the text comes first and the null
  // place tells the caller to use the routine without a cursor.
  if (RValue_Kind(&args[0]) == VALUE_STRING) {  // reading it runs no game code
    *position = Arg_GetInt32(args, 1);
    return TextWithPlace(args, 0, place);
  }
  *place = nullptr;
  const std::string_view text = Text(args, 0);
  *position = Arg_GetInt32(args, 1);
  return text;
}

// ---- Kind tests ----------------------------------------------------------------

template <uint32_t Kind>
void F_IsKind(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The kind must match exactly and nothing is converted: a value of kind VALUE_INT32 gives 1 for
  // is_int32 and 0 for is_real, although both hold a number.
  SetReal(result, args[0].kind == Kind ? 1 : 0);
}

// The real of an argument with the reader's own type error suppressed. An
// object's conversion reports nothing itself, but its valueOf is game code:
// an exception it throws and nothing catches is the game's error, not the
// reader's, and must reach the game.
double RealQuiet(Args args, int n) {
  if (RValue_Kind(&args[n]) == VALUE_OBJECT) return Arg_GetReal(args, n);
  // Both flags are saved and put back instead of being cleared. A caller that had already
  // suppressed errors stays suppressed, an error recorded earlier is not lost, and one recorded by
  // this conversion does not outlast it.
  bool suppressed = g_Error.suppressed;
  bool occurred = g_Error.occurred;
  g_Error.suppressed = true;
  double x = Arg_GetReal(args, n);
  g_Error.suppressed = suppressed;
  g_Error.occurred = occurred;
  return x;
}

void F_IsNan(RValue& result, CInstance*, CInstance*, int, Args args) {
  const double x = RealQuiet(args, 0);
  SetReal(result, std::isnan(x));
}
void F_IsInfinity(RValue& result, CInstance*, CInstance*, int, Args args) {
  const double x = RealQuiet(args, 0);
  SetReal(result, std::isinf(x));
}
void F_TypeOf(RValue& result, CInstance*, CInstance*, int, Args args) {
  RValue_SetString(&result, RValue_KindName(&args[0]));
}

// ---- Arrays -------------------------------------------------------------------------

void F_ArrayLength1D(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The storage test must come first because pRefArray is only meaningful after it, and the row
  // count must be checked before rows[0] is read. A value that is not an array, or an array with
  // no rows, gives 0 without an error.
  bool rows = Array_HasStorage(&args[0]) && args[0].pRefArray->rowCount > 0;
  SetReal(result, rows ? args[0].pRefArray->rows[0].length : 0);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The row is read before the array is looked at, so its conversion runs even when argument 0
  // turns out to have no storage and the answer is 0.
  int32_t row = Arg_GetInt32(args, 1);
  SetReal(result, Array_HasStorage(&args[0]) ? Array_RowLength(args[0].pRefArray, row) : 0);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, argc == 1 && Array_HasStorage(&args[0]) ? args[0].pRefArray->rowCount : 0);
}

// The checks shared by the array built-ins: false after the message.
bool ArrayArgument(const RValue* array, int argc, int wanted, const char* name) {
  // Callers must test the return value, because the handler carries on after a raised error unless
  // it leaves by itself. A negative `wanted` switches off the argument count check, as array_get
  // does, and the message then names 2.
  if (!Array_IsArray(array)) {
    Error_Raise("%s :: argument 0 is not an array", name);
    return false;
  }
  if (!Array_HasStorage(array) || (wanted >= 0 && argc != wanted)) {
    Error_Raise("%s :: takes %d arguments", name, wanted >= 0 ? wanted : 2);
    return false;
  }
  return true;
}

// A flat index past 32 bits names no element (it would wrap into another
// row): it becomes the index the array built-ins refuse.
int32_t FlatIndex2D(Args args) {
  // The product is formed in 64 bits, since a large row times ARRAY_ROW_LENGTH would overflow 32.
  // Row 2 and column 5 give 2 * ARRAY_ROW_LENGTH + 5. The column is not compared with the row
  // length here, so 0 and ARRAY_ROW_LENGTH name the same index as 1 and 0.
  const int64_t flat = int64_t{Arg_GetInt32(args, 1)} * ARRAY_ROW_LENGTH + Arg_GetInt32(args, 2);
  // The lower test is strict, so INT32_MIN itself is turned into ARRAY_INDEX_NONE along with
  // everything beyond the 32-bit range.
  return flat > INT32_MIN && flat <= INT32_MAX ? static_cast<int32_t>(flat) : ARRAY_INDEX_NONE;
}

void F_ArrayGet(RValue& result, CInstance*, CInstance*, int, Args args) {
  if (ArrayArgument(&args[0], -1, -1, "array_get")) Array_BuiltinGet(&result, &args[0], Arg_GetInt32(args, 1), "array_get");
}

void F_ArraySet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (ArrayArgument(&args[0], argc, 3, "array_set")) Array_BuiltinSet(&args[0], Arg_GetInt32(args, 1), &args[2], "array_set");
}

void F_ArraySetPre(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!ArrayArgument(&args[0], argc, 3, "array_set")) return;
  Array_BuiltinSet(&args[0], Arg_GetInt32(args, 1), &args[2], "array_set_pre");
  // The result is a copy of the value that was passed in. It is not read back from the array.
  SetCopy(result, &args[2]);
}

void F_ArraySetPost(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The result is handed to the routine to fill in, whereas the `pre` form stores a copy of the
  // new value itself.
  Array_BuiltinSetPost(&result, &args[0], Arg_GetInt32(args, 1), &args[2], "array_set_post");
}

void F_ArrayGet2D(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (ArrayArgument(&args[0], argc, 3, "array_get_2D"))
    Array_BuiltinGet(&result, &args[0], FlatIndex2D(args), "array_get_2d");
}

void F_ArraySet2D(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (ArrayArgument(&args[0], argc, 4, "array_set_2d")) Array_BuiltinSet(&args[0], FlatIndex2D(args), &args[3], "array_set_2d");
}

void F_ArraySet2DPre(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (!ArrayArgument(&args[0], argc, 4, "array_set_2d")) return;
  Array_BuiltinSet(&args[0], FlatIndex2D(args), &args[3], "array_set_2d_pre");
  SetCopy(result, &args[3]);
}

void F_ArraySet2DPost(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (ArrayArgument(&args[0], argc, 4, "array_set_2d"))
    Array_BuiltinSetPost(&result, &args[0], FlatIndex2D(args), &args[3], "array_set_2d_post");
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_Free(&result);
  // False is stored before the checks, so each early return below leaves a defined result. A bool
  // owns no memory, so the final answer can overwrite it without another free.
  RValue_MakeBool(&result, false);
  if (argc != 2) return Error_Raise("array_equals :: takes 2 arguments");
  if (RValue_Kind(&args[0]) != VALUE_ARRAY) return Error_Raise("array_equals :: argument 0 is not an array");
  if (RValue_Kind(&args[1]) != VALUE_ARRAY) return Error_Raise("array_equals :: argument 1 is not an array");
  RValue_MakeBool(&result, Array_Equals(&args[0], &args[1]));
}

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // The table registers this built-in with a count of -1, so the handler has to look at argc
  // before it touches an argument. A missing length becomes 0 and a missing fill value is passed
  // on as null.
  Array_Create(&result, argc > 0 ? Arg_GetInt64(args, 0) : 0, argc > 1 ? &args[1] : nullptr);
}

void F_ArrayCopy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (argc != 5) return Error_Raise("array_copy :: takes 5 arguments");
  // The two arrays are held to different conditions: the source must have storage to read from,
  // while the destination only has to be an array.
  if (!Array_HasStorage(&args[0])) return Error_Raise("array_copy :: argument 0 is not an array");
  if (!Array_IsArray(&args[2])) return Error_Raise("array_copy :: argument 2 is not an array");
  Array_CopyRange(&args[0], Arg_GetInt32(args, 1), &args[2], Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

// ---- Random numbers -------------------------------------------------------------------

void F_Random(RValue& result, CInstance*, CInstance*, int, Args args) {
  // A valueOf on the argument may draw random numbers too, so this order decides which number of
  // the sequence the call receives. Swapping the two lines would change the results a seed gives.
  double r = Random_Real(1);  // drawn before the argument is read
  SetReal(result, Arg_GetReal(args, 0) * r);
}
void F_RandomRange(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The first argument gets a statement of its own because C++ does not fix the order in which the
  // arguments of a call are evaluated. Reading both inside the call could run their conversions in
  // either order. The same pattern recurs in the handlers below.
  double a = Arg_GetReal(args, 0);
  SetReal(result, Random_Range(a, Arg_GetReal(args, 1)));
}
void F_IRandom(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The drawn integer becomes a double, which is exact up to 2^53. Beyond that neighbouring
  // integers merge: 9007199254740993 is returned as 9007199254740992.
  SetReal(result, static_cast<double>(Random_IRandom(Arg_GetInt64(args, 0))));
}
void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, Args args) {
  int64_t a = Arg_GetInt64(args, 0);
  SetReal(result, static_cast<double>(Random_IRandomRange(a, Arg_GetInt64(args, 1))));
}
void F_RandomUseOldVersion(RValue& result, CInstance*, CInstance*, int, Args args) {
  Random_SetOldVersion(Arg_GetInt32(args, 0) > 0);
  SetReal(result, 0);
}
void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The seed is kept as 32 bits whatever its sign: 4294967295 is passed on as -1. random_get_seed
  // casts the other way, so a stored -1 is reported as 4294967295 and scripts never see a negative
  // seed.
  Random_SetSeed(static_cast<int32_t>(Arg_GetUInt32(args, 0)));
  SetReal(result, 0);
}
void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, static_cast<uint32_t>(Random_GetSeed()));
}
void F_Randomize(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Random_Randomize()); }
void F_Choose(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Without arguments there is nothing to pick, and the draw must not be made over an empty range.
  // Otherwise the drawn number is used directly as an index, so it has to lie from 0 to argc - 1.
  if (argc <= 0) return SetReal(result, 0);
  SetCopy(result, &args[Random_Int(argc)]);
}

// ---- Maths -------------------------------------------------------------------------------

template <double (*Fn)(double)>
void F_Real1(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The routine is a template argument, so each table row that names one gets a handler of its own
  // with the common signature and no lookup at run time.
  SetReal(result, Fn(Arg_GetReal(args, 0)));
}
template <double (*Fn)(float)>
void F_Float1(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The argument is narrowed to float before the routine sees it, while the result stays a double.
  // An input of 0.1 therefore reaches the routine as about 0.100000001, and digits beyond float
  // precision are lost.
  SetReal(result, Fn(Arg_GetFloat(args, 0)));
}
template <double (*Fn)(float, float)>
void F_Float2(RValue& result, CInstance*, CInstance*, int, Args args) {
  float a = Arg_GetFloat(args, 0);
  SetReal(result, Fn(a, Arg_GetFloat(args, 1)));
}
template <double (*Fn)(float, float, float, float)>
void F_Float4(RValue& result, CInstance*, CInstance*, int, Args args) {
  float v[4];
  // The loop reads the arguments in their order before the call is made, which listing the reads
  // inside the call would not guarantee.
  for (int i = 0; i < 4; ++i) v[i] = Arg_GetFloat(args, i);
  SetReal(result, Fn(v[0], v[1], v[2], v[3]));
}
template <double (*Fn)(float, float, float, float, float, float)>
void F_Float6(RValue& result, CInstance*, CInstance*, int, Args args) {
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = Arg_GetFloat(args, i);
  SetReal(result, Fn(v[0], v[1], v[2], v[3], v[4], v[5]));
}

double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
// Unlike sqrt, the logarithms report no error: zero gives minus infinity and a negative number
// gives NaN, and either goes straight into the result.
double Ln(double x) { return std::log(x); }
// The divisor is the natural logarithm of 2, so 8 gives about 2.0794 / 0.6931 = 3. Because of the
// division, the last digits may differ from those of std::log2.
double Log2(double x) { return std::log(x) / 0.6931471805599453; }
double Log10(double x) { return std::log10(x); }
// These four fix the last flag of the shared routines, which gives F_Float1 and F_Float2 functions
// of the exact type they take: false for the plain built-ins and true for the ones whose names
// start with d.
double ArcTan(float x) { return Math_ArcTan(x, false); }
double DegArcTan(float x) { return Math_ArcTan(x, true); }
double ArcTan2(float y, float x) { return Math_ArcTan2(y, x, false); }
double DegArcTan2(float y, float x) { return Math_ArcTan2(y, x, true); }

void F_Sqrt(RValue& result, CInstance*, CInstance*, int, Args args) {
  double x = Arg_GetReal(args, 0);
  // The test is written as a negation so that NaN, for which no comparison holds, is also reported
  // and gives 0. A plain x < 0 would let it through.
  if (!(x >= 0)) return (SetReal(result, 0), Error_Report("Cannot apply sqrt to negative number.", false));
  SetReal(result, std::sqrt(x));
}

template <bool (*Fn)(float, bool, double*), bool Degrees>
void F_Inverse(RValue& result, CInstance*, CInstance*, int, Args args) {
  double out = 0;
  // Zero is stored first and remains the result when the routine returns false. `out` is used only
  // after it returns true.
  SetReal(result, 0);
  if (Fn(Arg_GetFloat(args, 0), Degrees, &out)) return SetReal(result, out);
  // The message depends on the routine alone and not on Degrees, so darcsin reports under the name
  // arcsin() and darccos under arccos().
  Error_Report(Fn == Math_ArcSin ? "Error in function arcsin()." : "Error in function arccos().", false);
}

void F_Power(RValue& result, CInstance*, CInstance*, int, Args args) {
  double x = Arg_GetReal(args, 0);
  // The rules of std::pow apply without a report: 0 to the power 0 is 1, and a negative base with
  // a fractional exponent gives NaN.
  SetReal(result, std::pow(x, Arg_GetReal(args, 1)));
}
void F_Logn(RValue& result, CInstance*, CInstance*, int, Args args) {
  double base = Arg_GetReal(args, 0);
  // The base is the first argument: logn(2, 8) is log(8) / log(2), about 3. A base of 1 makes the
  // divisor 0, so the quotient is infinite or NaN.
  SetReal(result, std::log(Arg_GetReal(args, 1)) / std::log(base));
}

template <bool Max>
void F_MinMax(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (argc <= 0) return SetReal(result, 0);
  // The winner is copied as it is, so its kind survives, and only the comparisons use reals. In
  // max(3, 7, 7) the first 7 replaces 3 and the second does not, because ties keep the earlier
  // argument. A NaN in first place stays, since no comparison with it holds, and a later NaN is
  // passed over.
  SetCopy(result, &args[0]);
  double running = Arg_GetReal(args, 0);
  for (int i = 1; i < argc; ++i) {
    double b = Arg_GetReal(args, i);
    if (Max ? running < b : running > b) {
      SetCopy(result, &args[i]);
      running = b;
    }
  }
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
  // With no arguments the result is 0, where the division would give NaN.
  SetReal(result, argc > 0 ? sum / argc : 0);
}

void F_Median(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A negative count must become 0 before the cast, because as a size_t it would ask for an
  // enormous vector.
  std::vector<double> values(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
  SetReal(result, Math_Median(values.data(), argc));
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int, Args args) {
  double x = Arg_GetReal(args, 0), low = Arg_GetReal(args, 1), high = Arg_GetReal(args, 2);
  // The upper bound is applied last, so it wins when the bounds are reversed: clamp(5, 10, 0)
  // first rises to 10 and then drops to 0. A NaN x gives way to the lower bound, because fmax and
  // fmin return the other operand.
  SetReal(result, std::fmin(high, std::fmax(low, x)));
}
void F_Lerp(RValue& result, CInstance*, CInstance*, int, Args args) {
  double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1), t = Arg_GetReal(args, 2);
  // The factor is not limited to 0..1, so values outside it extrapolate: from 10 to 20 with 1.5
  // gives 1.5 * 10 + 10 = 25.
  SetReal(result, t * (b - a) + a);
}
void F_DotProduct(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The arguments are two vectors one after the other, so 0 pairs with 2 and 1 with 3: (1, 2, 3,
  // 4) gives 3 + 8 = 11. This is worked out in double, while the normalised forms take their
  // arguments as float.
  SetReal(result, Arg_GetReal(args, 0) * Arg_GetReal(args, 2) + Arg_GetReal(args, 1) * Arg_GetReal(args, 3));
}
void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int, Args args) {
  double sum = 0;
  // The second vector starts at argument 3, so (1, 2, 3, 4, 5, 6) gives 4 + 10 + 18 = 32.
  for (int i = 0; i < 3; ++i) sum += Arg_GetReal(args, i) * Arg_GetReal(args, i + 3);
  SetReal(result, sum);
}
void F_MathSetEpsilon(RValue& result, CInstance*, CInstance*, int, Args args) {
  Math_SetEpsilon(Arg_GetReal(args, 0));
  SetReal(result, 0);
}
void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, MathEpsilon); }

// ---- Conversions and strings ---------------------------------------------------------------------

void F_Real(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, args[0].kind == VALUE_REAL ? args[0].val : RValue_ToReal(&args[0]));
}
void F_Bool(RValue& result, CInstance*, CInstance*, int, Args args) {
  bool b = RValue_ToBool(&args[0]);
  RValue_Free(&result);
  RValue_MakeBool(&result, b);
}
void F_String(RValue& result, CInstance*, CInstance*, int, Args args) { SetText(result, Value_TextForm(&args[0])); }
void F_Int64(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The integer is stored as an int64 and not through SetReal, since a double would round values
  // beyond 2^53.
  int64_t n = RValue_ToInt64(&args[0]);
  RValue_Free(&result);
  RValue_MakeInt64(&result, n);
}
void F_Ptr(RValue& result, CInstance*, CInstance*, int, Args args) {
  void* p = RValue_ToPointer(&args[0]);
  RValue_Free(&result);
  RValue_MakePtr(&result, p);
}
void F_StringFormat(RValue& result, CInstance*, CInstance*, int, Args args) {
  // Text is returned unchanged, and the width and decimals arguments are not even read, so their
  // conversions do not run.
  if (args[0].kind == VALUE_STRING) return SetText(result, std::string(Text(args, 0)));
  double x = Arg_GetReal(args, 0);
  int64_t total = Arg_GetInt32(args, 1);
  SetText(result, String_Format(x, total, Arg_GetInt32(args, 2)));
}
void F_Chr(RValue& result, CInstance*, CInstance*, int, Args args) { SetText(result, String_Chr(Arg_GetInt32(args, 0))); }
void F_AnsiChar(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetText(result, String_AnsiChar(Arg_GetInt32(args, 0)));
}
void F_Ord(RValue& result, CInstance*, CInstance*, int, Args args) { SetReal(result, String_Ord(Text(args, 0))); }
void F_StringLength(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetReal(result, static_cast<double>(String_CodePointCount(Text(args, 0))));
}
void F_StringByteLength(RValue& result, CInstance*, CInstance*, int, Args args) {
  // This counts bytes up to the first NUL, while string_length counts code points. The two differ
  // as soon as one code point takes more than one byte.
  SetReal(result, static_cast<double>(Text(args, 0).size()));
}
void F_StringPos(RValue& result, CInstance*, CInstance*, int, Args args) {
  // The text searched for comes first here and in string_count, whereas string_replace takes the
  // text to work on first.
  std::string_view needle = Text(args, 0);
  SetReal(result, static_cast<double>(String_Pos(needle, Text(args, 1))));
}
void F_StringCopy(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view text = Text(args, 0);
  int64_t position = Arg_GetInt32(args, 1);
  SetText(result, String_Copy(text, position, Arg_GetInt32(args, 2)));
}
void F_StringCharAt(RValue& result, CInstance*, CInstance*, int, Args args) {
  StringCursor* place = nullptr;
  int64_t position = 0;
  std::string_view text = TextAndPosition(args, &position, &place);
  SetText(result, place != nullptr ? String_CharAt(text, position, place) : String_CharAt(text, position));
}
void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int, Args args) {
  StringCursor* place = nullptr;
  int64_t position = 0;
  std::string_view text = TextAndPosition(args, &position, &place);
  SetReal(result,
          static_cast<double>(place != nullptr ? String_OrdAt(text, position, place) : String_OrdAt(text, position)));
}
void F_StringByteAt(RValue& result, CInstance*, CInstance*, int, Args args) {
  StringCursor* place = nullptr;
  int64_t position = 0;
  std::string_view text = TextAndPosition(args, &position, &place);
  // The position counts bytes, so the cursor is not needed. Going through TextAndPosition still
  // pays off, because a repeated read of the same text reuses its remembered length.
  SetReal(result, String_ByteAt(text, position));
}
void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view text = Text(args, 0);
  int64_t position = Arg_GetInt32(args, 1);
  std::string out;
  bool inside = String_SetByteAt(text, position, Arg_GetInt32(args, 2), &out);
  // The result is stored whether or not the position was inside the text. The report comes
  // afterwards, so a script that carries on finds `out` as the routine left it.
  SetText(result, out);
  if (!inside) Error_Report("string_set_byte_at : index beyond end of string", false);
}
void F_StringDelete(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view text = Text(args, 0);
  int64_t position = Arg_GetInt32(args, 1);
  SetText(result, String_Delete(text, position, Arg_GetInt32(args, 2)));
}
void F_StringInsert(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view insert = Text(args, 0);
  std::string_view text = Text(args, 1);
  SetText(result, String_Insert(insert, text, Arg_GetInt32(args, 2)));
}
template <bool Upper>
void F_StringCase(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetText(result, String_ChangeCase(Text(args, 0), Upper));
}
// The copies are joined in one block of the memory manager, so a count that
// memory cannot hold gets its failure report; a text past the longest a value
// holds is refused with "" and a console line.
void F_StringRepeat(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view text = Text(args, 0);
  const int32_t count = Arg_GetInt32(args, 1);
  // Counts below 1 must leave here, because the cast to unsigned further down would turn -1 into
  // 18446744073709551615.
  if (count < 1 || text.empty()) {
    SetText(result, std::string());
    return;
  }
  // The product needs 64 bits: 100000 bytes repeated 50000 times is 5000000000, which 32 bits
  // cannot hold.
  const uint64_t total = uint64_t{text.size()} * static_cast<uint64_t>(count);
  // This limit also protects the narrowing at the end, where the length is passed as an int32, so
  // kMaxStringBytes must not exceed INT32_MAX.
  if (total > kMaxStringBytes) {
    ReleaseConsole.Output("string_repeat : %d copies of %zu bytes are longer than a text can be\n", count,
                          text.size());
    SetText(result, std::string());
    return;
  }
  char* joined = static_cast<char*>(MemAlloc(static_cast<size_t>(total) + 1));
  if (joined == nullptr) {
    SetText(result, std::string());
    return;
  }
  // For "abc" and 3 the total is 9: copies go to offsets 0, 3 and 6, and the terminator goes to
  // offset 9, the extra byte allocated above.
  for (uint64_t at = 0; at < total; at += text.size()) memcpy(joined + at, text.data(), text.size());
  joined[total] = '\0';
  // The old result is released only now, when the source text has been copied and is no longer
  // needed. The joined block then passes to the result, so it is not freed here.
  RValue_Free(&result);
  RValue_AdoptString(&result, joined, static_cast<int32_t>(total));
}
template <bool Letters, bool Digits>
void F_StringFilter(RValue& result, CInstance*, CInstance*, int, Args args) {
  SetText(result, String_Filter(Text(args, 0), Letters, Digits));
}
template <bool All>
void F_StringReplace(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view text = Text(args, 0);
  std::string_view needle = Text(args, 1);
  SetText(result, String_Replace(text, needle, Text(args, 2), All));
}
void F_StringCount(RValue& result, CInstance*, CInstance*, int, Args args) {
  std::string_view needle = Text(args, 0);
  SetReal(result, static_cast<double>(String_Count(needle, Text(args, 1))));
}
void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int, Args args) {
  // A string is taken as it stands, while other kinds are first written out the way the `string`
  // built-in writes them.
  std::string text = args[0].kind == VALUE_STRING ? std::string(Text(args, 0)) : Value_TextForm(&args[0]);
  SetText(result, String_HashToNewline(text));
}

// One row ties a script name to its handler. An argCount of -1 is used for the handlers that
// accept a varying number of arguments and check argc themselves.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// A row inserted in the middle shifts the ids of all rows after it. Alternative spellings such as
// randomise and randomize share a handler but are separate rows, so each has its own id.
const Entry kFamily[] = {
    {"is_bool", F_IsKind<VALUE_BOOL>, 1},
    {"is_real", F_IsKind<VALUE_REAL>, 1},
    {"is_string", F_IsKind<VALUE_STRING>, 1},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1},
    {"is_int32", F_IsKind<VALUE_INT32>, 1},
    {"is_int64", F_IsKind<VALUE_INT64>, 1},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1},
    {"is_vec3", F_IsKind<VALUE_VEC3>, 1},
    {"is_vec4", F_IsKind<VALUE_VEC4>, 1},
    {"is_matrix", F_IsKind<VALUE_VEC44>, 1},
    {"is_nan", F_IsNan, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_TypeOf, 1},
    {"array_length_1d", F_ArrayLength1D, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 3},
    {"array_set_2D", F_ArraySet2D, 4},
    {"array_set_2D_pre", F_ArraySet2DPre, 4},
    {"array_set_2D_post", F_ArraySet2DPost, 4},
    {"array_equals", F_ArrayEquals, 2},
    {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5},
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_use_old_version", F_RandomUseOldVersion, 1},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
    {"abs", F_Real1<Abs>, 1},
    {"round", F_Real1<Math_Round>, 1},
    {"floor", F_Real1<Floor>, 1},
    {"ceil", F_Real1<Ceil>, 1},
    {"sign", F_Real1<Math_Sign>, 1},
    {"frac", F_Real1<Math_Frac>, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Real1<Sqr>, 1},
    {"exp", F_Real1<Exp>, 1},
    {"ln", F_Real1<Ln>, 1},
    {"log2", F_Real1<Log2>, 1},
    {"log10", F_Real1<Log10>, 1},
    {"sin", F_Float1<Math_Sin>, 1},
    {"cos", F_Float1<Math_Cos>, 1},
    {"tan", F_Float1<Math_Tan>, 1},
    {"arcsin", F_Inverse<Math_ArcSin, false>, 1},
    {"arccos", F_Inverse<Math_ArcCos, false>, 1},
    {"arctan", F_Float1<ArcTan>, 1},
    {"arctan2", F_Float2<ArcTan2>, 2},
    {"dsin", F_Float1<Math_DegSin>, 1},
    {"dcos", F_Float1<Math_DegCos>, 1},
    {"dtan", F_Float1<Math_DegTan>, 1},
    {"darcsin", F_Inverse<Math_ArcSin, true>, 1},
    {"darccos", F_Inverse<Math_ArcCos, true>, 1},
    {"darctan", F_Float1<DegArcTan>, 1},
    {"darctan2", F_Float2<DegArcTan2>, 2},
    {"degtorad", F_Real1<Math_DegToRad>, 1},
    {"radtodeg", F_Real1<Math_RadToDeg>, 1},
    {"power", F_Power, 2},
    {"logn", F_Logn, 2},
    {"min", F_MinMax<false>, -1},
    {"max", F_MinMax<true>, -1},
    {"min3", F_MinMax<false>, 3},
    {"max3", F_MinMax<true>, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"string", F_String, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringCase<false>, 1},
    {"string_upper", F_StringCase<true>, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringFilter<true, false>, 1},
    {"string_digits", F_StringFilter<false, true>, 1},
    {"string_lettersdigits", F_StringFilter<true, true>, 1},
    {"string_replace", F_StringReplace<false>, 3},
    {"string_replace_all", F_StringReplace<true>, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
    {"point_distance", F_Float4<Math_PointDistance>, 4},
    {"point_direction", F_Float4<Math_PointDirection>, 4},
    {"lengthdir_x", F_Float2<Math_LengthdirX>, 2},
    {"lengthdir_y", F_Float2<Math_LengthdirY>, 2},
    {"point_distance_3d", F_Float6<Math_PointDistance3D>, 6},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_normalised", F_Float4<Math_DotNormalised>, 4},
    {"dot_product_normalized", F_Float4<Math_DotNormalised>, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_3d_normalised", F_Float6<Math_DotNormalised3D>, 6},
    {"dot_product_3d_normalized", F_Float6<Math_DotNormalised3D>, 6},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"angle_difference", F_Float2<Math_AngleDifference>, 2},
};
// This catches a row added or dropped by accident, but not two rows that have changed places.
static_assert(std::size(kFamily) == 119, "the maths family registers 119 built-ins");

}  // namespace

std::string Value_TextForm(const RValue* v) {
  // The capacity must agree with the size of the block allocated on the next line, since it tells
  // the formatter how much room there is.
  int32_t capacity = 256;
  char* base = static_cast<char*>(MemoryManager_Alloc(256, "Files/Function/Function_Math", __LINE__, true));
  char* cursor = base;
  // All three are passed by address, so the formatter can replace the block with a larger one.
  // Afterwards only `base` and `cursor` may be used, and the text length is their distance, not a
  // search for a terminator.
  RValue_FormatText(&cursor, &base, &capacity, v);
  std::string text(base, static_cast<size_t>(cursor - base));
  // The text has been copied into the string by now, so the block can go. It is `base` as the
  // formatter left it that is freed.
  MemoryManager_Free(base);
  return text;
}

void Math_Register() {
  // Registration walks the table from top to bottom, which is what turns row order into id order.
  // The names are string literals, so the pointers handed over stay valid for the whole run.
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}
