// Servers and the socket table of 64 slots. A slot holds a script socket, a
// server's accepted client, or a server; its index is the id the built-ins
// hand out. Everything is polled from the frame step with poll() and a zero
// time-out: there is no network thread.
//
// Invariants:
// - A server's client count is the number of its clients (the listening
//   socket aside); every way a client leaves lowers it once.
// - A client still in its handshake holds its slot for at most
//   g_NetworkHandshakeLimit, and a server holds at most SERVER_MAX_PENDING of
//   them: idle connections can neither keep a slot nor fill the table.
// - While NetworkBusy is held (the poll, or a built-in that may raise events),
//   disposed sockets and servers are only closed and marked dead; they are
//   deleted when the outermost holder ends, so no loop walks freed memory.
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Networking/Network_Internal.h"

SocketSlot g_SocketTable[NETWORK_SLOTS];
int g_NetworkHandshakeLimit = 5000;

namespace {

int g_BusyDepth = 0;

bool InHandshake(const zqSocket* client) {
  return client->connectionState == CONNECTION_WAIT_ANSWER || client->connectionState == CONNECTION_WAIT_UPGRADE;
}
NetworkDebuggerHooks g_debugger = {};
std::vector<zqSocket*> g_DeadSockets;
std::vector<zqServer*> g_DeadServers;

void RaiseConnection(int type, zqServer* server, int clientId, int otherPort, const char* ip, int port) {
  NetworkEvent event{};
  event.type = type;
  event.id = server->id;
  event.socket = clientId;
  event.port = port;
  event.otherPort = otherPort;
  event.ip = ip;
  Network_RaiseEvent(event);
}

void Refuse(zqSocket* client) {
  client->PeerName();
  ReleaseConsole.Output("Client Refused: %s\n", client->addressText);
  if (client->Send(HANDSHAKE_REFUSAL, sizeof HANDSHAKE_REFUSAL - 1) < static_cast<int>(sizeof HANDSHAKE_REFUSAL - 1))
    ReleaseConsole.Output("send error");
  client->Close();
  delete client;
}

void AcceptOne(zqServer* server) {
  zqSocket* listener = server->listener;
  int descriptor = listener->Accept();
  if (descriptor < 0) {
    // Nothing was taken: no slot, no count.
    ReleaseConsole.Output("Error: accept failed on server %d\n", server->id);
    return;
  }
  auto* client = new zqSocket(descriptor, server->kind, true);
  client->owner = server;
  client->serverSide = true;
  client->rawStream = server->raw;
  client->acceptedAt = Network_Now();
  bool handshakes = server->kind == SOCKET_WEBSOCKET || !server->raw;
  if (server->clientCount >= server->maxClients ||
      (handshakes && Server_PendingCount(server) >= SERVER_MAX_PENDING)) {
    Refuse(client);
    return;
  }
  int slot = -1;
  if (listener->debugger) {
    client->debugger = true;
  } else {
    slot = Network_AllocSlot();
    if (slot < 0) {
      Refuse(client);
      return;
    }
    g_SocketTable[slot].acceptedClient = true;
    g_SocketTable[slot].socket = client;
    g_SocketTable[slot].server = nullptr;
  }
  ++server->clientCount;
  server->clients.push_back(client);
  client->PeerName();
  ReleaseConsole.Output("Client(%d) Connected: %s\n", slot, client->addressText);
  client->port = listener->port;
  client->id = slot;
  if (!server->raw && server->kind != SOCKET_WEBSOCKET) {
    client->connectionState = CONNECTION_WAIT_ANSWER;
    if (client->Send(HANDSHAKE_GREETING, HANDSHAKE_GREETING_SIZE) < static_cast<int>(HANDSHAKE_GREETING_SIZE)) {
      // The client left during the greeting: it gives back its slot and count.
      ReleaseConsole.Output("send error");
      Server_DropClient(server, client);
      return;
    }
  }
  if (server->kind == SOCKET_WEBSOCKET) {
    client->connectionState = CONNECTION_WAIT_UPGRADE;
  } else if (server->raw) {
    client->connectionState = CONNECTION_CONNECTED;
    RaiseConnection(NETWORK_EVENT_CONNECT, server, client->id, client->otherPort, client->addressText, client->port);
  }
}

void Disconnect(zqServer* server, zqSocket* client) {
  int state = client->connectionState;
  ReleaseConsole.Output("Client(%d) Disconnected: %s\n", client->id, client->addressText);
  if (client->debugger) {
    // A debugger client has no slot and raises no game event.
    if (Server_RemoveClient(server, client)) --server->clientCount;
    client->Close();
    client->connectionState = CONNECTION_CLOSED;
    if (state == CONNECTION_CONNECTED && g_debugger.down != nullptr) g_debugger.down(server, client);
    Network_Dispose(client);
    return;
  }
  int port = client->port, otherPort = client->otherPort;
  char ip[64];
  memcpy(ip, client->addressText, sizeof ip);
  if (Server_RemoveClient(server, client)) --server->clientCount;
  client->Close();
  client->connectionState = CONNECTION_CLOSED;
  int id = Network_FreeSocketSlot(client);
  if (id < 0) Network_Dispose(client);
  // A client still upgrading was never announced to the game: its leaving
  // is not either.
  if (state == CONNECTION_CONNECTED) {
    // The id stays taken (with nothing in it) while the game hears of it, so
    // a socket made in the handler cannot get it and be destroyed by
    // network_destroy(async_load[? "socket"]).
    if (id >= 0) g_SocketTable[id] = SocketSlot{true, false, nullptr, nullptr};
    RaiseConnection(NETWORK_EVENT_DISCONNECT, server, id, otherPort, ip, port);
    if (id >= 0 && g_SocketTable[id].inUse && g_SocketTable[id].socket == nullptr && g_SocketTable[id].server == nullptr)
      g_SocketTable[id] = SocketSlot{false, false, nullptr, nullptr};
  }
}

// Sends what waits for each client; a client whose queue passed its bound
// (it takes nothing while the game keeps writing) is dropped as if it had
// left, with the disconnection event once it was connected.
void FlushClients(zqServer* server) {
  std::vector<zqSocket*> stalled;
  for (zqSocket* s : server->clients) {
    if (s == server->listener || s->dead) continue;
    if (s->HasQueued()) s->FlushQueue();
    if (s->sendOverflow) stalled.push_back(s);
  }
  for (zqSocket* s : stalled) {
    if (server->dead) return;
    if (!s->dead && std::find(server->clients.begin(), server->clients.end(), s) != server->clients.end())
      Disconnect(server, s);
  }
}

void StreamPoll(zqServer* server) {
  std::vector<pollfd> set;
  std::vector<zqSocket*> members;
  std::vector<zqSocket*> closed;
  set.reserve(server->clients.size());
  for (zqSocket* s : server->clients) {
    if (s->descriptor < 0) {
      // A client closed outside the poll would otherwise keep its place and
      // count for good.
      if (s != server->listener && !s->dead) closed.push_back(s);
      continue;
    }
    set.push_back(pollfd{s->descriptor, POLLIN, 0});
    members.push_back(s);
  }
  for (zqSocket* s : closed) {
    if (server->dead) return;
    if (!s->dead && std::find(server->clients.begin(), server->clients.end(), s) != server->clients.end())
      Disconnect(server, s);
  }
  // Clients holding packets from the last poll's bound are served even when
  // the peer sent nothing new.
  bool waiting = false;
  for (zqSocket* s : members) waiting = waiting || (s != server->listener && Packet_HasWaiting(s));
  if (set.empty() || (poll(set.data(), set.size(), 0) <= 0 && !waiting)) return;
  for (size_t i = 0; i < set.size() && !server->dead; ++i) {
    if (set[i].revents == 0 && (members[i] == server->listener || !Packet_HasWaiting(members[i]))) continue;
    zqSocket* s = members[i];
    if (s->dead) continue;
    if (s == server->listener) {
      AcceptOne(server);
      continue;
    }
    if (std::find(server->clients.begin(), server->clients.end(), s) == server->clients.end()) continue;
    if (!Packet_ReadStream(s, server) && !s->dead &&
        std::find(server->clients.begin(), server->clients.end(), s) != server->clients.end())
      Disconnect(server, s);
  }
}

void ExpireHandshakes(zqServer* server) {
  int64_t limit = static_cast<int64_t>(g_NetworkHandshakeLimit) * 1000;
  int64_t now = Network_Now();
  std::vector<zqSocket*> late;
  for (zqSocket* s : server->clients)
    if (s != server->listener && !s->dead && InHandshake(s) && now - s->acceptedAt > limit) late.push_back(s);
  for (zqSocket* s : late) {
    if (server->dead) return;
    ReleaseConsole.Output("Client(%d) Handshake timed out: %s\n", s->id, s->addressText);
    Server_DropClient(server, s);
  }
}

void DatagramPoll(zqServer* server) {
  zqSocket* listener = server->listener;
  pollfd p{listener->descriptor, POLLIN, 0};
  if (listener->descriptor < 0 || poll(&p, 1, 0) <= 0) return;
  for (int taken = 0; taken < NETWORK_DATAGRAMS_PER_POLL && !server->dead && !listener->dead && listener->descriptor >= 0;
       ++taken) {
    int available = listener->BytesAvailable();
    if (available > static_cast<int>(server->receive.size())) server->receive.resize(server->receive.size() + 32768);
    if (available < 1) {
      if (Packet_DropEmptyDatagram(listener)) continue;
      break;
    }
    char from[64];
    int fromPort = 0;
    int r = listener->ReceiveDatagram(server->receive.data(), server->receive.size(), from, sizeof from, &fromPort);
    if (r < 1) break;
    memcpy(listener->addressText, from, sizeof from);
    listener->port = fromPort;
    listener->otherPort = fromPort;
    Server_RoutePacket(server, listener, server->receive.data(), static_cast<size_t>(r));
  }
}

// The game's own connection to a peer that takes nothing: closed, and the
// game hears of it as a disconnection of the socket.
void CloseStalled(zqSocket* s) {
  s->Close();
  s->connectionState = CONNECTION_CLOSED;
  NetworkEvent event{};
  event.type = NETWORK_EVENT_DISCONNECT;
  event.id = s->id;
  event.socket = s->id;
  event.port = s->port;
  event.otherPort = s->otherPort;
  event.ip = s->addressText;
  Network_RaiseEvent(event);
}

}  // namespace

// ---- Busy scope and deferred disposal ------------------------------------------------

NetworkBusy::NetworkBusy() { ++g_BusyDepth; }

NetworkBusy::~NetworkBusy() {
  if (--g_BusyDepth > 0) return;
  std::vector<zqSocket*> sockets;
  std::vector<zqServer*> servers;
  sockets.swap(g_DeadSockets);
  servers.swap(g_DeadServers);
  for (zqSocket* s : sockets) delete s;
  for (zqServer* s : servers) delete s;
}

void Network_Dispose(zqSocket* socket) {
  if (socket == nullptr || socket->dead) return;
  Reliable_ForgetSocket(socket->id);
  socket->Close();
  if (g_BusyDepth > 0) {
    socket->dead = true;
    g_DeadSockets.push_back(socket);
  } else {
    delete socket;
  }
}

void Network_Dispose(zqServer* server) {
  if (server == nullptr || server->dead) return;
  if (server->listener != nullptr) server->listener->Close();
  if (g_BusyDepth > 0) {
    server->dead = true;
    if (server->listener != nullptr) server->listener->dead = true;
    g_DeadServers.push_back(server);
  } else {
    delete server;
  }
}

// ---- Servers ---------------------------------------------------------------------------

zqServer::zqServer(bool isRaw) : raw(isRaw) { Network_Startup(); }

zqServer::~zqServer() { delete listener; }

int Server_Start(zqServer* server, int kind, int port, int maxClients, bool debugger, bool loopbackOnly) {
  server->maxClients = maxClients;
  server->kind = kind;
  if (kind < 0 || kind > 6 || kind == SOCKET_BLUETOOTH) return -1;
  delete server->listener;
  server->listener = nullptr;
  server->clients.clear();
  auto* listener = new zqSocket(kind);
  listener->debugger = debugger;
  if (listener->OpenListening() == -1 || listener->descriptor == -1) {
    ReleaseConsole.Output("Error: Can't open main server socket\n");
    delete listener;
    return -1;
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
  where.sin_port = htons(static_cast<uint16_t>(port));
  int r = listener->Bind(where);
  if (r < 0) {
    ReleaseConsole.Output("cannot bind port ");
    delete listener;
    return r;
  }
  if (Socket_IsStreamKind(kind)) {
    r = listener->Listen(5);
    if (r < 0) {
      ReleaseConsole.Output("cannot listen on selected port");
      delete listener;
      return r;
    }
  }
  listener->port = port;
  server->listener = listener;
  server->clients.push_back(listener);
  return 0;
}

void Server_SetId(zqServer* server, int id) {
  server->id = id;
  if (server->listener != nullptr) server->listener->id = id;
}

void Server_Poll(zqServer* server) {
  if (server->listener == nullptr || server->dead || server->polling) return;
  NetworkBusy busy;
  server->polling = true;
  if (Socket_IsStreamKind(server->kind)) {
    FlushClients(server);
    if (!server->dead) StreamPoll(server);
    if (!server->dead) ExpireHandshakes(server);
  } else {
    DatagramPoll(server);
  }
  server->polling = false;
}

int Server_PendingCount(const zqServer* server) {
  int n = 0;
  for (const zqSocket* s : server->clients) n += s != server->listener && !s->dead && InHandshake(s) ? 1 : 0;
  return n;
}

bool Server_RemoveClient(zqServer* server, zqSocket* client) {
  auto at = std::find(server->clients.begin(), server->clients.end(), client);
  if (at == server->clients.end() || client == server->listener) return false;
  server->clients.erase(at);
  return true;
}

void Server_DropClient(zqServer* server, zqSocket* client) {
  if (Server_RemoveClient(server, client)) --server->clientCount;
  client->Close();
  if (Network_FreeSocketSlot(client) < 0) Network_Dispose(client);
}

void Server_RoutePacket(zqServer* server, zqSocket* client, const uint8_t* bytes, size_t count) {
  switch (client->connectionState) {
    case CONNECTION_WAIT_ANSWER:
      if (Packet_IsAnswer(bytes, count)) {
        uint8_t confirmation[HANDSHAKE_CONFIRM_SIZE];
        Packet_MakeConfirmation(confirmation);
        if (server->kind == SOCKET_WEBSOCKET) {
          WS_WriteFrame(client, confirmation, sizeof confirmation, false);
        } else {
          client->Send(confirmation, sizeof confirmation);
        }
        client->connectionState = CONNECTION_CONNECTED;
        if (client->debugger && g_debugger.up != nullptr) g_debugger.up(server, client);
        if (!client->debugger)
          RaiseConnection(NETWORK_EVENT_CONNECT, server, client->id, client->otherPort, client->addressText,
                          client->port);
      } else {
        ReleaseConsole.Output("ERROR: login failed\n");
        Server_DropClient(server, client);
      }
      return;
    case CONNECTION_CONNECTED:
      if (client->debugger) {
        // Only debugger packets reach the link; anything else from a
        // debugger breaks its protocol.
        bool ok = g_debugger.packet != nullptr && count >= 8 && bytes[0] == 0xDE && bytes[1] == 0xC0 &&
                  bytes[2] == 0x11 && bytes[3] == 0xBE && bytes[4] == DEBUG_PACKET_HEADER_WORD && bytes[5] == 0 &&
                  bytes[6] == 0 && bytes[7] == 0;
        if (!ok) ReleaseConsole.Output("Debugger: a packet that is not a debugger packet, closing the connection.\n");
        if (!ok || !g_debugger.packet(server, client, bytes, count)) Disconnect(server, client);
        return;
      }
      Packet_Deliver(client, bytes, count);
      return;
    case CONNECTION_WAIT_UPGRADE:
      WS_ServeUpgradeRequest(server, client, bytes, count);
      return;
    default:
      if (Socket_IsDatagramKind(server->kind)) Packet_Deliver(client, bytes, count);
      return;
  }
}

void Network_SetDebuggerHooks(const NetworkDebuggerHooks* hooks) { g_debugger = hooks != nullptr ? *hooks : NetworkDebuggerHooks{}; }

void Server_Disconnect(zqServer* server, zqSocket* client) {
  if (client == nullptr || client->dead || client == server->listener) return;
  if (std::find(server->clients.begin(), server->clients.end(), client) == server->clients.end()) return;
  Disconnect(server, client);
}

// ---- The socket table --------------------------------------------------------------------

void Network_ClearTable() { memset(g_SocketTable, 0, sizeof g_SocketTable); }

int Network_AllocSlot() {
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    if (!g_SocketTable[i].inUse) {
      g_SocketTable[i] = SocketSlot{true, false, nullptr, nullptr};
      return i;
    }
  }
  return -1;
}

int Network_FreeSocketSlot(zqSocket* socket) {
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    SocketSlot& slot = g_SocketTable[i];
    if (slot.socket != socket || socket == nullptr) continue;
    zqServer* server = slot.server;
    slot = SocketSlot{false, false, nullptr, nullptr};
    Network_Dispose(socket);
    if (server != nullptr) Network_Dispose(server);
    return i;
  }
  return -1;
}

zqSocket* Network_SlotSocket(int id) {
  if (id < 0 || id >= NETWORK_SLOTS || !g_SocketTable[id].inUse) return nullptr;
  const SocketSlot& slot = g_SocketTable[id];
  if (slot.server != nullptr) return slot.server->listener;
  return slot.socket;
}

void Network_DestroySlot(int id) {
  if (id < 0 || id >= NETWORK_SLOTS || !g_SocketTable[id].inUse) return;
  SocketSlot slot = g_SocketTable[id];
  g_SocketTable[id] = SocketSlot{false, false, nullptr, nullptr};
  if (slot.server != nullptr) {
    // Its accepted clients stay in the table as plain sockets.
    for (SocketSlot& other : g_SocketTable) {
      if (other.inUse && other.acceptedClient && other.socket != nullptr &&
          Server_RemoveClient(slot.server, other.socket)) {
        other.acceptedClient = false;
        other.socket->owner = nullptr;
      }
    }
    Network_Dispose(slot.server);
  }
  if (slot.socket != nullptr) {
    for (SocketSlot& other : g_SocketTable) {
      if (other.inUse && other.server != nullptr && Server_RemoveClient(other.server, slot.socket))
        --other.server->clientCount;
    }
    slot.socket->connectionState = CONNECTION_CLOSED;
    Network_Dispose(slot.socket);
  }
}

void Network_DestroyAll() {
  NetworkBusy busy;
  for (int i = 0; i < NETWORK_SLOTS; ++i) Network_DestroySlot(i);
  Reliable_Reset();
}

void Network_Poll() {
  NetworkBusy busy;
  for (int i = 0; i < NETWORK_SLOTS; ++i) {
    SocketSlot& slot = g_SocketTable[i];
    if (!slot.inUse) continue;
    if (slot.server != nullptr) {
      Server_Poll(slot.server);
      continue;
    }
    zqSocket* s = slot.socket;
    if (s == nullptr || s->dead) continue;
    if (s->HasQueued()) s->FlushQueue();
    if (s->sendOverflow && !slot.acceptedClient) {
      if (s->descriptor >= 0) CloseStalled(s);
      continue;
    }
    Packet_Progress(s);
    if (s->dead || slot.acceptedClient || s->connecting || s->handshaking || s->descriptor < 0) continue;
    if (Socket_IsStreamKind(s->kind)) {
      Packet_ReadStream(s, nullptr);
    } else {
      Packet_ReadDatagrams(s);
    }
  }
  Reliable_Timers();
}

void Network_PollAllServers() {
  NetworkBusy busy;
  for (SocketSlot& slot : g_SocketTable)
    if (slot.inUse && slot.server != nullptr) Server_Poll(slot.server);
}
