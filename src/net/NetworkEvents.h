// The networking event (other event 68): one kept async_load map, refilled for
// every connect, disconnect, data and connect-result event.
#pragma once

#include <cstdint>

class qzSocket;

extern bool Network_PacketLogging;

// The kept map, emptied; a new one when there is none or a script destroyed it.
// Answers its handle.
int32_t Network_PrepareEventMap();
int32_t Network_EventMap();
void Network_RaiseConnectEvent(int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                               const char* ip, bool connected);
void Network_RaiseDataEvent(int32_t socketId, int32_t buffer, int32_t size, const char* ip,
                            int32_t port);
void Network_RaiseConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port);

// "%08x :: " lines of 16 bytes, hex then letters and digits, to the debug console.
void Socket_HexDump(const uint8_t* bytes, int64_t length);
