// Cloud files and Workshop publishing through the remote-storage interface
// (see Steam_RemoteStorage.h).
#include "Steam/Steam_RemoteStorage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "IO/LoadSave.h"
#include "Javascript/RefString.h"
#include "Platform/MemoryManager.h"
#include "Steam/Steam_API.h"
#include "Steam/Steam_Main.h"
#include "Steam/Steam_PendingCalls.h"

namespace {

// Reads, writes and shares the user's cloud files, and publishes one of them as a Workshop file
// through a chain of asynchronous answers. A publish request stores its texts and share count in
// g_publish, then sends a share for the file and another for a non-empty preview. The answers
// count pendingShares down; the last one sends the publish call or gives up. The publish answer
// comes back through g_callbacks and clears the publishing flag, which lets the next request in.
// Steam_RemoteStorage_Init must therefore run first: a publish request without g_callbacks answers
// 0.
ISteamRemoteStorage* Storage() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->remoteStorage : nullptr; }
ISteamUser* User() { return g_SteamInterfaces != nullptr ? g_SteamInterfaces->user : nullptr; }
bool LoggedOn() { return User() != nullptr && User()->BLoggedOn(); }

// Every platform, as the library's bit set (-1 taken as unsigned).
constexpr uint32_t kAllPlatforms = 0xFFFFFFFFu;
// A published file seen by everyone, of the community kind.
constexpr int32_t kVisibilityPublic = 0;
constexpr int32_t kFileTypeCommunity = 0;

// The state of the one publish that may be in progress, shared by the request and the answers that
// arrive in later frames. The texts are copies because the publish call is sent after the request
// has returned, when the caller's strings may be gone.
struct PublishState {
  bool publishing = false;
  // Shares of this publish that have not ended yet: 2 with a preview, 1 without. The step that
  // brings it to 0 decides the outcome.
  int32_t pendingShares = 0;
  // Stays set once a share fails, so a later success of the other share cannot let the publish
  // through.
  bool shareFailed = false;
  char* file = nullptr;
  char* preview = nullptr;
  char* title = nullptr;
  char* description = nullptr;
};
PublishState g_publish;

// The old copy is freed before the new text is read, so `text` must not point into the kept copy.
// A null text only frees and leaves null, which is how shutdown empties the state.
void ReplaceText(char** kept, const char* text) {
  if (*kept != nullptr) MemFree(*kept);
  *kept = text != nullptr ? String_Duplicate(text) : nullptr;
}

// Declared ahead because the handler class calls both, while their bodies need the state and
// callbacks defined after it.
void OnShareReport(RemoteStorageFileShareResult_t* result, bool ioFailure);
void OnPublishShare(RemoteStorageFileShareResult_t* result, bool ioFailure);

// One share call: reports its result to the plain report or to the publish
// step, then deletes itself.
class CFileShareResultHandler final : public CPendingCall {
 public:
  explicit CFileShareResultHandler(bool forPublish) : forPublish_(forPublish) {}
  void OnResult(RemoteStorageFileShareResult_t* result, bool ioFailure) {
    if (forPublish_)
      OnPublishShare(result, ioFailure);
    else
      OnShareReport(result, ioFailure);
    // The destructor takes the handler off the waiting list, so shutdown will not delete it again.
    // No member may be touched after this line.
    delete this;
  }
  CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> callResult;

 private:
  bool forPublish_;
};

// The publish call result, kept for the run.
class RemoteStorageCallbacks {
 public:
  void OnPublishResult(RemoteStoragePublishFileResult_t* result, bool ioFailure);
  CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> publishResult;
};
RemoteStorageCallbacks* g_callbacks = nullptr;

// Sends one share; false when the library made no call (handle 0), which
// would never be answered.
bool Share(const char* name, bool forPublish) {
  SteamAPICall_t call = Storage()->FileShare(name);
  if (call == 0) return false;
  // Made only once the call handle is known to be valid, so a refused call leaves no handler
  // waiting. No pointer is kept here: the handler ends itself on its answer, or the release of
  // pending calls ends it.
  auto* handler = new CFileShareResultHandler(forPublish);
  handler->callResult.Set(call, handler, &CFileShareResultHandler::OnResult);
  return true;
}

void OnShareReport(RemoteStorageFileShareResult_t* result, bool ioFailure) {
  // The I/O failure is tested first, so the result's fields are read only when the call itself
  // came back.
  if (ioFailure)
    ReleaseConsole.Output("File share failed : IO Failure\n");
  else if (result->result == k_EResultOK)
    ReleaseConsole.Output("File share success\n");
  else
    ReleaseConsole.Output("File share failed with error: %d\n", static_cast<int>(result->result));
}

// One share of a publish has ended (ok or not); the last one publishes or
// gives up.
void PublishShareDone(bool ok) {
  if (!ok) g_publish.shareFailed = true;
  // With two shares the first end leaves 1 and returns here; the second leaves 0 and goes on to
  // publish or give up.
  if (--g_publish.pendingShares > 0) return;
  if (g_publish.shareFailed) {
    // The flag must fall here too, since no publish answer will follow to clear it. The kept texts
    // stay until the next request or shutdown replaces them.
    g_publish.publishing = false;
    return;
  }
  ISteamRemoteStorage* storage = Storage();
  ISteamUtils* utils = g_SteamInterfaces->utils;
  SteamAPICall_t call = storage->PublishWorkshopFile(
      g_publish.file, g_publish.preview != nullptr ? g_publish.preview : "", utils != nullptr ? utils->GetAppID() : 0,
      g_publish.title, g_publish.description, kVisibilityPublic, nullptr, kFileTypeCommunity);
  // One call-result object serves the whole run, so a registration still on it is dropped before
  // the new handle is set.
  if (g_callbacks->publishResult.IsActive()) g_callbacks->publishResult.Cancel();
  if (call == 0) {
    ReleaseConsole.Output("Error publishing to workshop - the library made no call\n");
    // With no answer to come, a flag left set would make later requests fail as already in
    // progress.
    g_publish.publishing = false;
    return;
  }
  g_callbacks->publishResult.Set(call, g_callbacks, &RemoteStorageCallbacks::OnPublishResult);
}

void OnPublishShare(RemoteStorageFileShareResult_t* result, bool ioFailure) {
  // The && stops at an I/O failure, so the result is not read then and the share counts as failed.
  bool ok = !ioFailure && result->result == k_EResultOK;
  if (ioFailure)
    ReleaseConsole.Output("File share failed: IO Failure\n");
  else if (!ok)
    ReleaseConsole.Output("File share failed with error: %d\n", static_cast<int>(result->result));
  else
    ReleaseConsole.Output("File share success\n");
  PublishShareDone(ok);
}

void RemoteStorageCallbacks::OnPublishResult(RemoteStoragePublishFileResult_t* result, bool ioFailure) {
  if (!ioFailure && result->result == k_EResultOK)
    ReleaseConsole.Output("workshop publish success\n");
  else
    ReleaseConsole.Output("Error publishing to workshop - error code %d\n", static_cast<int>(result->result));
  // Cleared on success and on failure alike; from here a new publish is accepted.
  g_publish.publishing = false;
}

// Forget, write and mark for every platform: the common tail of both writes.
int32_t WriteBytes(const char* name, const void* data, int32_t count) {
  ISteamRemoteStorage* storage = Storage();
  // The forget is sent before the write, so it takes place even when the write then fails.
  storage->FileForget(name);
  if (!storage->FileWrite(name, data, count)) return 0;
  // Reached only after a successful write. Its own outcome does not change the answer, which tells
  // of the write alone.
  storage->SetSyncPlatforms(name, kAllPlatforms);
  return 1;
}

}  // namespace

void Steam_RemoteStorage_Init() {
  // A repeated start keeps the existing object, and with it a publish answer that is still
  // awaited.
  if (g_callbacks == nullptr) g_callbacks = new RemoteStorageCallbacks;
}

void Steam_RemoteStorage_Shutdown() {
  if (g_callbacks != nullptr) {
    // The registration points at g_callbacks, so it is cancelled before the object is deleted; a
    // late answer would otherwise reach freed memory.
    if (g_callbacks->publishResult.IsActive()) g_callbacks->publishResult.Cancel();
    delete g_callbacks;
    g_callbacks = nullptr;
  }
  ReplaceText(&g_publish.file, nullptr);
  ReplaceText(&g_publish.preview, nullptr);
  ReplaceText(&g_publish.title, nullptr);
  ReplaceText(&g_publish.description, nullptr);
  g_publish.publishing = false;
  g_publish.pendingShares = 0;
}

bool SteamCloud_IsPublishing() { return g_publish.publishing; }

// The && binds tighter than ?:, so a missing interface gives 0 without the call being made. The
// other one-line queries work the same way.
int32_t SteamCloud_IsEnabledForApp() { return Storage() != nullptr && Storage()->IsCloudEnabledForApp() ? 1 : 0; }

int32_t SteamCloud_IsEnabledForAccount() {
  return Storage() != nullptr && Storage()->IsCloudEnabledForAccount() ? 1 : 0;
}

int32_t SteamCloud_FilePersisted(const char* name) {
  return Storage() != nullptr && Storage()->FilePersisted(name) ? 1 : 0;
}

int32_t SteamCloud_GetQuotaTotal() {
  // Both start at 0, so a missing interface answers 0 instead of an unset value.
  int32_t total = 0, available = 0;
  if (Storage() != nullptr) Storage()->GetQuota(&total, &available);
  return total;
}

int32_t SteamCloud_GetQuotaFree() {
  int32_t total = 0, available = 0;
  if (Storage() != nullptr) Storage()->GetQuota(&total, &available);
  return available;
}

int32_t SteamCloud_FileWrite(const char* name, const char* text, int32_t count) {
  if (Storage() == nullptr || name == nullptr || text == nullptr) return 0;
  // Never more than the text and its terminating zero byte.
  size_t limit = strlen(text) + 1;
  // For the text "abc" the limit is 4: a count of 10 becomes 4, while a count of 2 stays and
  // writes "ab" without a zero byte.
  if (count > 0 && static_cast<size_t>(count) > limit) count = static_cast<int32_t>(limit);
  return WriteBytes(name, text, count);
}

int32_t SteamCloud_FileWriteFile(const char* name, const char* localName) {
  if (Storage() == nullptr || name == nullptr || localName == nullptr) return 0;
  char path[FILE_PATH_MAX];
  if (File_ExistsSave(localName)) {
    File_SavePath(path, localName);
  } else if (File_ExistsBundle(localName)) {
    File_BundlePath(path, localName);
  } else {
    ReleaseConsole.Output("Failed to find local file %s\n", localName);
    return 0;
  }
  FILE* f = File_OpenStream(path, "rb");
  if (f == nullptr) {
    ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  // Stays -1 when the seek to the end fails, so the size test below catches that case as well as a
  // failing ftell.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // The interface takes a 32-bit count.
  if (size < 0 || size > INT32_MAX - 1 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    ReleaseConsole.Output("ERROR!!! :: Failed to read file: %s\n", path);
    return 0;
  }
  // The extra byte leaves room for the closing zero and keeps the request above zero bytes for an
  // empty file.
  auto* block = static_cast<char*>(MemAlloc(static_cast<size_t>(size) + 1));
  size_t read = fread(block, 1, static_cast<size_t>(size), f);
  fclose(f);
  block[read] = 0;
  int32_t ok = 0;
  // A short read never reaches WriteBytes, whose first step forgets the cloud file, so the copy
  // already there is left as it was.
  if (read == static_cast<size_t>(size))
    ok = WriteBytes(name, block, static_cast<int32_t>(size));
  else
    ReleaseConsole.Output("ERROR!!! :: Failed to read file: %s\n", path);
  MemFree(block);
  return ok;
}

char* SteamCloud_FileRead(const char* name) {
  ISteamRemoteStorage* storage = Storage();
  if (storage == nullptr || name == nullptr) return nullptr;
  if (!storage->FileExists(name)) {
    ReleaseConsole.Output("File read failed: file does not exist\n");
    return nullptr;
  }
  int32_t size = storage->GetFileSize(name);
  if (size <= 0 || size == INT32_MAX) return nullptr;
  auto* block = static_cast<char*>(MemAlloc(static_cast<size_t>(size) + 1));
  int32_t read = storage->FileRead(name, block, size);
  // A partial file is not handed out: the block is freed here, because the caller only takes over
  // a complete one.
  if (read != size) {
    MemFree(block);
    return nullptr;
  }
  // Lets the block be used as a C string. A file with zero bytes inside will look shorter than its
  // real size when read that way.
  block[size] = 0;
  return block;
}

int32_t SteamCloud_FileDelete(const char* name) { return Storage() != nullptr && Storage()->FileDelete(name) ? 1 : 0; }

int32_t SteamCloud_FileExists(const char* name) { return Storage() != nullptr && Storage()->FileExists(name) ? 1 : 0; }

int32_t SteamCloud_FileSize(const char* name) { return Storage() != nullptr ? Storage()->GetFileSize(name) : 0; }

// An answer of 1 means only that the upload was sent. Its outcome comes later through
// OnShareReport and goes to the console.
int32_t SteamCloud_FileShare(const char* name) {
  if (Storage() == nullptr || name == nullptr) return 0;
  if (!LoggedOn()) {
    ReleaseConsole.Output("File share failed: must be logged on\n");
    return 0;
  }
  if (!Storage()->FileExists(name)) {
    ReleaseConsole.Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  ReleaseConsole.Output("Uploading %s to cloud...\n", name);
  if (!Share(name, false)) {
    // No call handle: no answer would ever come.
    ReleaseConsole.Output("File share failed: the library made no call\n");
    return 0;
  }
  return 1;
}

int32_t SteamCloud_PublishWorkshopFile(const char* file, const char* preview, const char* title,
                                       const char* description) {
  ISteamRemoteStorage* storage = Storage();
  if (storage == nullptr || g_callbacks == nullptr || file == nullptr) return 0;
  if (preview == nullptr) preview = "";
  // Tested before the state is touched, so a refused request leaves the running publish's texts
  // and count intact.
  if (g_publish.publishing) {
    ReleaseConsole.Output("Workshop publish already in progress...\n");
    return 0;
  }
  if (!storage->FileExists(file)) {
    ReleaseConsole.Output("Write file \"%s\" to remote storage first\n", file);
    return 0;
  }
  if (preview[0] != 0 && !storage->FileExists(preview)) {
    ReleaseConsole.Output("Write file \"%s\" to remote storage first\n", preview);
    return 0;
  }
  if (!LoggedOn()) {
    ReleaseConsole.Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  ReleaseConsole.Output("workshop publish - uploading to cloud...\n");
  // The state is complete before any share is sent, so a share that fails at
  // once is counted like one that fails later.
  g_publish.publishing = true;
  g_publish.shareFailed = false;
  const int shares = preview[0] != 0 ? 2 : 1;
  g_publish.pendingShares = shares;
  ReplaceText(&g_publish.file, file);
  ReplaceText(&g_publish.preview, preview);
  // A missing title or description is kept as "", so the later publish call gets a text and not
  // null.
  ReplaceText(&g_publish.title, title != nullptr ? title : "");
  ReplaceText(&g_publish.description, description != nullptr ? description : "");
  // Taken from the kept copies. The second name is used only when `shares` is 2, that is, with a
  // non-empty preview.
  const char* names[2] = {g_publish.file, g_publish.preview};
  for (int i = 0; i < shares; ++i) {
    if (!Share(names[i], true)) {
      ReleaseConsole.Output("File share failed: the library made no call\n");
      // Counts the unsent share as ended. If both are refused, the first pass leaves 1 pending and
      // the second leaves 0, which clears the publishing flag before the loop ends.
      PublishShareDone(false);
    }
  }
  // The flag is already down when no share could be sent, which gives 0. An answer of 1 says the
  // publish is under way, not that it succeeded.
  return g_publish.publishing ? 1 : 0;
}
