// The list of call-result handlers still waiting (see Steam_PendingCalls.h).
#include "Steam/Steam_PendingCalls.h"

namespace {

CPendingCall* g_first = nullptr;

}  // namespace

CPendingCall::CPendingCall() : next_(g_first) {
  if (g_first != nullptr) g_first->prev_ = this;
  g_first = this;
}

CPendingCall::~CPendingCall() {
  if (prev_ != nullptr)
    prev_->next_ = next_;
  else
    g_first = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
}

void SteamPendingCalls_ReleaseAll() {
  // Each deletion unlinks the handler, and its call result cancels itself.
  while (g_first != nullptr) delete g_first;
}
