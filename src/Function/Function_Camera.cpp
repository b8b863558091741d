// Handlers of the camera and view built-ins. Each camera handler except
// camera_set_default answers -1 unless it has something better to say, checks
// its argument count exactly (camera_create_view: 4 to 10) and looks the
// camera up by id once every argument is read: reading one may run game code
// (a valueOf) that destroys cameras or makes new ones. The view handlers
// forward to the view_* built-in variables, which pick view 0 for an index
// outside 0..7. The table's order fixes the built-in ids.
#include "Function/Function_Camera.h"

#include <cstdio>
#include <iterator>

#include "Code/Code_Args.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_BuiltIn.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/RefArray.h"
#include "Javascript/RValue.h"

namespace {

using Args = RValue*;

// The old value is freed before the new one is written, because the result may already hold
// something that owns memory. Handlers rely on this to call it twice: once to put -1 in place, and
// again with the real answer when there is one.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// Sets the result to -1 and checks the count; false (message shown) when wrong.
bool CountIs(RValue& result, int argc, int expected, const char* message) {
  // The -1 goes in before the count is tested, so each early return in a caller, here or further
  // on, already leaves the right answer behind. Calling this first also covers the reads that
  // follow: no argument is touched until the count is known to fit.
  SetReal(result, -1);
  if (argc == expected) return true;
  Error_Show(message, false);
  return false;
}

// The camera named by argument 0, the only argument, or null: after a wrong
// count (with the message shown) or for an id that names no camera. The
// result is -1 either way.
CCamera* CameraArg(RValue& result, int argc, Args args, int expected, const char* message) {
  // The count test has to come first, since with no arguments there is no args[0] to read.
  if (!CountIs(result, argc, expected, message)) return nullptr;
  // The id is converted before GetCamera runs, so any game code started by the conversion has
  // finished by the time the pointer is fetched. Callers use the pointer at once and do not keep
  // it.
  return g_CameraManager.GetCamera(Arg_GetInt32(args, 0));
}

// ---- creation and the active and default cameras ----------------------------------------

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, Args) {
  // The -1 stays in place for both failures: an unwanted argument, which also shows a message, and
  // a manager that gives no camera, which is silent.
  SetReal(result, -1);
  if (argc != 0) {
    Error_Show("camera_create() - doesn't take any arguments", false);
    return;
  }
  CCamera* c = g_CameraManager.CreateCamera();
  if (c != nullptr) SetReal(result, c->GetID());
}

// Reads its values first, creates the camera next, then fills it in and builds its matrices. Only
// the first four arguments are required. The other six are optional from the left, so a script
// that wants to give a border must also give the angle, the target and both speeds.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (argc < 4) {
    Error_Show("camera_create_view() - must have at least 4 arguments", false);
    return;
  }
  // The arguments are all in locals before CreateCamera is called, so a read that stops the
  // handler cannot leave a half-filled camera in the manager.
  const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
  const float w = Arg_GetFloat(args, 2), h = Arg_GetFloat(args, 3);
  // Each optional value has its own test against argc. With six arguments, for example, angle and
  // target come from args[4] and args[5], while both speeds stay at -1 and both borders at 0.
  const float angle = argc > 4 ? Arg_GetFloat(args, 4) : 0.0f;
  const int32_t target = argc > 5 ? Arg_GetInt32(args, 5) : -1;
  const float speedX = argc > 6 ? Arg_GetFloat(args, 6) : -1.0f;
  const float speedY = argc > 7 ? Arg_GetFloat(args, 7) : -1.0f;
  const float borderX = argc > 8 ? Arg_GetFloat(args, 8) : 0.0f;
  const float borderY = argc > 9 ? Arg_GetFloat(args, 9) : 0.0f;
  CCamera* c = g_CameraManager.CreateCamera();
  if (c == nullptr) return;
  c->viewX = x;
  c->viewY = y;
  c->viewW = w;
  c->viewH = h;
  c->angle = angle;
  c->target = target;
  c->speedX = speedX;
  c->speedY = speedY;
  c->borderX = borderX;
  c->borderY = borderY;
  // The matrices are built last because they depend on the fields above: the setters for position,
  // size and angle mark them stale for the same reason. Building earlier would use values the
  // script did not give.
  c->BuildMatrices();
  SetReal(result, c->GetID());
}

// The answer is -1 whether or not a camera was destroyed, so a script cannot tell the two cases
// apart by it. The pointer must not be used after the call to DestroyCamera.
void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (CCamera* c = CameraArg(result, argc, args, 1, "camera_destroy() - wrong number of arguments"))
    g_CameraManager.DestroyCamera(c->GetID());
}

// A successful apply answers -1 as well, since nothing replaces the value CameraArg put there.
void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  if (CCamera* c = CameraArg(result, argc, args, 1, "camera_apply() - wrong number of arguments")) c->Apply();
}

// Arguments are neither counted nor read here. With no active camera the answer stays -1.
void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, -1);
  if (CCamera* c = g_CameraManager.GetActiveCamera()) SetReal(result, c->GetID());
}

// The stored id is looked up again on each call instead of being returned as it stands. Once it no
// longer names a camera, the script gets -1 and not a dead id.
void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, Args) {
  SetReal(result, -1);
  if (CCamera* c = g_CameraManager.GetCamera(g_DefaultCameraId)) SetReal(result, c->GetID());
}

// The result is left as it came, unlike in the other camera handlers, and a missing argument is
// passed over without a message. An id that names no camera keeps the previous default, so the
// default cannot be cleared by passing such an id.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, Args args) {
  if (argc < 1) return;
  const int32_t id = Arg_GetInt32(args, 0);
  if (g_CameraManager.GetCamera(id) != nullptr) g_DefaultCameraId = id;
}

// ---- matrices ------------------------------------------------------------------------------

// The matrix's elements are read before the camera is looked up, and the
// array's row is taken again for each: an element's valueOf is game code that
// may resize the array or destroy the camera.
void SetMatrix(RValue& result, int argc, Args args, bool projection) {
  // This name goes into the two array messages, which are formatted on the spot. The count
  // messages are whole literals because CountIs takes finished text.
  const char* name = projection ? "camera_set_proj_mat()" : "camera_set_view_mat()";
  if (!CountIs(result, argc, 2,
               projection ? "camera_set_proj_mat() - wrong number of arguments"
                          : "camera_set_view_mat() - wrong number of arguments"))
    return;
  // Only the id is kept from this first lookup. It lets an unknown camera end the call before the
  // array is examined, so a bad array is not reported for a camera that does not exist. The
  // pointer used for the store is fetched after the loop.
  const int32_t id = Arg_GetInt32(args, 0);
  if (g_CameraManager.GetCamera(id) == nullptr) return;
  char message[96];
  // This points at the argument slot and not at the array behind it, so each round of the loop
  // follows the slot to whatever array it holds by then.
  const RValue* array = &args[1];
  if (RValue_Kind(array) != VALUE_ARRAY || array->pRefArray == nullptr) {
    snprintf(message, sizeof message, "%s - array invalid (has it been created properly?)", name);
    Error_Report(message, false);
    return;
  }
  // The elements are gathered in a local copy, so a failure part way leaves the camera's matrix
  // untouched. If the array is resized while element 5 is being read, the test at k = 6 reports it
  // and nothing is stored.
  float m[16];
  for (int k = 0; k < 16; ++k) {
    const RefArray* a = array->pRefArray;
    // The tests run from the outside in: there must be a row before rows[0] can be looked at. The
    // length has to be exactly 16, so a longer array is refused as well as a shorter one. Only row
    // 0 is used, and any further rows are ignored.
    if (a->rowCount < 1 || a->rows == nullptr || a->rows[0].length != 16) {
      snprintf(message, sizeof message, "%s - must be 16 entries in array", name);
      Error_Report(message, false);
      return;
    }
    m[k] = Arg_GetFloat(a->rows[0].items, k);
  }
  // This second lookup gives the pointer that is written through. A null here means the camera
  // went away while the elements were read, and the call ends with -1 and no message.
  CCamera* c = g_CameraManager.GetCamera(id);
  if (c == nullptr) return;
  // Pending changes to position, size or angle are worked in before the script's matrix is stored.
  // In the other order this rebuild would run over the matrix just given.
  if (c->IsViewDirty()) c->BuildMatrices();
  if (projection)
    c->SetProjMat(m);
  else
    c->SetViewMat(m);
}

// Both matrix setters answer -1 after success too, because SetMatrix never replaces the value
// CountIs put in the result.
void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetMatrix(result, argc, args, false);
}
void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetMatrix(result, argc, args, true);
}

// Answers a new array of 16 reals, or leaves -1 when the count is wrong or the id names no camera.
// A script can therefore tell failure by the answer not being an array.
void GetMatrix(RValue& result, int argc, Args args, bool projection) {
  CCamera* c = CameraArg(result, argc, args, 1,
                         projection ? "camera_get_proj_mat() - wrong number of arguments"
                                    : "camera_get_view_mat() - wrong number of arguments");
  if (c == nullptr) return;
  // Without this rebuild, a script that moves the camera and then reads a matrix straight away
  // would get the one from before the move.
  if (c->IsViewDirty()) c->BuildMatrices();
  float m[16];
  if (projection) {
    // The sign change below is made in the local copy, so the camera's own matrix stays as it is.
    // It touches elements 1, 5, 9 and 13, the second of each group of four. When
    // g_RenderTargetSign is -1 the copy is returned unchanged.
    c->GetProjMat(m);
    // As drawing to the back buffer would use it: clip-space y negated.
    if (g_RenderTargetSign != -1)
      for (int r = 0; r < 4; ++r) m[r * 4 + 1] = -m[r * 4 + 1];
  } else {
    c->GetViewMat(m);
  }
  // CameraArg left -1 in the result, so it is released before the result becomes an array.
  RValue_Free(&result);
  RValue_MakeArray(&result);
  RValue element;
  for (int k = 0; k < 16; ++k) {
    RValue_MakeReal(&element, static_cast<double>(m[k]));
    Array_SetElement(&result, &element, k);
  }
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetMatrix(result, argc, args, false);
}
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  GetMatrix(result, argc, args, true);
}

// ---- fields ----------------------------------------------------------------------------------

// Setters of script indices and the target: (camera, value).
#define CAMERA_SET_INT(Name, text, field)                                                 \
  void Name(RValue& result, CInstance*, CInstance*, int argc, Args args) {                \
    if (!CountIs(result, argc, 2, text "() - wrong number of arguments")) return;        \
    const int32_t id = Arg_GetInt32(args, 0), value = Arg_GetInt32(args, 1);              \
    if (CCamera* c = g_CameraManager.GetCamera(id)) c->field = value;                     \
  }
// The value is stored as given, with no check that it names an existing script or instance. None
// of these fields marks the matrices stale, and the answer is -1 after a successful store too.
CAMERA_SET_INT(F_CameraSetUpdateScript, "camera_set_update_script", updateScript)
CAMERA_SET_INT(F_CameraSetBeginScript, "camera_set_begin_script", beginScript)
CAMERA_SET_INT(F_CameraSetEndScript, "camera_set_end_script", endScript)
CAMERA_SET_INT(F_CameraSetViewTarget, "camera_set_view_target", target)
#undef CAMERA_SET_INT

// Setters of two floats: (camera, a, b); `dirty` marks the matrices stale.
#define CAMERA_SET_PAIR(Name, text, a, b, dirty)                                          \
  void Name(RValue& result, CInstance*, CInstance*, int argc, Args args) {                \
    if (!CountIs(result, argc, 3, text "() - wrong number of arguments")) return;        \
    const int32_t id = Arg_GetInt32(args, 0);                                             \
    const float first = Arg_GetFloat(args, 1), second = Arg_GetFloat(args, 2);            \
    if (CCamera* c = g_CameraManager.GetCamera(id)) {                                     \
      c->a = first;                                                                       \
      c->b = second;                                                                      \
      if (dirty) c->SetViewDirty(true);                                                   \
    }                                                                                     \
  }
CAMERA_SET_PAIR(F_CameraSetViewPos, "camera_set_view_pos", viewX, viewY, true)
CAMERA_SET_PAIR(F_CameraSetViewSize, "camera_set_view_size", viewW, viewH, true)
CAMERA_SET_PAIR(F_CameraSetViewSpeed, "camera_set_view_speed", speedX, speedY, false)
CAMERA_SET_PAIR(F_CameraSetViewBorder, "camera_set_view_border", borderX, borderY, false)
#undef CAMERA_SET_PAIR

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Follows the pattern of the pair setters with one value: both arguments are read, then the
  // camera is looked up, then the field is written.
  if (!CountIs(result, argc, 2, "camera_set_view_angle() - wrong number of arguments")) return;
  const int32_t id = Arg_GetInt32(args, 0);
  const float angle = Arg_GetFloat(args, 1);
  if (CCamera* c = g_CameraManager.GetCamera(id)) {
    c->angle = angle;
    // The matrices are only marked here. The rebuild waits until something needs them, such as
    // GetMatrix or SetMatrix, so several changes in a row cost one rebuild there.
    c->SetViewDirty(true);
  }
}

// Getters: (camera) -> the field as a number.
#define CAMERA_GET(Name, text, field)                                                     \
  void Name(RValue& result, CInstance*, CInstance*, int argc, Args args) {                \
    if (CCamera* c = CameraArg(result, argc, args, 1, text "() - wrong number of arguments")) \
      SetReal(result, static_cast<double>(c->field));                                     \
  }
// Indices and floats both widen to double exactly, so a float field shows its single precision: an
// angle set to 0.1 reads back as about 0.10000000149.
CAMERA_GET(F_CameraGetUpdateScript, "camera_get_update_script", updateScript)
CAMERA_GET(F_CameraGetBeginScript, "camera_get_begin_script", beginScript)
CAMERA_GET(F_CameraGetEndScript, "camera_get_end_script", endScript)
CAMERA_GET(F_CameraGetViewX, "camera_get_view_x", viewX)
CAMERA_GET(F_CameraGetViewY, "camera_get_view_y", viewY)
CAMERA_GET(F_CameraGetViewWidth, "camera_get_view_width", viewW)
CAMERA_GET(F_CameraGetViewHeight, "camera_get_view_height", viewH)
CAMERA_GET(F_CameraGetViewSpeedX, "camera_get_view_speed_x", speedX)
CAMERA_GET(F_CameraGetViewSpeedY, "camera_get_view_speed_y", speedY)
CAMERA_GET(F_CameraGetViewBorderX, "camera_get_view_border_x", borderX)
CAMERA_GET(F_CameraGetViewBorderY, "camera_get_view_border_y", borderY)
CAMERA_GET(F_CameraGetViewAngle, "camera_get_view_angle", angle)
CAMERA_GET(F_CameraGetViewTarget, "camera_get_view_target", target)
#undef CAMERA_GET

// ---- view slots ------------------------------------------------------------------------------

void ViewGet(RValue& result, int argc, Args args, const char* variable) {
  // The variable is found by name on each call, and a negative id means there is no such variable.
  const int32_t id = Variable_BuiltIn_Find(variable);
  RValue_Free(&result);
  RValue_MakeReal(&result, 0);
  // The result already holds 0, so that is the answer for an unknown variable or a call without
  // arguments. Argument 0 is handed on unchecked as the array index.
  if (id >= 0 && argc >= 1) Variable_GetValue(nullptr, id, Arg_GetInt32(args, 0), &result);
}

// Takes (view, value). With fewer than two arguments or an unknown variable it does nothing and
// shows no message.
void ViewSet(int argc, Args args, const char* variable) {
  const int32_t id = Variable_BuiltIn_Find(variable);
  if (id < 0 || argc < 2) return;
  RValue value;
  // The value is turned into a plain real first, so the variable's setter receives a number
  // whatever kind the script passed.
  RValue_MakeReal(&value, Arg_GetReal(args, 1));
  Variable_SetValue(nullptr, id, Arg_GetInt32(args, 0), &value);
}

// One variable name yields both handlers, which keeps a getter and its setter on the same
// variable. The setters leave the result as it came.
#define VIEW_FIELD(Get, Set, variable)                                                                  \
  void Get(RValue& result, CInstance*, CInstance*, int argc, Args args) { ViewGet(result, argc, args, variable); } \
  void Set(RValue&, CInstance*, CInstance*, int argc, Args args) { ViewSet(argc, args, variable); }
VIEW_FIELD(F_ViewGetCamera, F_ViewSetCamera, "view_camera")
VIEW_FIELD(F_ViewGetVisible, F_ViewSetVisible, "view_visible")
VIEW_FIELD(F_ViewGetXPort, F_ViewSetXPort, "view_xport")
VIEW_FIELD(F_ViewGetYPort, F_ViewSetYPort, "view_yport")
VIEW_FIELD(F_ViewGetWPort, F_ViewSetWPort, "view_wport")
VIEW_FIELD(F_ViewGetHPort, F_ViewSetHPort, "view_hport")
VIEW_FIELD(F_ViewGetSurfaceId, F_ViewSetSurfaceId, "view_surface_id")
#undef VIEW_FIELD

struct Entry {
  const char* name;
  BuiltinHandler handler;
  // Passed on at registration; the camera handlers still do their own checks. For
  // camera_create_view it holds the minimum, 4, although the handler reads up to ten.
  int32_t argCount;
};

// A new row in the middle would shift the id of each row after it. The array is also a template
// argument of SettledHandlers, so it has to remain an object with static storage and cannot become
// a local.
const Entry kFamily[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGetCamera, 1},
    {"view_get_visible", F_ViewGetVisible, 1},
    {"view_get_xport", F_ViewGetXPort, 1},
    {"view_get_yport", F_ViewGetYPort, 1},
    {"view_get_wport", F_ViewGetWPort, 1},
    {"view_get_hport", F_ViewGetHPort, 1},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1},
    {"view_set_camera", F_ViewSetCamera, 2},
    {"view_set_visible", F_ViewSetVisible, 2},
    {"view_set_xport", F_ViewSetXPort, 2},
    {"view_set_yport", F_ViewSetYPort, 2},
    {"view_set_wport", F_ViewSetWPort, 2},
    {"view_set_hport", F_ViewSetHPort, 2},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2},
};
// A row added or lost by accident stops the build here. The number changes together with the
// table.
static_assert(std::size(kFamily) == 47, "the camera family has 47 built-ins");

// Every handler of the family runs with its number arguments settled first
// (ArgNumbers): an argument's valueOf is game code that may destroy the
// camera a handler holds, or make cameras; one that throws stops it.
constexpr auto kSettled = SettledHandlers<kFamily>();

}  // namespace

// Registers the settled wrapper of each row and not the row's own handler. Name, wrapper and
// argument count are all taken at the same index i, so kSettled has to be built from this same
// table.
void Camera_Register() {
  for (size_t i = 0; i < std::size(kFamily); ++i)
    Function_Add(kFamily[i].name, SettledHandlerAt<kFamily>(kSettled, i), kFamily[i].argCount, -1);
}
