// The remote debugger link: a debugger server inside the runner that an
// external debugger attaches to over TCP. After the connect handshake the
// debugger sends packets that pause and step the game, set breakpoints and
// read its state; the link answers on the same connection.
//
// Start-up does not create the link. Debug_CreateLink and Debug_StartServer
// make it (tests, or an option that asks for it); without a link every hook
// the frame tick, the virtual machine and the dialogs call returns at once.
//
// Safety: the link gives its peer control of the game, so
// - the server listens on 127.0.0.1 only unless Debug_SetListenAnywhere(true)
//   was called before it started;
// - every count and length of a request is checked against the bytes the
//   packet holds and against fixed limits before it is used; a packet that
//   breaks them drops the connection with a message;
// - code addresses are handles (block number and byte offset), never memory
//   addresses; a breakpoint is accepted only at the start of an instruction of
//   loaded code, and object and array references sent to the debugger are
//   handles valid while the game stays paused, never pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
class VMBuffer;
struct zqServer;
struct zqSocket;

// Packet words.
constexpr uint32_t DEBUG_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_REQUEST_HEADER = 16;
constexpr uint32_t DEBUG_REPLY_HEADER = 12;
// The most a request may hold (the debugger sends small requests).
constexpr uint32_t DEBUG_MAX_REQUEST = 1u << 20;
// Limits on the counts inside a request.
constexpr uint32_t DEBUG_MAX_ITEMS = 4096;
constexpr size_t DEBUG_MAX_QUEUED = 4096;
constexpr size_t DEBUG_CAPTURE_LIMIT = 32766;

enum DebugCommand : uint32_t {
  DEBUG_STATUS = 1,
  DEBUG_STRUCTURE = 2,
  DEBUG_PAUSE = 3,
  DEBUG_RESUME = 4,
  DEBUG_STEP = 6,
  DEBUG_INSTANCES = 7,
  DEBUG_SCRIPT_OBJECTS = 8,
  DEBUG_BREAKPOINTS = 9,
  DEBUG_WATCHES = 10,
  DEBUG_GLOBAL_STATE = 11,
  DEBUG_ARRAY_ROWS = 12,
  DEBUG_DS_CONTENTS = 13,
  DEBUG_RESTART = 14,
  DEBUG_ALIVE = 15,
  DEBUG_BUFFER = 16,
  DEBUG_DS_SET = 17,
  DEBUG_PIXELS = 18,
  DEBUG_BATCH = 19,
  DEBUG_QUIT = 20,
  DEBUG_DEBUG_INFO = 21,
};

// ---- The link ------------------------------------------------------------------

// Makes the link (a no-op when one exists); enabled when `enable` is set.
void Debug_CreateLink(bool enable);
void Debug_DestroyLink();
bool Debug_HasLink();
// Before the server starts: accept debuggers from other machines too.
void Debug_SetListenAnywhere(bool on);
// Starts the server on `port` or one of the four after it; the port used, or -1.
int Debug_StartServer(int port);
// The listening socket's descriptor (-1 without a server).
int Debug_ListenerDescriptor();
bool Debug_IsConnected();
void Debug_SetConnected(bool on);
bool Debug_IsPaused();
void Debug_SetPaused(bool on);
void Debug_Tick();
// The pause loop: true when the debugger asked for a step.
bool Debug_WaitWhilePaused();
void Debug_QueueMessage(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t Debug_QueuedMessages();
bool Debug_QueueOverflowed();
void Debug_CaptureConsole(const char* text);
// An error shown while a debugger is connected: kept for the debugger and the
// game waits until it resumes.
void Debug_ShowError(const char* text);
// The modal dialogs' bracket: a thread serves the link meanwhile.
void Debug_StartThread();
void Debug_StopThread();
bool Debug_HoldsStart();
// After a restart: puts the breakpoints back when the debugger asked for it.
void Debug_RestartDone();
bool Debug_QuitRequested();
// The window's message pump, run by the pause loop.
void Debug_SetMessagePump(void (*pump)());

// ---- Packets (Debug_Commands.cpp) ------------------------------------------------

// One debugger packet from the client; false when it is bad (the caller
// drops the connection).
bool Debug_ProcessPacket(zqSocket* client, const uint8_t* bytes, size_t count);

// Code handles: the structure packet numbers the bytecode blocks of the code
// list; a code address is (block + 1) << 32 and an instruction address adds
// its byte offset.
uint64_t Debug_CodeHandle(const VMBuffer* block);
// The instruction word of an address, or null when it does not name the
// start of an instruction of a known block.
const uint32_t* Debug_ResolveInstruction(uint64_t address);
// Rebuilds the block numbering from the code list.
void Debug_NumberCodeBlocks();

// Reply writers (little-endian words appended at the buffer's cursor).
void DebugOut_U32(IBuffer* out, uint32_t v);
void DebugOut_S32(IBuffer* out, int32_t v);
void DebugOut_U64(IBuffer* out, uint64_t v);
void DebugOut_F32(IBuffer* out, float v);
void DebugOut_F64(IBuffer* out, double v);
// uint32 length + 1, the text and its zero; null is written as "<null>".
void DebugOut_Text(IBuffer* out, const char* text);
void DebugOut_Patch(IBuffer* out, int32_t at, uint32_t v);

// The game-structure packet (command 2) written from the buffer's start.
void Debug_WriteGameStructure(IBuffer* out);

// The debugger's reads (Debug_Writers.cpp).
void Debug_WriteStatus(IBuffer* out, int32_t flags);
void Debug_WriteGlobalState(IBuffer* out, int32_t flags);
// Marks a global slot's name as sent in this connection; false when it was.
bool Debug_MarkVariableSent(int32_t slot);
void Debug_ResetSentVariables();
// The instance record of an id (uint32 1 and the record), or uint32 0.
void Debug_WriteInstance(IBuffer* out, int32_t id);
// The rows of the array a handle names (count 0 for an unknown handle).
void Debug_WriteArrayRows(IBuffer* out, uint64_t handle, int32_t firstRow);
void Debug_WriteValue(IBuffer* out, const struct RValue* value);
// The debug side file of the game data, null when there is none.
const uint8_t* Debug_SideFile(size_t* size);
// Asks the frame loop for a restart of the game.
void Debug_RequestRestart();
// Handles of objects and arrays sent while paused (0 for none).
uint64_t Debug_HandleOf(const void* pointer);
void* Debug_ResolveHandle(uint64_t handle);
void Debug_ForgetHandles();
