// The shader_* built-ins and the texture-stage and texel built-ins. A shader
// argument is an index into the shader table; a uniform handle is an index
// into the current shader's uniform table. Every uniform setter flushes the
// batch and commits a waiting shader change first, so that a uniform never
// changes under vertices already queued.
#include "Function/Function_Shader.h"

#include <cstdio>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_GraphicArgs.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/RefArray.h"

using namespace gfxargs;

namespace {

#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

// The first row of an array argument, with its length; null for any other value.
const RValue* ArrayRow0(const RValue* v, int* length) {
  *length = 0;
  if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr || v->pRefArray->rowCount < 1) return nullptr;
  *length = v->pRefArray->rows[0].length;
  return v->pRefArray->rows[0].items;
}

// Element i of the array argument n, or null when the array has lost it: an
// element's valueOf is game code that may resize the array, so its elements
// are taken again for each.
const RValue* ElementAt(Args args, int n, int i) {
  int length = 0;
  const RValue* items = ArrayRow0(&args[n], &length);
  return items != nullptr && i < length ? &items[i] : nullptr;
}

// Reads the first `count` elements of the array argument n as numbers; false
// when one threw or the array lost one meanwhile.
template <typename T, typename Read>
bool ReadElements(Args args, int n, int count, T* values, Read read) {
  for (int i = 0; i < count; ++i) {
    const RValue* item = ElementAt(args, n, i);
    if (item == nullptr) return false;
    values[i] = read(item, 0);
  }
  return true;
}

// The elements of an array argument, or null after the built-in's message.
const RValue* ArrayArg(int argc, Args args, int n, int* length) {
  const RValue* items = n < argc ? ArrayRow0(&args[n], length) : nullptr;
  if (n >= argc || RValue_Kind(&args[n]) != VALUE_ARRAY) {
    Error_Report("Illegal argument type", false);
    return nullptr;
  }
  if (items == nullptr || *length <= 0) {
    Error_Report("Illegal array count", false);
    return nullptr;
  }
  return items;
}

HANDLER(F_ShaderSet) {
  UNUSED_ARGS;
  SetReal(result, -1);
  Shader_Set(I(argc, args, 0));
}

HANDLER(F_ShaderGetName) {
  UNUSED_ARGS;
  const int index = I(argc, args, 0);
  const CShader* shader = Shader_Get(index);
  if (shader == nullptr) {
    Error_Raise("Illegal shader index %d", index);
    return;
  }
  RValue_SetString(&result, shader->name);
}

HANDLER(F_ShaderReset) {
  UNUSED_ARGS;
  SetReal(result, -1);
  Shader_Reset();
}

HANDLER(F_ShaderCurrent) {
  UNUSED_ARGS;
  const CShader* pending = Shader_Pending();
  SetReal(result, pending != nullptr ? pending->index : -1);
}

// (shader, name): the shader, or null after "Illegal shader handle".
const CShader* ShaderArg(int argc, Args args) {
  const CShader* shader = Shader_Get(I(argc, args, 0));
  if (shader == nullptr) Error_Report("Illegal shader handle", false);
  return shader;
}

HANDLER(F_ShaderGetUniform) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (const CShader* shader = ShaderArg(argc, args)) SetReal(result, Shader_GetUniformIndex(shader, S(argc, args, 1)));
}

HANDLER(F_ShaderGetSamplerIndex) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (const CShader* shader = ShaderArg(argc, args)) SetReal(result, Shader_GetSamplerIndex(shader, S(argc, args, 1)));
}

// (handle, v1 [, v2, v3, v4]): at most four values, missing ones 0.
template <bool Floats>
void SetUniformValues(RValue& result, int argc, Args args) {
  SetReal(result, -1);
  Shader_PrepareUniformChange();
  double values[4] = {};
  const int n = argc - 1 < 4 ? argc - 1 : 4;
  for (int i = 0; i < n; ++i) values[i] = D(argc, args, i + 1);
  if (Floats) Shader_SetUniformF(I(argc, args, 0), n, values);
  else Shader_SetUniformI(I(argc, args, 0), n, values);
}
HANDLER(F_SetUniformI) {
  UNUSED_ARGS;
  SetUniformValues<false>(result, argc, args);
}
HANDLER(F_SetUniformF) {
  UNUSED_ARGS;
  SetUniformValues<true>(result, argc, args);
}

HANDLER(F_SetUniformIArray) {
  UNUSED_ARGS;
  SetReal(result, -1);
  int length = 0;
  const RValue* items = ArrayArg(argc, args, 1, &length);
  if (items == nullptr) return;
  const int32_t uniform = I(argc, args, 0);
  std::vector<int32_t> values(static_cast<size_t>(length));
  if (!ReadElements(args, 1, length, values.data(), Arg_GetInt32)) return;
  Shader_PrepareUniformChange();
  Shader_SetUniformIArray(uniform, length, values.data());
}

HANDLER(F_SetUniformFArray) {
  UNUSED_ARGS;
  SetReal(result, -1);
  int length = 0;
  const RValue* items = ArrayArg(argc, args, 1, &length);
  if (items == nullptr) return;
  const int32_t uniform = I(argc, args, 0);
  // Four zeros follow the values, for a last partial vector.
  std::vector<float> values(static_cast<size_t>(length) + 4, 0.0f);
  if (!ReadElements(args, 1, length, values.data(), Arg_GetFloat)) return;
  Shader_PrepareUniformChange();
  Shader_SetUniformFArray(uniform, length, values.data());
}

HANDLER(F_SetUniformMatrix) {
  UNUSED_ARGS;
  SetReal(result, -1);
  Shader_PrepareUniformChange();
  float world[16];
  Graphics_GetMatrix(kMatrixWorld, world);
  Shader_SetUniformMatrix(I(argc, args, 0), 1, world);
}

HANDLER(F_SetUniformMatrixArray) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (argc < 2 || RValue_Kind(&args[1]) != VALUE_ARRAY) {
    Error_Report("Illegal argument type", false);
    return;
  }
  int length = 0;
  const RValue* items = ArrayRow0(&args[1], &length);
  if (items == nullptr || length < 16) {
    Error_Report("Illegal array count", false);
    return;
  }
  const int32_t uniform = I(argc, args, 0);
  const int count = length / 16 * 16;
  std::vector<float> values(static_cast<size_t>(count));
  if (!ReadElements(args, 1, count, values.data(), Arg_GetFloat)) return;
  Shader_PrepareUniformChange();
  Shader_SetUniformMatrix(uniform, count / 16, values.data());
}

HANDLER(F_ShaderIsCompiled) {
  UNUSED_ARGS;
  SetReal(result, 0);
  if (const CShader* shader = ShaderArg(argc, args)) SetReal(result, shader->errorText == nullptr ? 1 : 0);
}

HANDLER(F_ShadersAreSupported) {
  UNUSED_ARGS;
  SetReal(result, Graphics_ShadersSupported() ? 1 : 0);
}

// The page a texture value names: a page index in use, or the page of an
// entry id handed out before; -1 for anything else.
int PageOfValue(int64_t value) { return Texture_PageOfValue(value); }

// A value past the page table (other than -1) names an entry: when the entry
// or its page cannot be found the stage keeps what it has, so a shader never
// samples the white texture in place of a sprite gone missing. Any other value
// that names no page binds none.
HANDLER(F_TextureSetStage) {
  UNUSED_ARGS;
  SetReal(result, -1);
  const int stage = I(argc, args, 0);
  if (stage < 0 || stage >= 8 || !Graphics_Started()) return;
  Graphics_Flush();
  const int64_t value = T(argc, args, 1);
  const int page = PageOfValue(value);
  if (page < 0 && value != -1 && value >= Texture_Count()) return;
  Graphics_SetTexture(stage, page >= 0 ? Texture_GetGLTexture(page) : nullptr);
}

template <bool Width>
void Texel(RValue& result, int argc, Args args) {
  SetReal(result, 1);
  const int page = PageOfValue(T(argc, args, 0));
  const CGLTexture* gl = page >= 0 ? Texture_GetGLTexture(page) : nullptr;
  if (gl == nullptr) return;
  const int size = Width ? gl->width : gl->height;
  if (size > 0) SetReal(result, 1.0 / size);
}
HANDLER(F_TexelWidth) {
  UNUSED_ARGS;
  Texel<true>(result, argc, args);
}
HANDLER(F_TexelHeight) {
  UNUSED_ARGS;
  Texel<false>(result, argc, args);
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int count;
};
constexpr Entry kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_SetUniformI, -1},
    {"shader_set_uniform_i_array", F_SetUniformIArray, 2},
    {"shader_set_uniform_f", F_SetUniformF, -1},
    {"shader_set_uniform_f_array", F_SetUniformFArray, 2},
    {"shader_set_uniform_matrix", F_SetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_SetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TexelWidth, 1},
    {"texture_get_texel_height", F_TexelHeight, 1},
};

}  // namespace

void Shader_RegisterFunctions() {
  for (const Entry& e : kShaderBuiltins) Function_Add(e.name, e.handler, e.count, -1);
}
