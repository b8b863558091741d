// A byte queue between the capture thread (the only writer) and the main thread
// (the only reader). One byte always stays empty, so a full ring holds
// capacity - 1 bytes: available = (capacity + write - read) mod capacity.
// A write keeps what fits and drops the rest, so a full ring keeps its oldest
// data.
#pragma once

#include <cstdint>

#include "Support/Linux/Mutex.h"

struct RingBuffer {
  Mutex* lock = nullptr;  // "ZQRingBufferMutex"
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  uint32_t readIndex = 0;
  uint32_t writeIndex = 0;
};

void RingBuffer_Init(RingBuffer* ring, uint64_t capacity);
void RingBuffer_Destroy(RingBuffer* ring);
uint64_t RingBuffer_Available(RingBuffer* ring);
uint64_t RingBuffer_Free(RingBuffer* ring);
uint64_t RingBuffer_Write(RingBuffer* ring, const void* source, uint64_t length);
uint64_t RingBuffer_Read(RingBuffer* ring, void* destination, uint64_t length);
