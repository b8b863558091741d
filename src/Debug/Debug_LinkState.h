// The debugger link's state, shared by its files (not for other subsystems).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Buffer/IBuffer.h"

struct zqServer;
struct zqSocket;

struct DebugMessage {
  uint16_t kind;
  std::string text;
};

struct DebugLinkState {
  zqServer* server = nullptr;
  zqSocket* client = nullptr;
  bool enabled = false;
  bool extended = false;  // the extended debug protocol of newer game data
  int port = -1;
  bool connected = false;
  bool quit = false, restart = false, breakpointsReceived = false, waitAtStart = false;
  int64_t lastService = 0;
  std::vector<float> samples;
  double sampleSum = 0;
  int32_t sampleCount = 0;
  std::vector<DebugMessage> messages;
  bool overflow = false;
  std::string capture;
  std::string lastError;
  bool hasError = false;
  void (*pump)() = nullptr;
  // The announce: a datagram to this address every half second while no
  // debugger is attached (none unless configured).
  std::string announceAddress;
  int announcePort = 0;
  zqSocket* announceSocket = nullptr;  // the link's own, not in the game's table
  bool announce = false;
  int64_t lastAnnounce = 0;
  // The reply buffer, reused for every answer.
  std::unique_ptr<IBuffer> reply;
};
extern DebugLinkState g_DebugLink;

// True on the thread that serves the link while a modal dialog blocks the
// main thread. The graphics context is the main thread's: nothing that needs
// it may run there.
bool Debug_OnLinkThread();

struct DebugMemory {
  uint32_t inUse;
  uint64_t freeHeap;
};
DebugMemory Debug_MemoryInUse();
