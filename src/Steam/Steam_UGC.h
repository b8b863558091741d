// Workshop items (user-generated content): creating and updating items,
// subscriptions, install and download state, downloads of UGC files into the
// save area, item details and queries. Library answers reach the game as
// asynchronous event 69 with a map whose "event_type" names the answer.
//
// Invariants:
// - Every operation first needs the UGC interface (downloads the
//   remote-storage one): without it (a start-up that stopped early) it answers
//   as a failed call (0, -1 for an id) and calls nothing.
// - An install folder reaches the allow-list of the file layer only as a
//   normalised absolute path without ".." components, and only when no prefix
//   entry already covers it at a folder boundary.
// - A download's destination stays inside the save area: a name with a ".."
//   component is refused before the library is called.
// - Every asynchronous operation gives a request id from the shared request
//   counter; its handler lives until its result and then deletes itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/RValue.h"

// Start and stop, called by the Steam start-up in its order.
void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// ---- Items ----------------------------------------------------------------

int32_t SteamUGC_Download(uint64_t ugcHandle, const char* destination);
int32_t SteamUGC_CreateItem(uint32_t consumerAppId, int32_t fileType);
int64_t SteamUGC_StartItemUpdate(uint32_t appId, uint64_t publishedFileId);
int32_t SteamUGC_SetItemTitle(uint64_t updateHandle, const char* title);
int32_t SteamUGC_SetItemDescription(uint64_t updateHandle, const char* description);
int32_t SteamUGC_SetItemVisibility(uint64_t updateHandle, int32_t visibility);
// The string elements of the array's first row, in order; other kinds are
// skipped. 0 without a call when there is none or `tags` is not an array.
int32_t SteamUGC_SetItemTags(uint64_t updateHandle, const RValue* tags);
int32_t SteamUGC_SetItemContent(uint64_t updateHandle, const char* directory);
int32_t SteamUGC_SetItemPreview(uint64_t updateHandle, const char* file);
int32_t SteamUGC_SubmitItemUpdate(uint64_t updateHandle, const char* changeNote);
int32_t SteamUGC_GetItemUpdateProgress(uint64_t updateHandle, int32_t map);
int32_t SteamUGC_SubscribeItem(uint64_t publishedFileId);
int32_t SteamUGC_UnsubscribeItem(uint64_t publishedFileId);
int32_t SteamUGC_GetNumSubscribedItems();
int32_t SteamUGC_GetSubscribedItems(int32_t list);
int32_t SteamUGC_GetItemInstallInfo(uint64_t publishedFileId, int32_t map);
int32_t SteamUGC_GetItemUpdateInfo(uint64_t publishedFileId, int32_t map);
// Adds the item's install folder to the allow-list (see the invariants).
void SteamUGC_AllowItemFolder(uint64_t publishedFileId);

// An install folder as it may enter the allow-list: backslashes made '/',
// repeated separators, "." components and a trailing separator removed.
// False for a folder that is not absolute, is the root, has a ".." component
// or does not fit `capacity`.
bool SteamUGC_NormaliseFolder(const char* folder, char* out, size_t capacity);
// A download destination under the save area, normalised the same way and
// without leading separators; false for "..", an empty name or no room.
bool SteamUGC_NormaliseDestination(const char* name, char* out, size_t capacity);

// The name of an update status ("unknown" past the known ones).
const char* SteamUGC_UpdateStatusName(int32_t status);

// ---- Details and queries ----------------------------------------------------

int32_t SteamUGC_RequestItemDetails(uint64_t publishedFileId, uint32_t maxAgeSeconds);
int64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchingType, int32_t sortOrder, uint32_t page);
int64_t SteamUGC_CreateQueryUserEx(int32_t listType, int32_t matchingType, int32_t sortOrder, uint32_t page,
                                   uint32_t accountId, uint32_t creatorAppId, uint32_t consumerAppId);
int64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchingType, uint32_t page);
int64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchingType, uint32_t page, uint32_t creatorAppId,
                                  uint32_t consumerAppId);
int32_t SteamUGC_QuerySetCloudFileNameFilter(uint64_t query, const char* text);
int32_t SteamUGC_QuerySetMatchAnyTag(uint64_t query, bool flag);
int32_t SteamUGC_QuerySetSearchText(uint64_t query, const char* text);
int32_t SteamUGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days);
int32_t SteamUGC_QueryAddRequiredTag(uint64_t query, const char* tag);
int32_t SteamUGC_QueryAddExcludedTag(uint64_t query, const char* tag);
int32_t SteamUGC_QuerySetReturnLongDescription(uint64_t query, bool flag);
int32_t SteamUGC_QuerySetReturnTotalOnly(uint64_t query, bool flag);
int32_t SteamUGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds);
int32_t SteamUGC_SendQuery(uint64_t query);
