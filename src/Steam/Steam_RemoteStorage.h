// The user's Steam cloud files and one-step publishing of a cloud file as a
// Workshop file.
//
// Invariants:
// - Every operation first needs the remote-storage interface: without it (a
//   start-up that stopped early) it answers as a failed call (0, no text) and
//   calls nothing.
// - At most one publish is in progress: the publishing flag is set from the
//   accepted request until the publish result, a failed share, or a library
//   call that gave no call handle (which would never be answered) ends it.
// - The kept texts of a publish are owned copies, replaced by the next publish
//   and freed at shutdown.
#pragma once

#include <cstdint>

// Start and stop, called by the Steam start-up in its order.
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();

int32_t SteamCloud_IsEnabledForApp();
int32_t SteamCloud_IsEnabledForAccount();
int32_t SteamCloud_FilePersisted(const char* name);
int32_t SteamCloud_GetQuotaTotal();
int32_t SteamCloud_GetQuotaFree();
// Writes at most the text and its terminating zero byte.
int32_t SteamCloud_FileWrite(const char* name, const char* text, int32_t count);
// Writes the whole local file (save area first, then the bundle).
int32_t SteamCloud_FileWriteFile(const char* name, const char* localName);
// A new memory-manager block holding the file and a zero byte after it, or
// null for a missing, empty or short-read file. The caller frees it.
char* SteamCloud_FileRead(const char* name);
int32_t SteamCloud_FileDelete(const char* name);
int32_t SteamCloud_FileExists(const char* name);
int32_t SteamCloud_FileSize(const char* name);
int32_t SteamCloud_FileShare(const char* name);
// `preview` "" publishes without a preview file.
int32_t SteamCloud_PublishWorkshopFile(const char* file, const char* preview, const char* title,
                                       const char* description);

// For tests: whether a publish is in progress.
bool SteamCloud_IsPublishing();
