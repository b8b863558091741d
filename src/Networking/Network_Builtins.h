// The network built-ins and the networking event (Other 68, with async_load
// naming a map that says what happened). Events are performed at once, inside
// the network poll of the frame step.
#pragma once

#include <cstdint>

struct NetworkEvent;

// Clears the socket table and registers the fifteen network_* built-ins in
// their fixed order.
void Network_Register();
// Once per frame step: every socket and server, then the reliable timers.
void Network_Poll();
// The end of the run: every socket and server of the table is destroyed.
void Network_DestroyAll();

// The map that async_load names during networking events (-1 before the first).
int32_t Network_EventMap();

// Called for every networking event after the instances have run it, while
// async_load still names its map; null removes it. Used by tests and tools
// that watch the traffic.
using NetworkEventObserver = void (*)(const NetworkEvent& event, int32_t map);
void Network_SetEventObserver(NetworkEventObserver observer);
