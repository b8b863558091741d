// The instance iterator: walks the instances a target value names. For an
// object it walks the object's all list (the object and its descendants),
// then the instances waiting on the object-change list and on the activation
// list whose object index is the target (each instance once), and, when
// asked, the deactivated instances of the current room that are of the
// object or descend from it.
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"

namespace {

InstanceList* ActiveList() { return Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr; }

bool OfTarget(const CInstance* instance, int32_t target) {
  if (instance->i_objindex == target) return true;
  CObjectDef* def = Object_Get(instance->i_objindex);
  return def != nullptr && def->HasAncestor(target);
}

// Whether the walk of the object's list met the instance: it is on the lists
// of the target or of a descendant (an instance changed from a child into its
// parent, one deactivated and activated again in this step).
bool MetOnObjectList(const CInstance* instance, int32_t target) {
  if (instance->objectListings == 0) return false;
  const CObjectDef* listed = instance->previousObject != nullptr ? instance->previousObject : instance->object;
  return listed != nullptr && (listed->index == target || listed->HasAncestor(target));
}

// Whether a pending list's entry is one the walk has not met yet: of the
// target's own object, not met on the object's list, and, on the activation
// list, not met on the object-change list.
bool NotMetYet(const CInstance* instance, int32_t target, bool activations) {
  if (instance->i_objindex != target || MetOnObjectList(instance, target)) return false;
  return !activations || !InstancePendingList_Contains(&PendingObjectChangeList, instance);
}

// Enters the mode after `mode` (the pending lists, then the deactivated list).
void NextMode(InstanceIterator* it) {
  it->position = 0;
  if (it->mode == InstanceIterator::kObjectList) {
    it->mode = InstanceIterator::kObjectChanges;
  } else if (it->mode == InstanceIterator::kObjectChanges) {
    it->mode = InstanceIterator::kActivations;
  } else if (it->mode == InstanceIterator::kActivations && it->includeDeactivated) {
    it->mode = InstanceIterator::kDeactivated;
    InstanceList* list = Object_RoomDeactivatedList();
    it->deactivatedInstance = list != nullptr ? list->head : nullptr;
  } else {
    it->mode = InstanceIterator::kEnd;
  }
}

}  // namespace

void InstanceIterator_Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                           bool includeDeactivated) {
  *it = InstanceIterator{target, InstanceIterator::kEnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         includeDeactivated};
  if (target == TARGET_ALL) {
    it->mode = InstanceIterator::kRoom;
    InstanceList* list = ActiveList();
    it->roomInstance = list != nullptr ? list->head : nullptr;
  } else if (target == TARGET_OTHER || target == TARGET_SELF) {
    it->mode = InstanceIterator::kSingle;
    it->single = Instance_Checked(target == TARGET_SELF ? self : other);
  } else if (target > 99999) {
    it->mode = InstanceIterator::kSingle;
    it->single = InstanceIdMap_Find(target);
  } else {
    it->object = Object_Get(target);
    if (it->object == nullptr) return;
    it->mode = InstanceIterator::kObjectList;
    it->node = it->object->instancesRecursive.head;
    if (it->node == nullptr || it->node->item == nullptr) NextMode(it);
  }
}

CInstance* InstanceIterator_Current(InstanceIterator* it) {
  for (;;) {
    switch (it->mode) {
      case InstanceIterator::kRoom: return it->roomInstance;
      case InstanceIterator::kSingle: return it->single;
      case InstanceIterator::kObjectList: return it->node != nullptr ? it->node->item : nullptr;
      case InstanceIterator::kObjectChanges:
      case InstanceIterator::kActivations: {
        const InstancePendingList& list =
            it->mode == InstanceIterator::kObjectChanges ? PendingObjectChangeList : PendingActivationList;
        const bool activations = it->mode == InstanceIterator::kActivations;
        for (; it->position < list.count; ++it->position)
          if (NotMetYet(list.items[it->position], it->target, activations)) return list.items[it->position];
        NextMode(it);
        break;
      }
      case InstanceIterator::kDeactivated:
        for (; it->deactivatedInstance != nullptr; it->deactivatedInstance = it->deactivatedInstance->nextInRoom)
          if (OfTarget(it->deactivatedInstance, it->target)) return it->deactivatedInstance;
        it->mode = InstanceIterator::kEnd;
        return nullptr;
      default: return nullptr;
    }
  }
}

void InstanceIterator_Next(InstanceIterator* it) {
  switch (it->mode) {
    case InstanceIterator::kRoom:
      if (it->roomInstance != nullptr) it->roomInstance = it->roomInstance->nextInRoom;
      break;
    case InstanceIterator::kSingle: it->single = nullptr; break;
    case InstanceIterator::kObjectList:
      it->node = it->node != nullptr ? it->node->next : nullptr;
      if (it->node == nullptr || it->node->item == nullptr) NextMode(it);
      break;
    case InstanceIterator::kObjectChanges:
    case InstanceIterator::kActivations: {
      const InstancePendingList& list =
          it->mode == InstanceIterator::kObjectChanges ? PendingObjectChangeList : PendingActivationList;
      if (++it->position >= list.count) NextMode(it);
      break;
    }
    case InstanceIterator::kDeactivated:
      if (it->deactivatedInstance != nullptr) it->deactivatedInstance = it->deactivatedInstance->nextInRoom;
      break;
    default: break;
  }
}
