// Handlers of the gpu_ built-ins and their drawing-state neighbours: each
// checks its argument count, then reads or writes the pending values of the
// render-state manager. Setters answer -1; getters answer their state, or
// their initial result after a refusal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_D3D.h"
#include "Function/Function_Graphic.h"
#include "Function/Function_GraphicArgs.h"
#include "Function/Function_GraphicTables.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Javascript/RefArray.h"
#include "Support/Support_Data_Structures.h"

using namespace gfxargs;

// Turns script arguments into 32-bit state words for RenderStateManager and turns its words back
// into script numbers, arrays or a map. The three functions at the end register name tables, which
// lead to small handlers made mostly by macros over shared helpers. Fractional states travel as
// the bit pattern of a float. Converting an argument can run game code, so the helpers convert
// first and write state afterwards. Setters that accept an array, and the one that accepts a state
// map, read it through SettledItems, which copies the container before and after that code runs.
D3D_HANDLER(F_GpuEnableAlphaBlend) {
  (void)result, (void)self, (void)other;
  // The integer goes in as it is, not reduced to 0 or 1, and result is left as the caller set it.
  RenderStateManager::SetRenderState(RS_BlendEnable, static_cast<uint32_t>(I(argc, args, 0)));
}

namespace {

// Expands to the signature that the table entries below point to, so a change here has to match
// the function type GraphicEntry holds.
#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
// The casts only quiet unused-parameter warnings in handlers that need just some of the
// parameters; the parameters stay usable after it.
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

using RSM = RenderStateManager;

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0, where a cast would
// give 1065353216.0. The memcpy does this without breaking the aliasing rules.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// The inverse of AsFloat: 0.5 gives 0x3F000000. A float stored this way must be read back through
// AsFloat, or it shows up as a large integer.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// False, after the message, when the call did not give `expected` arguments.
bool Count(int argc, int expected, const char* message) {
  // Callers that answer a value write it to result before they call this, so on a mismatch they
  // can simply return and that first answer stands.
  if (argc == expected) return true;
  Error_Report(message, false);
  return false;
}

// The first row of an array argument with at least `least` and, unless
// `exact` is false, exactly that many elements; null otherwise.
const RValue* ArrayItems(const RValue* v, int least, bool exact) {
  // The kind is tested first, so pRefArray is followed only for a real array, and the row count is
  // tested before row 0 is touched.
  if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr || v->pRefArray->rowCount < 1) return nullptr;
  const ArrayRow& row = v->pRefArray->rows[0];
  // With least 4 and exact, lengths 3 and 5 are both refused. With least 2 and exact false, length
  // 5 passes and the caller uses only the first two elements.
  if (row.length < least || (exact && row.length != least)) return nullptr;
  // This points into the array's own storage, so it holds only until game code changes or frees
  // that array; the caller copies the values out at once.
  return row.items;
}

// The new element joins the vector and is initialised before the copy, so RValue_Copy gets a
// destination in a known state and the vector's owner already has the element to free if copying
// stops part way.
void CopyValues(const RValue* from, size_t n, std::vector<RValue>* out) {
  for (size_t i = 0; i < n; ++i) {
    out->emplace_back();
    RValue_InitUnset(&out->back());
    RValue_Copy(&out->back(), &from[i]);
  }
}

// Values a setter reads out of an array argument or a state map, settled: a
// struct's number is its valueOf, game code that may change the container,
// grow it (moving its items) or free it. So the structs among the values
// are converted first, once each, in order, and only then is the container
// read again for good, as that code left it; a struct met again answers what
// it was settled to. The setter applies what the game stored meanwhile and
// reads nothing from storage the code moved or freed.
class SettledItems {
 public:
  // `copy` appends copies of the container's values as it holds them at the
  // time (nothing once it is gone).
  // A settling that throws leaves the built-in from the constructor: the
  // copies made so far free themselves.
  template <class Copy>
  explicit SettledItems(Copy copy)
      : first_(Copied(copy)), settled_(static_cast<int>(first_.v.size()), first_.v.data()), second_(Copied(copy)) {}
  // settled_ was given a pointer into first_, so a copied object would still refer to the values
  // of the one it came from.
  SettledItems(const SettledItems&) = delete;
  SettledItems& operator=(const SettledItems&) = delete;

  // Counts the second copy. It is 0 when the container has gone or no longer has the required
  // shape after the structs' code ran, even if the first copy was full.
  size_t Size() const { return second_.v.size(); }
  // Value i of the container as that code left it, for the argument readers.
  const RValue* At(size_t i) const {
    // Plain values come from the second copy, so later changes count. For [s, 2], where the
    // valueOf of s stores 7 in element 1, the setter sees the settled s and then 7. Structs are
    // matched by object and not by position, so one that moved is still found. A struct that
    // appears only in the second copy is returned as it is, and its valueOf runs when a reader
    // asks for its number.
    const RValue& v = second_.v[i];
    if (RValue_Kind(&v) == VALUE_OBJECT)
      for (const RValue& before : first_.v)
        if (RValue_Kind(&before) == VALUE_OBJECT && before.pObj == v.pObj) return &before;
    return &v;
  }

 private:
  struct Copies {
    std::vector<RValue> v;
    Copies() = default;
    // The destructor frees the values by hand, so one value must never sit in two Copies. Clearing
    // the source makes sure its destructor frees nothing that has moved on.
    Copies(Copies&& from) noexcept : v(std::move(from.v)) { from.v.clear(); }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;
    ~Copies() {
      for (RValue& x : v) RValue_Free(&x);
    }
  };
  template <class Copy>
  static Copies Copied(Copy copy) {
    // The callback fills a local owner, so if it throws, the values appended so far are released
    // as out is destroyed.
    Copies out;
    copy(&out.v);
    return out;
  }

  // The order of these three members is the algorithm: C++ initialises them as declared, so the
  // first copy is made, its structs are settled, and only then is the container copied again.
  // Destruction runs backwards, so settled_ is gone before the values it points to.
  Copies first_;
  ArgNumbers settled_;
  Copies second_;
};

// The values of a setter that takes n numbers or one array of n; Ok() is
// false, after the message, when the call gives neither, or when the array's
// own code left it so.
class SetterValues {
 public:
  SetterValues(int argc, Args args, int n, bool exact, const char* countMessage, const char* arrayMessage) {
    // The full count means separate arguments, which are used in place without copying, so this
    // object must not outlive the handler's call. The counts in use are 2 and 4, so a single
    // argument can only mean the array form.
    if (argc == n) {
      plain_ = args;
      return;
    }
    if (argc != 1) {
      Error_Report(countMessage, false);
      return;
    }
    // SettledItems runs this lambda twice, and each run checks the array afresh. If a valueOf
    // shortens a four-element array to three, the second run appends nothing. Exactly n values are
    // copied even when a longer array is allowed.
    items_.emplace([&](std::vector<RValue>* out) {
      if (const RValue* items = ArrayItems(&args[0], n, exact)) CopyValues(items, static_cast<size_t>(n), out);
    });
    // One test covers both an argument that never fitted and an array that stopped fitting while
    // its structs were being converted.
    if (items_->Size() == 0) Error_Report(arrayMessage, false);
  }
  // Check this before indexing: after a wrong argument count both plain_ and items_ are empty, and
  // operator[] would have nothing to read.
  bool Ok() const { return plain_ != nullptr || (items_.has_value() && items_->Size() > 0); }
  const RValue* operator[](int i) const { return plain_ != nullptr ? &plain_[i] : items_->At(static_cast<size_t>(i)); }

 private:
  // At most one of these two is filled, and a non-null plain_ selects the separate arguments.
  const RValue* plain_ = nullptr;
  std::optional<SettledItems> items_;
};

// ---- render-state setters --------------------------------------------------------------------

template <int State, bool Boolean>
void SetState(RValue& result, int argc, Args args, const char* message) {
  // The answer is set before the count check, so a refused call also answers -1.
  SetReal(result, -1);
  if (!Count(argc, 1, message)) return;
  // A valueOf that throws leaves the state as it was (as every reader below).
  const uint32_t word = Boolean ? (Arg_GetBool(args, 0) ? 1u : 0u) : static_cast<uint32_t>(Arg_GetInt32(args, 0));
  // The word is complete by now, so the state changes in one step or not at all.
  RSM::SetRenderState(State, word);
}

// State and Boolean are template arguments, so each row below gets its own SetState instance and
// differs from its neighbours only in the state, the conversion and the message.
#define STATE_SETTER(fn, state, boolean, text) \
  HANDLER(fn) { UNUSED_ARGS; SetState<state, boolean>(result, argc, args, text); }

// The false here keeps the integer as given. After gpu_set_blendenable(2) the stored word is 2;
// gpu_get_blendenable answers 1, but the map from gpu_get_state shows 2. Rows marked true store
// only 0 or 1.
STATE_SETTER(F_SetBlendEnable, RS_BlendEnable, false,
             "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)")
STATE_SETTER(F_SetZTestEnable, RS_ZTestEnable, false,
             "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)")
STATE_SETTER(F_SetZFunc, RS_ZFunc, false, "gpu_set_zfunc() - should be passed a single parameter")
STATE_SETTER(F_SetZWriteEnable, RS_ZWriteEnable, true,
             "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)")
STATE_SETTER(F_SetCullMode, RS_CullMode, false, "gpu_set_cullmode() - should be passed a single parameter")
STATE_SETTER(F_SetAlphaTestEnable, RS_AlphaTestEnable, true,
             "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)")
STATE_SETTER(F_SetAlphaTestRef, RS_AlphaRef, false,
             "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)")
STATE_SETTER(F_SetAlphaTestFunc, RS_AlphaFunc, false, "gpu_set_alphatestfunc() - should be passed a single parameter")

HANDLER(F_SetFog) {
  UNUSED_ARGS;
  SetReal(result, -1);
  // Accepts four numbers or one array of exactly four, so an array from gpu_get_fog can be passed
  // straight back.
  const SetterValues v(argc, args, 4, true,
                       "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                       "gpu_set_fog() - invalid array (must be 4 values)");
  if (!v.Ok()) return;
  const int32_t enable = Arg_GetInt32(v[0], 0);
  // A colour word, from the arguments or from an array alike: its low bits.
  const uint32_t colour = Arg_GetUInt32(v[1], 0);
  // All four values are converted before the first write below, even when fog is being switched
  // off, so a valueOf that throws cannot leave the fog half changed.
  const float start = Arg_GetFloat(v[2], 0), end = Arg_GetFloat(v[3], 0);
  RSM::SetRenderState(RS_FogEnable, static_cast<uint32_t>(enable));
  // Switching fog off leaves the colour and distances as they were, and gpu_get_fog still reports
  // them.
  if (enable == 0) return;
  // The top byte is always forced to 0xFF and the given one is dropped: 0x80123456 is stored as
  // 0xFF123456, and a colour of 255 reads back as 4278190335.
  RSM::SetRenderState(RS_FogColour, 0xFF000000u | (colour & 0xFFFFFFu));
  RSM::SetRenderStateFloat(RS_FogStart, start);
  RSM::SetRenderStateFloat(RS_FogEnd, end);
}

// All five states are written every time. Callers with one pair pass it twice with separate 0,
// which clears what an earlier separate-alpha call left behind.
void SetBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, uint32_t separate) {
  RSM::SetRenderState(RS_SrcBlend, src);
  RSM::SetRenderState(RS_DestBlend, dest);
  RSM::SetRenderState(RS_SrcBlendAlpha, srcAlpha);
  RSM::SetRenderState(RS_DestBlendAlpha, destAlpha);
  RSM::SetRenderState(RS_SepAlphaEnable, separate);
}

// A mode stands for one factor pair used for both colour and alpha. Any number without its own
// case, 0 and negatives included, gets the pair (5, 6), so after mode 9 gpu_get_blendmode answers
// 0. BlendMode() reverses this table, so a pair changed here has to change there too.
HANDLER(F_SetBlendMode) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (!Count(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
  const int32_t mode = Arg_GetInt32(args, 0);
  switch (mode) {
    case 3: SetBlend(1, 4, 1, 4, 0); break;
    case 2: SetBlend(5, 4, 5, 4, 0); break;
    case 1: SetBlend(5, 2, 5, 2, 0); break;
    default: SetBlend(5, 6, 5, 6, 0); break;
  }
}
HANDLER(F_SetBlendModeExt) {
  UNUSED_ARGS;
  SetReal(result, -1);
  // The false allows a longer array, of which only the first two elements are used; the other
  // array setters want the exact length.
  const SetterValues v(argc, args, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                       "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
  if (!v.Ok()) return;
  const uint32_t src = static_cast<uint32_t>(Arg_GetInt32(v[0], 0)), dest = static_cast<uint32_t>(Arg_GetInt32(v[1], 0));
  SetBlend(src, dest, src, dest, 0);
}
HANDLER(F_SetBlendModeExtSepAlpha) {
  UNUSED_ARGS;
  SetReal(result, -1);
  const SetterValues v(argc, args, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                       "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
  if (!v.Ok()) return;
  uint32_t words[4];
  // The words are gathered first, so a valueOf that throws on the third value leaves the blending
  // untouched.
  for (int i = 0; i < 4; ++i) words[i] = static_cast<uint32_t>(Arg_GetInt32(v[i], 0));
  // The separate flag is set even when both pairs are equal. BlendMode() compares the factors and
  // not this flag, so (5, 6, 5, 6) still reads back as mode 0.
  SetBlend(words[0], words[1], words[2], words[3], 1);
}
HANDLER(F_SetColourWriteEnable) {
  UNUSED_ARGS;
  SetReal(result, -1);
  const SetterValues v(argc, args, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                       "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
  if (!v.Ok()) return;
  // Argument i controls bit i, and any non-zero number sets it: (1, 0, 1, 1) gives 1 + 4 + 8 = 13.
  // The mask is written once, after all four conversions.
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (Arg_GetInt32(v[i], 0) != 0) mask |= 1u << i;
  RSM::SetRenderState(RS_ColourWriteEnable, mask);
}

// ---- sampler setters -------------------------------------------------------------------------

enum class SamplerValue { kLinear, kRepeat, kInt, kFloat, kAniso };

// Repeat is stored inverted: true becomes 0 and false becomes 1, which the getters undo with
// kIsZero. kInt and kAniso share the default branch; the range check for kAniso is done by the
// callers.
uint32_t SamplerWord(SamplerValue kind, const RValue* v, int n) {
  switch (kind) {
    case SamplerValue::kLinear: return Arg_GetBool(v, n) ? 1u : 0u;
    case SamplerValue::kRepeat: return Arg_GetBool(v, n) ? 0u : 1u;
    case SamplerValue::kFloat: return FloatBits(Arg_GetFloat(v, n));
    default: return static_cast<uint32_t>(Arg_GetInt32(v, n));
  }
}

// Filter and repeat set two states (min and mag, u and v); the rest one.
void PutSampler(int stage, int state, SamplerValue kind, uint32_t word) {
  // For the two paired kinds the state argument is ignored, so the state named in their
  // SAMPLER_SETTERS rows has no effect on what is written.
  if (kind == SamplerValue::kLinear) {
    RSM::SetSamplerState(stage, SS_MagFilter, word);
    RSM::SetSamplerState(stage, SS_MinFilter, word);
  } else if (kind == SamplerValue::kRepeat) {
    RSM::SetSamplerState(stage, SS_AddressU, word);
    RSM::SetSamplerState(stage, SS_AddressV, word);
  } else {
    RSM::SetSamplerState(stage, state, word);
  }
}

// Accepts 1 to 16. For 0, 17 or a negative number it prints the message and the caller writes
// nothing, so the old value stays.
bool AnisoInRange(uint32_t word) {
  const int32_t value = static_cast<int32_t>(word);
  if (value >= 1 && value <= 16) return true;
  ReleaseConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
  return false;
}

void SetSamplerAll(RValue& result, int argc, Args args, int state, SamplerValue kind, const char* message) {
  SetReal(result, -1);
  if (!Count(argc, 1, message)) return;
  // Converted once, ahead of the loop, so a struct's valueOf runs a single time and every stage
  // gets the same word.
  const uint32_t word = SamplerWord(kind, args, 0);
  if (kind == SamplerValue::kAniso && !AnisoInRange(word)) return;
  for (int stage = 0; stage < kSamplerStages; ++stage) PutSampler(stage, state, kind, word);
}

void SetSamplerStage(RValue& result, int argc, Args args, int state, SamplerValue kind, const char* message) {
  SetReal(result, -1);
  if (!Count(argc, 2, message)) return;
  // The value is read before the stage, so its valueOf runs first, and a bad anisotropy is
  // reported even when the stage is out of range too.
  const uint32_t word = SamplerWord(kind, args, 1);
  if (kind == SamplerValue::kAniso && !AnisoInRange(word)) return;
  const int32_t stage = Arg_GetInt32(args, 0);
  // A stage outside 0 to kSamplerStages - 1 is ignored without a message.
  if (stage < 0 || stage >= kSamplerStages) return;
  PutSampler(stage, state, kind, word);
}

// One row makes two handlers: the plain one takes the value and writes all stages, the ext one
// takes a stage and then the value.
#define SAMPLER_SETTERS(plain, ext, state, kind, plainText, extText)                                           \
  HANDLER(plain) { UNUSED_ARGS; SetSamplerAll(result, argc, args, state, SamplerValue::kind, plainText); }   \
  HANDLER(ext) { UNUSED_ARGS; SetSamplerStage(result, argc, args, state, SamplerValue::kind, extText); }

SAMPLER_SETTERS(F_SetTexFilter, F_SetTexFilterExt, SS_MagFilter, kLinear,
                "gpu_set_texfilter() - should be passed a single parameter",
                "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)")
SAMPLER_SETTERS(F_SetTexRepeat, F_SetTexRepeatExt, SS_AddressU, kRepeat,
                "gpu_set_texrepeat() - should be passed a single parameter",
                "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)")
SAMPLER_SETTERS(F_SetTexMipFilter, F_SetTexMipFilterExt, SS_MipFilter, kInt,
                "gpu_set_texmipfilter() - should be passed a single parameter",
                "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)")
SAMPLER_SETTERS(F_SetTexMipBias, F_SetTexMipBiasExt, SS_MipBias, kFloat,
                "gpu_set_texmipbias() - should be passed a single parameter",
                "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)")
SAMPLER_SETTERS(F_SetTexMinMip, F_SetTexMinMipExt, SS_MinMip, kFloat,
                "gpu_set_texminmip() - should be passed a single parameter",
                "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)")
SAMPLER_SETTERS(F_SetTexMaxMip, F_SetTexMaxMipExt, SS_MaxMip, kFloat,
                "gpu_set_texmaxmip() - should be passed a single parameter",
                "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)")
SAMPLER_SETTERS(F_SetTexMaxAniso, F_SetTexMaxAnisoExt, SS_MaxAniso, kAniso,
                "gpu_set_texmaxaniso() - should be passed a single parameter",
                "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)")
SAMPLER_SETTERS(F_SetTexMipEnable, F_SetTexMipEnableExt, SS_MipEnable, kInt,
                "gpu_set_texmipenable() - should be passed a single parameter",
                "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)")

// ---- render-state getters ----------------------------------------------------------------------

template <int State, bool Boolean>
void GetState(RValue& result, int argc, const char* message) {
  // This 0 is what a call with stray arguments answers. For Boolean states any non-zero word reads
  // as 1; other words become a double, which holds every 32-bit value exactly.
  SetReal(result, 0);
  if (!Count(argc, 0, message)) return;
  const uint32_t v = RSM::GetRenderState(State);
  SetReal(result, Boolean ? (v != 0 ? 1.0 : 0.0) : static_cast<double>(v));
}

#define STATE_GETTER(fn, state, boolean, text) \
  HANDLER(fn) { UNUSED_ARGS; GetState<state, boolean>(result, argc, text); }

STATE_GETTER(F_GetBlendEnable, RS_BlendEnable, true, "gpu_get_blendenable() - shouldn't take any arguments")
STATE_GETTER(F_GetZTestEnable, RS_ZTestEnable, true, "gpu_get_ztestenable() - shouldn't take any arguments")
STATE_GETTER(F_GetZFunc, RS_ZFunc, false, "gpu_get_zfunc() - shouldn't take any arguments")
STATE_GETTER(F_GetZWriteEnable, RS_ZWriteEnable, true, "gpu_get_zwriteenable() - shouldn't take any arguments")
STATE_GETTER(F_GetCullMode, RS_CullMode, false, "gpu_get_cullmode() - shouldn't take any arguments")
STATE_GETTER(F_GetBlendModeSrc, RS_SrcBlend, false, "gpu_get_blendmode_src() - shouldn't take any arguments")
STATE_GETTER(F_GetBlendModeDest, RS_DestBlend, false, "gpu_get_blendmode_dest() - shouldn't take any arguments")
STATE_GETTER(F_GetBlendModeSrcAlpha, RS_SrcBlendAlpha, false,
             "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
STATE_GETTER(F_GetBlendModeDestAlpha, RS_DestBlendAlpha, false,
             "gpu_get_blendmode_destalpha() - shouldn't take any arguments")
STATE_GETTER(F_GetAlphaTestEnable, RS_AlphaTestEnable, true,
             "gpu_get_alphatestenable() - shouldn't take any arguments")
STATE_GETTER(F_GetAlphaTestRef, RS_AlphaRef, false, "gpu_get_alphatestref() - shouldn't take any arguments")
STATE_GETTER(F_GetAlphaTestFunc, RS_AlphaFunc, false, "gpu_get_alphatestfunc() - shouldn't take any arguments")

HANDLER(F_GetFog) {
  UNUSED_ARGS;
  // Start and end are stored as float bits and need AsFloat, while the colour is a plain word that
  // includes its 0xFF top byte. The order matches the parameters of gpu_set_fog.
  RValue_MakeRealArray(&result, {RSM::GetRenderState(RS_FogEnable) != 0 ? 1.0 : 0.0,
                                 static_cast<double>(RSM::GetRenderState(RS_FogColour)),
                                 AsFloat(RSM::GetRenderState(RS_FogStart)), AsFloat(RSM::GetRenderState(RS_FogEnd))});
}

int BlendMode() {
  // Colour and alpha factors must agree before a mode can be named. The pair (5, 2) answers 1,
  // while (5, 4) for colour with (5, 6) for alpha answers -1, as does any pair F_SetBlendMode does
  // not produce.
  const uint32_t s = RSM::GetRenderState(RS_SrcBlend), d = RSM::GetRenderState(RS_DestBlend);
  if (s != RSM::GetRenderState(RS_SrcBlendAlpha) || d != RSM::GetRenderState(RS_DestBlendAlpha)) return -1;
  if (s == 1) return d == 4 ? 3 : -1;
  if (s != 5) return -1;
  switch (d) {
    case 2: return 1;
    case 4: return 2;
    case 6: return 0;
    default: return -1;
  }
}
HANDLER(F_GetBlendMode) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (Count(argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) SetReal(result, BlendMode());
}
HANDLER(F_GetBlendModeExt) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (!Count(argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
  RValue_MakeRealArray(&result, {double(RSM::GetRenderState(RS_SrcBlend)), double(RSM::GetRenderState(RS_DestBlend))});
}
HANDLER(F_GetBlendModeExtSepAlpha) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (!Count(argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
  RValue_MakeRealArray(&result, {double(RSM::GetRenderState(RS_SrcBlend)), double(RSM::GetRenderState(RS_DestBlend)),
                                 double(RSM::GetRenderState(RS_SrcBlendAlpha)),
                                 double(RSM::GetRenderState(RS_DestBlendAlpha))});
}
HANDLER(F_GetColourWriteEnable) {
  UNUSED_ARGS;
  SetReal(result, 0);
  if (!Count(argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
  const uint32_t m = RSM::GetRenderState(RS_ColourWriteEnable);
  // Unpacks the bits in the order the setter packed them: 13 gives [1, 0, 1, 1], an array the
  // setter accepts.
  RValue_MakeRealArray(&result, {double(m & 1u), double((m >> 1) & 1u), double((m >> 2) & 1u), double((m >> 3) & 1u)});
}

// ---- sampler getters ---------------------------------------------------------------------------

enum class SamplerRead { kIsOne, kIsZero, kUnsigned, kFloat };

// The kinds undo what SamplerWord did. kIsOne answers 1 for the word 1 only, so a filter word of 2
// put in through gpu_set_state reads as 0.
double ReadSampler(int stage, int state, SamplerRead kind) {
  const uint32_t v = RSM::GetSamplerState(stage, state);
  switch (kind) {
    case SamplerRead::kIsOne: return v == 1 ? 1.0 : 0.0;
    case SamplerRead::kIsZero: return v == 0 ? 1.0 : 0.0;
    case SamplerRead::kFloat: return AsFloat(v);
    default: return static_cast<double>(v);
  }
}

// Reads stage 0 only, although the matching setter writes all stages; a change made to another
// stage through an ext setter does not show here.
void GetSamplerPlain(RValue& result, int argc, int state, SamplerRead kind, double initial, const char* message) {
  SetReal(result, initial);
  if (Count(argc, 0, message)) SetReal(result, ReadSampler(0, state, kind));
}
void GetSamplerStage(RValue& result, int argc, Args args, int state, SamplerRead kind, double initial,
                     const char* message) {
  SetReal(result, initial);
  if (!Count(argc, 1, message)) return;
  const int32_t stage = Arg_GetInt32(args, 0);
  // A stage out of range leaves the initial answer in place without a message: 0 for filter and
  // repeat, -1 for the other rows.
  if (stage >= 0 && stage < kSamplerStages) SetReal(result, ReadSampler(stage, state, kind));
}

#define SAMPLER_GETTERS(plain, ext, state, kind, initial, plainText, extText)                                        \
  HANDLER(plain) { UNUSED_ARGS; GetSamplerPlain(result, argc, state, SamplerRead::kind, initial, plainText); }       \
  HANDLER(ext) { UNUSED_ARGS; GetSamplerStage(result, argc, args, state, SamplerRead::kind, initial, extText); }

SAMPLER_GETTERS(F_GetTexFilter, F_GetTexFilterExt, SS_MagFilter, kIsOne, 0,
                "gpu_get_texfilter() - shouldn't take any arguments",
                "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(F_GetTexRepeat, F_GetTexRepeatExt, SS_AddressU, kIsZero, 0,
                "gpu_get_texrepeat() - shouldn't take any arguments",
                "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(F_GetTexMipFilter, F_GetTexMipFilterExt, SS_MipFilter, kUnsigned, -1,
                "gpu_get_texmipfilter() - shouldn't take any arguments",
                "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(F_GetTexMipBias, F_GetTexMipBiasExt, SS_MipBias, kFloat, -1,
                "gpu_get_texmipbias() - shouldn't take any parameters",
                "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(F_GetTexMinMip, F_GetTexMinMipExt, SS_MinMip, kFloat, -1,
                "gpu_get_texminmip() - shouldn't take any parameters",
                "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(F_GetTexMaxMip, F_GetTexMaxMipExt, SS_MaxMip, kFloat, -1,
                "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index")
SAMPLER_GETTERS(F_GetTexMaxAniso, F_GetTexMaxAnisoExt, SS_MaxAniso, kUnsigned, -1,
                "gpu_get_texmaxaniso() - shouldn't take any parameters",
                "gpu_get_texmaxaniso_ext() - should take stage index")
SAMPLER_GETTERS(F_GetTexMipEnable, F_GetTexMipEnableExt, SS_MipEnable, kUnsigned, -1,
                "gpu_get_texmipenable() - shouldn't take any parameters",
                "gpu_get_texmipenable_ext() - should take stage index")

// ---- the whole state -----------------------------------------------------------------------------

struct RenderKey {
  const char* key;
  int state;
  // True when the state's word holds float bits, which decides the conversion both when the map is
  // built and when it is applied.
  bool isFloat;
};
// gpu_get_state writes these keys and gpu_set_state looks them up, so a renamed key would no
// longer be recognised in maps that carry the old name.
const RenderKey kRenderKeys[] = {
    {"blendenable", RS_BlendEnable, false},         {"ztestenable", RS_ZTestEnable, false},
    {"zfunc", RS_ZFunc, false},                     {"zwriteenable", RS_ZWriteEnable, false},
    {"fogenable", RS_FogEnable, false},             {"fogcolor", RS_FogColour, false},
    {"fogstart", RS_FogStart, true},                {"fogend", RS_FogEnd, true},
    {"cullmode", RS_CullMode, false},               {"srcblend", RS_SrcBlend, false},
    {"destblend", RS_DestBlend, false},             {"srcblendalpha", RS_SrcBlendAlpha, false},
    {"destblendalpha", RS_DestBlendAlpha, false},   {"sepalphaenable", RS_SepAlphaEnable, false},
    {"colorwriteenable", RS_ColourWriteEnable, false}, {"alphatestenable", RS_AlphaTestEnable, false},
    {"alphatestref", RS_AlphaRef, false},           {"alphatestfunc", RS_AlphaFunc, false},
};
// The stage number is appended to these names in the map, as in magfilter0. ApplyEntry matches by
// prefix and stops at the first hit, so no name here may begin with another one.
const RenderKey kSamplerKeys[] = {
    {"magfilter", SS_MagFilter, false}, {"minfilter", SS_MinFilter, false}, {"mipfilter", SS_MipFilter, false},
    {"addressu", SS_AddressU, false},   {"addressv", SS_AddressV, false},   {"mipmip", SS_MinMip, true},
    {"maxmip", SS_MaxMip, true},        {"mipbias", SS_MipBias, true},      {"maxaniso", SS_MaxAniso, false},
    {"mipenable", SS_MipEnable, false},
};

// Gives the game the number a word stands for: a fog start of 100 is held as 0x42C80000 and comes
// out as 100, not as 1120403456.
double StateValue(uint32_t word, bool isFloat) { return isFloat ? double(AsFloat(word)) : double(word); }

// The saved states stay inside the manager, so unlike gpu_get_state this gives the game no map to
// keep or destroy.
HANDLER(F_PushState) { UNUSED_ARGS; RSM::SaveStates(); }
HANDLER(F_PopState) { UNUSED_ARGS; RSM::RestoreStates(); }

HANDLER(F_GetState) {
  UNUSED_ARGS;
  // Held until the handler returns, so the map pointer stays good while the entries are added.
  DsLockScope lock;
  // The new map is handed to the game by its index and nothing here frees it.
  const int32_t index = DS_NewMap(256);
  CDS_Map* map = DSMap_Get(index);
  if (map != nullptr) {
    for (const RenderKey& k : kRenderKeys)
      map->AddStringOrReal(k.key, nullptr, StateValue(RSM::GetRenderState(k.state), k.isFloat));
    for (const RenderKey& k : kSamplerKeys) {
      for (int stage = 0; stage < kSamplerStages; ++stage) {
        // The longest sampler name has nine letters, so the name, the stage number and the
        // terminator fit with room to spare.
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", k.key, stage);
        map->AddStringOrReal(key, nullptr, StateValue(RSM::GetSamplerState(stage, k.state), k.isFloat));
      }
    }
  }
  SetReal(result, index);
}

// Applies one key and value of a state map. Reading the value may run its
// valueOf; one that throws leaves the built-in there, with the entries before
// it applied.
void ApplyEntry(const RValue& keyValue, const RValue& value) {
  if (RValue_Kind(&keyValue) != VALUE_STRING) return;
  const char* key = Arg_GetString(&keyValue, 0);
  if (key == nullptr) return;
  for (const RenderKey& k : kRenderKeys) {
    // Render-state keys must match in full; only the sampler keys below are matched by their
    // beginning.
    if (std::strcmp(key, k.key) != 0) continue;
    if (k.isFloat) {
      const float f = Arg_GetFloat(&value, 0);
      RSM::SetRenderStateFloat(k.state, f);
    } else {
      // A state is a word (the fog colour with its alpha is past the int32
      // range): its low 32 bits, as gpu_get_state stored it.
      RSM::SetRenderState(k.state, Arg_GetUInt32(&value, 0));
    }
    return;
  }
  for (const RenderKey& k : kSamplerKeys) {
    const size_t n = std::strlen(k.key);
    if (std::strncmp(key, k.key, n) != 0) continue;
    // The rest of the key is the stage: mipbias3 gives 3. A key that ends right after the name
    // gives 0, because strtol finds no digits, and a negative or too large number drops the entry
    // before its value is read.
    const long stage = std::strtol(key + n, nullptr, 10);
    if (stage < 0 || stage >= kSamplerStages) return;
    if (k.isFloat) {
      const float f = Arg_GetFloat(&value, 0);
      RSM::SetSamplerStateFloat(static_cast<int>(stage), k.state, f);
    } else {
      RSM::SetSamplerState(static_cast<int>(stage), k.state, Arg_GetUInt32(&value, 0));
    }
    return;
  }
}

HANDLER(F_SetState) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (!Count(argc, 1, "gpu_set_state() - should be passed a single parameter")) return;
  const int32_t index = Arg_GetInt32(args, 0);
  {
    // The lock covers this check alone and is released before the values are settled, so no game
    // code runs under it from here.
    DsLockScope lock;
    if (DSMap_Get(index) == nullptr) {
      Error_Report("gpu_set_state() - ds_map index is invalid", false);
      return;
    }
  }
  // Keys and values in turn, of the entries with a text key; none once the
  // map is gone.
  const SettledItems entries([index](std::vector<RValue>* out) {
    // Runs once before and once after the structs' code. The map is looked up by index under a new
    // lock each time, because a pointer kept from the first run could refer to a map destroyed in
    // between.
    DsLockScope lock;
    const CDS_Map* map = DSMap_Get(index);
    if (map == nullptr) return;
    for (const DSMapElement* e = map->FindFirst(); e != nullptr; e = map->Next(e)) {
      // Key and value are skipped together, so the flat list keeps keys at even positions and
      // their values right after them.
      if (RValue_Kind(&e->key) != VALUE_STRING) continue;
      CopyValues(&e->key, 1, out);
      CopyValues(&e->value, 1, out);
    }
  });
  // Only states named in the map change, so a partial map leaves the rest alone. Writing i + 1 on
  // the left keeps the test right for an empty list, where Size() - 1 would wrap round.
  for (size_t i = 0; i + 1 < entries.Size(); i += 2)
    ApplyEntry(*entries.At(i), *entries.At(i + 1));
}

// ---- drawing state ---------------------------------------------------------------------------------

HANDLER(F_DrawFlush) {
  UNUSED_ARGS;
  SetReal(result, 0);
  Graphics_Flush();
}
HANDLER(F_DrawTextureFlush) {
  UNUSED_ARGS;
  SetReal(result, 0);
  // Pending batches are sent first, since they may still need the textures that the next call
  // flushes.
  Graphics_Flush();
  Texture_FlushAll(false);
  // The debugger link is optional, and a null pointer just means no message.
  if (GameLinks().debuggerQueueMessage != nullptr) GameLinks().debuggerQueueMessage(4, "Flushed all textures");
}

// Two names for one handler, so both behave alike.
const GraphicEntry kAlphaBlend[] = {
    {"Zarq_EnableAlphaBlend", F_GpuEnableAlphaBlend, 1},
    {"draw_enable_alphablend", F_GpuEnableAlphaBlend, 1},
};
const GraphicEntry kFlush[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};
// The last field is the argument count, with -1 on the names whose handlers use SetterValues and
// so take either several numbers or one array. Alternative spellings, such as texfilter and
// tex_filter, point to the same handler.
const GraphicEntry kGpu[] = {
    {"gpu_set_blendenable", F_SetBlendEnable, 1},
    {"gpu_set_ztestenable", F_SetZTestEnable, 1},
    {"gpu_set_zfunc", F_SetZFunc, 1},
    {"gpu_set_zwriteenable", F_SetZWriteEnable, 1},
    {"gpu_set_fog", F_SetFog, -1},
    {"gpu_set_cullmode", F_SetCullMode, 1},
    {"gpu_set_blendmode", F_SetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_alphatestenable", F_SetAlphaTestEnable, 1},
    {"gpu_set_alphatestref", F_SetAlphaTestRef, 1},
    {"gpu_set_alphatestfunc", F_SetAlphaTestFunc, 1},
    {"gpu_set_texfilter", F_SetTexFilter, 1},
    {"gpu_set_texfilter_ext", F_SetTexFilterExt, 2},
    {"gpu_set_texrepeat", F_SetTexRepeat, 1},
    {"gpu_set_texrepeat_ext", F_SetTexRepeatExt, 2},
    {"gpu_set_tex_filter", F_SetTexFilter, 1},
    {"gpu_set_tex_filter_ext", F_SetTexFilterExt, 2},
    {"gpu_set_tex_repeat", F_SetTexRepeat, 1},
    {"gpu_set_tex_repeat_ext", F_SetTexRepeatExt, 2},
    {"gpu_set_tex_mip_filter", F_SetTexMipFilter, 1},
    {"gpu_set_tex_mip_filter_ext", F_SetTexMipFilterExt, 2},
    {"gpu_set_tex_mip_bias", F_SetTexMipBias, 1},
    {"gpu_set_tex_mip_bias_ext", F_SetTexMipBiasExt, 2},
    {"gpu_set_tex_min_mip", F_SetTexMinMip, 1},
    {"gpu_set_tex_min_mip_ext", F_SetTexMinMipExt, 2},
    {"gpu_set_tex_max_mip", F_SetTexMaxMip, 1},
    {"gpu_set_tex_max_mip_ext", F_SetTexMaxMipExt, 2},
    {"gpu_set_tex_max_aniso", F_SetTexMaxAniso, 1},
    {"gpu_set_tex_max_aniso_ext", F_SetTexMaxAnisoExt, 2},
    {"gpu_set_tex_mip_enable", F_SetTexMipEnable, 1},
    {"gpu_set_tex_mip_enable_ext", F_SetTexMipEnableExt, 2},
    {"gpu_get_blendenable", F_GetBlendEnable, 0},
    {"gpu_get_ztestenable", F_GetZTestEnable, 0},
    {"gpu_get_zfunc", F_GetZFunc, 0},
    {"gpu_get_zwriteenable", F_GetZWriteEnable, 0},
    {"gpu_get_fog", F_GetFog, 0},
    {"gpu_get_cullmode", F_GetCullMode, 0},
    {"gpu_get_blendmode", F_GetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
    {"gpu_get_blendmode_src", F_GetBlendModeSrc, 0},
    {"gpu_get_blendmode_dest", F_GetBlendModeDest, 0},
    {"gpu_get_blendmode_srcalpha", F_GetBlendModeSrcAlpha, 0},
    {"gpu_get_blendmode_destalpha", F_GetBlendModeDestAlpha, 0},
    {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_alphatestenable", F_GetAlphaTestEnable, 0},
    {"gpu_get_alphatestref", F_GetAlphaTestRef, 0},
    {"gpu_get_alphatestfunc", F_GetAlphaTestFunc, 0},
    {"gpu_get_texfilter", F_GetTexFilter, 0},
    {"gpu_get_texfilter_ext", F_GetTexFilterExt, 1},
    {"gpu_get_texrepeat", F_GetTexRepeat, 0},
    {"gpu_get_texrepeat_ext", F_GetTexRepeatExt, 1},
    {"gpu_get_tex_filter", F_GetTexFilter, 0},
    {"gpu_get_tex_filter_ext", F_GetTexFilterExt, 1},
    {"gpu_get_tex_repeat", F_GetTexRepeat, 0},
    {"gpu_get_tex_repeat_ext", F_GetTexRepeatExt, 1},
    {"gpu_get_tex_mip_filter", F_GetTexMipFilter, 0},
    {"gpu_get_tex_mip_filter_ext", F_GetTexMipFilterExt, 1},
    {"gpu_get_tex_mip_bias", F_GetTexMipBias, 0},
    {"gpu_get_tex_mip_bias_ext", F_GetTexMipBiasExt, 1},
    {"gpu_get_tex_min_mip", F_GetTexMinMip, 0},
    {"gpu_get_tex_min_mip_ext", F_GetTexMinMipExt, 1},
    {"gpu_get_tex_max_mip", F_GetTexMaxMip, 0},
    {"gpu_get_tex_max_mip_ext", F_GetTexMaxMipExt, 1},
    {"gpu_get_tex_max_aniso", F_GetTexMaxAniso, 0},
    {"gpu_get_tex_max_aniso_ext", F_GetTexMaxAnisoExt, 1},
    {"gpu_get_tex_mip_enable", F_GetTexMipEnable, 0},
    {"gpu_get_tex_mip_enable_ext", F_GetTexMipEnableExt, 1},
    {"gpu_push_state", F_PushState, 0},
    {"gpu_pop_state", F_PopState, 0},
    {"gpu_get_state", F_GetState, 0},
    {"gpu_set_state", F_SetState, 1},
};
// Fails the build when a row is added or lost without updating the number, so a dropped name is
// noticed at compile time.
static_assert(std::size(kGpu) == 76, "gpu_ names");

}  // namespace

// The tables have static storage, so the pointers passed by these three functions stay valid for
// the whole run.
void Gpu_RegisterAlphaBlend() { GraphicTable_Add(kAlphaBlend, std::size(kAlphaBlend)); }
void Gpu_RegisterFlush() { GraphicTable_Add(kFlush, std::size(kFlush)); }
void Gpu_RegisterState() { GraphicTable_Add(kGpu, std::size(kGpu)); }
