// The shader table, pending and current shader, uniform setters and lights
// (see Graphics_Shader.h).
#include "Graphics/Graphics_Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Platform/MemoryManager.h"

namespace {

// Builds a table of shaders from a data-file chunk, tracks which one is selected, and sends
// uniform values and light settings to it. Loading checks each record against the file image,
// appends a CShader and compiles it; the texts it holds stay pointers into that image, so the
// image must outlive the table. Selection has two steps: a setter changes the pending shader, and
// the commit draws the queued batch, makes the pending shader current and uploads the engine
// uniforms. Uniform setters act on the current shader only, so a waiting change has to be
// committed before them. Light functions draw the queue first and then edit the shared g_LightEnv,
// which the commit reads.
CShader** s_shaders = nullptr;
int s_count = 0;
CShader* s_pending = nullptr;
CShader* s_current = nullptr;
// True while the pending shader differs from the current one and a commit is still due.
bool s_changed = false;
// Shader indices that named no shader when a layer was drawn with them, each
// reported once: the layer asks again every frame.
std::vector<int> s_reportedLayerIndices;

void Report(const char* message) { Error_Report(message, false); }

// Frees only what the record owns: the attribute pointer array and the error text. Names, sources
// and attribute names point into the data file and must not be freed.
void FreeShader(CShader* s) {
  if (s == nullptr) return;
  MemFree(s->attributes);
  MemFree(s->errorText);
  delete s;
}

// The data-file view the loader reads through: every word and string is
// checked against the image before it is used.
struct Image {
  const uint8_t* data;
  uint32_t size;
  // `at` is 64 bits wide, so adding 4 cannot wrap even for an offset near the 32-bit limit.
  bool Word(uint64_t at, uint32_t* out) const {
    if (at + 4 > size) return false;
    memcpy(out, data + at, 4);
    return true;
  }
  // A zero-terminated text at `at` (0 = none); false when it runs off the image.
  bool Text(uint32_t at, const char** out) const {
    *out = nullptr;
    if (at == 0) return true;
    // The terminator must lie inside the image, or later string functions would read past its end.
    if (at >= size || memchr(data + at, 0, size - at) == nullptr) return false;
    *out = reinterpret_cast<const char*>(data + at);
    return true;
  }
  const uint8_t* Block(uint32_t at) const { return at != 0 && at < size ? data + at : nullptr; }
};

// Reads one record: eleven fixed words, n attribute offsets, then an optional extension. With `at`
// = 0x100 and n = 2 the attribute offsets are at 0x12C and 0x130 and the extension starts at
// 0x134. On false the record may be half filled, and the caller frees it.
bool LoadRecord(const Image& image, uint32_t at, CShader* s) {
  uint32_t w[11];
  for (int i = 0; i < 11; ++i)
    if (!image.Word(uint64_t(at) + 4u * i, &w[i])) return false;
  if (!image.Text(w[0], &s->name)) return false;
  if (s->name == nullptr) s->name = "";
  // The top bit is a flag for the extension, not part of the type: 0x80000001 gives type 1 with an
  // extension.
  s->type = static_cast<int>(w[1] & 0x7FFFFFFFu);
  for (int k = 0; k < 8; ++k)
    if (!image.Text(w[2 + k], &s->sources[k])) return false;
  const uint32_t n = w[10];
  // The eleven words were read, so `at` lies within the image and the subtraction cannot wrap.
  // Bounding n here keeps a damaged count from causing a huge allocation.
  if (n > (image.size - at) / 4) return false;
  // Cleared memory of at least one slot, so the array is non-null even when there are no
  // attributes.
  s->attributes = static_cast<const char**>(MemAllocClear(sizeof(const char*) * (n > 0 ? n : 1)));
  s->attributeCount = static_cast<int>(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t offset = 0;
    if (!image.Word(uint64_t(at) + 44 + 4ull * i, &offset) || !image.Text(offset, &s->attributes[i])) return false;
    if (s->attributes[i] == nullptr) s->attributes[i] = "";
  }
  if ((w[1] & 0x80000000u) == 0) return true;
  const uint64_t ext = uint64_t(at) + 44 + 4ull * n;
  uint32_t blockCount = 0;
  if (!image.Word(ext, &blockCount)) return false;
  if (blockCount >= 1) {
    // Four (offset, size) pairs fill ext + 4 to ext + 35, which is why the next group starts at
    // ext + 36.
    for (int k = 0; k < 4; ++k) {
      uint32_t offset = 0, size = 0;
      if (!image.Word(ext + 4 + 8ull * k, &offset) || !image.Word(ext + 8 + 8ull * k, &size)) return false;
      s->blocks[k] = image.Block(offset);
      s->blockSizes[k] = size;
    }
  }
  if (blockCount >= 2) {
    uint32_t a = 0, b = 0;
    // The word at ext + 40, between these two offsets, is not read.
    if (!image.Word(ext + 36, &a) || !image.Word(ext + 44, &b)) return false;
    s->moreBlocks[0] = image.Block(a);
    s->moreBlocks[1] = image.Block(b);
  }
  return true;
}

const ShaderProgram* ProgramOf(const CShader* s) {
  return s != nullptr && s->program >= 0 ? ShaderProgram_Get(s->program) : nullptr;
}

// The uniform of the current shader at `index`, with its program bound; null
// when there is none.
const ShaderUniform* CurrentUniform(int index) {
  const ShaderProgram* p = ProgramOf(s_current);
  if (index < 0 || p == nullptr || p->program < 0 || index >= p->uniformCount) return nullptr;
  Shader_UseProgram(p->program);
  return &p->uniforms[index];
}

// Sends the matrices and lights to the shader's program. A uniform that the shader does not
// declare has index -1, which the lambda turns into location -1, and its upload is skipped.
void UploadEngineUniforms(const CShader* s) {
  const ShaderProgram* p = ProgramOf(s);
  if (p == nullptr || p->program < 0 || !Graphics_Started()) return;
  Shader_UseProgram(p->program);
  auto location = [&](int index) { return index >= 0 && index < p->uniformCount ? p->uniforms[index].location : -1; };
  // Five matrices go up in one call, so the array behind Graphics_MatrixArray must hold them one
  // after another.
  if (location(s->uMatrices) >= 0) glUniformMatrix4fv(location(s->uMatrices), 5, GL_FALSE, Graphics_MatrixArray());
  const LightEnvironment& env = g_LightEnv;
  float ambient[4] = {env.ambient[0], env.ambient[1], env.ambient[2], env.ambient[3]};
  float direction[8][4] = {}, posRange[8][4] = {}, colour[8][4] = {};
  for (int i = 0; i < 8; ++i) {
    const float on = ((env.enabledMask >> i) & 1u) ? 1.0f : 0.0f;
    // A disabled light keeps its slot but is sent with a zero colour, so the arrays always have
    // eight entries and light i stays at index i.
    for (int c = 0; c < 4; ++c) colour[i][c] = env.colour[i][c] * on;
    // Each light fills one of the two arrays and leaves zeros in the other. Kind 0 sends its
    // vector as a direction; other kinds send a position with the range in the fourth component,
    // replacing the stored w.
    if (env.kind[i] == 0) {
      for (int c = 0; c < 4; ++c) direction[i][c] = env.position[i][c];
    } else {
      for (int c = 0; c < 3; ++c) posRange[i][c] = env.position[i][c];
      posRange[i][3] = env.range[i];
    }
  }
  if (location(s->uAmbientColour) >= 0) glUniform4fv(location(s->uAmbientColour), 1, ambient);
  if (location(s->uLightsDirection) >= 0) glUniform4fv(location(s->uLightsDirection), 8, direction[0]);
  if (location(s->uLightsColour) >= 0) glUniform4fv(location(s->uLightsColour), 8, colour[0]);
  if (location(s->uLightsPosRange) >= 0) glUniform4fv(location(s->uLightsPosRange), 8, posRange[0]);
  if (location(s->uLightingEnabled) >= 0) glUniform1f(location(s->uLightingEnabled), g_GLState.lighting ? 1.0f : 0.0f);
}

// Red is the lowest byte: 0x00FF8000 gives red 0, green 128/255 (about 0.502) and blue 1. The top
// byte is ignored and alpha is fixed at 1.
void ColourOf(uint32_t colour, float out[4]) {
  out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

}  // namespace

// ---- the table ----------------------------------------------------------------------------

void Shaders_Free() {
  s_reportedLayerIndices.clear();
  if (s_pending != nullptr || s_current != nullptr) {
    s_pending = s_current = nullptr;
    s_changed = false;
    if (Graphics_Started()) {
      Graphics_Flush();
      Shader_RequestProgram(-1);
    }
  }
  for (int i = 0; i < s_count; ++i) FreeShader(s_shaders[i]);
  MemFree(s_shaders);
  s_shaders = nullptr;
  s_count = 0;
}

// Replaces the whole table. A damaged record empties the table and fails the load, whereas a
// shader that merely does not compile stays in it with its error text.
bool Shaders_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize) {
  Shaders_Free();
  const Image view{image, imageSize};
  uint32_t count = 0;
  // The chunk must lie wholly inside the image; the sum is done in 64 bits so that it cannot wrap.
  if (length < 4 || chunk < image || uint64_t(chunk - image) + length > imageSize) {
    ReleaseConsole.Output("Chunk SHDR: too short for its count\n");
    return false;
  }
  memcpy(&count, chunk, 4);
  // Division avoids overflow from multiplying the count: a chunk of 12 bytes has room for (12 - 4)
  // / 4 = 2 offsets.
  if (count > (length - 4) / 4) {
    ReleaseConsole.Output("Chunk SHDR: its %u offsets do not fit the chunk\n", count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    memcpy(&at, chunk + 4 + 4 * i, 4);
    // An offset of 0 takes no slot, so later shaders move down: offsets A, 0, B give B index 1.
    if (at == 0) continue;
    auto* s = new CShader();
    if (!LoadRecord(view, at, s)) {
      ReleaseConsole.Output("Chunk SHDR: shader record %u at 0x%x runs past the end of the file\n", i, at);
      // This record is not in the table yet, so Shaders_Free would miss it.
      FreeShader(s);
      Shaders_Free();
      return false;
    }
    s_shaders = static_cast<CShader**>(MemoryManager_ReallocPtr(reinterpret_cast<void**>(&s_shaders),
                                                                 sizeof(CShader*) * (s_count + 1), __FILE__, __LINE__));
    s->index = s_count;
    s_shaders[s_count++] = s;
    // Covers failures that left no message, such as graphics not being started, so that a failed
    // shader has some error text.
    if (!Shader_Load(s) && s->errorText == nullptr) {
      ReleaseConsole.Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", s->name);
      s->errorText = Text_Duplicate("Invalid shader");
    }
  }
  return true;
}

int Shader_Count() { return s_count; }

CShader* Shader_Get(int index) { return index >= 0 && index < s_count ? s_shaders[index] : nullptr; }

bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

int Shader_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < s_count; ++i)
    if (strcmp(s_shaders[i]->name, name) == 0) return i;
  return -1;
}

// ---- one shader's program ---------------------------------------------------------------

bool Shader_Load(CShader* s) {
  s->program = -1;
  if (!Graphics_Started()) return false;
  MemFree(s->errorText);
  s->errorText = nullptr;
  s->program = ShaderProgram_Create(s->sources[2], s->sources[3], &s->errorText, &s->failingStage, s->attributeCount,
                                    s->attributes);
  if (s->program < 0) return false;
  s->baseTextureStage = Shader_GetSamplerIndex(s, "ts_BaseTexture");
  s->uMatrices = Shader_GetUniformIndex(s, "ts_Matrices");
  s->uLightsDirection = Shader_GetUniformIndex(s, "ts_Lights_Direction");
  s->uLightsPosRange = Shader_GetUniformIndex(s, "ts_Lights_PosRange");
  s->uLightsColour = Shader_GetUniformIndex(s, "ts_Lights_Colour");
  s->uAmbientColour = Shader_GetUniformIndex(s, "ts_AmbientColour");
  s->uLightingEnabled = Shader_GetUniformIndex(s, "ts_LightingEnabled");
  return true;
}

// Asks GL for the location and then searches the table for it, since callers hold table indices
// rather than GL locations. Returns -1 if either step finds nothing.
int Shader_GetUniformIndex(const CShader* s, const char* name) {
  const ShaderProgram* p = ProgramOf(s);
  if (p == nullptr || p->program < 0 || p->uniforms == nullptr || name == nullptr || !Graphics_Started()) return -1;
  const GLint location = glGetUniformLocation(static_cast<GLuint>(p->program), name);
  if (location < 0) return -1;
  for (int i = 0; i < p->uniformCount; ++i)
    if (p->uniforms[i].location == location) return i;
  return -1;
}

// Unlike the uniform lookup this returns a texture unit, not a table index, and needs no GL call.
int Shader_GetSamplerIndex(const CShader* s, const char* name) {
  const ShaderProgram* p = ProgramOf(s);
  if (p == nullptr || name == nullptr) return -1;
  for (int i = 0; i < p->samplerCount; ++i)
    if (p->samplers[i].name != nullptr && strcmp(p->samplers[i].name, name) == 0) return p->samplers[i].unit;
  return -1;
}

// Only requests the program; Shader_Commit applies the request afterwards. A shader whose compile
// failed has program -1 and so requests the same as none.
void Shader_Bind(const CShader* s) { Shader_RequestProgram(s != nullptr ? s->program : -1); }

// ---- pending and current ----------------------------------------------------------------

CShader* Shader_Pending() { return s_pending; }
CShader* Shader_Current() { return s_current; }

void Shader_SetPending(CShader* shader) {
  if (shader == s_pending) return;
  // Compared with the current shader, not the previous pending one: going from A to B and back to
  // A before a commit leaves nothing to do.
  s_changed = shader != s_current;
  s_pending = shader;
}

// An illegal index is reported as non-fatal and leaves the selection as it was.
void Shader_Set(int index) {
  CShader* shader = nullptr;
  if (index != -1) {
    shader = Shader_Get(index);
    if (shader == nullptr) {
      Report("Illegal shader handle");
      return;
    }
  }
  Shader_SetPending(shader);
  if (s_changed) Shader_Commit();
}

void Shader_SetForLayer(int index) {
  if (index != -1 && Shader_Get(index) == nullptr) {
    auto& seen = s_reportedLayerIndices;
    // The first request falls through to Shader_Set, which does the reporting; repeats return here
    // with the selection unchanged.
    if (std::find(seen.begin(), seen.end(), index) != seen.end()) return;
    seen.push_back(index);
  }
  Shader_Set(index);
}

void Shader_Reset() {
  if (Graphics_Started()) Graphics_Flush();
  // If the pending shader was not yet committed and none is current, dropping it needs no commit.
  // When nothing is pending, an earlier waiting change to none is still carried out.
  if (s_pending != nullptr) s_changed = s_current != nullptr;
  s_pending = nullptr;
  if (s_changed) Shader_Commit();
}

// Returns true when a shader is current afterwards, even one that failed to compile, and false for
// none.
bool Shader_Commit() {
  // Queued geometry belongs to the old shader, so it is drawn before the switch.
  if (Graphics_Started()) Graphics_Flush();
  s_changed = false;
  s_current = s_pending;
  Shader_Bind(s_current);
  if (Graphics_Started()) Shader_ApplyPending();
  if (s_current == nullptr) {
    g_Batch.textureStage = 0;
    return false;
  }
  // The batch binds its texture to the unit of the shader's base sampler, or to unit 0 if it has
  // none.
  g_Batch.textureStage = s_current->baseTextureStage >= 0 ? s_current->baseTextureStage : 0;
  UploadEngineUniforms(s_current);
  return true;
}

// Geometry already queued must be drawn with the old uniform values, and CurrentUniform looks only
// at the committed shader, so both are settled before a value changes.
void Shader_PrepareUniformChange() {
  if (Graphics_Started()) Graphics_Flush();
  if (s_changed) Shader_Commit();
}

// ---- uniform setters --------------------------------------------------------------------

bool Shader_SetUniformI(int index, int n, const double values[4]) {
  const ShaderUniform* u = CurrentUniform(index);
  if (u == nullptr) return false;
  // Extra values are dropped: three values for a two-component uniform give k = 2.
  const int k = std::clamp(std::min(n, u->columns), 0, 4);
  int32_t ints[4] = {};
  for (int i = 0; i < k; ++i) ints[i] = static_cast<int32_t>(values[i]);
  Shader_UploadInts(u->location, k, 1, ints);
  return true;
}

bool Shader_SetUniformF(int index, int n, const double values[4]) {
  const ShaderUniform* u = CurrentUniform(index);
  if (u == nullptr) return false;
  const int k = std::clamp(std::min(n, u->columns), 0, 4);
  float floats[4] = {};
  for (int i = 0; i < k; ++i) floats[i] = static_cast<float>(values[i]);
  Shader_UploadFloats(u->location, k, 1, floats);
  return true;
}

// `count` is the number of values, not elements. Values that do not fill a whole element are
// ignored, and true means only that the index named a uniform.
bool Shader_SetUniformIArray(int index, int count, const int32_t* values) {
  const ShaderUniform* u = CurrentUniform(index);
  if (u == nullptr) return false;
  if (count <= 0 || values == nullptr) return true;
  if (u->rows < 2) {
    if (u->columns > 0) Shader_UploadInts(u->location, u->columns, count / u->columns, values);
    return true;
  }
  const int f = u->columns * u->rows;
  if (f == 0 || count / f == 0) return true;
  // Matrix uniforms take floats, so whole matrices are converted first. For a 3x3 matrix and 20
  // values, f = 9 and n = 18: two matrices are sent and the last two values dropped.
  const int n = (count / f) * f;
  auto* floats = static_cast<float*>(MemAlloc(sizeof(float) * n));
  for (int i = 0; i < n; ++i) floats[i] = static_cast<float>(values[i]);
  Shader_UploadMatrices(u->location, u->rows, count / f, floats);
  MemFree(floats);
  return true;
}

bool Shader_SetUniformFArray(int index, int count, const float* values) {
  const ShaderUniform* u = CurrentUniform(index);
  if (u == nullptr) return false;
  if (count <= 0 || values == nullptr || u->columns <= 0) return true;
  if (u->rows >= 2) {
    const int f = u->columns * u->rows;
    if (f != 0 && count / f != 0) Shader_UploadMatrices(u->location, u->rows, count / f, values);
    return true;
  }
  const int total = u->columns * u->arraySize;
  if (count > total) {
    // Fatal, but the caller's event still finishes before the game ends.
    Error_Report("shader_set_uniform_f_array: Array too large for shader", true);
    return true;
  }
  // Rounds up: six values for a four-component uniform make two elements, padded to eight floats
  // with the last two zero.
  const int elements = count / u->columns + (count % u->columns != 0 ? 1 : 0);
  if (count % u->columns == 0) {
    Shader_UploadFloats(u->location, u->columns, elements, values);
    return true;
  }
  // A last partial element takes zeros for the values the caller did not give.
  auto* padded = static_cast<float*>(MemAllocClear(sizeof(float) * elements * u->columns));
  memcpy(padded, values, sizeof(float) * count);
  Shader_UploadFloats(u->location, u->columns, elements, padded);
  MemFree(padded);
  return true;
}

// `count` is the number of 4x4 matrices here, not of floats, so `values` must hold 16 * count
// floats.
bool Shader_SetUniformMatrix(int index, int count, const float* values) {
  const ShaderUniform* u = CurrentUniform(index);
  if (u == nullptr || u->columns != 4) return false;
  Shader_UploadMatrices(u->location, 4, count, values);
  return true;
}

bool Shader_SetUniformIntValues(int index, int n, const double* values) {
  Shader_PrepareUniformChange();
  // The setter takes an array of four, so a shorter list is copied into zeroed storage; values
  // after the fourth are not read.
  double v[4] = {};
  for (int i = 0; i < n && i < 4; ++i) v[i] = values[i];
  return Shader_SetUniformI(index, n, v);
}

bool Shader_SetUniformFloatValues(int index, int n, const double* values) {
  Shader_PrepareUniformChange();
  double v[4] = {};
  for (int i = 0; i < n && i < 4; ++i) v[i] = values[i];
  return Shader_SetUniformF(index, n, v);
}

// Does not flush, so queued geometry must already be drawn; Shader_SetUniformFloatValues sees to
// that through Shader_PrepareUniformChange.
void Shader_UploadFloats(int location, int components, int elements, const float* data) {
  if (location == -1 || data == nullptr || elements <= 0 || !Graphics_Started()) return;
  switch (components) {
    case 1: glUniform1fv(location, elements, data); break;
    case 2: glUniform2fv(location, elements, data); break;
    case 3: glUniform3fv(location, elements, data); break;
    case 4: glUniform4fv(location, elements, data); break;
    default: break;
  }
}

void Shader_UploadInts(int location, int components, int elements, const int32_t* data) {
  if (location == -1 || data == nullptr || elements <= 0 || !Graphics_Started()) return;
  Graphics_Flush();
  switch (components) {
    case 1: glUniform1iv(location, elements, data); break;
    case 2: glUniform2iv(location, elements, data); break;
    case 3: glUniform3iv(location, elements, data); break;
    case 4: glUniform4iv(location, elements, data); break;
    default: break;
  }
}

// Handles square matrices only, chosen by row count; GL_FALSE means the data is sent without being
// transposed.
void Shader_UploadMatrices(int location, int rows, int elements, const float* data) {
  if (location == -1 || data == nullptr || elements <= 0 || !Graphics_Started()) return;
  Graphics_Flush();
  switch (rows) {
    case 2: glUniformMatrix2fv(location, elements, GL_FALSE, data); break;
    case 3: glUniformMatrix3fv(location, elements, GL_FALSE, data); break;
    case 4: glUniformMatrix4fv(location, elements, GL_FALSE, data); break;
    default: break;
  }
}

// ---- lights -----------------------------------------------------------------------------

// The light environment is read when a batch is drawn, so whatever is queued
// must be drawn before it changes, as with any other state.
static void FlushBeforeLightChange() {
  if (Graphics_Started()) Graphics_Flush();
}

void Graphics_SetAmbientLight(uint32_t colour) {
  FlushBeforeLightChange();
  ColourOf(colour, g_LightEnv.ambient);
}

void Graphics_DefineDirectionalLight(int index, uint32_t colour, float x, float y, float z) {
  FlushBeforeLightChange();
  // Keeps the low three bits, so 9 selects slot 1 and -1 selects slot 7.
  const int i = index & 7;
  ColourOf(colour, g_LightEnv.colour[i]);
  g_LightEnv.position[i][0] = x;
  g_LightEnv.position[i][1] = y;
  g_LightEnv.position[i][2] = z;
  g_LightEnv.position[i][3] = 0.0f;
  // A placeholder for the shared layout: UploadEngineUniforms does not send the range of a kind 0
  // light.
  g_LightEnv.range[i] = 1000000.0f;
  g_LightEnv.kind[i] = 0;
}

// Defining a light does not switch it on; its bit in enabledMask is changed only by
// Graphics_EnableLight.
void Graphics_DefinePointLight(int index, uint32_t colour, float x, float y, float z, float range) {
  FlushBeforeLightChange();
  const int i = index & 7;
  ColourOf(colour, g_LightEnv.colour[i]);
  g_LightEnv.position[i][0] = x;
  g_LightEnv.position[i][1] = y;
  g_LightEnv.position[i][2] = z;
  g_LightEnv.position[i][3] = 1.0f;
  // Keeps the range above zero, so 0 or a negative value becomes 0.001.
  g_LightEnv.range[i] = range > 0.0f ? range : 0.001f;
  g_LightEnv.kind[i] = 1;
}

void Graphics_EnableLight(int index, bool on) {
  FlushBeforeLightChange();
  const uint32_t bit = 1u << (index & 7);
  if (on) g_LightEnv.enabledMask |= bit;
  else g_LightEnv.enabledMask &= ~bit;
  // Called after the mask has changed, so that the count can reflect the new set of lights.
  Shader_UpdateLightCount();
}
