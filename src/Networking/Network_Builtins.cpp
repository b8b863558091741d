// The network built-ins and the networking event.
//
// Sizes handed to the send built-ins are checked against the buffer, so no
// byte beyond a buffer's data is ever sent. Ids outside 0..63 or of free slots
// are refused without touching memory.
#include "Networking/Network_Builtins.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_Data_Structures.h"
#include "Javascript/Instance.h"
#include "Networking/Network_Internal.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Support/Support_Data_Structures.h"

namespace {

constexpr int32_t kNetworkingEvent = 68;

// The map reused for every networking event, known by its id and serial: a
// game that destroys async_load frees the id for a map of its own, which must
// not be cleared by the next event.
int32_t g_EventMap = -1;
uint64_t g_EventMapSerial = 0;
// Events raised inside an event's handler (a synchronous connect, a server
// polled while waiting) get a map of their own, so the outer event's
// async_load keeps its keys.
int g_NetworkEventDepth = 0;
NetworkEventObserver g_Observer = nullptr;

// Misuse of a network built-in is reported and the game goes on: the built-in
// returns its neutral result.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Error_Report(text, false);
}

void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// The bytes a send built-in may take from a buffer: null (after the runtime
// error) for a missing buffer or a size beyond its data.
const uint8_t* SendBytes(int32_t bufferId, int32_t size, const char* name) {
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) return nullptr;
  if (size < 0 || size > buffer->size) {
    Report("%s: size %d is outside buffer %d (%d bytes)", name, size, bufferId, buffer->size);
    return nullptr;
  }
  return static_cast<const uint8_t*>(buffer->data);
}

// A port is 0 to 65535. One past that would be cut to its low 16 bits by the
// socket address and the call would act on another port.
bool PortInRange(int32_t port, const char* name) {
  if (port >= 0 && port <= 65535) return true;
  Report("%s: port %d is outside 0 to 65535", name, port);
  return false;
}

int32_t MakeSocket(int kind, bool ext, int port) {
  Network_Startup();
  if (ext && kind != 3 && !PortInRange(port, "network_create_socket_ext")) return -1;
  if (kind == SOCKET_BLUETOOTH) {
    Report("Error: Bluetooth not yet implemented");
    return -1;
  }
  int slot = Network_AllocSlot();
  if (slot < 0) {
    Report("Cannot allocate any more sockets");
    return -1;
  }
  auto* socket = new zqSocket(kind);
  socket->id = slot;
  socket->AllocateReceiveBuffer(SOCKET_BUFFER_SCRIPT);
  g_SocketTable[slot].socket = socket;
  if (Socket_IsDatagramKind(kind) || ext) {
    if (socket->CreateDescriptor() < 0) {
      Network_DestroySlot(slot);
      return -1;
    }
  }
  if (ext && kind != 3) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_ANY);
    where.sin_port = htons(static_cast<uint16_t>(port));
    if (socket->Bind(where) < 0) {
      Network_DestroySlot(slot);
      return -1;
    }
    socket->port = port;
  }
  return slot;
}

int32_t MakeServer(int kind, int port, int maxClients, bool raw) {
  Network_Startup();
  if (!PortInRange(port, raw ? "network_create_server_raw" : "network_create_server")) return -1;
  if (maxClients > SERVER_MAX_CLIENTS) {
    Report("Maximum number of clients for server must be less than %d on this platform", SERVER_MAX_CLIENTS);
    return -1;
  }
  if (maxClients < 1) {
    Report("Maximum number of clients for server cannot be less than 1");
    return -1;
  }
  if (kind == SOCKET_BLUETOOTH) Report("Error: Bluetooth not yet implemented");
  int slot = Network_AllocSlot();
  if (slot < 0) {
    Report("Cannot allocate anymore sockets");
    return -1;
  }
  auto* server = new zqServer(raw);
  g_SocketTable[slot].server = server;
  if (Server_Start(server, kind, port, maxClients, false) != 0) {
    g_SocketTable[slot] = SocketSlot{false, false, nullptr, nullptr};
    Network_Dispose(server);
    return -1;
  }
  Server_SetId(server, slot);
  // The slot's socket is the listening socket, so the table finds it.
  return slot;
}

// The socket a connect built-in acts on: a slot that holds a plain socket. A
// server's accepted client is connected already, and its server reads it.
zqSocket* ConnectTarget(int32_t id, const char* name) {
  if (id < 0) {
    Report("Illegal socket index");
    return nullptr;
  }
  if (id >= NETWORK_SLOTS || !g_SocketTable[id].inUse || g_SocketTable[id].server != nullptr ||
      g_SocketTable[id].socket == nullptr) {
    Report("Illegal socket index");
    return nullptr;
  }
  if (g_SocketTable[id].acceptedClient || g_SocketTable[id].socket->owner != nullptr) {
    Report("%s : socket %d is a client accepted by a server and is connected already", name, id);
    return nullptr;
  }
  return g_SocketTable[id].socket;
}

#define NET_BUILTIN(name) \
  void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, RValue* args)

NET_BUILTIN(F_NetworkCreateSocket) {
  SetReal(result, MakeSocket(Arg_GetInt32(args, 0), false, 0));
}

NET_BUILTIN(F_NetworkCreateSocketExt) {
  SetReal(result, MakeSocket(Arg_GetInt32(args, 0), true, Arg_GetInt32(args, 1)));
}

NET_BUILTIN(F_NetworkCreateServer) {
  SetReal(result, MakeServer(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), false));
}

NET_BUILTIN(F_NetworkCreateServerRaw) {
  SetReal(result, MakeServer(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), true));
}

void Connect(RValue& result, int argc, RValue* args, bool raw) {
  SetReal(result, -1);
  if (argc != 3) {
    Report("Illegal argument count");
    return;
  }
  Network_Startup();
  const char* name = raw ? "network_connect_raw" : "network_connect";
  // Every argument before the socket: a valueOf or toString is game code
  // that may destroy it, and one that throws stops the built-in here.
  const int32_t id = Arg_GetInt32(args, 0);
  const char* host = Arg_GetString(args, 1);
  int port = Arg_GetInt32(args, 2);
  zqSocket* socket = ConnectTarget(id, name);
  if (socket == nullptr) return;
  if (!PortInRange(port, name)) return;
  socket->rawStream = raw;
  NetworkBusy busy;
  int r;
  if (!raw || socket->kind == SOCKET_WEBSOCKET) {
    r = Packet_ConnectWithHandshake(socket, host, port, !raw);
  } else {
    r = socket->Connect(host, port);
  }
  SetReal(result, r);
}

NET_BUILTIN(F_NetworkConnect) { Connect(result, argc, args, false); }
NET_BUILTIN(F_NetworkConnectRaw) { Connect(result, argc, args, true); }

void SendStream(RValue& result, RValue* args, bool withHeader, const char* name) {
  SetReal(result, -1);
  const int32_t id = Arg_GetInt32(args, 0), buffer = Arg_GetInt32(args, 1);
  int32_t size = Buffer_ArgExtent(args, 2);
  zqSocket* socket = Network_SlotSocket(id);
  if (socket == nullptr) return;
  const uint8_t* bytes = SendBytes(buffer, size, name);
  if (bytes == nullptr) return;
  int r;
  if (socket->kind == SOCKET_WEBSOCKET) {
    r = WS_WriteFrame(socket, bytes, static_cast<size_t>(size), withHeader);
  } else if (withHeader) {
    r = Packet_Send(socket, bytes, static_cast<size_t>(size));
  } else {
    r = socket->Send(bytes, static_cast<size_t>(size));
  }
  SetReal(result, r);
}

NET_BUILTIN(F_NetworkSendPacket) { SendStream(result, args, true, "network_send_packet"); }
NET_BUILTIN(F_NetworkSendRaw) { SendStream(result, args, false, "network_send_raw"); }

NET_BUILTIN(F_NetworkSendBroadcast) {
  SetReal(result, -1);
  // Registered for any count: only the arguments given are read.
  if (argc != 3 && argc != 4) {
    Report("Illegal argument count");
    return;
  }
  Network_Startup();
  const int32_t id = Arg_GetInt32(args, 0);
  const int32_t port = Arg_GetInt32(args, 1);
  int32_t bufferId = Arg_GetInt32(args, 2);
  const int32_t given = argc >= 4 ? Buffer_ArgExtent(args, 3) : 0;
  zqSocket* socket = Network_SlotSocket(id);
  if (socket == nullptr) return;
  if (!PortInRange(port, "network_send_broadcast")) return;
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) {
    Report("Illegal Buffer ID");
    return;
  }
  // Called with three arguments, the whole of the buffer's data goes.
  int32_t size = argc >= 4 ? given : buffer->used;
  const uint8_t* bytes = SendBytes(bufferId, size, "network_send_broadcast");
  if (bytes == nullptr) return;
  int r = socket->Broadcast(port, bytes, static_cast<size_t>(size));
  SetReal(result, r < 0 ? r : size);
}

void SendUdp(RValue& result, RValue* args, bool raw, const char* name) {
  SetReal(result, -1);
  const int32_t id = Arg_GetInt32(args, 0);
  const char* host = Arg_GetString(args, 1);
  int port = Arg_GetInt32(args, 2);
  const int32_t buffer = Arg_GetInt32(args, 3);
  int32_t size = Buffer_ArgExtent(args, 4);
  zqSocket* socket = Network_SlotSocket(id);
  if (socket == nullptr) return;
  const uint8_t* bytes = SendBytes(buffer, size, name);
  if (bytes == nullptr) return;
  if (!PortInRange(port, name)) return;
  int r;
  if (!raw && socket->reliable) {
    r = Reliable_Send(socket, host, port, bytes, static_cast<size_t>(size));
  } else {
    r = Packet_SendDatagram(socket, host, port, bytes, static_cast<size_t>(size), !raw);
  }
  SetReal(result, r);
}

NET_BUILTIN(F_NetworkSendUdp) { SendUdp(result, args, false, "network_send_udp"); }
NET_BUILTIN(F_NetworkSendUdpRaw) { SendUdp(result, args, true, "network_send_udp_raw"); }

NET_BUILTIN(F_NetworkResolve) {
  Network_Startup();
  char text[64] = "";
  if (!Network_ResolveToText(Arg_GetString(args, 0), text, sizeof text)) text[0] = '\0';
  RValue_Free(&result);
  RValue_SetString(&result, text);
}

NET_BUILTIN(F_NetworkDestroy) {
  NetworkBusy busy;
  Network_DestroySlot(Arg_GetInt32(args, 0));
}

NET_BUILTIN(F_NetworkSetTimeout) {
  SetReal(result, 0);
  const int32_t id = Arg_GetInt32(args, 0), reading = Arg_GetInt32(args, 1), writing = Arg_GetInt32(args, 2);
  zqSocket* socket = Network_SlotSocket(id);
  if (socket != nullptr) SetReal(result, socket->SetTimeouts(reading, writing));
}

NET_BUILTIN(F_NetworkSetConfig) {
  SetReal(result, 0);
  int32_t setting = Arg_GetInt32(args, 0);
  int32_t value = Arg_GetInt32(args, 1);
  zqSocket* socket = nullptr;
  if (setting >= 2 && setting <= 4 && value >= 0 && value < NETWORK_SLOTS && g_SocketTable[value].inUse &&
      g_SocketTable[value].server == nullptr)
    socket = g_SocketTable[value].socket;
  switch (setting) {
    case 0:
      // A negative time-out would make a blocking connect wait for ever.
      if (value < 0) {
        Report("network_set_config : the connect time-out %d is negative", value);
        SetReal(result, -1);
      } else {
        g_NetworkConnectTimeout = value;
      }
      break;
    case 1: g_NetworkNonBlockingConnect = value != 0; break;
    case 2: if (socket != nullptr) socket->reliable = true; break;
    case 3: if (socket != nullptr) socket->reliable = false; break;
    case 4: if (socket != nullptr) SetReal(result, socket->LingerOff()); break;
    default:
      Report("network_set_config : unknown parameter");
      SetReal(result, -1);
  }
}

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kFamily[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    // Three or four arguments (socket, port, buffer[, size]).
    {"network_send_broadcast", F_NetworkSendBroadcast, -1},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

// Other 68 on every instance of every object that has it, in list order.
void PerformNetworking(int type) {
  const EventList& list = g_EventLists[EVENT_OTHER][kNetworkingEvent];
  // The list as it stood before the first event: an event that changes a
  // parent rebuilds the lists at once.
  const std::vector<int32_t> objects(list.objects, list.objects + std::max(list.count, 0));
  std::vector<CInstance*> instances;
  for (const int32_t index : objects) {
    CObjectDef* object = Object_Get(index);
    if (object == nullptr) continue;
    instances.clear();
    for (CInstance* instance : object->instances) instances.push_back(instance);
    for (CInstance* instance : instances) {
      if ((instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
      if (type == NETWORK_EVENT_DATA) {
        PerformEventObject(instance, instance, instance->i_objindex, EVENT_OTHER, kNetworkingEvent);
      } else {
        PerformEventInstance(instance, instance, EVENT_OTHER, kNetworkingEvent);
      }
    }
  }
}

}  // namespace

void Network_RaiseEvent(const NetworkEvent& e) {
  const bool nested = g_NetworkEventDepth > 0;
  int32_t map;
  if (nested) {
    map = DSMap_Create();
  } else {
    if (g_EventMap < 0 || g_EventMapSerial == 0 || DSMap_Serial(g_EventMap) != g_EventMapSerial) {
      g_EventMap = DSMap_Create();
      g_EventMapSerial = DSMap_Serial(g_EventMap);
    } else {
      DSMap_Clear(g_EventMap);
    }
    map = g_EventMap;
  }
  const uint64_t serial = DSMap_Serial(map);
  DSMap_AddReal(map, "type", e.type);
  const char* ip = e.ip != nullptr ? e.ip : "";
  switch (e.type) {
    case NETWORK_EVENT_CONNECT:
    case NETWORK_EVENT_DISCONNECT:
      DSMap_AddReal(map, "id", e.id);
      DSMap_AddReal(map, "socket", e.socket);
      DSMap_AddReal(map, "port", e.port);
      DSMap_AddReal(map, "other_port", e.otherPort);
      DSMap_AddString(map, "ip", ip);
      break;
    case NETWORK_EVENT_DATA:
      DSMap_AddReal(map, "id", e.id);
      DSMap_AddReal(map, "buffer", e.buffer);
      DSMap_AddReal(map, "size", e.size);
      DSMap_AddString(map, "ip", ip);
      DSMap_AddReal(map, "port", e.port);
      break;
    default:
      DSMap_AddReal(map, "socket", e.id);
      DSMap_AddReal(map, "id", e.id);
      DSMap_AddReal(map, "succeeded", e.succeeded);
      DSMap_AddString(map, "ip", ip);
      DSMap_AddReal(map, "port", e.port);
      break;
  }
  struct Depth {
    int32_t saved = g_GameRun.asyncLoad;
    Depth() { ++g_NetworkEventDepth; }
    ~Depth() {
      --g_NetworkEventDepth;
      g_GameRun.asyncLoad = saved >= 0 ? saved : -1;
    }
  } depth;
  g_GameRun.asyncLoad = map;
  PerformNetworking(e.type);
  if (g_Observer != nullptr) g_Observer(e, map);
  if (nested) DSMap_DestroyOwned(map, serial);
}

void Network_RaiseConnectResult(zqSocket* socket, bool succeeded) {
  NetworkEvent e{};
  e.type = NETWORK_EVENT_NONBLOCKING_CONNECT;
  e.id = socket->id;
  e.socket = socket->id;
  e.succeeded = succeeded ? 1 : 0;
  e.ip = socket->addressText;
  e.port = socket->port;
  Network_RaiseEvent(e);
}

void Network_Register() {
  Network_ClearTable();
  DS_SetDestroyAllListener([] { g_EventMap = -1; });
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
}

int32_t Network_EventMap() { return g_EventMap; }
void Network_SetEventObserver(NetworkEventObserver observer) { g_Observer = observer; }

int32_t Network_CreateSocket(int kind) { return MakeSocket(kind, false, 0); }
