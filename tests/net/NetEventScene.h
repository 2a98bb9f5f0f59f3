// A room holding one instance of an object that has the networking event, over
// the POSIX sockets: every event the network code raises is recorded whole (its
// map and the data buffer's bytes), and a test may act from inside the event as
// a script would.
#pragma once

#include "BufferTable.h"
#include "Buffer.h"
#include "CDS_Map.h"
#include "Console.h"
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "EventDispatch.h"
#include "HeldPort.h"
#include "NetworkService.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PeerReady.h"
#include "PosixSockets.h"
#include "SocketOS.h"
#include "SocketTable.h"
#include "qzServer.h"
#include "world/WorldTestSupport.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nettest {

// One networking event: the map's numbers (-1 when a key is absent), its "ip"
// and the data buffer's bytes.
struct NetEvent {
    int type = -1;
    double id = -1, socket = -1, size = -1, port = -1, otherPort = -1, succeeded = -1;
    std::string ip;
    std::string payload;
};

// The bytes as lowercase hex digits, two to a byte.
inline std::string Hex(const std::string& bytes)
{
    std::string text;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

inline double MapNumber(int32_t map, const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* found = DsMap_Lookup(map);
    const DsMapPair* pair = found ? found->Find(&name) : nullptr;
    FreeValuePayload(&name);
    return pair && pair->value.kind == VALUE_NUMBER ? pair->value.real : -1;
}

inline std::string MapText(int32_t map, const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* found = DsMap_Lookup(map);
    const DsMapPair* pair = found ? found->Find(&name) : nullptr;
    FreeValuePayload(&name);
    const char* text = pair ? ValueStringText(&pair->value) : nullptr;
    return text ? text : "";
}

class NetEventScene : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        // The per-event lists count object indices up to the registry's number.
        const int32_t index = Object_Add();
        CObjectType* made = ObjectTypeTable.Find(index);
        ObjectTypeTable.DeleteEntry(index, made);
        delete made;
        CObjectType* type = AddNamedType(0, "oNet");
        Define(type, kEventOther, 68, [this](CInstance*, CInstance*) { Record(); });
        Inherit({type});
        ObjectLists_BuildType(kEventOther, 68);
        InRoom(0);
        Runner.asyncLoadMap = -1;
        PosixSockets_Install();
        Socket_StartWinsock();
        m_log = "/tmp/net_scene_log_" + std::to_string(getpid()) + ".txt";
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        EndPeer();
        Network_DestroyAll();
        held.reset();
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        PosixSockets_Remove();
        ObjectLists_Free();
        DataStructures_Remove();
        EventScene::TearDown();
        Object_Init();
    }

    std::string Log() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // "type" of every event, with ":size" for data events.
    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const NetEvent& event : events)
            kinds.push_back(std::to_string(event.type) +
                            (event.type == 3 ? ":" + std::to_string(static_cast<int>(event.size)) : ""));
        return kinds;
    }

    // Starts socket_peer.py (or another peer script of this folder) in the mode,
    // its port file and arguments following.
    void StartPeer(const std::string& mode, const std::vector<std::string>& arguments,
                   const char* script = "socket_peer.py")
    {
        EndPeer();
        char name[] = "/tmp/net_scene_peer_XXXXXX";
        close(mkstemp(name));
        unlink(name);
        m_peerFile = name;
        std::string command = std::string("python3 " NET_TEST_DIR "/") + script + " " + mode + " " + m_peerFile;
        for (const std::string& argument : arguments)
            command += " " + argument;
        m_peer = popen(command.c_str(), "w");
        if (script == std::string("socket_peer.py") && PeerConnects(mode)) {
            EXPECT_TRUE(WaitPeerReady(m_peerFile)) << "the peer never connected";
        }
    }

    // Waits for the peer to end and removes its files.
    void EndPeer()
    {
        if (m_peer)
            pclose(m_peer);
        m_peer = nullptr;
        if (!m_peerFile.empty()) {
            unlink(m_peerFile.c_str());
            unlink((m_peerFile + ".out").c_str());
            unlink((m_peerFile + ".ready").c_str());
        }
        m_peerFile.clear();
    }

    // One frame of the network service, and of a server outside the table.
    void Frame()
    {
        Network_Update();
        if (unlisted)
            unlisted->Process();
    }

    // Frames (2 ms apart, at most 2,000) until done answers true; false when it never did.
    bool RunFrames(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            Frame();
            usleep(2000);
        }
        return done();
    }

    // What the peer wrote at its end, running frames while waiting; "" when it
    // never finished. A few frames more follow, enough to see a close.
    std::string PeerOutput(int framesAfter = 20)
    {
        std::string output;
        RunFrames([&] {
            std::ifstream in(m_peerFile + ".out");
            if (!in)
                return false;
            std::stringstream text;
            text << in.rdbuf();
            output = text.str();
            return true;
        });
        for (int i = 0; i < framesAfter; ++i) {
            Frame();
            usleep(5000);
        }
        return output;
    }

    // The port a listening peer wrote (bounded wait); "" when it never did.
    std::string PeerPort()
    {
        for (int i = 0; i < kPeerStartPolls; ++i) {
            std::ifstream in(m_peerFile);
            std::string text;
            if (std::getline(in, text) && !text.empty())
                return text;
            usleep(25000);
        }
        return "";
    }

    // The peer's output once it has finished, without running frames.
    std::string PeerOutputNoFrames()
    {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(m_peerFile + ".out");
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            usleep(25000);
        }
        return "";
    }

    // A server in a table entry, as network_create_server makes it.
    qzServer* StartServer(int32_t type, bool raw, int32_t maxClients = 1014, bool debuggerLink = false)
    {
        // A datagram server cannot share its port with a held one: it takes
        // whatever port 0 gives and the test reads it back.
        const bool datagram = type == 1;
        held.reset();
        if (!datagram)
            held.emplace();
        port = datagram ? 0 : held->Port();
        serverSlot = Network_AllocSocketSlot();
        auto* server = new qzServer(raw);
        NetworkSockets[serverSlot].server = server;
        if (server->Init(type, port, maxClients, debuggerLink) != 0) {
            ADD_FAILURE() << "the server did not start";
            return server;
        }
        if (datagram)
            port = BoundPort(server->mainSocket->osSocket);
        server->SetId(serverSlot);
        return server;
    }

    int port = 0;
    std::optional<HeldPort> held; // the stream server's port, until the test ends
    int32_t serverSlot = -1;
    qzServer* unlisted = nullptr; // owned by the test
    std::vector<NetEvent> events;
    // Run inside each event after it is recorded, as the event's script.
    std::function<void(const NetEvent&)> inside;

private:
    void Record()
    {
        const int32_t map = Runner.asyncLoadMap;
        NetEvent event;
        event.type = static_cast<int>(MapNumber(map, "type"));
        event.id = MapNumber(map, "id");
        event.socket = MapNumber(map, "socket");
        event.size = MapNumber(map, "size");
        event.port = MapNumber(map, "port");
        event.otherPort = MapNumber(map, "other_port");
        event.succeeded = MapNumber(map, "succeeded");
        event.ip = MapText(map, "ip");
        if (event.type == 3) {
            Buffer_Standard* buffer = Buffer_GetByIndex(static_cast<int32_t>(MapNumber(map, "buffer")));
            if (buffer)
                event.payload.assign(reinterpret_cast<const char*>(buffer->data),
                                     static_cast<size_t>(buffer->size));
        }
        events.push_back(event);
        if (inside)
            inside(events.back());
    }

    std::string m_log;
    std::string m_peerFile;
    FILE* m_peer = nullptr;
};

} // namespace nettest
