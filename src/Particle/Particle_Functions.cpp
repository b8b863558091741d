// The particle built-ins: every part_* and effect_* function, registered in
// one table whose order fixes their ids. Each handler reads all its arguments
// first, in order, then calls one engine operation; the engine ignores ids
// that name no live system, type or emitter.
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layers.h"

namespace {

using Args = RValue*;

// Frees what result held before overwriting it, so a string or other owned value there is not
// lost. Handlers that return nothing skip this and leave result as the caller set it.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

int32_t I(Args a, int n) { return Arg_GetInt32(a, n); }
// A count or a number of steps: past the int32 range, the nearest end, never
// its low bits.
int32_t Count(Args a, int n) { return Arg_GetInt32(a, n); }
float F(Args a, int n) { return Arg_GetFloat(a, n); }
bool B(Args a, int n) { return Arg_GetBool(a, n); }

// A layer argument in the target room: a name when a string, else an id.
CLayer* LayerArg(Args a, int n) {
  // Null tells the caller that there is no layer to use, so both callers test it before reading
  // the layer's id.
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return nullptr;
  // The kind is tested before any conversion, so the string "5" is looked up as a layer named 5,
  // not as layer id 5.
  if (RValue_Kind(&a[n]) == VALUE_STRING) return Layer_FindByName(room, Arg_GetString(a, n));
  return Layer_FindById(room, Arg_GetInt32(a, n));
}

// Gives every handler the one signature that the table's BuiltinHandler column accepts. The two
// instances are unnamed because no handler here uses them. A template line may stand before it,
// which is how one body serves several functions.
#define ZQ_HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int argc, Args a)

ZQ_HANDLER(F_PartTypeCreate) {
  (void)argc, (void)a;
  SetReal(result, ParticleType_Create());
}
ZQ_HANDLER(F_PartTypeDestroy) { (void)result, (void)argc, ParticleType_Destroy(I(a, 0)); }
ZQ_HANDLER(F_PartTypeExists) { (void)argc, SetReal(result, ParticleType_Exists(I(a, 0)) ? 1 : 0); }
ZQ_HANDLER(F_PartTypeClear) { (void)result, (void)argc, ParticleType_Clear(I(a, 0)); }
ZQ_HANDLER(F_PartTypeShape) {
  (void)result, (void)argc;
  // Arguments go into locals before the engine call because C++ leaves the evaluation order of
  // call arguments unspecified, while declarators in one declaration run left to right. Folding
  // the reads into the call could change which bad argument is reported first.
  const int32_t t = I(a, 0), shape = I(a, 1);
  ParticleType_Shape(t, shape);
}
ZQ_HANDLER(F_PartTypeSprite) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0), sprite = I(a, 1);
  const bool animate = B(a, 2), stretch = B(a, 3), random = B(a, 4);
  ParticleType_Sprite(t, sprite, animate, stretch, random);
}

// The setters of four reals after the type: size, speed, direction.
template <void (*Set)(int32_t, float, float, float, float)>
ZQ_HANDLER(F_PartTypeFour) {
  (void)result, (void)argc;
  // Set is a template argument, so each setter gets a plain function of its own that fits the
  // table and needs no extra data. The four reals are the minimum, maximum, increment and wiggle.
  const int32_t t = I(a, 0);
  const float v1 = F(a, 1), v2 = F(a, 2), v3 = F(a, 3), v4 = F(a, 4);
  Set(t, v1, v2, v3, v4);
}

ZQ_HANDLER(F_PartTypeScale) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const float x = F(a, 1), y = F(a, 2);
  ParticleType_Scale(t, x, y);
}

// The setters of two integers after the type, each read by its kind: life
// (two numbers of steps), step and death (a count, then a type), colour2 and
// colour mix (two colours, their low 32 bits).
template <void (*Set)(int32_t, int32_t, int32_t), int32_t (*Read1)(Args, int), int32_t (*Read2)(Args, int)>
ZQ_HANDLER(F_PartTypeTwoInts) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0), v1 = Read1(a, 1), v2 = Read2(a, 2);
  Set(t, v1, v2);
}

ZQ_HANDLER(F_PartTypeOrientation) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const float v1 = F(a, 1), v2 = F(a, 2), v3 = F(a, 3), v4 = F(a, 4);
  const bool relative = B(a, 5);
  ParticleType_Orientation(t, v1, v2, v3, v4, relative);
}

ZQ_HANDLER(F_PartTypeGravity) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const float amount = F(a, 1), direction = F(a, 2);
  ParticleType_Gravity(t, amount, direction);
}

template <void (*Set)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>
ZQ_HANDLER(F_PartTypeSixInts) {
  (void)result, (void)argc;
  // The six values are three pairs of minimum and maximum, in the order red, green, blue or hue,
  // saturation, value. They are passed on unsorted, so the engine sees a reversed pair as given.
  const int32_t t = I(a, 0), v1 = I(a, 1), v2 = I(a, 2), v3 = I(a, 3), v4 = I(a, 4), v5 = I(a, 5), v6 = I(a, 6);
  Set(t, v1, v2, v3, v4, v5, v6);
}

ZQ_HANDLER(F_PartTypeColour1) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0), c = I(a, 1);
  ParticleType_Colour1(t, c);
}
ZQ_HANDLER(F_PartTypeColour3) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0), c1 = I(a, 1), c2 = I(a, 2), c3 = I(a, 3);
  ParticleType_Colour3(t, c1, c2, c3);
}
// The older name of the three-colour setter, kept with a handler of its own.
ZQ_HANDLER(F_PartTypeColour) {
  (void)result, (void)argc;
  // Does the same work as F_PartTypeColour3, so a change to one belongs in the other as well. Both
  // spellings of the older name use this handler.
  const int32_t t = I(a, 0), c1 = I(a, 1), c2 = I(a, 2), c3 = I(a, 3);
  ParticleType_Colour3(t, c1, c2, c3);
}
ZQ_HANDLER(F_PartTypeAlpha1) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const float v = F(a, 1);
  ParticleType_Alpha1(t, v);
}
ZQ_HANDLER(F_PartTypeAlpha2) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const float v1 = F(a, 1), v2 = F(a, 2);
  ParticleType_Alpha2(t, v1, v2);
}
ZQ_HANDLER(F_PartTypeAlpha3) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  // Also serves part_type_alpha, so that name needs all three values even for a constant alpha.
  const float v1 = F(a, 1), v2 = F(a, 2), v3 = F(a, 3);
  ParticleType_Alpha3(t, v1, v2, v3);
}
ZQ_HANDLER(F_PartTypeBlend) {
  (void)result, (void)argc;
  const int32_t t = I(a, 0);
  const bool additive = B(a, 1);
  ParticleType_Blend(t, additive);
}

ZQ_HANDLER(F_PartSystemCreate) {
  (void)argc, (void)a;
  // Passes no layer (-1) and makes the system persistent, unlike part_system_create_layer, where
  // persistence is off unless asked for.
  SetReal(result, ParticleSystem_Create(-1, true));
}
ZQ_HANDLER(F_PartSystemDestroy) { (void)result, (void)argc, ParticleSystem_Destroy(I(a, 0)); }
ZQ_HANDLER(F_PartSystemExists) { (void)argc, SetReal(result, ParticleSystem_Exists(I(a, 0)) ? 1 : 0); }
ZQ_HANDLER(F_PartSystemClear) { (void)result, (void)argc, ParticleSystem_Clear(I(a, 0)); }

// The system setters of one flag: draw order, automatic update and draw.
template <void (*Set)(int32_t, bool)>
ZQ_HANDLER(F_PartSystemFlag) {
  (void)result, (void)argc;
  // The same body serves three switches, so the table row alone decides which one a script
  // changes.
  const int32_t s = I(a, 0);
  const bool on = B(a, 1);
  Set(s, on);
}

ZQ_HANDLER(F_PartSystemDepth) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0);
  // Depth is kept as a float, so whole numbers beyond 16777216 lose their last digits: 16777217
  // becomes 16777216.
  const float depth = F(a, 1);
  ParticleSystem_SetDepth(s, depth);
}
ZQ_HANDLER(F_PartSystemPosition) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0);
  const float x = F(a, 1), y = F(a, 2);
  ParticleSystem_SetPosition(s, x, y);
}
ZQ_HANDLER(F_PartSystemUpdate) { (void)result, (void)argc, ParticleSystem_Update(I(a, 0)); }
ZQ_HANDLER(F_PartSystemDrawit) { (void)result, (void)argc, ParticleSystem_Draw(I(a, 0)); }

ZQ_HANDLER(F_PartSystemCreateLayer) {
  // A name and an id both end as the layer's id, which is what the engine takes. With no layer
  // found, no system is made and the script gets -1, which is never a valid system index.
  CLayer* layer = LayerArg(a, 0);
  if (layer == nullptr) {
    SetReal(result, -1);
    return;
  }
  // The count is tested before the read, so a call with one argument does not read past its
  // arguments and makes a system that is not persistent.
  const bool persistent = argc >= 2 ? B(a, 1) : false;
  SetReal(result, ParticleSystem_Create(layer->id, persistent));
}
ZQ_HANDLER(F_PartSystemGetLayer) { (void)argc, SetReal(result, ParticleSystem_GetLayer(I(a, 0))); }
ZQ_HANDLER(F_PartSystemLayer) {
  (void)argc;
  // The result is -1 whether or not the system moves, so it does not report success. A layer that
  // is not found leaves the system where it was.
  SetReal(result, -1);
  const int32_t s = I(a, 0);
  CLayer* layer = LayerArg(a, 1);
  if (layer != nullptr) ParticleSystem_SetLayer(s, layer->id);
}

ZQ_HANDLER(F_PartParticlesCreate) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0);
  const float x = F(a, 1), y = F(a, 2);
  // Scripts give the position before the type, but the engine takes the type first. Both are
  // numbers, so a swap would compile without complaint.
  const int32_t type = I(a, 3), number = Count(a, 4);
  ParticleSystem_CreateParticles(s, type, x, y, number);
}
ZQ_HANDLER(F_PartParticlesCreateColour) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0);
  const float x = F(a, 1), y = F(a, 2);
  // The colour stands between type and number here, which moves the number to argument 5; in
  // part_particles_create it is argument 4.
  const int32_t type = I(a, 3), colour = I(a, 4), number = Count(a, 5);
  ParticleSystem_CreateParticlesColour(s, type, x, y, colour, number);
}
ZQ_HANDLER(F_PartParticlesClear) { (void)result, (void)argc, ParticleSystem_ClearParticles(I(a, 0)); }
ZQ_HANDLER(F_PartParticlesCount) { (void)argc, SetReal(result, ParticleSystem_ParticleCount(I(a, 0))); }

// The index returned is a slot in this one system's emitter array. Two systems can both have an
// emitter 0, so the other single-emitter functions need the system as well. A destroyed emitter's
// slot can be reused, and an old index then names the new emitter.
ZQ_HANDLER(F_PartEmitterCreate) { (void)argc, SetReal(result, ParticleEmitter_Create(I(a, 0))); }
ZQ_HANDLER(F_PartEmitterDestroy) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0), e = I(a, 1);
  ParticleEmitter_Destroy(s, e);
}
ZQ_HANDLER(F_PartEmitterDestroyAll) { (void)result, (void)argc, ParticleEmitter_DestroyAll(I(a, 0)); }
ZQ_HANDLER(F_PartEmitterExists) {
  (void)argc;
  const int32_t s = I(a, 0), e = I(a, 1);
  SetReal(result, ParticleEmitter_Exists(s, e) ? 1 : 0);
}
ZQ_HANDLER(F_PartEmitterClear) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0), e = I(a, 1);
  ParticleEmitter_Clear(s, e);
}
ZQ_HANDLER(F_PartEmitterRegion) {
  (void)result, (void)argc;
  const int32_t s = I(a, 0), e = I(a, 1);
  // The order is both x bounds and then both y bounds, not two corner points: a box from (10, 20)
  // to (110, 70) is passed as 10, 110, 20, 70.
  const float x1 = F(a, 2), x2 = F(a, 3), y1 = F(a, 4), y2 = F(a, 5);
  const int32_t shape = I(a, 6), distribution = I(a, 7);
  ParticleEmitter_Region(s, e, x1, x2, y1, y2, shape, distribution);
}

// Burst and stream: system, emitter, type, number.
template <void (*Emit)(int32_t, int32_t, int32_t, int32_t)>
ZQ_HANDLER(F_PartEmitterEmit) {
  (void)result, (void)argc;
  // Burst and stream take their arguments in the same order as the script, so nothing is
  // rearranged here.
  const int32_t s = I(a, 0), e = I(a, 1), type = I(a, 2), number = Count(a, 3);
  Emit(s, e, type, number);
}

template <bool kBelow>
ZQ_HANDLER(F_EffectCreate) {
  (void)result, (void)argc;
  // Scripts pass kind, x, y, size, colour, while Effect_Create takes the position last. kBelow
  // picks the system at compile time, so the two functions differ only in their table rows.
  const int32_t kind = I(a, 0);
  const float x = F(a, 1), y = F(a, 2);
  const int32_t size = I(a, 3), colour = I(a, 4);
  Effect_Create(kBelow, kind, size, colour, x, y);
}
ZQ_HANDLER(F_EffectClear) { (void)result, (void)argc, (void)a, Effect_Clear(); }

#undef ZQ_HANDLER

// One row describes one script function. Both spellings of colour get rows of their own that share
// a handler, so a change to the handler reaches both names.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  // The count given to Function_Add. It includes the leading type or system id, so a setter of
  // four reals has 5.
  int32_t argCount;
  bool layered;  // registered only when rooms are built of layers
};

// Adding or moving a row shifts the place of every row after it. When rooms have no layers the
// three layered rows are skipped, and the functions from part_particles_create on are registered
// three places earlier.
const Entry kFamily[] = {
    {"part_type_create", F_PartTypeCreate, 0, false},
    {"part_type_destroy", F_PartTypeDestroy, 1, false},
    {"part_type_exists", F_PartTypeExists, 1, false},
    {"part_type_clear", F_PartTypeClear, 1, false},
    {"part_type_shape", F_PartTypeShape, 2, false},
    {"part_type_sprite", F_PartTypeSprite, 5, false},
    {"part_type_size", F_PartTypeFour<ParticleType_Size>, 5, false},
    {"part_type_scale", F_PartTypeScale, 3, false},
    {"part_type_life", F_PartTypeTwoInts<ParticleType_Life, Count, Count>, 3, false},
    {"part_type_step", F_PartTypeTwoInts<ParticleType_Step, Count, I>, 3, false},
    {"part_type_death", F_PartTypeTwoInts<ParticleType_Death, Count, I>, 3, false},
    {"part_type_speed", F_PartTypeFour<ParticleType_Speed>, 5, false},
    {"part_type_direction", F_PartTypeFour<ParticleType_Direction>, 5, false},
    {"part_type_orientation", F_PartTypeOrientation, 6, false},
    {"part_type_gravity", F_PartTypeGravity, 3, false},
    {"part_type_color_mix", F_PartTypeTwoInts<ParticleType_ColourMix, I, I>, 3, false},
    {"part_type_color_rgb", F_PartTypeSixInts<ParticleType_ColourRGB>, 7, false},
    {"part_type_color_hsv", F_PartTypeSixInts<ParticleType_ColourHSV>, 7, false},
    {"part_type_color1", F_PartTypeColour1, 2, false},
    {"part_type_color2", F_PartTypeTwoInts<ParticleType_Colour2, I, I>, 3, false},
    {"part_type_color3", F_PartTypeColour3, 4, false},
    {"part_type_color", F_PartTypeColour, 4, false},
    {"part_type_colour_mix", F_PartTypeTwoInts<ParticleType_ColourMix, I, I>, 3, false},
    {"part_type_colour_rgb", F_PartTypeSixInts<ParticleType_ColourRGB>, 7, false},
    {"part_type_colour_hsv", F_PartTypeSixInts<ParticleType_ColourHSV>, 7, false},
    {"part_type_colour1", F_PartTypeColour1, 2, false},
    {"part_type_colour2", F_PartTypeTwoInts<ParticleType_Colour2, I, I>, 3, false},
    {"part_type_colour3", F_PartTypeColour3, 4, false},
    {"part_type_colour", F_PartTypeColour, 4, false},
    {"part_type_alpha1", F_PartTypeAlpha1, 2, false},
    {"part_type_alpha2", F_PartTypeAlpha2, 3, false},
    {"part_type_alpha3", F_PartTypeAlpha3, 4, false},
    {"part_type_alpha", F_PartTypeAlpha3, 4, false},
    {"part_type_blend", F_PartTypeBlend, 2, false},
    {"part_system_create", F_PartSystemCreate, 0, false},
    {"part_system_destroy", F_PartSystemDestroy, 1, false},
    {"part_system_exists", F_PartSystemExists, 1, false},
    {"part_system_clear", F_PartSystemClear, 1, false},
    {"part_system_draw_order", F_PartSystemFlag<ParticleSystem_SetDrawOrder>, 2, false},
    {"part_system_depth", F_PartSystemDepth, 2, false},
    {"part_system_position", F_PartSystemPosition, 3, false},
    {"part_system_automatic_update", F_PartSystemFlag<ParticleSystem_SetAutomaticUpdate>, 2, false},
    {"part_system_automatic_draw", F_PartSystemFlag<ParticleSystem_SetAutomaticDraw>, 2, false},
    {"part_system_update", F_PartSystemUpdate, 1, false},
    {"part_system_drawit", F_PartSystemDrawit, 1, false},
    {"part_system_create_layer", F_PartSystemCreateLayer, 2, true},
    {"part_system_get_layer", F_PartSystemGetLayer, 1, true},
    {"part_system_layer", F_PartSystemLayer, 2, true},
    {"part_particles_create", F_PartParticlesCreate, 5, false},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6, false},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6, false},
    {"part_particles_clear", F_PartParticlesClear, 1, false},
    {"part_particles_count", F_PartParticlesCount, 1, false},
    {"part_emitter_create", F_PartEmitterCreate, 1, false},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2, false},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1, false},
    {"part_emitter_exists", F_PartEmitterExists, 2, false},
    {"part_emitter_clear", F_PartEmitterClear, 2, false},
    {"part_emitter_region", F_PartEmitterRegion, 8, false},
    {"part_emitter_burst", F_PartEmitterEmit<ParticleEmitter_Burst>, 4, false},
    {"part_emitter_stream", F_PartEmitterEmit<ParticleEmitter_Stream>, 4, false},
    {"effect_create_below", F_EffectCreate<true>, 5, false},
    {"effect_create_above", F_EffectCreate<false>, 5, false},
    {"effect_clear", F_EffectClear, 0, false},
};

// Each handler runs with its number arguments settled first (ArgNumbers):
// one that throws stops it before it changes a type, system or emitter.
constexpr auto kSettled = SettledHandlers<kFamily>();

}  // namespace

// Whether rooms have layers is read once, here, so that must be settled before this runs: a later
// change neither adds nor removes the three layer functions.
void Particle_RegisterFunctions() {
  const bool layered = Layer_SystemActive();
  // The index counts skipped rows too, which keeps kFamily and kSettled in step. What is
  // registered is the settled wrapper from kSettled, not the row's own handler, so a handler added
  // to the table gets its arguments checked without further work.
  for (size_t i = 0; i < std::size(kFamily); ++i)
    if (!kFamily[i].layered || layered) Function_Add(kFamily[i].name, SettledHandlerAt<kFamily>(kSettled, i), kFamily[i].argCount, -1);
}
