// Skeleton records from anywhere: the input is split at its first NUL byte
// into atlas text and skeleton JSON (no page textures are made: no hooks are
// registered). Reading either fails with a message or gives a rig whose every
// index stays inside its tables; posing it, playing each animation and
// computing its bounds never reads outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Player.h"
#include "Animation/Rig_Skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string atlasText = input.substr(0, split);
  const std::string json = split == std::string::npos ? std::string() : input.substr(split + 1);
  std::string error;
  std::unique_ptr<RigAtlas> atlas(RigAtlas::Create(atlasText.data(), atlasText.size(), "", &error));
  if (atlas == nullptr) {
    if (error.empty()) abort();
    return 0;
  }
  std::unique_ptr<RigSkeletonData> rig(Rig_ReadSkeletonJson(json.data(), json.size(), atlas.get(), &error));
  if (rig == nullptr) {
    if (error.empty()) abort();
    return 0;
  }
  for (size_t i = 0; i < rig->bones.size(); ++i)
    if (rig->bones[i]->parent != nullptr && rig->bones[i]->parent->index >= int32_t(i)) abort();
  RigSkeleton skeleton(rig.get());
  RigMixTable table(rig.get());
  RigPlayer player(&table);
  RigBounds bounds;
  for (const auto& animation : rig->animations) {
    player.SetAnimation(0, animation.get(), true);
    player.Update(0.3f);
    player.Apply(skeleton);
    skeleton.UpdateWorldTransform();
    bounds.Update(skeleton, true);
    bounds.ContainsPoint(1, 1);
  }
  return 0;
}
