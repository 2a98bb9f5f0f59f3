// What the debugger link does when a debug server's client logs in, sends a
// debugger packet or goes. The link installs these; without them a debug
// server still logs its clients in and its packets go nowhere.
#pragma once

#include <cstdint>

class Buffer_Standard;
class qzSocket;

struct DebugLinkHookTable {
    // One debugger request, whole; the client's reply buffer is rewound.
    void (*processPacket)(qzSocket* client, Buffer_Standard* reply, const uint8_t* packet, int64_t size) = nullptr;
    // A debugger logged in: the link stops pinging and is connected.
    void (*connected)() = nullptr;
    // The debugger went: breakpoints cleared, the game resumed, not connected.
    void (*disconnected)() = nullptr;
};
extern DebugLinkHookTable DebugLinkHooks;
