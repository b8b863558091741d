// The "GC Thread": it releases the contents of the dead objects that a
// collection hands over, while the main thread goes on with the frame.
//
// Invariants:
// - The main thread fills the hand-over list only while the thread is idle
//   (done == requested) and then raises the request count; the thread reads
//   the list only while done < requested and raises done when it has finished.
//   The main thread touches the list and the thread's two chains (freed
//   objects, freed cells) again only after waiting for done == requested.
// - Handed-over objects are out of the live-object table and out of every
//   remembered set: nothing on the main thread can reach them any more.
// - Idle, the thread sleeps on a condition variable: it uses no CPU while
//   nothing is handed over, and a hand-over wakes it at once.
#pragma once

#include <cstdint>

class ZQObjectBase;

// Starts the thread once; true when it runs (also when it already ran).
bool GC_StartThread();
// Stops and joins the thread (after the batch it is working on).
void GC_StopThread();
bool GC_ThreadRunning();

// Main thread, with the thread idle: queue a dead object for release.
void GC_HandOver(ZQObjectBase* object);
// Starts the thread on the queued objects.
void GC_HandOverCommit();
// Waits until the thread has finished what it was given, then puts its freed
// objects on the object pool and its cells on the recycled-cell list.
void GC_ThreadWaitAndSplice();

// Batches handed over and batches finished since start.
int32_t GC_ThreadRequested();
int32_t GC_ThreadDone();
