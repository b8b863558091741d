// Keeping a skeleton object alive while a use of it runs game code.
//
// Posing, drawing and testing a skeleton run game events (the animation
// update and animation event of the instance) from inside the object being
// used. Such an event may make the owner let go of it: a new sprite_index
// re-creates the instance's skeleton, sprite_delete destroys the sprite's.
// The owner calls Skeleton_Release instead of deleting; every use that may
// run events holds a SkeletonHold; the object is deleted when it is both
// released and no longer held.
#pragma once

#include <cstdint>

template <class T>
class SkeletonHold {
 public:
  explicit SkeletonHold(const T* object) : object_(object) {
    if (object_ != nullptr) ++object_->holds;
  }
  ~SkeletonHold() {
    if (object_ != nullptr && --object_->holds == 0 && object_->released) delete object_;
  }
  SkeletonHold(const SkeletonHold&) = delete;
  SkeletonHold& operator=(const SkeletonHold&) = delete;

 private:
  const T* object_;
};

template <class T>
void Skeleton_Release(T* object) {
  if (object == nullptr) return;
  if (object->holds > 0)
    object->released = true;
  else
    delete object;
}
