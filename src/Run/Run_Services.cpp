// The frame's links to the layers above the runner core (see Run_Services.h).
#include "Run/Run_Services.h"

#include "Support/Clock.h"

namespace {

// Entries start out null, and the frame step tests an entry before calling it, so a phase with no
// registration is passed over.
RunFrameHooks g_frameHooks = {};
RunParticleHooks g_particleHooks = {};
RunInputView g_inputView = {};
// DoAStep calls now() without a null test, unlike the hooks, so a replacement clock must supply
// it.
const RunClock kOwnClock = {Timing_Now, Timing_Sleep};
RunClock g_clock = kOwnClock;

}  // namespace

// The table is copied whole, so the caller's may be a temporary. A second call replaces rather
// than merges: an entry left null in it switches off a hook set earlier.
void Run_SetFrameHooks(const RunFrameHooks* hooks) { g_frameHooks = hooks != nullptr ? *hooks : RunFrameHooks{}; }
const RunFrameHooks& Run_FrameHooks() { return g_frameHooks; }

void Run_SetParticleHooks(const RunParticleHooks* hooks) {
  g_particleHooks = hooks != nullptr ? *hooks : RunParticleHooks{};
}
const RunParticleHooks& Run_ParticleHooks() { return g_particleHooks; }

namespace {
RunExtensionHooks g_extensionHooks{};
}  // namespace

void Run_SetExtensionHooks(const RunExtensionHooks* hooks) { g_extensionHooks = hooks != nullptr ? *hooks : RunExtensionHooks{}; }
const RunExtensionHooks& Run_ExtensionHooks() { return g_extensionHooks; }

namespace {
RunStateHooks g_stateHooks{};
}  // namespace

void Run_SetStateHooks(const RunStateHooks* hooks) { g_stateHooks = hooks != nullptr ? *hooks : RunStateHooks{}; }
const RunStateHooks& Run_StateHooks() { return g_stateHooks; }

void Run_SetInputView(const RunInputView* view) { g_inputView = view != nullptr ? *view : RunInputView{}; }
const RunInputView& Run_InputView() { return g_inputView; }

void Run_SetClock(const RunClock* clock) { g_clock = clock != nullptr ? *clock : kOwnClock; }
const RunClock& Run_Clock() { return g_clock; }
