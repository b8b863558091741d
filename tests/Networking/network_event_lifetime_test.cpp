// The networking event against handlers that free, reuse or nest what it
// names: the event's map, a departed client's socket id and the event raised
// inside another event, over real loopback sockets.
#include "Networking/NetworkTestSupport.h"

using namespace nettest;

namespace {

class EventLifetimeTest : public NetworkTest {};

double MapValue(double map, const char* key) { return Num("ds_map_find_value", {map, key}); }

TEST_F(EventLifetimeTest, TheEventMapNeverClearsAGameMapThatTookItsId) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  static double eventMap = -1, gameMap = -1, secondMap = -1, secondType = -1;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    Observe(e, map);
    if (e.type != NETWORK_EVENT_DATA) return;
    if (gameMap < 0) {
      // The handler destroys async_load and makes a map of its own: the id comes back.
      eventMap = map;
      Call("ds_map_destroy", {map});
      gameMap = Num("ds_map_create");
      Call("ds_map_add", {gameMap, "score", 5});
    } else {
      secondMap = map;
      secondType = MapValue(map, "type");
    }
  });
  send(fd, "abc", 3, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  EXPECT_EQ(eventMap, gameMap);
  send(fd, "def", 3, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 2; }));
  EXPECT_EQ("def", Events().back().payload);
  EXPECT_EQ(NETWORK_EVENT_DATA, secondType);
  EXPECT_NE(gameMap, secondMap);
  EXPECT_EQ(1, Num("ds_map_size", {gameMap}));
  EXPECT_EQ(5, MapValue(gameMap, "score"));
  close(fd);
}

TEST_F(EventLifetimeTest, ADepartedClientsIdIsNotGivenToASocketMadeInItsDisconnectEvent) {
  int port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, port, 2}), 0);
  int fd = Dial(port);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  static double made = -1;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    Observe(e, map);
    if (e.type != NETWORK_EVENT_DISCONNECT) return;
    made = Num("network_create_socket", {0});
    Call("network_destroy", {MapValue(map, "socket")});
  });
  close(fd);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DISCONNECT) == 1; }));
  const int departed = Events().back().socket;
  ASSERT_GE(made, 0);
  EXPECT_NE(departed, made);
  const SocketSlot& slot = g_SocketTable[static_cast<int>(made)];
  EXPECT_TRUE(slot.inUse);
  EXPECT_NE(nullptr, slot.socket);
  // The departed id is free again once the event is over.
  EXPECT_FALSE(g_SocketTable[departed].inUse);
}

TEST_F(EventLifetimeTest, AnEventRaisedInsideAnotherLeavesTheOuterMapAlone) {
  int rawPort = FreePort(), port = FreePort();
  ASSERT_GE(Num("network_create_server_raw", {0, rawPort, 2}), 0);
  static double server = -1;
  server = Num("network_create_server", {0, port, 2});
  ASSERT_GE(server, 0);
  int fd = Dial(rawPort);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_CONNECT) == 1; }));
  static int connectPort = 0;
  connectPort = port;
  static double typeAfter = -1, bufferAfter = -1, connected = -1;
  static int innerEvents = 0;
  Network_SetEventObserver([](const NetworkEvent& e, int32_t map) {
    Observe(e, map);
    if (e.type != NETWORK_EVENT_DATA) {
      if (e.type == NETWORK_EVENT_CONNECT && e.id == server) ++innerEvents;
      return;
    }
    // A synchronous connect to this runner's own server: the server is polled
    // while the handshake waits, and raises its connection event meanwhile.
    const double client = Num("network_create_socket", {0});
    connected = Num("network_connect", {client, "127.0.0.1", connectPort});
    typeAfter = MapValue(map, "type");
    bufferAfter = MapValue(map, "buffer");
    EXPECT_EQ(map, g_GameRun.asyncLoad);
  });
  testing::internal::CaptureStdout();
  send(fd, "abc", 3, 0);
  ASSERT_TRUE(PollUntil([] { return Count(NETWORK_EVENT_DATA) == 1; }));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, connected);
  EXPECT_EQ(1, innerEvents);
  EXPECT_EQ(NETWORK_EVENT_DATA, typeAfter);
  EXPECT_GE(bufferAfter, 0);
  EXPECT_EQ(-1, g_GameRun.asyncLoad);
  close(fd);
}

}  // namespace
