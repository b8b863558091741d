// The GL program table, built-in program sets, per-draw program selection,
// engine uniforms and the user-shader switch (see ShaderManagerM.h).
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "IO/LoadSave.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Platform/MemoryManager.h"

// Compiles and links GLSL programs into an append-only table and picks the one for the next draw.
// Creation runs from assembled text through Compile and Link to BuildTables, which records
// samplers and uniforms. A user program is requested first and becomes current only in
// Shader_ApplyPending. Graphics_SelectProgram prefers that program, falls back to a built-in,
// refreshes uniforms and lists the attributes to enable in g_Batch. Table indices and GL names are
// separate numbers, and GL binds go through a cached name that must stay in step with GL. After a
// context loss, Shader_ReleaseGLObjects comes before Shader_RestorePrograms.
LightEnvironment g_LightEnv;
bool g_ShaderChangePending = false;

namespace {
ShaderProgram** s_programs = nullptr;
int s_programCount = 0;
// Holds indices into s_programs, not GL names. The sets with four variants leave the other twelve
// entries of their row at -1.
int s_builtin[kSetCount][16];
bool s_builtinReady = false;
// Both are table indices, where -1 selects the built-in programs. They differ while a requested
// change has not yet been applied.
int s_current = -1, s_requested = -1;
// The GL name last bound, kept so that repeated binds can be skipped. A value of -1 matches no
// real program, so the next bind reaches GL.
int s_boundGL = -1;

// The order must follow enum EngineUniform, because Link stores the location of name i in
// engine[i] and the upload code reads it by enum value.
const char* const kEngineUniformNames[kEngineUniformCount] = {
    "ts_Matrices",         "ts_BaseTexture",       "ts_LightingEnabled",          "ts_VS_FogEnabled",
    "ts_FogStart",         "ts_RcpFogRange",       "ts_PS_FogEnabled",            "ts_FogColour",
    "ts_AlphaTestEnabled", "ts_AlphaRefValue",     "u_LightEnv.ambientcol",       "u_LightEnv.m_dirLights_dir",
    "u_LightEnv.m_dirLights_diffusecol", "u_LightEnv.m_pointLights_posrange", "u_LightEnv.m_pointLights_diffusecol",
};

// Static storage starts at zero, and 0 is a valid program index, so the table must be set to -1
// before its first use. Later calls return at once and keep the stored indices.
void EnsureBuiltinTable() {
  if (s_builtinReady) return;
  for (auto& set : s_builtin)
    for (int& index : set) index = -1;
  s_builtinReady = true;
}

// The caller that passes errorOut receives a duplicate of its own to free. With a null errorOut
// nothing is copied or logged here.
void CopyError(char** errorOut, const char* text) {
  if (errorOut == nullptr) return;
  ReleaseConsole.Output("Copying error %s\n", text);
  *errorOut = Text_Duplicate(text);
}

// Reads an info log; 1024 bytes are used when GL reports 1 or less.
char* ReadLog(GLuint object, bool program) {
  GLint length = 0;
  if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) length = 1024;
  // The cleared block has one spare byte, so the text is terminated even when GL writes nothing
  // into it. The caller frees the block.
  char* log = static_cast<char*>(MemAllocClear(static_cast<size_t>(length) + 1));
  if (program) glGetProgramInfoLog(object, length, nullptr, log);
  else glGetShaderInfoLog(object, length, nullptr, log);
  return log;
}

// Returns the GL shader name, or 0 on failure, with the shader object already deleted. Link turns
// that 0 into the -1 which ShaderProgram uses for no object.
int Compile(GLenum stage, const char* text, char** errorOut) {
  GLuint shader = glCreateShader(stage);
  if (shader == 0) {
    CopyError(errorOut, "Could not create GL shader object\n");
    return 0;
  }
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return static_cast<int>(shader);
  char* log = ReadLog(shader, false);
  ReleaseConsole.Output("Error compiling shader:\n%s\n", log);
  ReleaseConsole.Output("\n%s\n", text);
  CopyError(errorOut, log);
  MemFree(log);
  glDeleteShader(shader);
  return 0;
}

// Maps an attribute name to a usage number: 1 position, 2 colour, 3 normal, 4 everything else,
// texture coordinates included. Both spellings of colour may carry a number from 0 to 16, so
// "in_Colour12" gives 2 while "in_Colour17" and "in_ColourX" give 4. Graphics_SelectProgram
// compares these numbers with the usages of a vertex format.
int UsageOfName(const char* name) {
  if (strcmp(name, "in_Position") == 0) return 1;
  if (strcmp(name, "in_Normal") == 0) return 3;
  static const char* const kColourNames[2] = {"in_Colour", "in_Color"};
  for (const char* base : kColourNames) {
    size_t n = strlen(base);
    if (strncmp(name, base, n) != 0) continue;
    const char* rest = name + n;
    if (*rest == '\0') return 2;
    int number = 0, digits = 0;
    while (rest[digits] >= '0' && rest[digits] <= '9' && digits < 3) number = number * 10 + (rest[digits++] - '0');
    // Numbers as written, without a leading zero: "in_Colour01" is no colour.
    if (digits > 0 && rest[digits] == '\0' && number <= 16 && (digits == 1 || rest[0] != '0')) return 2;
  }
  return 4;
}

// Replaces the program's declared attribute list. It needs a linked program, since the locations
// are read from it.
void BindAttributes(ShaderProgram* p, int count, const char* const* names) {
  MemFree(p->attribLocations);
  MemFree(p->attribUsages);
  MemFree(p->attribUsageIndices);
  p->attribLocations = static_cast<int*>(MemAllocClear(sizeof(int) * count));
  p->attribUsages = static_cast<int*>(MemAllocClear(sizeof(int) * count));
  p->attribUsageIndices = static_cast<int*>(MemAllocClear(sizeof(int) * count));
  p->attribCount = count;
  for (int i = 0; i < count; ++i) {
    // A null name still takes a slot: it becomes an empty name with usage 4 and counts towards the
    // indices of later usage 4 entries.
    const char* name = names[i] != nullptr ? names[i] : "";
    p->attribLocations[i] = glGetAttribLocation(static_cast<GLuint>(p->program), name);
    p->attribUsages[i] = UsageOfName(name);
    // The index counts earlier attributes of the same usage. For in_Position, in_TextureCoord,
    // in_Colour, in_Other the usages are 1, 4, 2, 4 and the indices 0, 0, 0, 1.
    int index = 0;
    for (int k = 0; k < i; ++k)
      if (p->attribUsages[k] == p->attribUsages[i]) ++index;
    p->attribUsageIndices[i] = index;
  }
}

// The names are separate blocks and must go before the arrays that point to them. Clearing
// pointers and counts lets BuildTables fill the tables again or Destroy run later.
void FreeTables(ShaderProgram* p) {
  for (int i = 0; i < p->samplerCount; ++i) MemFree(p->samplers[i].name);
  MemFree(p->samplers);
  p->samplers = nullptr;
  p->samplerCount = 0;
  for (int i = 0; i < p->uniformCount; ++i) MemFree(p->uniforms[i].name);
  MemFree(p->uniforms);
  p->uniforms = nullptr;
  p->uniformCount = 0;
}

// Works in two passes over the active uniforms: the first counts them to size the arrays, the
// second fills them. Both passes must skip the same types, or the counts would not fit the
// entries.
void BuildTables(ShaderProgram* p) {
  // glUniform1i acts on the program in use, so the program must be bound before the sampler units
  // are set below.
  Shader_UseProgram(p->program);
  GLint active = 0;
  glGetProgramiv(static_cast<GLuint>(p->program), GL_ACTIVE_UNIFORMS, &active);
  int samplers = 0, others = 0;
  bool hasBase = false;
  char name[128];
  for (int i = 0; i < active; ++i) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(static_cast<GLuint>(p->program), static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    if (type == GL_SAMPLER_CUBE) continue;
    if (type == GL_SAMPLER_2D) {
      ++samplers;
      if (strcmp(name, "ts_BaseTexture") == 0) hasBase = true;
    } else {
      ++others;
    }
  }
  FreeTables(p);
  p->samplers = static_cast<ShaderSampler*>(MemAllocClear(sizeof(ShaderSampler) * (samplers > 0 ? samplers : 1)));
  p->samplerCount = samplers;
  p->uniforms = static_cast<ShaderUniform*>(MemAllocClear(sizeof(ShaderUniform) * (others > 0 ? others : 1)));
  p->uniformCount = others;
  // Entries start with location -1 and the shape of a vec4, so one that stays unfilled points at
  // no uniform.
  for (int i = 0; i < others; ++i)
    p->uniforms[i] = ShaderUniform{nullptr, -1, GL_FLOAT_VEC4, 4, 1, 4, 1};
  // Unit 0 is reserved for ts_BaseTexture when the program has it. With the base texture and two
  // other samplers the others get units 1 and 2, whatever order GL lists them in; without it
  // numbering starts at 0.
  int nextUnit = hasBase ? 1 : 0, u = 0;
  for (int i = 0; i < active; ++i) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(static_cast<GLuint>(p->program), static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    if (type == GL_SAMPLER_CUBE) continue;
    GLint location = glGetUniformLocation(static_cast<GLuint>(p->program), name);
    if (type == GL_SAMPLER_2D) {
      int unit = strcmp(name, "ts_BaseTexture") == 0 ? 0 : nextUnit++;
      if (unit >= samplers) continue;
      p->samplers[unit] = ShaderSampler{Text_Duplicate(name), location, unit};
      glUniform1i(location, unit);
      continue;
    }
    int columns = 4, rows = 1;
    switch (type) {
      case GL_FLOAT: case GL_INT: case GL_BOOL: columns = 1; break;
      case GL_FLOAT_VEC2: case GL_INT_VEC2: case GL_BOOL_VEC2: columns = 2; break;
      case GL_FLOAT_MAT2: columns = 2; rows = 2; break;
      case GL_FLOAT_VEC3: case GL_INT_VEC3: case GL_BOOL_VEC3: columns = 3; break;
      case GL_FLOAT_MAT3: columns = 3; rows = 3; break;
      case GL_FLOAT_MAT4: columns = 4; rows = 4; break;
      default: columns = 4; break;
    }
    // The float count covers one array element, so a mat4 array of five is stored with 16 floats
    // per element and size 5.
    p->uniforms[u++] = ShaderUniform{Text_Duplicate(name), location, type, columns, rows, columns * rows, size};
  }
  // This unbinds past Shader_UseProgram, so the cached name must be set to 0 by hand. Otherwise a
  // later bind of this program would be skipped.
  glUseProgram(0);
  s_boundGL = 0;
}

// On failure the objects made so far stay in p, and the caller releases them: ShaderProgram_Create
// through Destroy, Shader_RestorePrograms through DeleteGLObjects. The failing stage is 1 only for
// a fragment compile error; vertex and link errors leave it at 0.
bool Link(ShaderProgram* p, char** errorOut, int* failingStage, int attribCount, const char* const* attribNames) {
  if (failingStage != nullptr) *failingStage = 0;
  p->vertexShader = Compile(GL_VERTEX_SHADER, p->vertexText, errorOut);
  if (p->vertexShader == 0) {
    p->vertexShader = -1;
    return false;
  }
  p->fragmentShader = Compile(GL_FRAGMENT_SHADER, p->fragmentText, errorOut);
  if (p->fragmentShader == 0) {
    p->fragmentShader = -1;
    if (failingStage != nullptr) *failingStage = 1;
    return false;
  }
  GLuint program = glCreateProgram();
  if (program == 0) {
    CopyError(errorOut, "Could not create GL program object\n");
    return false;
  }
  // Stored before linking, so that the caller's cleanup also finds a program that failed to link.
  p->program = static_cast<int>(program);
  Graphics_ForgetAttribPointers();  // a new program may reuse an old one's name
  glAttachShader(program, static_cast<GLuint>(p->vertexShader));
  glAttachShader(program, static_cast<GLuint>(p->fragmentShader));
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char* log = ReadLog(program, true);
    ReleaseConsole.Output("Error linking program:\n%s\n", log);
    CopyError(errorOut, log);
    MemFree(log);
    return false;
  }
  p->position = glGetAttribLocation(program, "in_Position");
  p->normal = glGetAttribLocation(program, "in_Normal");
  p->texCoord = glGetAttribLocation(program, "in_TextureCoord");
  p->colour = glGetAttribLocation(program, "in_Colour");
  // GL gives -1 for a name the program does not use, which is why the upload functions test for a
  // location of 0 or more.
  for (int i = 0; i < kEngineUniformCount; ++i) p->engine[i] = glGetUniformLocation(program, kEngineUniformNames[i]);
  BuildTables(p);
  if (attribCount > 0) BindAttributes(p, attribCount, attribNames);
  return true;
}

// Resetting the names to -1 makes a second call do nothing and marks the program for
// Shader_RestorePrograms.
void DeleteGLObjects(ShaderProgram* p) {
  if (p->program >= 0) glDeleteProgram(static_cast<GLuint>(p->program));
  if (p->vertexShader >= 0) glDeleteShader(static_cast<GLuint>(p->vertexShader));
  if (p->fragmentShader >= 0) glDeleteShader(static_cast<GLuint>(p->fragmentShader));
  p->program = p->vertexShader = p->fragmentShader = -1;
}

// GL names are deleted only while graphics is running, but the memory is released either way. The
// table entry is left for the caller to clear.
void Destroy(ShaderProgram* p) {
  if (Graphics_Started()) DeleteGLObjects(p);
  MemFree(p->vertexText);
  MemFree(p->fragmentText);
  FreeTables(p);
  MemFree(p->attribLocations);
  MemFree(p->attribUsages);
  MemFree(p->attribUsageIndices);
  delete p;
}

// The stamp is set even when the program has no ts_Matrices, so such a built-in is not tried again
// until the matrices version changes.
void UploadMatrices(ShaderProgram* p) {
  if (p->engine[kU_Matrices] >= 0) glUniformMatrix4fv(p->engine[kU_Matrices], 5, GL_FALSE, Graphics_MatrixArray());
  p->matricesStamp = g_MatricesVersion;
}

void UploadFog(ShaderProgram* p) {
  const int* e = p->engine;
  int on = g_GLState.fog ? 1 : 0;
  if (e[kU_VSFogEnabled] >= 0) glUniform1i(e[kU_VSFogEnabled], on);
  if (e[kU_PSFogEnabled] >= 0) glUniform1i(e[kU_PSFogEnabled], on);
  if (e[kU_FogStart] >= 0) glUniform1f(e[kU_FogStart], g_GLState.fogStart);
  // A fog range that is empty or reversed uses 1.0 instead of dividing by zero or a negative
  // number. Start 100 and end 300 give 1 / 200 = 0.005.
  float range = g_GLState.fogEnd - g_GLState.fogStart;
  if (e[kU_RcpFogRange] >= 0) glUniform1f(e[kU_RcpFogRange], range > 0.0f ? 1.0f / range : 1.0f);
  if (e[kU_FogColour] >= 0)
    glUniform4f(e[kU_FogColour], g_GLState.fogColour[0], g_GLState.fogColour[1], g_GLState.fogColour[2], 1.0f);
}

// Packs the enabled lights without gaps, directional and point lights apart. If lights 0 and 3 are
// directional and light 1 is a point light, they fill directional slots 0 and 1 and point slot 0.
// The slot count must equal MAX_VS_LIGHTS of the chosen variant and may not exceed 8; further
// lights of a kind are left out.
void UploadLights(ShaderProgram* p, int slots) {
  float dirDir[8][4], dirCol[8][4], pointPos[8][4], pointCol[8][4];
  int nd = 0, np = 0;
  const LightEnvironment& env = g_LightEnv;
  for (int i = 0; i < 8; ++i) {
    if (!((env.enabledMask >> i) & 1u)) continue;
    if (env.kind[i] == 0 && nd < slots) {
      memcpy(dirDir[nd], env.position[i], 3 * sizeof(float));
      dirDir[nd][3] = env.range[i];
      memcpy(dirCol[nd++], env.colour[i], 4 * sizeof(float));
    } else if (env.kind[i] == 1 && np < slots) {
      memcpy(pointPos[np], env.position[i], 3 * sizeof(float));
      pointPos[np][3] = env.range[i];
      memcpy(pointCol[np++], env.colour[i], 4 * sizeof(float));
    }
  }
  // Uniform values persist in a program, so free slots are overwritten or lights of an earlier
  // draw would still shine. Black makes their contribution zero.
  const float unused[4] = {0.0f, 1.0f, 0.0f, 1.0f}, black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (; nd < slots; ++nd) {
    memcpy(dirDir[nd], unused, sizeof(unused));
    memcpy(dirCol[nd], black, sizeof(black));
  }
  for (; np < slots; ++np) {
    memcpy(pointPos[np], unused, sizeof(unused));
    memcpy(pointCol[np], black, sizeof(black));
  }
  const int* e = p->engine;
  if (e[kU_LightAmbient] >= 0) glUniform4fv(e[kU_LightAmbient], 1, env.ambient);
  if (e[kU_LightDirDir] >= 0) glUniform4fv(e[kU_LightDirDir], slots, &dirDir[0][0]);
  if (e[kU_LightDirColour] >= 0) glUniform4fv(e[kU_LightDirColour], slots, &dirCol[0][0]);
  if (e[kU_LightPointPosRange] >= 0) glUniform4fv(e[kU_LightPointPosRange], slots, &pointPos[0][0]);
  if (e[kU_LightPointColour] >= 0) glUniform4fv(e[kU_LightPointColour], slots, &pointCol[0][0]);
}

// Notes an attribute the draw reads; the batcher enables the arrays.
void Enable(int location) {
  // A location of -1 means the program does not read the attribute. The list holds at most 16
  // entries, and further ones are dropped.
  if (location < 0 || location >= 32 || g_Batch.enabledCount >= 16) return;
  g_Batch.enabledAttribs[g_Batch.enabledCount++] = location;
}
}  // namespace

// Bit 0 of the variant turns on fog, bit 1 the alpha test, and bits 2 and 3 hold the power of two
// for the light count. Variant 11 with lights gives both defines and MAX_VS_LIGHTS 4. The header
// goes first because GLSL wants #version ahead of other code.
char* Shader_BuildSource(int variant, const char* header, const char* prelude, const char* body, bool lights) {
  char defines[128];
  int n = 0;
  defines[0] = '\0';
  if (variant & 1) n += snprintf(defines + n, sizeof(defines) - n, "#define USE_FOG\n");
  if (variant & 2) n += snprintf(defines + n, sizeof(defines) - n, "#define USE_ALPHATEST\n");
  if (lights) snprintf(defines + n, sizeof(defines) - n, "%s%d\n", "#define MAX_VS_LIGHTS ", 1 << ((variant >> 2) & 3));
  size_t total = strlen(header) + strlen(defines) + strlen(prelude) + strlen(body) + 1;
  char* text = static_cast<char*>(MemAlloc(total));
  snprintf(text, total, "%s%s%s%s", header, defines, prelude, body);
  return text;
}

// Returns the new table index, or -1 when compiling or linking fails, in which case no index is
// used up. The texts are duplicated, so the caller keeps and frees its own.
int ShaderProgram_Create(const char* vertexText, const char* fragmentText, char** errorOut, int* failingStageOut,
                         int attribCount, const char* const* attribNames) {
  auto* p = new ShaderProgram();
  // Location 0 is valid in GL, so unset entries must hold -1 rather than zero.
  for (int& e : p->engine) e = -1;
  p->vertexText = Text_Duplicate(vertexText != nullptr ? vertexText : "");
  p->fragmentText = Text_Duplicate(fragmentText != nullptr ? fragmentText : "");
  if (!Link(p, errorOut, failingStageOut, attribCount, attribNames)) {
    Destroy(p);
    return -1;
  }
  // Only the array of pointers may move when it grows; a ShaderProgram pointer obtained earlier
  // stays valid.
  s_programs = static_cast<ShaderProgram**>(
      MemoryManager_ReallocPtr(reinterpret_cast<void**>(&s_programs), sizeof(ShaderProgram*) * (s_programCount + 1),
                               __FILE__, __LINE__));
  s_programs[s_programCount] = p;
  return s_programCount++;
}

// An index outside the table, such as the -1 for no program, gives null, so callers can pass an
// unchecked index and test the result.
ShaderProgram* ShaderProgram_Get(int64_t index) {
  if (index < 0 || index >= s_programCount) return nullptr;
  return s_programs[index];
}

int ShaderProgram_Count() { return s_programCount; }

// Gives -1 for a set or variant out of range and for a built-in that has not been created.
int Shader_BuiltinIndex(int set, int variant) {
  EnsureBuiltinTable();
  if (set < 0 || set >= kSetCount || variant < 0 || variant >= kBuiltinSetSizes[set]) return -1;
  return s_builtin[set][variant];
}

// Takes a GL name, not a table index. A direct glUseProgram elsewhere must update s_boundGL as
// well, or this early return would keep the wrong program bound.
void Shader_UseProgram(int glProgram) {
  if (glProgram == s_boundGL) return;
  glUseProgram(static_cast<GLuint>(glProgram < 0 ? 0 : glProgram));
  s_boundGL = glProgram;
}

void Shader_CreateBuiltins() {
  EnsureBuiltinTable();
  struct SetTexts {
    const char* vertexBody;
    const char* fragmentBody;
    bool lights;
  };
  const SetTexts sets[kSetCount] = {
      {kVertexBodyTextured, kFragmentBodyTextured, false},
      {kVertexBodyTextured, kFragmentBodyTextured, false},
      {kVertexBodyLit, kFragmentBodyTextured, true},
      {kVertexBodyColour, kFragmentBodyColour, false},
  };
  for (int s = 0; s < kSetCount; ++s) {
    // A set whose first variant exists is taken as built, so repeated calls do not add programs.
    // Shader_ForgetBuiltins clears that mark.
    if (s_builtin[s][0] != -1) continue;
    for (int v = 0; v < kBuiltinSetSizes[s]; ++v) {
      char* vertex = Shader_BuildSource(v, kVertexHeader, kVertexPrelude, sets[s].vertexBody, sets[s].lights);
      char* fragment = Shader_BuildSource(v, kFragmentHeader, kFragmentPrelude, sets[s].fragmentBody, false);
      s_builtin[s][v] = ShaderProgram_Create(vertex, fragment, nullptr, nullptr, 0, nullptr);
      MemFree(vertex);
      MemFree(fragment);
    }
  }
}

// Only the indices are forgotten; the programs stay in the table and keep their places.
void Shader_ForgetBuiltins() {
  s_builtinReady = false;
  EnsureBuiltinTable();
}

void Shader_ReleaseGLObjects() {
  // GL postpones deleting a program that is in use, so it is unbound first.
  if (s_boundGL > 0) glUseProgram(0);
  s_boundGL = -1;
  for (int i = 0; i < s_programCount; ++i) DeleteGLObjects(s_programs[i]);
}

// Recompiles the programs that have no GL program, from their stored texts and under their old
// indices. A program that fails keeps its table entry with no GL objects.
void Shader_RestorePrograms() {
  for (int i = 0; i < s_programCount; ++i) {
    ShaderProgram* p = s_programs[i];
    if (p->program != -1) continue;
    DeleteGLObjects(p);
    // The new GL program holds no matrices yet, so the stamp of the old one must not suppress the
    // next upload.
    p->matricesStamp = -1;
    if (!Link(p, nullptr, nullptr, 0, nullptr)) DeleteGLObjects(p);
  }
  if (s_current != -1) {
    ShaderProgram* p = ShaderProgram_Get(s_current);
    if (p != nullptr && p->program >= 0) Shader_UseProgram(p->program);
    else s_current = -1;
  }
  // A change that was still waiting is dropped here, and the request falls back to the program
  // that is current now.
  if (s_current != s_requested) {
    g_ShaderChangePending = false;
    s_requested = s_current;
  }
}

// Clears the program table and the user selection only. Shader_ForgetBuiltins must also run before
// Shader_CreateBuiltins can fill the sets again.
void Shader_DestroyAll() {
  for (int i = 0; i < s_programCount; ++i) Destroy(s_programs[i]);
  MemFree(s_programs);
  s_programs = nullptr;
  s_programCount = 0;
  s_current = s_requested = -1;
  g_ShaderChangePending = false;
}

void Shader_RequestProgram(int index) {
  if (index == s_requested) return;
  // Returning to the current program cancels a waiting change: with 30 current, requesting 31 and
  // then 30 leaves nothing to apply.
  g_ShaderChangePending = index != s_current;
  s_requested = index;
}

int Shader_CurrentProgram() { return s_current; }

// A request for -1, or for a program without a GL object, ends with s_current at -1, so the
// following draws use the built-ins.
void Shader_ApplyPending() {
  if (!g_ShaderChangePending) return;
  ShaderProgram* p = ShaderProgram_Get(s_requested);
  if (p != nullptr && p->program >= 0) {
    s_current = s_requested;
    if (Graphics_Started()) {
      Shader_UseProgram(p->program);
      UploadMatrices(p);
    }
  } else {
    s_current = -1;
  }
  g_ShaderChangePending = false;
}

void Shader_UploadMatricesToCurrent() {
  ShaderProgram* p = ShaderProgram_Get(s_current);
  if (p == nullptr || p->program < 0 || !Graphics_Started()) return;
  // Only a "ts_Matrices" of four columns takes them.
  for (int i = 0; i < p->uniformCount; ++i) {
    // The uniform is found by location because GL may list an array as "ts_Matrices[0]", which
    // would not equal the plain name.
    if (p->uniforms[i].location != p->engine[kU_Matrices] || p->uniforms[i].columns != 4) continue;
    Shader_UseProgram(p->program);
    UploadMatrices(p);
    return;
  }
}

// Takes the larger count, not the sum, since both kinds have their own array of the same length.
// Three directional lights and one point light give 3. It must run after a change to the enabled
// mask or the kinds for the draw to see it.
void Shader_UpdateLightCount() {
  int directional = 0, point = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((g_LightEnv.enabledMask >> i) & 1u)) continue;
    if (g_LightEnv.kind[i] == 0) ++directional;
    else ++point;
  }
  g_LightEnv.lightCount = directional > point ? directional : point;
}

// Returns the bound program, or null when no user program is usable and no built-in fits the
// layout.
ShaderProgram* Graphics_SelectProgram(int layout) {
  g_Batch.enabledCount = 0;
  CVertexFormat* format = nullptr;
  int bits;
  if (layout & kVertexFormatBit) {
    format = VertexFormat_Get(layout);
    // The bits are 1 position, 2 colour, 4 texture coordinate and 8 normal. Built-ins need an
    // exact match of 3, 7 or 15, so a format with only position and texture coordinate gives 5 and
    // finds none.
    bits = 0;
    if (format != nullptr)
      for (int i = 0; i < format->elementCount; ++i) {
        switch (format->elements[i].usage) {
          case 1: bits |= 1; break;
          case 2: bits |= 2; break;
          case 3: bits |= 8; break;
          case 4: bits |= 4; break;
          default: break;
        }
      }
  } else {
    bits = layout == kLayoutColour ? 3 : layout == kLayoutTextured ? 7 : 15;
  }
  ShaderProgram* p = nullptr;
  int lightSlots = 0;
  ShaderProgram* user = s_current >= 0 ? ShaderProgram_Get(s_current) : nullptr;
  if (user != nullptr && user->program >= 0) {
    p = user;
    Shader_UseProgram(p->program);
  } else {
    EnsureBuiltinTable();
    const int variant = (g_GLState.fog ? 1 : 0) | (g_GLState.alphaTest ? 2 : 0);
    int index = -1;
    if (bits == 15 && g_GLState.lighting) {
      // The light count is rounded up to a power of two. Three lights with fog give exponent 2,
      // four slots and variant (2 << 2) | 1 = 9. Zero lights use the one-slot program with black
      // fillers, leaving the ambient colour.
      static const int kExponent[9] = {0, 0, 1, 2, 2, 3, 3, 3, 3};
      static const int kSlots[9] = {1, 1, 2, 4, 4, 8, 8, 8, 8};
      int count = g_LightEnv.lightCount < 0 ? 0 : g_LightEnv.lightCount > 8 ? 8 : g_LightEnv.lightCount;
      index = s_builtin[kSetLit][(kExponent[count] << 2) | variant];
      lightSlots = kSlots[count];
    } else if (bits == 15) {
      index = s_builtin[kSetUnlit][variant];
    } else if (bits == 7) {
      index = s_builtin[kSetTextured][variant];
    } else if (bits == 3) {
      index = s_builtin[kSetColour][variant];
    }
    p = ShaderProgram_Get(index);
    if (p == nullptr || p->program < 0) return nullptr;
    Shader_UseProgram(p->program);
    // Only built-ins are brought up to date here. A user program gets its matrices from
    // Shader_ApplyPending and Shader_UploadMatricesToCurrent.
    if (p->matricesStamp != g_MatricesVersion) UploadMatrices(p);
  }
  if (g_GLState.fog) UploadFog(p);
  if (g_GLState.alphaTest) {
    if (p->engine[kU_AlphaTestEnabled] >= 0) glUniform1i(p->engine[kU_AlphaTestEnabled], 1);
    if (p->engine[kU_AlphaRefValue] >= 0)
      glUniform1f(p->engine[kU_AlphaRefValue], static_cast<float>(g_GLState.alphaRef) / 255.0f);
  }
  if (lightSlots > 0) UploadLights(p, lightSlots);
  // Declared attributes are paired with format elements by usage and usage index, so their order
  // may differ. The first match ends the search, which keeps an attribute from being listed twice.
  if (format != nullptr && p->attribCount > 0 && format->glAttribs != nullptr) {
    if (p->attribUsages != nullptr) {
      for (int a = 0; a < p->attribCount; ++a)
        for (int i = 0; i < format->elementCount; ++i)
          if (format->elements[i].usage == p->attribUsages[a] &&
              format->glAttribs[i].usageIndex == p->attribUsageIndices[a]) {
            Enable(p->attribLocations[a]);
            break;
          }
    } else {
      int n = p->attribCount < format->elementCount ? p->attribCount : format->elementCount;
      for (int i = 0; i < n; ++i) Enable(p->attribLocations[i]);
    }
    return p;
  }
  // The layout may offer more than the program reads: an unlit program has no in_Normal, its
  // location is -1 and Enable skips it.
  if (bits & 1) Enable(p->position);
  if (bits & 8) Enable(p->normal);
  if (bits & 2) Enable(p->colour);
  if (bits & 4) Enable(p->texCoord);
  return p;
}

// The save area first, then the game bundle.
static char* ReadWholeFile(const char* name) {
  if (File_ExistsSave(name)) return File_ReadSave(name, nullptr);
  return File_ReadBundle(name, nullptr);
}

// Returns -1 when either file cannot be read or the program does not build. Variant 0 adds no
// defines, so the prelude's fog and alpha-test helpers have no effect in these shaders and the
// light arrays have 8 slots.
int Shader_CreateFromFiles(const char* vertexFile, const char* fragmentFile) {
  char* vs = ReadWholeFile(vertexFile);
  char* fs = ReadWholeFile(fragmentFile);
  int index = -1;
  if (vs != nullptr && fs != nullptr) {
    char* vertex = Shader_BuildSource(0, kVertexHeader, kVertexPrelude, vs, false);
    char* fragment = Shader_BuildSource(0, kFragmentHeader, kFragmentPrelude, fs, false);
    index = ShaderProgram_Create(vertex, fragment, nullptr, nullptr, 0, nullptr);
    MemFree(vertex);
    MemFree(fragment);
  }
  MemFree(vs);
  MemFree(fs);
  return index;
}
