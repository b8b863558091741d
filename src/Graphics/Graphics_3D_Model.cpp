// 3D models (see Graphics_3D_Model.h).
//
// The table never shrinks: a destroyed model leaves a null slot that the next
// creation takes. A model's commands grow 0 -> 32 -> 64 ...; a load reserves
// exactly the count its text gives, after checking that the text holds that
// many command lines, so a damaged count cannot make it allocate more than the
// text's own size accounts for.
#include "Graphics/Graphics_3D_Model.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <locale.h>

#include "Base/Console.h"
#include "Graphics/Graphics_3DBatch.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

struct C3DModel {
  std::vector<D3DCommand> commands;
  GraphicsRecorder* head = nullptr;
  GraphicsRecorder* tail = nullptr;
  int32_t recorderCount = 0;
};

std::vector<C3DModel*> g_models;
int64_t g_replays = 0;

C3DModel* Get(int32_t model) {
  if (model < 0 || static_cast<size_t>(model) >= g_models.size()) return nullptr;
  return g_models[static_cast<size_t>(model)];
}

void Unlink(C3DModel* m, GraphicsRecorder* r) {
  (r->previous != nullptr ? r->previous->next : m->head) = r->next;
  (r->next != nullptr ? r->next->previous : m->tail) = r->previous;
  r->next = r->previous = nullptr;
  --m->recorderCount;
}

void DestroyRecorders(C3DModel* m) {
  for (GraphicsRecorder* r = m->head; r != nullptr;) {
    GraphicsRecorder* next = r->next;
    delete r;
    r = next;
  }
  m->head = m->tail = nullptr;
  m->recorderCount = 0;
}

void ClearModel(C3DModel* m) {
  std::vector<D3DCommand>().swap(m->commands);
  DestroyRecorders(m);
}

D3DCommand Make(int32_t kind, std::initializer_list<float> floats) {
  D3DCommand c;
  c.kind = kind;
  int k = 0;
  for (float f : floats) c.v[k++].f = f;
  return c;
}

bool Add(int32_t model, const D3DCommand& c) { return D3DModel_AddCommand(model, c); }

}  // namespace

bool D3DCommand_IsInteger(int32_t kind, int index) {
  switch (kind) {
    case kCmdVertexColour: return index == 3;
    case kCmdVertexTextureColour: return index == 5;
    case kCmdVertexNormalColour: return index == 6;
    case kCmdVertexNormalTextureColour: return index == 8;
    case kCmdCylinder:
    case kCmdCone: return index == 8 || index == 9;
    case kCmdEllipsoid: return index == 8;
    default: return false;
  }
}

// ---- the table ------------------------------------------------------------------------

int32_t D3DModel_Create() {
  for (size_t i = 0; i < g_models.size(); ++i) {
    if (g_models[i] == nullptr) {
      g_models[i] = new C3DModel();
      return static_cast<int32_t>(i);
    }
  }
  if (g_models.size() == g_models.capacity()) g_models.reserve(g_models.size() + 16);
  g_models.push_back(new C3DModel());
  return static_cast<int32_t>(g_models.size() - 1);
}

void D3DModel_Destroy(int32_t model) {
  C3DModel* m = Get(model);
  if (m == nullptr) return;
  ClearModel(m);
  delete m;
  g_models[static_cast<size_t>(model)] = nullptr;
}

void D3DModel_Clear(int32_t model) {
  if (C3DModel* m = Get(model)) ClearModel(m);
}

bool D3DModel_Exists(int32_t model) { return Get(model) != nullptr; }
int32_t D3DModel_TableCount() { return static_cast<int32_t>(g_models.size()); }

void D3DModel_FreeAll() {
  for (size_t i = 0; i < g_models.size(); ++i) D3DModel_Destroy(static_cast<int32_t>(i));
  std::vector<C3DModel*>().swap(g_models);
}

// ---- commands -------------------------------------------------------------------------

bool D3DModel_AddCommand(int32_t model, const D3DCommand& command) {
  C3DModel* m = Get(model);
  if (m == nullptr) return false;
  std::vector<D3DCommand>& list = m->commands;
  if (list.size() == list.capacity()) list.reserve(list.capacity() == 0 ? 32 : list.capacity() * 2);
  list.push_back(command);
  // The cached vertex buffers hold the commands as they were: a changed model
  // builds them again at its next draw.
  DestroyRecorders(m);
  return true;
}

int32_t D3DModel_CommandCount(int32_t model) {
  const C3DModel* m = Get(model);
  return m != nullptr ? static_cast<int32_t>(m->commands.size()) : 0;
}

int32_t D3DModel_CommandCapacity(int32_t model) {
  const C3DModel* m = Get(model);
  return m != nullptr ? static_cast<int32_t>(m->commands.capacity()) : 0;
}

const D3DCommand* D3DModel_GetCommand(int32_t model, int32_t index) {
  const C3DModel* m = Get(model);
  if (m == nullptr || index < 0 || static_cast<size_t>(index) >= m->commands.size()) return nullptr;
  return &m->commands[static_cast<size_t>(index)];
}

bool D3DModel_PrimitiveBegin(int32_t model, int32_t kind) {
  return Add(model, Make(kCmdPrimitiveBegin, {static_cast<float>(kind)}));
}
bool D3DModel_PrimitiveEnd(int32_t model) { return Add(model, Make(kCmdPrimitiveEnd, {})); }
bool D3DModel_Vertex(int32_t model, float x, float y, float z) { return Add(model, Make(kCmdVertex, {x, y, z})); }
bool D3DModel_VertexColour(int32_t model, float x, float y, float z, int32_t colour, float alpha) {
  D3DCommand c = Make(kCmdVertexColour, {x, y, z, 0, alpha});
  c.v[3].i = colour;
  return Add(model, c);
}
bool D3DModel_VertexTexture(int32_t model, float x, float y, float z, float u, float v) {
  return Add(model, Make(kCmdVertexTexture, {x, y, z, u, v}));
}
bool D3DModel_VertexTextureColour(int32_t model, float x, float y, float z, float u, float v, int32_t colour,
                                  float alpha) {
  D3DCommand c = Make(kCmdVertexTextureColour, {x, y, z, u, v, 0, alpha});
  c.v[5].i = colour;
  return Add(model, c);
}
bool D3DModel_VertexNormal(int32_t model, float x, float y, float z, float nx, float ny, float nz) {
  return Add(model, Make(kCmdVertexNormal, {x, y, z, nx, ny, nz}));
}
bool D3DModel_VertexNormalColour(int32_t model, float x, float y, float z, float nx, float ny, float nz,
                                 int32_t colour, float alpha) {
  D3DCommand c = Make(kCmdVertexNormalColour, {x, y, z, nx, ny, nz, 0, alpha});
  c.v[6].i = colour;
  return Add(model, c);
}
bool D3DModel_VertexNormalTexture(int32_t model, float x, float y, float z, float nx, float ny, float nz, float u,
                                  float v) {
  return Add(model, Make(kCmdVertexNormalTexture, {x, y, z, nx, ny, nz, u, v}));
}
bool D3DModel_VertexNormalTextureColour(int32_t model, float x, float y, float z, float nx, float ny, float nz,
                                        float u, float v, int32_t colour, float alpha) {
  D3DCommand c = Make(kCmdVertexNormalTextureColour, {x, y, z, nx, ny, nz, u, v, 0, alpha});
  c.v[8].i = colour;
  return Add(model, c);
}
bool D3DModel_Block(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                    float vrepeat) {
  return Add(model, Make(kCmdBlock, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat}));
}
bool D3DModel_Cylinder(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat, bool closed, int32_t steps) {
  D3DCommand c = Make(kCmdCylinder, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
  c.v[8].i = closed ? 1 : 0;
  c.v[9].i = steps;
  return Add(model, c);
}
bool D3DModel_Cone(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat, bool closed, int32_t steps) {
  D3DCommand c = Make(kCmdCone, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
  c.v[8].i = closed ? 1 : 0;
  c.v[9].i = steps;
  return Add(model, c);
}
bool D3DModel_Ellipsoid(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                        float vrepeat, int32_t steps) {
  D3DCommand c = Make(kCmdEllipsoid, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat});
  c.v[8].i = steps;
  return Add(model, c);
}
bool D3DModel_Wall(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat) {
  return Add(model, Make(kCmdWall, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat}));
}
bool D3DModel_Floor(int32_t model, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                    float vrepeat) {
  return Add(model, Make(kCmdFloor, {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat}));
}

// ---- text -----------------------------------------------------------------------------

namespace {

// Appends a number with four decimals ("%.4f", right-aligned in `width`),
// independent of the locale.
void AppendFixed(std::string* out, double value, int width) {
  char digits[400];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  const int length = static_cast<int>(r.ptr - digits);
  if (length < width) out->append(static_cast<size_t>(width - length), ' ');
  out->append(digits, static_cast<size_t>(length));
}

void AppendInt(std::string* out, int64_t value) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, r.ptr);
}

// The text between separators (zero, LF, CR); runs of separators are skipped.
class LineReader {
 public:
  LineReader(const char* text, size_t size) : p_(text), end_(text + size) {}
  bool Next(const char** begin, const char** end) {
    while (p_ < end_ && IsSeparator(*p_)) ++p_;
    if (p_ == end_) return false;
    *begin = p_;
    while (p_ < end_ && !IsSeparator(*p_)) ++p_;
    *end = p_;
    return true;
  }
  // Lines left, without moving.
  int64_t Count() const {
    int64_t n = 0;
    bool inLine = false;
    for (const char* q = p_; q < end_; ++q) {
      const bool separator = IsSeparator(*q);
      if (!separator && !inLine) ++n;
      inLine = !separator;
    }
    return n;
  }

 private:
  static bool IsSeparator(char c) { return c == '\0' || c == '\n' || c == '\r'; }
  const char* p_;
  const char* end_;
};

// The C library's number readers in the "C" locale, whatever the user's:
// a comma decimal separator must not change what a model file means.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Each reads the next number of a zero-terminated line and moves `p` past
// it; false (p unchanged) when there is none.
bool ReadInt(const char*& p, int64_t* out) {
  char* after = nullptr;
  const long long value = strtoll_l(p, &after, 10, CLocale());
  if (after == p) return false;
  *out = value;
  p = after;
  return true;
}
bool ReadFloat(const char*& p, float* out) {
  char* after = nullptr;
  const float value = strtof_l(p, &after, CLocale());
  if (after == p) return false;
  *out = value;
  p = after;
  return true;
}
bool ReadDouble(const char*& p, double* out) {
  char* after = nullptr;
  const double value = strtod_l(p, &after, CLocale());
  if (after == p) return false;
  *out = value;
  p = after;
  return true;
}

// A whole number read as a real, cut toward zero into the int32 range.
int32_t Truncate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// d3d_model_load answers 1 for any file it found, so a file that is not a
// model or cannot be read would leave only an empty model behind; this line
// on the console is the one trace of why.
bool Fail(const char* source, const char* what) {
  ReleaseConsole.Output("d3d_model: %s: %s\n", source != nullptr ? source : "(model text)", what);
  return false;
}

}  // namespace

bool D3DModel_WriteText(int32_t model, bool bufferForm, std::string* out) {
  const C3DModel* m = Get(model);
  if (m == nullptr || out == nullptr) return false;
  out->clear();
  out->reserve(16 + m->commands.size() * (bufferForm ? 80 : 120));
  static const char end[2] = {'\n', '\0'};  // the buffer form keeps the zero byte
  const size_t endLength = bufferForm ? 2 : 1;
  out->append("100");
  out->append(end, endLength);
  AppendInt(out, static_cast<int64_t>(m->commands.size()));
  out->append(end, endLength);
  for (const D3DCommand& c : m->commands) {
    AppendInt(out, c.kind);
    for (int k = 0; k < 10; ++k) {
      out->push_back(' ');
      const double value = D3DCommand_IsInteger(c.kind, k) ? static_cast<double>(c.v[k].i) : c.v[k].f;
      AppendFixed(out, value, bufferForm ? 0 : 10);
    }
    out->append(end, endLength);
  }
  return true;
}

bool D3DModel_ReadText(int32_t model, const char* text, size_t size, const char* source) {
  C3DModel* m = Get(model);
  if (m == nullptr) return false;
  ClearModel(m);
  if (text == nullptr || size == 0) return Fail(source, "empty");
  LineReader lines(text, size);
  const char* begin;
  const char* end;
  if (!lines.Next(&begin, &end) || std::string_view(begin, static_cast<size_t>(end - begin)) != "100")
    return Fail(source, "not a model (the first line is not \"100\")");
  if (!lines.Next(&begin, &end)) return true;  // no count: an empty model
  std::string line(begin, end);
  int64_t count = 0;
  const char* p = line.c_str();
  if (!ReadInt(p, &count)) count = 0;
  if (count < 0) return Fail(source, "the command count is negative");
  const int64_t present = lines.Count();
  if (count > present) {
    char message[128];
    snprintf(message, sizeof message, "short: %lld command lines where the count says %lld",
             static_cast<long long>(present), static_cast<long long>(count));
    return Fail(source, message);
  }
  std::vector<D3DCommand> commands;
  commands.reserve(static_cast<size_t>(count));
  for (int64_t n = 0; n < count; ++n) {
    lines.Next(&begin, &end);
    line.assign(begin, end);
    p = line.c_str();
    int64_t kind = 0;
    if (!ReadInt(p, &kind) || kind < INT32_MIN || kind > INT32_MAX) {
      char message[64];
      snprintf(message, sizeof message, "command line %lld does not start with a kind", static_cast<long long>(n + 1));
      return Fail(source, message);
    }
    D3DCommand c;
    c.kind = static_cast<int32_t>(kind);
    // Values missing at the end of a line are 0.
    for (int k = 0; k < 10; ++k) {
      if (D3DCommand_IsInteger(c.kind, k)) {
        double value = 0;
        if (!ReadDouble(p, &value)) break;
        c.v[k].i = Truncate(value);
      } else if (!ReadFloat(p, &c.v[k].f)) {
        break;
      }
    }
    commands.push_back(c);
  }
  m->commands.swap(commands);
  return true;
}

bool D3DModel_Save(int32_t model, const char* path) {
  std::string text;
  if (path == nullptr || !D3DModel_WriteText(model, false, &text)) return false;
  return _WriteFile(path, text.data(), text.size());
}

bool D3DModel_Load(int32_t model, const char* path) {
  C3DModel* m = Get(model);
  if (m == nullptr) return false;
  ClearModel(m);
  size_t size = 0;
  char* text = path != nullptr ? File_ReadWhole(path, &size) : nullptr;
  if (text == nullptr) return Fail(path, "cannot be read");
  const bool ok = D3DModel_ReadText(model, text, size, path);
  MemoryManager_Free(text);
  return ok;
}

// ---- drawing --------------------------------------------------------------------------

namespace {

// Pages at kEntryIdBase and up are entry ids; below, page indices.
bool IsEntry(int64_t texture) { return texture >= kEntryIdBase; }

CGLTexture* GLRecordOf(int64_t texture) {
  if (texture == -1) return nullptr;
  if (IsEntry(texture)) {
    const TexturePageEntry* e = TexturePageEntry_FromId(texture);
    return e != nullptr && Texture_Exists(e->texture) ? Texture_GetGLTexture(e->texture) : nullptr;
  }
  if (texture < 0 || texture > INT32_MAX || !Texture_Exists(static_cast<int>(texture))) return nullptr;
  return Texture_GetGLTexture(static_cast<int>(texture));
}

// "None" never goes stale; a page index or an entry does when it now names
// another GL texture than the one the recorder was built with. An entry whose
// sprite was deleted names none: its recorder is rebuilt (untextured) rather
// than drawn through the freed texture.
bool StillValid(const GraphicsRecorder* r) {
  if (r->texture == -1) return true;
  return GLRecordOf(r->texture) == r->glTexture;
}

// Hands the 3D batch's batches to a model's recorder while it replays.
class RecorderSink final : public D3DBatchRecorder {
 public:
  explicit RecorderSink(GraphicsRecorder* recorder) : recorder_(recorder) {}
  void Record(int kind, int count, const VertexNC* vertices) override { recorder_->Record(kind, count, vertices); }

 private:
  GraphicsRecorder* recorder_;
};

// The primitive kind stored as a float, to the nearest whole number (0, which
// draws nothing, for values no kind can be).
int NearestKind(float f) { return std::fabs(f) < 1e9f ? static_cast<int>(std::lround(f)) : 0; }

// Plays one command through the 3D batch; true when its vertices take the
// draw colour.
bool Play(const D3DCommand& c, int64_t texture) {
  const D3DCommand::Value* v = c.v;
  switch (c.kind) {
    case kCmdPrimitiveBegin: D3D_PrimitiveBegin(NearestKind(v[0].f), texture); return false;
    case kCmdPrimitiveEnd: D3D_PrimitiveEnd(); return false;
    case kCmdVertex: D3D_Vertex(v[0].f, v[1].f, v[2].f); return true;
    case kCmdVertexColour: D3D_VertexColour(v[0].f, v[1].f, v[2].f, v[3].i, v[4].f); return false;
    case kCmdVertexTexture: D3D_VertexTexture(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f); return true;
    case kCmdVertexTextureColour:
      D3D_VertexTextureColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].i, v[6].f);
      return false;
    case kCmdVertexNormal: D3D_VertexNormal(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f); return true;
    case kCmdVertexNormalColour:
      D3D_VertexNormalColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].i, v[7].f);
      return false;
    case kCmdVertexNormalTexture:
      D3D_VertexNormalTexture(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f);
      return true;
    case kCmdVertexNormalTextureColour:
      D3D_VertexNormalTextureColour(v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f, v[8].i, v[9].f);
      return false;
    case kCmdBlock: D3D_DrawBlock(texture, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f); return true;
    case kCmdCylinder:
      D3D_DrawCylinder(texture, v[8].i != 0, v[9].i, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f);
      return true;
    case kCmdCone:
      D3D_DrawCone(texture, v[8].i != 0, v[9].i, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f);
      return true;
    case kCmdEllipsoid:
      D3D_DrawEllipsoid(texture, v[8].i, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f);
      return true;
    case kCmdWall: D3D_DrawWall(texture, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f); return true;
    case kCmdFloor: D3D_DrawFloor(texture, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f); return true;
    default: return false;  // kinds outside 0..15 are skipped
  }
}

}  // namespace

void D3DModel_Draw(int32_t model, int64_t texture, float x, float y, float z) {
  C3DModel* m = Get(model);
  if (m == nullptr) return;
  for (GraphicsRecorder* r = m->head; r != nullptr; r = r->next) {
    if (r->texture != texture) continue;
    if (StillValid(r)) {
      const uint32_t colour = Draw_GetColour() & ~1u;
      if ((r->colour & 1u) == 0 && r->colour != colour) r->SetColour(colour);
      r->Draw(x, y, z);
      return;
    }
    Unlink(m, r);
    delete r;
    break;
  }
  auto* r = new GraphicsRecorder();
  r->colour = Draw_GetColour() & ~1u;
  r->texture = texture;
  r->glTexture = GLRecordOf(texture);
  r->previous = m->tail;
  (m->tail != nullptr ? m->tail->next : m->head) = r;
  m->tail = r;
  ++m->recorderCount;
  ++g_replays;
  RecorderSink sink(r);
  // The game may have a primitive of its own open: it goes on after the model
  // (a replay never touches it), and the model's last primitive stays out of it.
  D3D_SetBatchAside();
  D3D_SetRecorder(&sink);
  bool drawColoured = false;
  for (const D3DCommand& c : m->commands) drawColoured |= Play(c, texture);
  D3D_TakeBatchBack();
  if (!drawColoured) r->colour = 1;
  r->Draw(x, y, z);
}

int32_t D3DModel_RecorderCount(int32_t model) {
  const C3DModel* m = Get(model);
  return m != nullptr ? m->recorderCount : 0;
}

GraphicsRecorder* D3DModel_GetRecorder(int32_t model, int32_t index) {
  const C3DModel* m = Get(model);
  if (m == nullptr || index < 0) return nullptr;
  GraphicsRecorder* r = m->head;
  for (int32_t i = 0; r != nullptr && i < index; ++i) r = r->next;
  return r;
}

int64_t D3DModel_ReplayCount() { return g_replays; }
