// Waits for a socket_peer.py peer that connects to have made its first connect
// (its PORTFILE.ready). Python's start-up under load can take longer than a
// test's bounded frame loop, which would then give up, or close its server,
// before the peer came; from here on those bounds only cover the exchange.
#pragma once

#include <string>
#include <unistd.h>

namespace nettest {

// How often a test looks (25 ms apart) for a Python peer to have started,
// listening or connected: a minute, since start-up alone took over ten seconds
// on a loaded machine.
constexpr int kPeerStartPolls = 2400;

// Whether the mode connects (the others listen and publish their port).
inline bool PeerConnects(const std::string& mode)
{
    return mode == "steps" || mode == "login" || mode == "client" || mode == "datagrams";
}

// False when the peer never got there within a minute.
inline bool WaitPeerReady(const std::string& portFile)
{
    for (int i = 0; i < kPeerStartPolls; ++i) {
        if (access((portFile + ".ready").c_str(), F_OK) == 0)
            return true;
        usleep(25000);
    }
    return false;
}

} // namespace nettest
