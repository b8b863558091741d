// Leaderboards of the Steam link (see Steam_Leaderboard.h).
#include "Steam/Steam_Leaderboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Base64.h"
#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Linux/LoadSave_Request.h"
#include "Platform/MemoryManager.h"
#include "Steam/Steam_Main.h"
#include "Steam/Steam_PendingCalls.h"
#include "Support/Linux/Mutex.h"

namespace {

// Turns leaderboard names from scripts into library handles, sends uploads and downloads by those
// handles, and reports how they ended as asynchronous events. A request goes through Lookup first:
// a known handle sends it at once, while an unknown one starts a find and leaves the request in
// g_Queue. The find's answer fills the table entry and runs FlushQueue, or runs FailName, which
// fails what waits for the name. Handlers are made with new and delete themselves in OnResult.
// Nothing here locks the table or the queue, so calls and answers must come on one thread; changes
// to download contexts take Request_Mutex.
constexpr int32_t kSteamEvent = 69;
constexpr int32_t kTableStep = 64;
constexpr int32_t kMethodKeepBest = 1;
constexpr int32_t kMethodForceUpdate = 2;
// 256 bytes make 64 values of 4 bytes, the same number as kLeaderboardMaxDetails, so the longest
// upload fits the detail row of a download.
constexpr int32_t kUploadBytesMax = 256;

// The handle means nothing until found is 1. A plain find and a create find can be pending for one
// name together, so an I/O failure of one must not fail the name while pendingFinds still counts
// the other.
struct LeaderboardTableEntry {
  SteamLeaderboard_t handle;
  char name[kLeaderboardNameMax + 1];
  uint8_t found;
  // Keeps a second create find from being sent. It is cleared when the create find fails by I/O or
  // cannot be sent, so that a later call may try again.
  uint8_t createRequested;
  int32_t pendingFinds;  // finds sent for the name and not yet answered
};

// isPost tells which fields are in use: a post has force, score, postId, scoreData, dataCount and
// place; a download has kind, the range and context. The request owns scoreData but not context.
struct LeaderboardRequest {
  char name[kLeaderboardNameMax + 1];
  uint8_t isPost;
  uint8_t force;
  int32_t kind;
  int32_t score;
  int32_t rangeStart;
  int32_t rangeEnd;
  HTTP_REQ_CONTEXT* context;
  LeaderboardRequest* next;
  int32_t postId;
  int32_t* scoreData;
  int32_t dataCount;
  uint64_t place;  // the upload event's place, taken when the game asked
};

LeaderboardTableEntry* g_Table = nullptr;
int32_t g_TableCount = 0;
int32_t g_TableRoom = 0;
LeaderboardRequest* g_Queue = nullptr;
int32_t g_NextPostId = 1;

ISteamUserStats* Stats() { return g_SteamInterfaces->userStats; }
bool LoggedOn() { return g_SteamInterfaces->user->BLoggedOn(); }

// The target must hold kLeaderboardNameMax + 1 bytes. A name of 200 bytes keeps its first 128 and
// gets its end at index 128; a null name becomes an empty one.
void CopyName(char* to, const char* from) {
  if (from == nullptr) from = "";
  size_t length = strnlen(from, kLeaderboardNameMax);
  memcpy(to, from, length);
  to[length] = '\0';
}

// Comparing 128 bytes at most lets a longer name still match its shortened entry. The returned
// pointer is good only until the next AppendEntry, which may move the table, or RemoveEntry.
LeaderboardTableEntry* FindEntry(const char* name) {
  for (int32_t i = 0; i < g_TableCount; ++i)
    if (strncmp(g_Table[i].name, name, kLeaderboardNameMax) == 0) return &g_Table[i];
  return nullptr;
}

// Does not look for duplicates, so the caller must have had null from FindEntry first. The 65th
// entry raises the room from 64 to 128, and the table may then move.
LeaderboardTableEntry* AppendEntry(const char* name) {
  if (g_TableCount >= g_TableRoom) {
    g_TableRoom += kTableStep;
    g_Table = static_cast<LeaderboardTableEntry*>(
        MemRealloc(g_Table, static_cast<size_t>(g_TableRoom) * sizeof(LeaderboardTableEntry)));
  }
  LeaderboardTableEntry* entry = &g_Table[g_TableCount++];
  memset(entry, 0, sizeof *entry);
  CopyName(entry->name, name);
  return entry;
}

// Removing moves the last entry into the hole.
void RemoveEntry(LeaderboardTableEntry* entry) {
  // Pointers to the removed entry and to the last one are stale after this. If they are the same
  // entry, it is copied onto itself and just the count drops.
  int32_t index = static_cast<int32_t>(entry - g_Table);
  g_Table[index] = g_Table[g_TableCount - 1];
  --g_TableCount;
}

// A download's context is left alone: it is still in the request list, where its event is to be
// built from it.
void FreeRequest(LeaderboardRequest* request) {
  MemFree(request->scoreData);
  MemFree(request);
}

// An upload's event goes in the place its upload took when the game asked
// for it, so that it reaches the game before the results of requests made
// after it (a download's event has its place from its request already).
void PostUploadEvent(const char* name, bool success, bool updated, int32_t postId, int32_t score, uint64_t place) {
  // After the count, the arguments come in threes: key, number, text. Keys with a number pass a
  // null text, and lb_name passes 0.0 beside its text.
  int32_t map = DSMap_CreateFromArgs(
      6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name, "success", success ? 1.0 : 0.0,
      static_cast<const char*>(nullptr), "updated", updated ? 1.0 : 0.0, static_cast<const char*>(nullptr), "post_id",
      static_cast<double>(postId), static_cast<const char*>(nullptr), "score", static_cast<double>(score),
      static_cast<const char*>(nullptr));
  Async_PostEventAt(map, kSteamEvent, place);
}

// A download that will get no entries: its event reports failure.
void FailDownload(HTTP_REQ_CONTEXT* context) {
  // Status and state change under one lock, so a reader holding it cannot see a finished request
  // without its failure. BuildDownloadEvent takes a status below 0 as failed.
  MutexLock requests(Request_Mutex());
  context->status = -1;
  context->state = REQUEST_FINISHED;
}

// The cast to the derived type holds because the ids passed in come from contexts that
// Leaderboard_DownloadScores made as HTTP_REQ_CONTEXT.
HTTP_REQ_CONTEXT* FindContext(int32_t id) {
  MutexLock requests(Request_Mutex());
  for (RequestContext* c = Request_ListHead(); c != nullptr; c = c->next)
    if (c->id == id) return static_cast<HTTP_REQ_CONTEXT*>(c);
  return nullptr;
}

// Every queued request for the name fails with its event.
void DropQueued(const char* name) {
  // link points at the pointer that leads to the current request, so unlinking needs no special
  // case for the head. After a removal link stays put, as it already leads to the next request.
  for (LeaderboardRequest** link = &g_Queue; *link != nullptr;) {
    LeaderboardRequest* request = *link;
    if (strncmp(request->name, name, kLeaderboardNameMax) != 0) {
      link = &request->next;
      continue;
    }
    *link = request->next;
    if (request->isPost)
      PostUploadEvent(request->name, false, false, request->postId, request->score, request->place);
    else
      FailDownload(request->context);
    FreeRequest(request);
  }
}

// The name can never be found in this attempt: fail its waiting requests and
// forget it, so a later request starts a new find.
void FailName(LeaderboardTableEntry* entry) {
  // The caller's entry pointer must not be used after this call, since RemoveEntry puts another
  // entry in its place or drops it from the count.
  char name[kLeaderboardNameMax + 1];
  CopyName(name, entry->name);
  DropQueued(name);
  RemoveEntry(entry);
}

// Carries one find, with its own copy of the name because the table entry may move or vanish
// before the answer. Keeping the create flag, sort and display lets Send repeat the same call on a
// retry.
class CLeaderboardFindHandler final : public CPendingCall {
 public:
  CLeaderboardFindHandler(const char* leaderboard, bool createFlag, int32_t sortMethod, int32_t displayType)
      : create(createFlag ? 1 : 0), sort(sortMethod), display(displayType) {
    CopyName(name, leaderboard);
  }

  SteamAPICall_t Send() {
    return create != 0 ? Stats()->FindOrCreateLeaderboard(name, sort, display) : Stats()->FindLeaderboard(name);
  }
  void OnResult(LeaderboardFindResult_t* result, bool ioFailure);

  char name[kLeaderboardNameMax + 1];
  uint8_t create;
  int32_t sort;
  int32_t display;
  int32_t retries = 0;
  CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> callResult;
};

// Carries what the upload event needs, so the event can be built even when the answer brings no
// usable result. The queued request may be freed long before that.
class CLeaderboardUploadHandler final : public CPendingCall {
 public:
  CLeaderboardUploadHandler(int32_t post, const char* leaderboard, int32_t uploaded, uint64_t eventPlace)
      : postId(post), score(uploaded), place(eventPlace) {
    CopyName(name, leaderboard);
  }
  void OnResult(LeaderboardScoreUploaded_t* result, bool ioFailure);

  int32_t postId;
  // What the event reports when the library names neither.
  char name[kLeaderboardNameMax + 1];
  int32_t score;
  uint64_t place;
  CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> callResult;
};

// Holds the request's id, not a pointer to its context, so that an answer arriving after the
// context has gone is noticed in OnResult instead of reaching freed memory.
class CLeaderboardDownloadHandler final : public CPendingCall {
 public:
  explicit CLeaderboardDownloadHandler(int32_t id) : requestId(id) {}
  void OnResult(LeaderboardScoresDownloaded_t* result, bool ioFailure);

  int32_t requestId;
  CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> callResult;
};

// Sends a find for the entry's name; a call that could not be made fails the
// name unless another find for it is still pending.
void SendFind(LeaderboardTableEntry* entry, bool create, int32_t sort, int32_t display) {
  auto* handler = new CLeaderboardFindHandler(entry->name, create, sort, display);
  // Set returns false when no call was made. No answer will come then, so the handler has to be
  // deleted here; otherwise it lives on until OnResult.
  if (handler->callResult.Set(handler->Send(), handler, &CLeaderboardFindHandler::OnResult)) {
    ++entry->pendingFinds;
    return;
  }
  ReleaseConsole.Output("Failed to request leaderboard \"%s\": no call was made\n", handler->name);
  delete handler;
  if (create) entry->createRequested = 0;
  if (entry->pendingFinds == 0) FailName(entry);
}

void Upload(SteamLeaderboard_t handle, const char* name, bool force, int32_t score, const int32_t* data,
            int32_t count, int32_t postId, uint64_t place) {
  auto* handler = new CLeaderboardUploadHandler(postId, name, score, place);
  SteamAPICall_t call =
      Stats()->UploadLeaderboardScore(handle, force ? kMethodForceUpdate : kMethodKeepBest, score, data, count);
  // From here the event comes from OnResult if the call was made, and from the lines below if not,
  // so one upload gives one event.
  if (handler->callResult.Set(call, handler, &CLeaderboardUploadHandler::OnResult)) return;
  ReleaseConsole.Output("Failed to upload score %d to \"%s\"\n", score, name);
  delete handler;
  PostUploadEvent(name, false, false, postId, score, place);
}

void Download(SteamLeaderboard_t handle, int32_t kind, int32_t start, int32_t end, HTTP_REQ_CONTEXT* context) {
  auto* handler = new CLeaderboardDownloadHandler(context->id);
  SteamAPICall_t call = Stats()->DownloadLeaderboardEntries(handle, kind, start, end);
  if (handler->callResult.Set(call, handler, &CLeaderboardDownloadHandler::OnResult)) return;
  delete handler;
  FailDownload(context);
}

void SendQueued(LeaderboardRequest* request, SteamLeaderboard_t handle) {
  // The library's name serves the console line alone; the upload gets the name the script used.
  const char* name = Stats()->GetLeaderboardName(handle);
  if (name == nullptr) name = request->name;
  if (request->isPost) {
    ReleaseConsole.Output("Sending queued LB post: %s, %d \n", name, request->score);
    // The script's force flag still holds: the first upload to a leaderboard
    // always waits here for its find, and must not quietly keep an old best.
    Upload(handle, request->name, request->force != 0, request->score, request->scoreData, request->dataCount,
           request->postId, request->place);
  } else {
    ReleaseConsole.Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name, request->context->id, request->kind,
                          request->rangeStart, request->rangeEnd);
    Download(handle, request->kind, request->rangeStart, request->rangeEnd, request->context);
  }
}

// Sends every queued request whose leaderboard is known, newest first.
void FlushQueue() {
  // A request is unlinked before it is sent and freed after, since sending reads its name and
  // scoreData. Sending newest first does not disturb the order of upload events, because each
  // carries its reserved place.
  for (LeaderboardRequest** link = &g_Queue; *link != nullptr;) {
    LeaderboardRequest* request = *link;
    LeaderboardTableEntry* entry = FindEntry(request->name);
    if (entry == nullptr || entry->found == 0) {
      link = &request->next;
      continue;
    }
    *link = request->next;
    SendQueued(request, entry->handle);
    FreeRequest(request);
  }
}

void CLeaderboardFindHandler::OnResult(LeaderboardFindResult_t* result, bool ioFailure) {
  LeaderboardTableEntry* entry = FindEntry(name);
  // The name may have been failed and removed by another find's answer, or the table emptied by
  // Leaderboard_Shutdown; the requests are then no longer this handler's concern.
  if (entry == nullptr) {
    ReleaseConsole.Output("ERROR: failed to find entry for leaderboard: %s\n", name);
    delete this;
    return;
  }
  // retries goes 0, 1, 2, 3, so a find is sent four times at most and the fourth I/O failure gives
  // up. A resend is the same pending find, so pendingFinds stays as it is; if the resend cannot be
  // made, the code falls through to giving up.
  if (ioFailure && retries < kLeaderboardFindRetries) {
    ReleaseConsole.Output("IO Error finding leaderboard \"%s\" - retrying\n", name);
    ++retries;
    if (callResult.Set(Send(), this, &CLeaderboardFindHandler::OnResult)) return;
    ioFailure = true;
    retries = kLeaderboardFindRetries;
  }
  --entry->pendingFinds;
  // Must be tested before result is read, which is done only when there was no I/O failure.
  if (ioFailure) {
    ReleaseConsole.Output("IO Error finding leaderboard \"%s\" - giving up\n", name);
    if (create) entry->createRequested = 0;
    if (entry->found == 0 && entry->pendingFinds == 0) FailName(entry);
  } else if (result->found != 0) {
    ReleaseConsole.Output("found leaderboard: %s\n", name);
    // The handle and found are set before FlushQueue, which looks the entry up again and skips
    // names not yet found.
    entry->handle = result->leaderboard;
    entry->found = 1;
    FlushQueue();
  } else {
    ReleaseConsole.Output("Failed to find leaderboard \"%s\"\n", name);
    // A name that another find has already found keeps its handle, whatever this late answer says.
    if (entry->found == 0) FailName(entry);
  }
  delete this;
}

void CLeaderboardUploadHandler::OnResult(LeaderboardScoreUploaded_t* result, bool ioFailure) {
  // On an I/O failure the result is not read, and the name and score kept by the handler are
  // reported instead. They also stand in for a null or empty library name.
  const char* lbName = ioFailure ? name : Stats()->GetLeaderboardName(result->leaderboard);
  if (lbName == nullptr || lbName[0] == '\0') lbName = name;
  int32_t reported = ioFailure ? score : result->score;
  bool success = false, updated = false;
  if (ioFailure) {
    ReleaseConsole.Output("IO Error uploading score %d to \"%s\"\n", reported, lbName);
  } else if (result->success == 0) {
    ReleaseConsole.Output("Failed to upload score %d to \"%s\"\n", reported, lbName);
  } else {
    // Success and updated are separate: with the keep-best method a worse score can be accepted as
    // a call yet leave the old one, giving success 1 and updated 0.
    updated = result->scoreChanged != 0;
    success = true;
    ReleaseConsole.Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                  : "uploaded score %d to lb %s - score was not updated\n",
                          reported, lbName);
  }
  PostUploadEvent(lbName, success, updated, postId, reported, place);
  delete this;
}

void CLeaderboardDownloadHandler::OnResult(LeaderboardScoresDownloaded_t* result, bool ioFailure) {
  HTTP_REQ_CONTEXT* context = FindContext(requestId);
  if (context == nullptr) {
    ReleaseConsole.Output("ERROR: failed to identify context for leaderboard download result\n");
    delete this;
    return;
  }
  if (ioFailure) {
    ReleaseConsole.Output("Download leaderboard scores: IO Failure\n");
    FailDownload(context);
    delete this;
    return;
  }
  auto* scores = reinterpret_cast<LeaderboardScoresBuffer*>(context->buffer);
  // The buffer has 100 rows, so a larger count from the library is cut to fit and a negative one
  // becomes 0.
  int32_t count = std::clamp(result->entryCount, 0, kLeaderboardMaxEntries);
  scores->leaderboard = result->leaderboard;
  CopyName(scores->name, Stats()->GetLeaderboardName(result->leaderboard));
  ReleaseConsole.Output("got scores for lb:%s %d entries\n", scores->name, count);
  int32_t stored = 0;
  for (int32_t i = 0; i < count; ++i) {
    // stored never passes i, so rows stay in range. With three entries and the second refused, the
    // first and third land in rows 0 and 1 and the count is 2.
    LeaderboardEntry_t& entry = scores->entries[stored];
    // An entry the library refuses holds nothing we can trust; the next one
    // takes its place so the script never sees a half-filled row.
    if (!Stats()->GetDownloadedLeaderboardEntry(result->entries, i, &entry, scores->details[stored].values,
                                                kLeaderboardMaxDetails))
      continue;
    scores->details[stored].count = std::clamp(entry.details, 0, kLeaderboardMaxDetails);
    ++stored;
  }
  scores->count = stored;
  {
    // The buffer is filled completely before the state becomes finished, because the event may be
    // built from it once that state is seen.
    MutexLock requests(Request_Mutex());
    context->status = 1;
    context->state = REQUEST_FINISHED;
  }
  delete this;
}

// The script's status differs from the context's: a context status of 1 is reported as 0 and a
// negative one as -1. The failure branch does not read the buffer.
int32_t BuildDownloadEvent(RequestContext* context, void*, int32_t* mapIndex) {
  const double id = static_cast<double>(context->id);
  const char* none = nullptr;
  if (context->status < 0) {
    *mapIndex = DSMap_CreateFromArgs(6, "event_type", 0.0, "leaderboard_download", "id", id, none, "status", -1.0,
                                     none, "lb_name", 0.0, none, "num_entries", 0.0, none, "entries", 0.0, none);
    return kSteamEvent;
  }
  const auto* scores = reinterpret_cast<const LeaderboardScoresBuffer*>(context->buffer);
  std::string json;
  Leaderboard_EntriesJson(*scores, g_SteamInterfaces != nullptr ? g_SteamInterfaces->friends : nullptr, &json);
  *mapIndex = DSMap_CreateFromArgs(6, "event_type", 0.0, "leaderboard_download", "id", id, none, "status", 0.0, none,
                                   "lb_name", 0.0, scores->name, "num_entries", static_cast<double>(scores->count),
                                   none, "entries", 0.0, json.c_str());
  return kSteamEvent;
}

// Found: true with the handle. Not yet: false, *failed false (a find is
// pending). Failed: false, *failed true (no find could be sent).
bool Lookup(const char* name, SteamLeaderboard_t* handle, bool* failed) {
  *failed = false;
  if (LeaderboardTableEntry* entry = FindEntry(name)) {
    if (entry->found == 0) return false;
    *handle = entry->handle;
    return true;
  }
  // SendFind may fail the name at once and remove its entry, so the name is looked up afresh
  // afterwards rather than through the pointer from AppendEntry.
  SendFind(AppendEntry(name), false, 0, 0);
  *failed = FindEntry(name) == nullptr;
  return false;
}

// Puts the request at the head of the queue. Callers set just the fields they need and count on
// the rest being zero: a download leaves isPost 0 and scoreData null.
LeaderboardRequest* NewRequest(const char* name) {
  auto* request = static_cast<LeaderboardRequest*>(MemAllocClear(sizeof(LeaderboardRequest)));
  CopyName(request->name, name);
  request->next = g_Queue;
  g_Queue = request;
  return request;
}

}  // namespace

void Leaderboard_Init() {
  MemFree(g_Table);
  g_TableRoom = kTableStep;
  g_TableCount = 0;
  g_Table = static_cast<LeaderboardTableEntry*>(MemAllocClear(sizeof(LeaderboardTableEntry) * kTableStep));
}

void Leaderboard_Shutdown() {
  MemFree(g_Table);
  g_Table = nullptr;
  g_TableCount = 0;
  g_TableRoom = 0;
  // The next pointer is read before its request is freed, as it lies inside that memory.
  while (g_Queue != nullptr) {
    LeaderboardRequest* next = g_Queue->next;
    FreeRequest(g_Queue);
    g_Queue = next;
  }
}

// False covers both a pending find and a failed one. The first call for an unknown name also
// starts its find.
bool Leaderboard_GetHandle(const char* name, SteamLeaderboard_t* handle) {
  bool failed = false;
  return Lookup(name, handle, &failed);
}

bool Leaderboard_GetHandleOrCreate(const char* name, SteamLeaderboard_t* handle, int32_t sortMethod,
                                   int32_t displayType) {
  LeaderboardTableEntry* entry = FindEntry(name);
  if (entry != nullptr && entry->found != 0) {
    *handle = entry->handle;
    return true;
  }
  if (entry != nullptr && entry->createRequested != 0) return false;
  // An entry with just a plain find pending still gets a create find, since the plain one does not
  // create a missing leaderboard.
  if (entry == nullptr) entry = AppendEntry(name);
  entry->createRequested = 1;
  SendFind(entry, true, sortMethod, displayType);
  return false;
}

int32_t Leaderboard_Create(const char* name, int32_t sortMethod, int32_t displayType) {
  if (!LoggedOn()) {
    ReleaseConsole.Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  SteamLeaderboard_t handle = 0;
  // The answer is not waited for: 1 says that the user was logged on, not that the leaderboard
  // exists.
  Leaderboard_GetHandleOrCreate(name, &handle, sortMethod, displayType);
  return 1;
}

int32_t Leaderboard_UploadScore(const char* name, int32_t bufferIndex, bool force, int32_t score) {
  if (!LoggedOn()) {
    ReleaseConsole.Output("Upload score failed: must be logged on\n");
    return -1;
  }
  // Starting from zeros matters for lengths that are not a multiple of 4: the unused bytes of the
  // last value are then 0.
  int32_t values[kUploadBytesMax / 4] = {};
  int32_t count = 0;
  if (bufferIndex >= 0) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
      ReleaseConsole.Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
    } else {
      // What is sent ends at the buffer's cursor, not at its full size; a cursor at 0 sends no
      // details.
      int32_t bytes = std::min(buffer->cursor, buffer->size);
      if (bytes > kUploadBytesMax) {
        ReleaseConsole.Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
        bytes = kUploadBytesMax;
      }
      if (bytes > 0) {
        memcpy(values, buffer->data, static_cast<size_t>(bytes));
        // Rounds up to whole values: 5 bytes give 2 values, 256 bytes give 64.
        count = (bytes + 3) / 4;
      }
    }
  }
  const int32_t postId = g_NextPostId++;
  // Taken before Lookup, so that sent, queued and failed uploads alike have the place of the
  // moment the game asked.
  const uint64_t place = Request_ReservePlace();
  SteamLeaderboard_t handle = 0;
  bool failed = false;
  if (Lookup(name, &handle, &failed)) {
    Upload(handle, name, force, score, count > 0 ? values : nullptr, count, postId, place);
  } else if (failed) {
    PostUploadEvent(name, false, false, postId, score, place);
  } else {
    LeaderboardRequest* request = NewRequest(name);
    request->isPost = 1;
    request->force = force ? 1 : 0;  // kept for the send: see SendQueued
    request->score = score;
    request->postId = postId;
    request->place = place;
    if (count > 0) {
      // The request needs its own copy, because values is gone when this function returns.
      request->scoreData = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(count)));
      memcpy(request->scoreData, values, sizeof(int32_t) * static_cast<size_t>(count));
      request->dataCount = count;
    }
  }
  return postId;
}

int32_t Leaderboard_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end) {
  if (!LoggedOn()) {
    ReleaseConsole.Output("Download scores failed: must be logged on\n");
    return -1;
  }
  auto* context = new HTTP_REQ_CONTEXT(nullptr, static_cast<int32_t>(sizeof(LeaderboardScoresBuffer)),
                                       BuildDownloadEvent, nullptr, nullptr, true);
  memset(context->buffer, 0, sizeof(LeaderboardScoresBuffer));
  // Read before the context is handed on, since FailDownload may mark it finished before this
  // function returns.
  const int32_t id = context->id;
  SteamLeaderboard_t handle = 0;
  bool failed = false;
  if (Lookup(name, &handle, &failed)) {
    Download(handle, kind, start, end, context);
  } else if (failed) {
    FailDownload(context);
  } else {
    LeaderboardRequest* request = NewRequest(name);
    request->kind = kind;
    request->rangeStart = start;
    request->rangeEnd = end;
    request->context = context;
  }
  return id;
}

void Leaderboard_EntriesJson(const LeaderboardScoresBuffer& scores, ISteamFriends* friends, std::string* out) {
  static const char kHead[] = "{\n\"entries\": [\n";
  std::string& json = *out;
  const int32_t count = std::clamp(scores.count, 0, kLeaderboardMaxEntries);
  json.reserve(static_cast<size_t>(count) * 128 + 32);
  json.assign(kHead, sizeof kHead - 1);
  char number[96];
  // Base64 turns each 3 bytes, or part of them, into 4 characters: 64 values are 256 bytes, which
  // make 86 groups or 344 characters, plus the end.
  char base64[(kLeaderboardMaxDetails * 4 + 2) / 3 * 4 + 1];
  for (int32_t i = 0; i < count; ++i) {
    const LeaderboardEntry_t& entry = scores.entries[i];
    const char* name = friends != nullptr ? friends->GetFriendPersonaName(entry.user) : nullptr;
    json.append("{ \"name\":\"", 10);
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
      // A quote or backslash in a player's name would otherwise break the JSON string: a"b is
      // written as a\"b.
      if (*p == '"' || *p == '\\') json.push_back('\\');
      json.push_back(*p);
    }
    int n = snprintf(number, sizeof number, "\" , \"score\":%d , \"rank\":%d", entry.score, entry.globalRank);
    json.append(number, static_cast<size_t>(n));
    const int32_t details = std::clamp(scores.details[i].count, 0, kLeaderboardMaxDetails);
    // A row without details has no data key at all, as in { "name":"Al" , "score":50 , "rank":3 }.
    if (details < 1) {
      json.append(" }", 2);
    } else {
      Base64_Encode(scores.details[i].values, static_cast<size_t>(details) * 4, base64);
      json.append(", \"data\":\"", 10);
      json.append(base64);
      json.append("\" }", 3);
    }
    // JSON allows no comma after the last row, so that one gets a bare line end.
    if (i + 1 < count)
      json.append(",\n", 2);
    else
      json.push_back('\n');
  }
  json.append("]}", 2);
}
