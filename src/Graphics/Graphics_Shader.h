// The game's own shaders (the SHDR chunk) and the light environment.
//
// Every shader record of the data becomes a CShader in the shader table; its
// GLSL pair is compiled by the program table of the GL layer. A shader whose
// compile fails stays in the table with its error text, so indices keep their
// meaning. Scripts and the room draw change only the pending shader; the
// commit (at once for a set, and before every uniform change) flushes the
// batch, makes it current and uploads the engine's matrices and lights to it.
#pragma once

#include <cstdint>

struct CShader {
  int index = -1;
  const char* name = "";
  int type = 0;                          // 31 bits
  const char* sources[8] = {};           // four (vertex, fragment) pairs; the second is this runner's GLSL
  const uint8_t* blocks[4] = {};         // precompiled data for other targets (kept only)
  uint32_t blockSizes[4] = {};
  const uint8_t* moreBlocks[2] = {};
  int attributeCount = 0;
  const char** attributes = nullptr;     // owned array of pointers into the game data
  char* errorText = nullptr;             // null when the shader compiled
  int failingStage = 0;
  int program = -1;                      // program table index
  int baseTextureStage = -1;             // "ts_BaseTexture" sampler unit
  int uMatrices = -1, uLightsDirection = -1, uLightsPosRange = -1, uLightsColour = -1, uAmbientColour = -1,
      uLightingEnabled = -1;             // uniform-table indices
};

// --- the table -----------------------------------------------------------------------------
// Reads the chunk (offsets are file offsets into `image` of `imageSize` bytes)
// and compiles every shader. False, after a message naming the damage, when
// the chunk or a record does not fit the file.
bool Shaders_Load(const uint8_t* chunk, uint32_t length, const uint8_t* image, uint32_t imageSize);
void Shaders_Free();
int Shader_Count();
CShader* Shader_Get(int index);
bool Shader_Exists(int index);
int Shader_Find(const char* name);

// --- the GL side of one shader ----------------------------------------------------------
bool Shader_Load(CShader* shader);
int Shader_GetUniformIndex(const CShader* shader, const char* name);
int Shader_GetSamplerIndex(const CShader* shader, const char* name);
void Shader_Bind(const CShader* shader);

// --- pending and current --------------------------------------------------------------------
void Shader_SetPending(CShader* shader);
// -1 selects none; an index outside the table reports "Illegal shader handle".
void Shader_Set(int index);
// A layer's shader, set around the layer's drawing: as Shader_Set, except that
// an index naming no shader is reported the first time only (for the life of
// the shader table), since the layer asks for it again every frame.
void Shader_SetForLayer(int index);
void Shader_Reset();
bool Shader_Commit();
CShader* Shader_Pending();
CShader* Shader_Current();
// Flushes and commits a waiting change; every uniform setter starts with it.
void Shader_PrepareUniformChange();

// --- uniforms of the current shader (index into its program's uniform table) -----------
bool Shader_SetUniformI(int index, int n, const double values[4]);
bool Shader_SetUniformF(int index, int n, const double values[4]);
bool Shader_SetUniformIArray(int index, int count, const int32_t* values);
bool Shader_SetUniformFArray(int index, int count, const float* values);
bool Shader_SetUniformMatrix(int index, int count, const float* values);
// The compiled game's forms: n values, committed first.
bool Shader_SetUniformIntValues(int index, int n, const double* values);
bool Shader_SetUniformFloatValues(int index, int n, const double* values);

void Shader_UploadFloats(int location, int components, int elements, const float* data);
void Shader_UploadInts(int location, int components, int elements, const int32_t* data);
void Shader_UploadMatrices(int location, int rows, int elements, const float* data);

// --- lights (colours 0x00BBGGRR; the index is taken modulo 8) -------------------------------
void Graphics_SetAmbientLight(uint32_t colour);
void Graphics_DefineDirectionalLight(int index, uint32_t colour, float x, float y, float z);
void Graphics_DefinePointLight(int index, uint32_t colour, float x, float y, float z, float range);
void Graphics_EnableLight(int index, bool on);
