// The capture ring (see the header). Counts are taken under the lock and the
// copy made under a second hold: with one writer and one reader the count can
// only grow in between.
#include "Sound/ZQOpenAL/RingBuffer.h"

#include <algorithm>
#include <cstring>

#include "Platform/MemoryManager.h"

void RingBuffer_Init(RingBuffer* ring, uint64_t capacity) {
  ring->lock = Mutex_New("ZQRingBufferMutex");
  // A capacity of 0 still gets a one-byte block, but the field below stays 0, and that is what
  // makes Available and Free answer 0.
  ring->data = static_cast<uint8_t*>(MemoryManager_Alloc(capacity > 0 ? capacity : 1, "RingBuffer", 10, true));
  ring->capacity = capacity;
  ring->readIndex = 0;
  ring->writeIndex = 0;
}

// Takes no lock, as it deletes the lock itself: both threads must be done with the ring first.
void RingBuffer_Destroy(RingBuffer* ring) {
  if (ring->data != nullptr) MemoryManager_Free(ring->data);
  ring->data = nullptr;
  ring->capacity = 0;
  if (ring->lock != nullptr) Mutex_Delete(ring->lock);
  ring->lock = nullptr;
}

uint64_t RingBuffer_Available(RingBuffer* ring) {
  MutexLock lock(ring->lock);
  if (ring->capacity == 0) return 0;
  // Adding the capacity first keeps the unsigned difference from wrapping: capacity 8, write 2,
  // read 6 gives (8 + 2 - 6) % 8 = 4.
  return (ring->capacity + ring->writeIndex - ring->readIndex) % ring->capacity;
}

uint64_t RingBuffer_Free(RingBuffer* ring) {
  if (ring->capacity == 0) return 0;
  return ring->capacity - 1 - RingBuffer_Available(ring);
}

uint64_t RingBuffer_Write(RingBuffer* ring, const void* source, uint64_t length) {
  const uint64_t n = std::min(RingBuffer_Free(ring), length);
  MutexLock lock(ring->lock);
  // Splits the copy at the end of the block: with capacity 8, write index 6 and n 5, two bytes go
  // to 6 and 7, three to the start, and the index becomes 3.
  const uint64_t first = std::min(n, ring->capacity - ring->writeIndex);
  std::memcpy(ring->data + ring->writeIndex, source, first);
  std::memcpy(ring->data, static_cast<const uint8_t*>(source) + first, n - first);
  ring->writeIndex = static_cast<uint32_t>((ring->writeIndex + n) % (ring->capacity > 0 ? ring->capacity : 1));
  return n;
}

uint64_t RingBuffer_Read(RingBuffer* ring, void* destination, uint64_t length) {
  const uint64_t n = std::min(RingBuffer_Available(ring), length);
  MutexLock lock(ring->lock);
  // The same split for reading, from the read index.
  const uint64_t first = std::min(n, ring->capacity - ring->readIndex);
  std::memcpy(destination, ring->data + ring->readIndex, first);
  std::memcpy(static_cast<uint8_t*>(destination) + first, ring->data, n - first);
  ring->readIndex = static_cast<uint32_t>((ring->readIndex + n) % (ring->capacity > 0 ? ring->capacity : 1));
  return n;
}
