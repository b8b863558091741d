// The vertex format built-ins: one format at a time is under construction,
// named adds take the next element bit (1, 2, 4, ... and 0 after 32 adds, when
// they refuse), and the end registers the format (Graphics_VertexFormat.h).
// Every refusal is a non-fatal runtime error that changes nothing.
#include "Function/Function_VertexFormat.h"

#include <cstdio>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_GraphicArgs.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"

using namespace gfxargs;

namespace {

#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
#define UNUSED_ARGS (void)result, (void)self, (void)other, (void)argc, (void)args

CVertexFormat* s_building = nullptr;
uint32_t s_nextBit = 0;

HANDLER(F_Begin) {
  UNUSED_ARGS;
  SetReal(result, -1);
  if (argc != 0) {
    Error_Report("vertex_format_begin(): Illegal argument count", false);
    return;
  }
  if (s_building != nullptr) {
    Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.", false);
    return;
  }
  s_building = new CVertexFormat();
  s_nextBit = 1;
}

HANDLER(F_Delete) {
  UNUSED_ARGS;
  if (Graphics_Started()) Graphics_Flush();
  const int id = Arg_GetInt32(args, 0);
  if (CVertexFormat* format = VertexFormat_Get(id)) VertexFormat_Delete(format);
}

HANDLER(F_End) {
  UNUSED_ARGS;
  if (s_building == nullptr) {
    Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.", false);
    return;
  }
  const int id = VertexFormat_Finish(s_building);
  s_building = nullptr;
  s_nextBit = 0;
  SetReal(result, id);
}

// A named add: a format under construction and an element bit left.
template <int Type, int Usage>
void Add(const char* name) {
  char message[96];
  if (s_building == nullptr) {
    snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
    Error_Report(message, false);
    return;
  }
  if (s_nextBit == 0) {
    snprintf(message, sizeof message, "%s(): Too many elements", name);
    Error_Report(message, false);
    return;
  }
  VertexFormat_AddElement(s_building, Type, Usage, static_cast<int>(s_nextBit));
  s_nextBit <<= 1;
}

HANDLER(F_AddPosition) {
  UNUSED_ARGS;
  Add<2, 1>("vertex_format_add_position");
}
HANDLER(F_AddPosition3D) {
  UNUSED_ARGS;
  Add<3, 1>("vertex_format_add_position_3d");
}
HANDLER(F_AddColour) {
  UNUSED_ARGS;
  Add<5, 2>("vertex_format_add_colour");
}
HANDLER(F_AddNormal) {
  UNUSED_ARGS;
  Add<3, 3>("vertex_format_add_normal");
}
HANDLER(F_AddTexcoord) {
  UNUSED_ARGS;
  Add<2, 4>("vertex_format_add_textcoord");
}

// The custom add checks its type and usage; with no format under
// construction it reports that and touches nothing. Past 32 adds its element
// takes bit 0.
HANDLER(F_AddCustom) {
  UNUSED_ARGS;
  const int type = I(argc, args, 0), usage = I(argc, args, 1);
  if (type < 1 || type > 6) {
    Error_Report("vertex_format_add_custom(): illegal types", false);
    return;
  }
  if (usage < 1 || usage > 14) {
    Error_Report("vertex_format_add_custom(): illegal usage", false);
    return;
  }
  if (s_building == nullptr) {
    Error_Report("vertex_format_add_custom(): haven't started a new format.", false);
    return;
  }
  VertexFormat_AddElement(s_building, type, usage == 5 || usage == 6 ? 4 : usage, static_cast<int>(s_nextBit));
  s_nextBit <<= 1;
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int count;
};
constexpr Entry kFormatBuiltins[] = {
    {"vertex_format_begin", F_Begin, 0},
    {"vertex_format_delete", F_Delete, 1},
    {"vertex_format_end", F_End, 0},
    {"vertex_format_add_position", F_AddPosition, 0},
    {"vertex_format_add_position_3d", F_AddPosition3D, 0},
    {"vertex_format_add_colour", F_AddColour, 0},
    {"vertex_format_add_color", F_AddColour, 0},
    {"vertex_format_add_normal", F_AddNormal, 0},
    {"vertex_format_add_textcoord", F_AddTexcoord, 0},
    {"vertex_format_add_texcoord", F_AddTexcoord, 0},
    {"vertex_format_add_custom", F_AddCustom, 2},
};

}  // namespace

void VertexFormat_Register() {
  for (const Entry& e : kFormatBuiltins) Function_Add(e.name, e.handler, e.count, -1);
}
