// A Python peer process of socket_peer.py for the socket tests, and held ports.
#pragma once

#include "HeldPort.h"
#include "PeerReady.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// One Python peer process; its port once it listens.
class Peer {
public:
    explicit Peer(const std::string& arguments)
    {
        char name[] = "/tmp/net_socket_peer_XXXXXX";
        close(mkstemp(name));
        unlink(name);
        m_portFile = name;
        const std::string mode = arguments.substr(0, arguments.find(' '));
        const std::string rest = arguments.size() > mode.size() ? arguments.substr(mode.size()) : "";
        m_process = popen(("python3 " NET_TEST_DIR "/socket_peer.py " + mode + " " + m_portFile + rest).c_str(), "w");
        if (nettest::PeerConnects(mode)) {
            EXPECT_TRUE(nettest::WaitPeerReady(m_portFile)) << "the peer never connected";
        }
    }
    ~Peer()
    {
        if (m_process)
            pclose(m_process);
        unlink(m_portFile.c_str());
        unlink((m_portFile + ".out").c_str());
        unlink((m_portFile + ".ready").c_str());
    }
    // What the peer wrote at its end (bounded wait); empty when nothing came.
    std::string Output()
    {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(m_portFile + ".out");
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return "";
    }
    // Waits (bounded) for the port file; -1 when the peer never got there.
    int Port()
    {
        for (int i = 0; i < nettest::kPeerStartPolls; ++i) {
            std::ifstream in(m_portFile);
            int port = -1;
            if (in >> port)
                return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return -1;
    }

private:
    std::string m_portFile;
    FILE* m_process = nullptr;
};

} // namespace
