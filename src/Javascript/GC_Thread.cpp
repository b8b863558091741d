// The collector's thread and the hand-over of dead objects.
#include "Javascript/GC_Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Base/Console.h"
#include "Javascript/ObjectBase.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Thread.h"

namespace {

const char* const kSource = "Files/Javascript/GC_Thread";

// The lock and the condition variable live for the whole process (never
// destroyed): the thread is not stopped at shutdown and may still wait on
// them while static objects are torn down.
struct Wakeup {
  std::mutex lock;
  std::condition_variable changed;
};

Wakeup& Sync() {
  static Wakeup* sync = new Wakeup;
  return *sync;
}

Thread* g_thread = nullptr;
bool g_terminate = false;  // under Sync().lock

std::atomic<int32_t> g_requested{0};
std::atomic<int32_t> g_done{0};

// Written by the main thread while the thread is idle, read by the thread.
ZQObjectBase** g_handOver = nullptr;
int32_t g_handOverCount = 0;
int32_t g_handOverCapacity = 0;

// Written by the thread while it works, taken by the main thread after.
ZQObjectBase* g_freedHead = nullptr;
ZQObjectBase* g_freedTail = nullptr;
RValue* g_cellHead = nullptr;
RValue* g_cellTail = nullptr;

void ReleaseBatch() {
  for (int32_t i = 0; i < g_handOverCount; ++i) {
    ZQObjectBase* object = g_handOver[i];
    ZQObjectBase::ReleaseContents(object, false, &g_cellHead, &g_cellTail);
    object->poolLink = g_freedHead;
    g_freedHead = object;
    if (g_freedTail == nullptr) g_freedTail = object;
    object->outerScope = nullptr;
  }
}

int GC_ThreadMain(Thread*) {
  Wakeup& sync = Sync();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(sync.lock);
      sync.changed.wait(hold, [] {
        return g_terminate || g_done.load(std::memory_order_acquire) < g_requested.load(std::memory_order_acquire);
      });
      if (g_done.load(std::memory_order_acquire) >= g_requested.load(std::memory_order_acquire)) return 0;
    }
    ReleaseBatch();
    {
      std::lock_guard<std::mutex> hold(sync.lock);
      g_done.fetch_add(1, std::memory_order_release);
    }
    sync.changed.notify_all();
  }
}

}  // namespace

bool GC_StartThread() {
  if (g_thread != nullptr) return true;
  Thread* thread = Thread_New();
  {
    std::lock_guard<std::mutex> hold(Sync().lock);
    g_terminate = false;
  }
  if (!Thread_Start(thread, GC_ThreadMain, nullptr, "GC Thread", 1)) {
    ReleaseConsole.Output("The collector's thread could not be started (error %d); dead objects are released inline\n",
                          thread->createResult);
    Thread_Delete(thread);
    return false;
  }
  g_thread = thread;
  return true;
}

void GC_StopThread() {
  if (g_thread == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(Sync().lock);
    g_terminate = true;
  }
  Sync().changed.notify_all();
  Thread_Join(g_thread);
  Thread_Delete(g_thread);
  g_thread = nullptr;
  // The thread finished its last batch before it returned.
  GC_ThreadWaitAndSplice();
}

bool GC_ThreadRunning() { return g_thread != nullptr; }

void GC_HandOver(ZQObjectBase* object) {
  if (g_handOverCount >= g_handOverCapacity) {
    int32_t capacity = g_handOverCapacity == 0 ? 1 : g_handOverCapacity * 2;
    g_handOver = static_cast<ZQObjectBase**>(
        MemoryManager_Realloc(g_handOver, sizeof(ZQObjectBase*) * static_cast<size_t>(capacity), kSource, __LINE__));
    g_handOverCapacity = capacity;
  }
  g_handOver[g_handOverCount++] = object;
}

void GC_HandOverCommit() {
  if (g_handOverCount == 0) return;
  if (g_thread == nullptr) {
    // No thread to take them: release here, as the thread would.
    ReleaseBatch();
    GC_ThreadWaitAndSplice();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(Sync().lock);
    g_requested.fetch_add(1, std::memory_order_release);
  }
  Sync().changed.notify_all();
}

void GC_ThreadWaitAndSplice() {
  if (g_thread != nullptr && g_done.load(std::memory_order_acquire) < g_requested.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> hold(Sync().lock);
    Sync().changed.wait(hold, [] {
      return g_done.load(std::memory_order_acquire) >= g_requested.load(std::memory_order_acquire);
    });
  }
  if (g_freedHead != nullptr) {
    g_freedTail->poolLink = ObjectPool_Head();
    ObjectPool_Head() = g_freedHead;
  }
  if (g_cellHead != nullptr) {
    g_cellTail->ptr = ObjectCell_RecycledHead();
    ObjectCell_RecycledHead() = g_cellHead;
  }
  g_freedHead = g_freedTail = nullptr;
  g_cellHead = g_cellTail = nullptr;
  g_handOverCount = 0;
}

int32_t GC_ThreadRequested() { return g_requested.load(std::memory_order_acquire); }
int32_t GC_ThreadDone() { return g_done.load(std::memory_order_acquire); }
