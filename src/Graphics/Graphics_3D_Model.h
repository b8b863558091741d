// 3D models: numbered lists of recorded drawing commands (primitive begin and
// end, eight kinds of vertex, six solid shapes), saved and loaded as text and
// drawn at a position with a texture. The first draw with a texture replays
// the commands once into a graphics recorder kept by the model; later draws
// with that texture draw the recorder (recoloured when the draw colour
// changed). Commands added after a draw reach recorders built later only.
//
// The text: "100", the command count, then one line per command: the kind and
// ten values with four decimals. Files separate values with " %10.4f", buffers
// with " %.4f" and end every line with a zero byte. Reading skips any run of
// zero, LF and CR bytes between lines. Numbers are written and read in the "C"
// form whatever the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class GraphicsRecorder;

enum D3DCommandKind : int32_t {
  kCmdPrimitiveBegin = 0,
  kCmdPrimitiveEnd,
  kCmdVertex,
  kCmdVertexColour,
  kCmdVertexTexture,
  kCmdVertexTextureColour,
  kCmdVertexNormal,
  kCmdVertexNormalColour,
  kCmdVertexNormalTexture,
  kCmdVertexNormalTextureColour,
  kCmdBlock,
  kCmdCylinder,
  kCmdCone,
  kCmdEllipsoid,
  kCmdWall,
  kCmdFloor,
  kCmdKindCount
};

// A kind and ten values; the colours, closed flags and step counts are whole
// numbers, the rest single-precision floats (D3DCommand_IsInteger).
struct D3DCommand {
  int32_t kind = 0;
  union Value {
    float f;
    int32_t i;
  } v[10] = {};
};
static_assert(sizeof(D3DCommand) == 44);
// Whether value `index` (0..9) of a command of `kind` is a whole number.
bool D3DCommand_IsInteger(int32_t kind, int index);

// ---- the table --------------------------------------------------------------------
int32_t D3DModel_Create();
void D3DModel_Destroy(int32_t model);
void D3DModel_Clear(int32_t model);
bool D3DModel_Exists(int32_t model);
// Live and free slots (tests).
int32_t D3DModel_TableCount();
void D3DModel_FreeAll();

// ---- commands --------------------------------------------------------------------
// Appends a command; false for a model that does not exist.
bool D3DModel_AddCommand(int32_t model, const D3DCommand& command);
int32_t D3DModel_CommandCount(int32_t model);
int32_t D3DModel_CommandCapacity(int32_t model);
// Null past the end or for no model.
const D3DCommand* D3DModel_GetCommand(int32_t model, int32_t index);

bool D3DModel_PrimitiveBegin(int32_t model, int32_t kind);
bool D3DModel_PrimitiveEnd(int32_t model);
bool D3DModel_Vertex(int32_t model, float x, float y, float z);
bool D3DModel_VertexColour(int32_t model, float x, float y, float z, int32_t colour, float alpha);
bool D3DModel_VertexTexture(int32_t model, float x, float y, float z, float u, float v);
bool D3DModel_VertexTextureColour(int32_t model, float x, float y, float z, float u, float v, int32_t colour,
                                  float alpha);
bool D3DModel_VertexNormal(int32_t model, float x, float y, float z, float nx, float ny, float nz);
bool D3DModel_VertexNormalColour(int32_t model, float x, float y, float z, float nx, float ny, float nz,
                                 int32_t colour, float alpha);
bool D3DModel_VertexNormalTexture(int32_t model, float x, float y, float z, float nx, float ny, float nz, float u,
                                  float v);
bool D3DModel_VertexNormalTextureColour(int32_t model, float x, float y, float z, float nx, float ny, float nz,
                                        float u, float v, int32_t colour, float alpha);
bool D3DModel_Block(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                    float vrepeat);
bool D3DModel_Cylinder(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat, bool closed, int32_t steps);
bool D3DModel_Cone(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat, bool closed, int32_t steps);
bool D3DModel_Ellipsoid(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                        float vrepeat, int32_t steps);
bool D3DModel_Wall(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat);
bool D3DModel_Floor(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                    float vrepeat);

// ---- text ------------------------------------------------------------------------
// The model as text: the file form, or the buffer form (whose lines each end
// with a zero byte, so `out` holds the zero bytes too). False for no model.
bool D3DModel_WriteText(int32_t model, bool bufferForm, std::string* out);
// Clears the model, then reads the text. False, with a message naming
// `source` on the main console, for text that is not a model (empty, first
// line not "100", a count that is negative or larger than the lines that
// follow, a command line without a kind); the model is then left empty.
bool D3DModel_ReadText(int32_t model, const char* text, size_t size, const char* source);
// The file form at a path; Load clears the model whatever the outcome.
bool D3DModel_Save(int32_t model, const char* path);
bool D3DModel_Load(int32_t model, const char* path);

// ---- drawing ---------------------------------------------------------------------
// Draws the model moved by (x, y, z) with a texture (a page index, an entry id,
// or -1 for none).
void D3DModel_Draw(int32_t model, int64_t texture, float x, float y, float z);
// The recorders a model holds, in list order (tests).
int32_t D3DModel_RecorderCount(int32_t model);
GraphicsRecorder* D3DModel_GetRecorder(int32_t model, int32_t index);
// Replays in total, over all models (tests: a draw that reuses its recorder adds none).
int64_t D3DModel_ReplayCount();
