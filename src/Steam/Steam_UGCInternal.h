// What the Workshop files share: the interface accessors and the call-result
// handler base that every asynchronous Workshop operation uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Run/Run_Async.h"
#include "Steam/Steam_API.h"
#include "Steam/Steam_Main.h"
#include "Steam/Steam_PendingCalls.h"

namespace steamugc {

inline ISteamUGC* UGC() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->ugc : nullptr; }
inline ISteamUtils* Utils() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->utils : nullptr; }
inline ISteamUser* User() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->user : nullptr; }
inline ISteamRemoteStorage* Storage() {
  return g_SteamInterfaces != nullptr ? g_SteamInterfaces->remoteStorage : nullptr;
}
inline uint32_t OwnAppId() { return Utils() != nullptr ? Utils()->GetAppID() : 0; }

// Asynchronous event of every Workshop answer.
constexpr int32_t kSteamEvent = 69;

// One library call awaiting its result: carries the script's request id and
// the place its event takes among the game's asynchronous results (taken with
// the id, when the game asks: an answer that comes late still reaches the
// game before the results of requests made after it), reports through
// Derived::Report(result, ioFailure) and deletes itself (or is released
// unanswered when the link shuts down).
template <class Derived, class Result>
struct ResultHandler : CPendingCall {
  using ResultType = Result;
  explicit ResultHandler(int32_t id) : requestId(id), place(Request_ReservePlace()) {}
  void OnResult(Result* result, bool ioFailure) {
    static_cast<Derived*>(this)->Report(result, ioFailure);
    delete this;
  }
  int32_t requestId;
  uint64_t place;
  CCallResult<Derived, Result> callResult;
};

// Registers the handler for a call. When the library made no call (handle
// 0), nothing would ever answer: the request ends at once as an I/O failure,
// whose event the game gets with the id as for any failed call. Gives the
// request id.
template <class Handler>
int32_t Await(Handler* handler, SteamAPICall_t call) {
  int32_t id = handler->requestId;
  if (call == 0) {
    typename Handler::ResultType none{};
    handler->OnResult(&none, true);
  } else {
    handler->callResult.Set(call, handler, &Handler::OnResult);
  }
  return id;
}

// The "result" of an event: the library's EResult, 0 after an I/O failure.
inline int32_t ResultCode(int32_t result, bool ioFailure) { return ioFailure ? 0 : result; }

// A text field of a library structure, read no further than its array.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Adds the item-details keys of one item to a map.
void AddItemDetails(int32_t map, const SteamUGCDetails_t& details);

}  // namespace steamugc
