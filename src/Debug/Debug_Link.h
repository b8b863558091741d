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
class ZQObjectBase;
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

// Data-structure kinds of the debugger's requests.
enum DebugDSKind : uint32_t {
  DEBUG_DS_LIST = 0,
  DEBUG_DS_MAP = 1,
  DEBUG_DS_STACK = 2,
  DEBUG_DS_QUEUE = 3,
  DEBUG_DS_PRIORITY = 4,
  DEBUG_DS_GRID = 5,
};

// The most one packet's answer holds: room for a 2048 x 2048 texture page
// (16 MiB of pixels) and the words around it. Once an answer has reached it,
// every item still asked for answers as a missing one would (a batch cannot
// multiply bounded reads into an unbounded answer).
constexpr uint64_t DEBUG_MAX_ANSWER = 17u << 20;
// The reply buffer starts at this size and, after an answer that grew it past
// DEBUG_REPLY_KEEP went out, goes back to it.
constexpr int32_t DEBUG_REPLY_START = 65536;
constexpr uint32_t DEBUG_REPLY_KEEP = 1u << 20;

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
// The announce: address (a dotted IPv4 address) and port of the datagram
// that tells debuggers where the game runs; an empty address turns it off.
void Debug_SetAnnounce(const char* address, int port);
// Makes the announce socket (with an address set); false when none was made.
bool Debug_CreateAnnounceSocket();
void Debug_DestroyAnnounceSocket();
// Sends "TSR:Ping" (with the packet header) unless one went out less than
// half a second ago; the result of the send, 0 when nothing was sent.
int Debug_Announce();
// The command line's start of the link: the server on `port` (0: the game
// data's debugger port) and, with `announce` ("ADDRESS:PORT" or "PORT" for
// the loopback address), the announce. False with a message when the server
// does not start.
bool Debug_StartFromCommandLine(int port, const char* announce);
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
// Makes the table of names sent, one entry per global slot (the structure
// packet's names section).
void Debug_MakeSentTable(int32_t slots);
// The instance record of an id (uint32 1 and the record), or uint32 0.
void Debug_WriteInstance(IBuffer* out, int32_t id);
// The rows of the array a handle names (count 0 for an unknown handle).
void Debug_WriteArrayRows(IBuffer* out, uint64_t handle, int32_t firstRow);
// A value in its debugger form; a string that would take the answer past
// DEBUG_MAX_ANSWER answers as an undefined value.
void Debug_WriteValue(IBuffer* out, const struct RValue* value);
// A number-kind value's number (bool, int32 and int64 too), else 0.
double Debug_NumberOf(const struct RValue* value);
// The debug side file of the game data, null when there is none.
const uint8_t* Debug_SideFile(size_t* size);
// Asks the frame loop for a restart of the game.
void Debug_RequestRestart();
// Handles of objects and arrays sent while paused (0 for none). A handle
// resolves only to a reference of the kind it was handed out for.
enum DebugHandleKind : int { DEBUG_HANDLE_ARRAY, DEBUG_HANDLE_OBJECT, DEBUG_HANDLE_POINTER };
uint64_t Debug_HandleOf(const void* pointer, DebugHandleKind kind);
void* Debug_ResolveHandle(uint64_t handle, DebugHandleKind kind);
// A script object's properties: a counted list of {name, value}.
void Debug_WriteObject(IBuffer* out, ZQObjectBase* object);
// The contents of a data structure (Debug_DataStructures.cpp): the counted
// range from start, or uint32 0xFFFFFFFF when no such structure lives.
void Debug_WriteDSContents(IBuffer* out, uint32_t kind, int32_t index, int32_t start);
// Replaces one entry; false (nothing changed) for a missing structure or a
// position outside it.
bool Debug_SetDSValue(uint32_t kind, int32_t index, int32_t i, int32_t j, const struct RValue* value);
void Debug_ForgetHandles();
