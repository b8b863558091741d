// Native calls: the catch that a conversion which threw leaves to.
#include "Javascript/Value_NativeCall.h"

namespace native_call_detail {
const NativeCallFrame* g_frame = nullptr;
}

namespace {

// The handler's frame is the innermost until it ends, however it ends.
class Innermost {
 public:
  explicit Innermost(const NativeCallFrame* frame) : saved_(native_call_detail::g_frame) {
    native_call_detail::g_frame = frame;
  }
  ~Innermost() { native_call_detail::g_frame = saved_; }
  Innermost(const Innermost&) = delete;
  Innermost& operator=(const Innermost&) = delete;

 private:
  const NativeCallFrame* saved_;
};

}  // namespace

bool NativeCall_Run(TRoutine handler, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args,
                    uint32_t bitArgs) {
  const NativeCallFrame frame{args, argc > 0 ? argc : 0, bitArgs};
  Innermost innermost(&frame);
  try {
    handler(result, self, other, argc, args);
  } catch (const NativeCallLeft&) {
    return false;
  }
  return true;
}
