// Handlers of the layer built-ins proper: finding layers by name, id or
// depth, creating and destroying them, putting instances on them, their
// offsets, scroll speeds, visibility, scripts and shader, and activating or
// deactivating a layer's instances at once; with the helpers every layer
// built-in shares (Layer_BuiltinArgs.h).
//
// Every handler sets its default result first, then tests its argument count,
// then looks the layer up in the target room; a setter reads its value only
// once the layer was found.
#include <cstdio>
#include <vector>

#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Object/Object_Class.h"
#include "Room/Layer_BuiltinArgs.h"
#include "Room/Layer_Builtins.h"
#include "Room/Room_Main.h"
#include "ScriptObjects/JS_Runtime.h"

namespace layer_builtins {

void SetRealArray(RValue& result, const double* values, int32_t count) {
  RValue_Free(&result);
  RValue_MakeArray(&result);
  RValue element;
  for (int32_t k = 0; k < count; ++k) {
    RValue_MakeReal(&element, values[k]);
    Array_SetElement(&result, &element, k);
  }
}

bool CountIs(int argc, int n, const char* name) {
  if (argc == n) return true;
  char message[128];
  snprintf(message, sizeof message, "%s() - wrong number of arguments", name);
  Error_Show(message, false);
  return false;
}

bool CountIs(int argc, int n, const char*, const char* message) {
  if (argc == n) return true;
  Error_Show(message, false);
  return false;
}

CLayer* Layer_FindByArgument(CRoom* room, const RValue* args, int n) {
  if (room == nullptr) return nullptr;
  if (RValue_Kind(&args[n]) == VALUE_STRING) return Layer_FindByName(room, Arg_GetString(args, n));
  return Layer_FindById(room, Arg_GetInt32(args, n));
}

int32_t AddMadeElement(CRoom* room, CLayer* layer, CLayerElementBase* element) {
  int32_t id = Layer_AddElement(room, layer, element, room == g_RunRoom);
  if (id < 0) Layer_FreeElement(element);
  return id;
}

CLayerElementBase* ElementArg(const RValue* args, int n, int32_t kind) {
  CRoom* room = Layer_GetTargetRoom();
  int32_t id = Arg_GetInt32(args, n);
  CLayerElementBase* e = Layer_FindElement(room, id, nullptr);
  if (e == nullptr || (kind != 0 && e->kind != kind)) return nullptr;
  return e;
}

}  // namespace layer_builtins

using namespace layer_builtins;

namespace {

// The layer of argument 0 after an exact count test; null (with the console
// line when one is given) when it is not found.
CLayer* LayerArg(int argc, Args args, int count, const char* name, const char* notFound = nullptr) {
  if (!CountIs(argc, count, name)) return nullptr;
  CLayer* layer = Layer_FindByArgument(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr && notFound != nullptr) Console(notFound);
  return layer;
}

}  // namespace

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_get_id")) return;
  const char* name = Arg_GetString(args, 0);
  if (CLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), name)) SetReal(result, layer->id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  const double none = -1;
  SetRealArray(result, &none, 1);
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  if (!CountIs(argc, 1, "layer_get_id_at_depth", "layer_get_id_at_depth() - takes a single argument")) return;
  int32_t depth = Arg_GetInt32(args, 0);
  std::vector<double> ids;
  for (CLayer* l = room->layers.head; l != nullptr; l = l->next)
    if (l->depth == depth && !l->dynamic) ids.push_back(l->id);
  if (!ids.empty()) SetRealArray(result, ids.data(), int32_t(ids.size()));
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_depth", "layer_get_depth() - layer not found in current room\n"))
    SetReal(result, l->depth);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (argc < 1) {
    Error_Show("layer_create() - must have at least 1 argument", false);
    return;
  }
  int32_t depth = Arg_GetInt32(args, 0);
  const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
  CLayer* layer = Layer_Create(Layer_GetTargetRoom(), depth, name);
  if (layer == nullptr) {
    Error_Show("layer_create() - can't create layer", false);
    return;
  }
  if (name == nullptr) {
    char made[16];
    snprintf(made, sizeof made, "%s_%x", "_layer", unsigned(layer->id));
    Layer_SetName(layer, made);
  }
  SetReal(result, layer->id);
}

void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_destroy", "layer_destroy() - layer not found in current room\n"))
    Layer_Destroy(Layer_GetTargetRoom(), l->id);
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, "layer_destroy_instances", "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Console("layer_destroy_instances() - can't find specified layer\n");
    return;
  }
  // The instance elements the layer held when the call began, each looked up
  // again before it goes: a Destroy event may remove elements, take the layer
  // away, or make an instance on the layer, which stays (destroying that one
  // too would let a Destroy event that makes its successor here go on for
  // ever). A deactivated instance is not destroyed, so it keeps its element;
  // a Destroy event that throws ends the call.
  std::vector<int32_t> held;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next)
    if (e->kind == LAYER_ELEMENT_INSTANCE) held.push_back(e->id);
  for (int32_t elementId : held) {
    // After the Destroy event of the one before: it may have thrown.
    if (JS_Unwinding()) return;
    CLayer* on = nullptr;
    CLayerElementBase* e = Layer_FindElement(room, elementId, &on);
    if (e == nullptr || on != layer) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (instance != nullptr && (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) continue;
    Layer_RemoveElement(room, layer, e, true);
  }
}

namespace {

bool AloneOnDynamicLayer(const CLayer* layer) { return layer->dynamic && layer->elementCount == 1; }

}  // namespace

void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (!CountIs(argc, 2, "layer_add_instance")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FindByArgument(room, args, 0);
  if (layer == nullptr) {
    Error_Show("layer_add_instance() - could not find specified layer in current room", false);
    return;
  }
  int32_t id = Arg_GetInt32(args, 1);
  if (room == g_RunRoom) {
    CInstance* instance = id >= 0 ? InstanceIdMap_Find(id) : nullptr;
    if (instance == nullptr) {
      Error_Show("layer_add_instance() - could not find specified instance", false);
      return;
    }
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0) {
      CLayer* old = Layer_FindById(room, instance->layerId);
      // Put back on its own layer it comes again as a new element at the
      // head; but taking the only element off a dynamic layer destroys the
      // layer, so there it stays as it is (already the head).
      if (old == layer && AloneOnDynamicLayer(layer)) return;
      if (old != nullptr) {
        Layer_RemoveInstance(room, old, instance);
      } else {
        instance->instanceFlags &= ~INSTANCE_ON_LAYER;
        instance->layerId = -1;
      }
    }
    Layer_AddInstance(room, layer, instance);
    return;
  }
  // Another room: its instances do not exist yet, so only its element waits there.
  CLayerInstanceElement* waiting = room->layers.instanceMap.Find(id);
  if (waiting != nullptr && waiting->layer == layer && AloneOnDynamicLayer(layer)) return;
  if (waiting != nullptr && waiting->layer != nullptr && Layer_FindById(room, waiting->layer->id) == waiting->layer)
    Layer_RemoveInstanceById(room, waiting->layer, id);
  int32_t elementId = Layer_NextElementId();
  if (elementId < 0) return;
  CLayerInstanceElement* e = Layer_NewInstanceElement();
  e->instanceId = id;
  e->id = elementId;
  Layer_AttachElement(room, layer, e, false);
}

void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  CLayer* layer = LayerArg(argc, args, 2, "layer_has_instance",
                           "layer_has_instance() - could not find specified layer in current room\n");
  if (layer == nullptr) return;
  int32_t n = Arg_GetInt32(args, 1);
  if (n > 99999) {
    CInstance* instance = InstanceIdMap_Find(n);
    if (instance == nullptr) {
      Console("layer_has_instance() - could not find specified instance\n");
      return;
    }
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) != 0 && instance->layerId == layer->id) SetReal(result, 1);
    return;
  }
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
    if (i == nullptr) continue;
    CObjectDef* object = Object_Get(i->i_objindex);
    if (i->i_objindex == n || (object != nullptr && object->HasAncestor(n))) {
      SetReal(result, 1);
      return;
    }
  }
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_set_visible",
                           "layer_set_visible() - could not find specified layer in current room\n"))
    l->visible = Arg_GetBool(args, 1);
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_visible",
                           "layer_get_visible() - could not find specified layer in current room\n"))
    SetReal(result, l->visible ? 1 : 0);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (LayerArg(argc, args, 1, "layer_exists") != nullptr) SetReal(result, 1);
}

void F_LayerX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_x")) l->xoffset = Arg_GetFloat(args, 1);
}

void F_LayerY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_y")) l->yoffset = Arg_GetFloat(args, 1);
}

void F_LayerGetX(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_x")) SetReal(result, l->xoffset);
}

void F_LayerGetY(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_y")) SetReal(result, l->yoffset);
}

void F_LayerHSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_hspeed")) l->hspeed = Arg_GetFloat(args, 1);
}

void F_LayerVSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_vspeed")) l->vspeed = Arg_GetFloat(args, 1);
}

void F_LayerGetHSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_hspeed")) SetReal(result, l->hspeed);
}

void F_LayerGetVSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_vspeed")) SetReal(result, l->vspeed);
}

void F_LayerScriptBegin(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_script_begin")) {
    l->beginScript = Arg_GetInt32(args, 1);
    if (l->beginScript != -1) Layer_EnsureScriptInstance();
  }
}

void F_LayerScriptEnd(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_script_end")) {
    l->endScript = Arg_GetInt32(args, 1);
    if (l->endScript != -1) Layer_EnsureScriptInstance();
  }
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 2, "layer_shader")) l->shader = Arg_GetInt32(args, 1);
}

void F_LayerGetScriptBegin(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_script_begin")) SetReal(result, l->beginScript);
}

void F_LayerGetScriptEnd(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_script_end")) SetReal(result, l->endScript);
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, -1);
  if (CLayer* l = LayerArg(argc, args, 1, "layer_get_shader")) SetReal(result, l->shader);
}

// Active instances' elements stand before deactivated ones, so each walk
// stops at the first instance already in the state it sets.
void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  CLayer* layer = LayerArg(argc, args, 1, "instance_deactivate_layer");
  if (layer == nullptr) return;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
    if (i == nullptr) continue;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) != 0) break;
    i->SetDeactivated(true);
    InstancePendingList_AddOnce(&PendingActivationList, i);
  }
}

void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, 0);
  CLayer* layer = LayerArg(argc, args, 1, "instance_activate_layer");
  if (layer == nullptr) return;
  for (CLayerElementBase* e = layer->elementsTail; e != nullptr; e = e->prev) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
    if (i == nullptr) continue;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0) break;
    i->SetDeactivated(false);
    InstancePendingList_AddOnce(&PendingActivationList, i);
  }
}
