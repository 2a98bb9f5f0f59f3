// Framed packets and the login handshake as a game's sockets receive them, from
// in-memory peers (FakeNet.h), read by the per-frame network service.
//
// Input: as fuzz::net::PlayStreams reads it (FakeNet.h): a server with the login
// (framed), a raw server, a client whose connect runs the login (framed) or a raw
// client.
#include "FakeNet.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fuzz::net::Begin();
    fuzz::net::PlayStreams(data, size, 0.0, 6510.0);
    return 0;
}
