// Call-result handlers that own themselves. Each is made with new when its
// call is sent and deletes itself once it has handled the answer; an answer
// that never comes (the run ends first, or the link is shut down) would leave
// it behind, registered with the library. Every such handler therefore links
// itself into one list for its whole life, and the link's shutdown deletes
// what is still there, which cancels each registration.
//
// Invariants:
// - A handler is in the list from its construction to its destruction, so
//   one that answered and deleted itself is never released a second time.
// - Handlers are made, answered and released on the main thread only (call
//   results run inside the frame pump), so the list takes no lock.
#pragma once

class CPendingCall {
 public:
  CPendingCall();
  virtual ~CPendingCall();
  CPendingCall(const CPendingCall&) = delete;
  CPendingCall& operator=(const CPendingCall&) = delete;

 private:
  CPendingCall* prev_ = nullptr;
  CPendingCall* next_ = nullptr;
};

// Deletes every handler still waiting for its answer; none of them reports.
void SteamPendingCalls_ReleaseAll();
