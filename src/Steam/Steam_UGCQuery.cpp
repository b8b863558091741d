// Workshop item details and queries (see Steam_UGC.h). Every item reaches
// the game as one map of 27 keys; a query's items come as a list of such maps
// under "results_list". A query handle is released once its result has been
// handled, whatever the result.
#include <cstring>
#include <string>

#include "Function/Function_Data_Structures.h"
#include "Steam/Steam_UGC.h"
#include "Steam/Steam_UGCInternal.h"

using namespace steamugc;

namespace {

// Turns Workshop item details and query answers into maps posted to the game as event 69. A
// request takes its id, wraps the library call in a handler and passes both to Await; the
// handler's Report later builds the map and posts it at the place reserved when the handler was
// made. A query is a chain over one handle: a create function gives it, the set and add functions
// adjust it, SteamUGC_SendQuery sends it, and the handler reads the items through it before
// releasing it. AddItemDetails serves both handlers, so an item has the same keys on either path.
class CRequestUGCDetailsResultHandler
    : public ResultHandler<CRequestUGCDetailsResultHandler, SteamUGCRequestUGCDetailsResult_t> {
 public:
  using ResultHandler::ResultHandler;
  void Report(SteamUGCRequestUGCDetailsResult_t* r, bool ioFailure) {
    // After an I/O failure the code is 0, which differs from k_EResultOK (1), so the details below
    // are not read.
    int32_t result = ResultCode(r->details.result, ioFailure);
    // The leading 4 counts groups of key, number and string; a new key needs a higher count too.
    int32_t map = DSMap_CreateFromArgs(4, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0,
                                       "ugc_item_details", "result", static_cast<double>(result), nullptr, "cached_data",
                                       !ioFailure && r->cachedData ? 1.0 : 0.0, nullptr);
    // This adds "result" a second time, but with the same value, so it does not matter which one
    // the map keeps.
    if (result == k_EResultOK) AddItemDetails(map, r->details);
    Async_PostEventAt(map, kSteamEvent, place);
  }
};

class CQueryUGCResultHandler : public ResultHandler<CQueryUGCResultHandler, SteamUGCQueryCompleted_t> {
 public:
  CQueryUGCResultHandler(int32_t id, UGCQueryHandle_t query) : ResultHandler(id), query_(query) {}
  void Report(SteamUGCQueryCompleted_t* r, bool ioFailure) {
    int32_t result = ResultCode(r->result, ioFailure);
    // After an I/O failure the counts are not taken from the result; 0 returned items also keeps
    // the loop below from running.
    uint32_t returned = ioFailure ? 0 : r->numResultsReturned;
    uint32_t total = ioFailure ? 0 : r->totalMatchingResults;
    int32_t map =
        DSMap_CreateFromArgs(5, "id", static_cast<double>(requestId), nullptr, "event_type", 0.0, "ugc_query", "result",
                             static_cast<double>(result), nullptr, "num_results", static_cast<double>(returned),
                             nullptr, "total_matching", static_cast<double>(total), nullptr);
    // Added as a 64-bit integer because a double holds whole numbers exactly only up to 2^53.
    DSMap_AddInt64(map, "ugc_query_handle", static_cast<int64_t>(query_));
    DSMap_AddReal(map, "cached_data", !ioFailure && r->cachedData ? 1.0 : 0.0);
    ISteamUGC* ugc = UGC();
    // A failed or empty query gives a map without "results_list", not one with an empty list, so a
    // script must test for the key.
    if (result == k_EResultOK && returned > 0 && ugc != nullptr) {
      int32_t list = DSList_Create();
      DSMap_AddList(map, "results_list", list);
      for (uint32_t i = 0; i < returned; ++i) {
        SteamUGCDetails_t details;
        memset(&details, 0, sizeof(details));
        // An item that cannot be read is skipped, so the list can be shorter than "num_results":
        // 50 returned with one unreadable gives 49 maps.
        if (!ugc->GetQueryUGCResult(query_, i, &details)) continue;
        int32_t item = DSMap_Create();
        AddItemDetails(item, details);
        DSList_AddMap(list, item);
      }
    }
    // Must follow the loop, which reads the items through this handle. It also runs after a
    // failure, so the "ugc_query_handle" in the event only identifies the query and cannot be used
    // for another call.
    if (ugc != nullptr) ugc->ReleaseQueryUGCRequest(query_);
    Async_PostEventAt(map, kSteamEvent, place);
  }

 private:
  // The handle this handler's query was sent with: the one to release even
  // when the result cannot be read.
  UGCQueryHandle_t query_ = 0;
};

inline int32_t Flag(bool ok) { return ok ? 1 : 0; }

// The low 32 bits of a Steam id are the account number: 0x0110000100000005 gives 5. Without a user
// interface the answer is 0.
uint32_t OwnAccountId() {
  ISteamUser* user = User();
  return user != nullptr ? static_cast<uint32_t>(user->GetSteamID() & 0xFFFFFFFFu) : 0;
}

}  // namespace

void steamugc::AddItemDetails(int32_t map, const SteamUGCDetails_t& d) {
  DSMap_AddInt64(map, "published_file_id", static_cast<int64_t>(d.publishedFileId));
  DSMap_AddReal(map, "result", d.result);
  DSMap_AddReal(map, "file_type", d.fileType);
  DSMap_AddReal(map, "creator_app_id", d.creatorAppId);
  DSMap_AddReal(map, "consumer_app_id", d.consumerAppId);
  // FieldText stops at the array's end even when no terminator is there. Its temporary string
  // lives until the end of the statement, so the pointer is valid only during the call.
  DSMap_AddString(map, "title", FieldText(d.title).c_str());
  DSMap_AddString(map, "description", FieldText(d.description).c_str());
  DSMap_AddInt64(map, "steam_id_owner", static_cast<int64_t>(d.owner));
  DSMap_AddReal(map, "time_created", d.timeCreated);
  DSMap_AddReal(map, "time_updated", d.timeUpdated);
  DSMap_AddReal(map, "time_added_to_user_list", d.timeAddedToUserList);
  DSMap_AddReal(map, "visibility", d.visibility);
  DSMap_AddReal(map, "banned", d.banned ? 1 : 0);
  DSMap_AddReal(map, "accepted_for_use", d.acceptedForUse ? 1 : 0);
  DSMap_AddReal(map, "tags_truncated", d.tagsTruncated ? 1 : 0);
  DSMap_AddString(map, "tags", FieldText(d.tags).c_str());
  DSMap_AddInt64(map, "handle_file", static_cast<int64_t>(d.file));
  DSMap_AddInt64(map, "handle_preview_file", static_cast<int64_t>(d.previewFile));
  DSMap_AddString(map, "filename", FieldText(d.fileName).c_str());
  DSMap_AddReal(map, "file_size", d.fileSize);
  DSMap_AddReal(map, "preview_file_size", d.previewFileSize);
  DSMap_AddString(map, "url", FieldText(d.url).c_str());
  DSMap_AddReal(map, "votes_up", d.votesUp);
  DSMap_AddReal(map, "votes_down", d.votesDown);
  DSMap_AddReal(map, "score", d.score);
  DSMap_AddReal(map, "num_children", d.numChildren);
  // Narrowing to 32 bits keeps the account part of the owner's id, the same part that OwnAccountId
  // takes for the user.
  DSMap_AddReal(map, "account_id_owner", static_cast<int32_t>(static_cast<uint32_t>(d.owner)));
}

int32_t SteamUGC_RequestItemDetails(uint64_t publishedFileId, uint32_t maxAgeSeconds) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CRequestUGCDetailsResultHandler(Request_NextId());
  // When the library made no call, Await has already reported and deleted the handler by the time
  // it returns, so the handler must not be touched after this.
  return Await(handler, UGC()->RequestUGCDetails(publishedFileId, maxAgeSeconds));
}

// Lists for the signed-in user, with this game as the consumer and 0 as the creator app.
int64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchingType, int32_t sortOrder, uint32_t page) {
  return SteamUGC_CreateQueryUserEx(listType, matchingType, sortOrder, page, OwnAccountId(), 0, OwnAppId());
}

int64_t SteamUGC_CreateQueryUserEx(int32_t listType, int32_t matchingType, int32_t sortOrder, uint32_t page,
                                   uint32_t accountId, uint32_t creatorAppId, uint32_t consumerAppId) {
  if (UGC() == nullptr) return 0;
  // The library wants the page last and the account first. All of these are integers, so a swapped
  // pair would still compile.
  return static_cast<int64_t>(UGC()->CreateQueryUserUGCRequest(accountId, listType, matchingType, sortOrder,
                                                               creatorAppId, consumerAppId, page));
}

int64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchingType, uint32_t page) {
  return SteamUGC_CreateQueryAllEx(queryType, matchingType, page, 0, OwnAppId());
}

int64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchingType, uint32_t page, uint32_t creatorAppId,
                                  uint32_t consumerAppId) {
  if (UGC() == nullptr) return 0;
  return static_cast<int64_t>(
      UGC()->CreateQueryAllUGCRequest(queryType, matchingType, creatorAppId, consumerAppId, page));
}

// Like the setters below, this answers 0 both when the interface is missing and when the library
// refuses the value; a script cannot tell the two apart.
int32_t SteamUGC_QuerySetCloudFileNameFilter(uint64_t query, const char* text) {
  return Flag(UGC() != nullptr && UGC()->SetCloudFileNameFilter(query, text));
}
int32_t SteamUGC_QuerySetMatchAnyTag(uint64_t query, bool flag) {
  return Flag(UGC() != nullptr && UGC()->SetMatchAnyTag(query, flag));
}
int32_t SteamUGC_QuerySetSearchText(uint64_t query, const char* text) {
  return Flag(UGC() != nullptr && UGC()->SetSearchText(query, text));
}
int32_t SteamUGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days) {
  return Flag(UGC() != nullptr && UGC()->SetRankedByTrendDays(query, days));
}
int32_t SteamUGC_QueryAddRequiredTag(uint64_t query, const char* tag) {
  return Flag(UGC() != nullptr && UGC()->AddRequiredTag(query, tag));
}
int32_t SteamUGC_QueryAddExcludedTag(uint64_t query, const char* tag) {
  return Flag(UGC() != nullptr && UGC()->AddExcludedTag(query, tag));
}
int32_t SteamUGC_QuerySetReturnLongDescription(uint64_t query, bool flag) {
  return Flag(UGC() != nullptr && UGC()->SetReturnLongDescription(query, flag));
}
int32_t SteamUGC_QuerySetReturnTotalOnly(uint64_t query, bool flag) {
  return Flag(UGC() != nullptr && UGC()->SetReturnTotalOnly(query, flag));
}
int32_t SteamUGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) {
  return Flag(UGC() != nullptr && UGC()->SetAllowCachedResponse(query, maxAgeSeconds));
}

// After this call the handler owns the query handle. If the library made no call, the handle is
// released before this returns, and the script still gets a request id and a failure event.
int32_t SteamUGC_SendQuery(uint64_t query) {
  if (UGC() == nullptr) return -1;
  auto* handler = new CQueryUGCResultHandler(Request_NextId(), query);
  return Await(handler, UGC()->SendQueryUGCRequest(query));
}
