// GLSL programs. Every draw runs one: a built-in program chosen per draw from
// the layout's attribute usages, the fog and alpha-test state and the lighting
// (28 built-ins in four sets), or the game's current shader. The program table
// owns every compiled program; a program's index in it is its identity for the
// whole run (entries are appended, never reused) and the texts are kept so the
// GL objects can be dropped and compiled again after a context loss. Engine
// uniforms are refreshed per draw; the five matrices are uploaded at most once
// per matrices version per program.
#pragma once

#include <cstdint>

struct ShaderSampler {
  char* name;
  int location;
  int unit;
};

struct ShaderUniform {
  char* name;
  int location;
  unsigned type;
  int columns, rows, floatsPerElement, arraySize;
};

enum EngineUniform {
  kU_Matrices, kU_BaseTexture, kU_LightingEnabled, kU_VSFogEnabled, kU_FogStart, kU_RcpFogRange, kU_PSFogEnabled,
  kU_FogColour, kU_AlphaTestEnabled, kU_AlphaRefValue, kU_LightAmbient, kU_LightDirDir, kU_LightDirColour,
  kU_LightPointPosRange, kU_LightPointColour, kEngineUniformCount
};

struct ShaderProgram {
  int vertexShader = -1, fragmentShader = -1, program = -1;
  char* vertexText = nullptr;
  char* fragmentText = nullptr;
  ShaderSampler* samplers = nullptr;
  int samplerCount = 0;
  int position = -1, normal = -1, texCoord = -1, colour = -1;
  int* attribLocations = nullptr;
  int* attribUsages = nullptr;
  int* attribUsageIndices = nullptr;
  int attribCount = 0;
  int engine[kEngineUniformCount];
  ShaderUniform* uniforms = nullptr;
  int uniformCount = 0;
  int matricesStamp = -1;
};

// Built-in sets: textured (4), unlit (4), lit (16), colour (4).
enum BuiltinSet { kSetTextured, kSetUnlit, kSetLit, kSetColour, kSetCount };
constexpr int kBuiltinSetSizes[kSetCount] = {4, 4, 16, 4};
constexpr int kBuiltinProgramCount = 28;

// The GLSL texts.
extern const char* const kVertexHeader;
extern const char* const kFragmentHeader;
extern const char* const kVertexPrelude;
extern const char* const kFragmentPrelude;
extern const char* const kVertexBodyTextured;
extern const char* const kVertexBodyLit;
extern const char* const kVertexBodyColour;
extern const char* const kFragmentBodyTextured;
extern const char* const kFragmentBodyColour;

// One new memory-manager block: header, variant defines, prelude, body.
char* Shader_BuildSource(int variant, const char* header, const char* prelude, const char* body, bool lights);

int ShaderProgram_Create(const char* vertexText, const char* fragmentText, char** errorOut, int* failingStageOut,
                         int attribCount, const char* const* attribNames);
ShaderProgram* ShaderProgram_Get(int64_t index);
int ShaderProgram_Count();
int Shader_BuiltinIndex(int set, int variant);

void Shader_CreateBuiltins();
void Shader_ForgetBuiltins();
void Shader_ReleaseGLObjects();
void Shader_RestorePrograms();
void Shader_DestroyAll();

void Shader_RequestProgram(int index);
void Shader_ApplyPending();
// Set while a requested user-shader change waits for the next flush.
extern bool g_ShaderChangePending;
inline bool Shader_ChangePending() { return g_ShaderChangePending; }
int Shader_CurrentProgram();
ShaderProgram* Graphics_SelectProgram(int layout);
void Shader_UseProgram(int glProgram);
int Shader_CreateFromFiles(const char* vertexFile, const char* fragmentFile);
// Uploads the five matrices to the current user shader's "ts_Matrices".
void Shader_UploadMatricesToCurrent();

// The light environment read by the lit programs.
struct LightEnvironment {
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float colour[8][4] = {{1.0f, 0.0f, 0.0f, 0.0f}};
  float position[8][4] = {};
  float range[8] = {};
  int kind[8] = {};  // 0 directional, 1 point
  uint32_t enabledMask = 0;
  int lightCount = 0;
};
extern LightEnvironment g_LightEnv;
void Shader_UpdateLightCount();
