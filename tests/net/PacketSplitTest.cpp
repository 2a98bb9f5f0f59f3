// Reads cut into packets: several per read, one over several reads (also cut
// inside its header), raw bytes whole, and sizes a peer may not claim refused.
#include "NetWire.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds made-up reads to a socket's NextPacket and compares the packets that come out of each
// read. Header, Packet, Text and Join build the bytes, and Split plays one connection's reads
// through a single socket, because the start of a cut packet has to be kept from one read to the
// next. Framed packets come out with their header still on, so the expected values are the same
// bytes that went in.
Bytes Header(uint32_t magic, uint32_t headerWord, uint32_t size)
{
    Bytes bytes(12);
    Wire_WriteU32(bytes.data(), magic);
    Wire_WriteU32(bytes.data() + 4, headerWord);
    Wire_WriteU32(bytes.data() + 8, size);
    return bytes;
}

Bytes Packet(const std::string& payload)
{
    Bytes bytes = Header(kPacketMagic, 12, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct Outcome {
    // One entry a read, in order. An empty entry means that the read completed no packet.
    std::vector<std::vector<Bytes>> packetsPerRead;
    bool refused = false;
};

// Calls NextPacket until it reports Done, then goes on to the next read. A refusal ends the whole
// run, leaving later reads unplayed.
Outcome Split(const std::vector<Bytes>& reads)
{
    qzSocket socket(0);
    Outcome outcome;
    for (const Bytes& read : reads) {
        outcome.packetsPerRead.emplace_back();
        const uint8_t* cursor = read.data();
        const uint8_t* end = read.data() + read.size();
        // The bound turns a splitter that never reports Done into a failed comparison instead of a
        // hang.
        for (int guard = 0; guard < 1000; ++guard) {
            const uint8_t* data = nullptr;
            int64_t length = 0;
            // Cursor and end are passed by address, so the call can move both. The packet is
            // copied out below before the next call.
            const SplitResult result = socket.NextPacket(&cursor, &end, &data, &length);
            if (result == SplitResult::Refused) {
                outcome.refused = true;
                return outcome;
            }
            if (result == SplitResult::Done)
                break;
            outcome.packetsPerRead.back().emplace_back(data, data + length);
        }
    }
    return outcome;
}

TEST(PacketSplitTest, ReadsBecomeWholePackets)
{
    const Bytes one = Packet("first");
    const Bytes two = Packet("second packet");
    // A debugger header's size counts the whole packet, header included, so 50 means 12 + 38
    // bytes. In the other kind it counts the payload alone.
    Bytes debugger = Header(kDebuggerMagic, 44, 50);
    debugger.resize(50, 0x11);
    Bytes pause = Header(kDebuggerMagic, 44, 16); // a request of its four words only
    pause.resize(16, 0);
    pause[12] = 3;
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        std::vector<std::vector<Bytes>> packets;
    };
    // The cut at 14 falls two bytes into the payload, and the cuts at 6, 3 and 5 fall before the
    // size word is complete. In those cases the first read cannot yet tell how long the packet is.
    const Case cases[] = {
        {"two in one read", {Join({one, two})}, {{one, two}}},
        {"one over two reads", {Bytes(one.begin(), one.begin() + 14), Bytes(one.begin() + 14, one.end())}, {{}, {one}}},
        {"cut inside the header", {Bytes(one.begin(), one.begin() + 6), Bytes(one.begin() + 6, one.end())}, {{}, {one}}},
        {"a whole one and the start of the next",
         {Join({one, Bytes(two.begin(), two.begin() + 3)}), Bytes(two.begin() + 3, two.end())},
         {{one}, {two}}},
        {"raw bytes whole", {Text("hello"), Text("world!")}, {{Text("hello")}, {Text("world!")}}},
        {"empty payload", {Packet("")}, {{Packet("")}}},
        {"debugger packet", {Bytes(debugger.begin(), debugger.begin() + 20), Bytes(debugger.begin() + 20, debugger.end())},
         {{}, {debugger}}},
        {"short debugger requests", {Join({pause, pause, Packet("x")})}, {{pause, pause, Packet("x")}}},
        {"debugger request cut inside its header", {Bytes(pause.begin(), pause.begin() + 5), Bytes(pause.begin() + 5, pause.end())},
         {{}, {pause}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Split(c.reads);
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(outcome.packetsPerRead, c.packets);
    }
}

TEST(PacketSplitTest, SizesAPeerMayNotClaimAreRefused)
{
    // A header alone is enough for refusal, before any payload comes. The debugger sizes 0, 12 and
    // 15 lie below the 16 bytes of the shortest request accepted above.
    const std::vector<Bytes> refused[] = {
        {Header(kPacketMagic, 12, 0xFFFFFFFFu)},
        {Header(kPacketMagic, 12, static_cast<uint32_t>(kMaxNetworkMessage + 1))},
        {Header(kDebuggerMagic, 44, 12)},
        {Header(kDebuggerMagic, 44, 15)},
        {Header(kDebuggerMagic, 44, 0)},
        {Header(kDebuggerMagic, 44, 0xFFFFFFF0u)},
    };
    for (const auto& reads : refused)
        EXPECT_TRUE(Split(reads).refused);
    // The limit itself is allowed: the splitter just waits for the payload, while one byte more is
    // refused above.
    EXPECT_FALSE(Split({Header(kPacketMagic, 12, static_cast<uint32_t>(kMaxNetworkMessage))}).refused);
}

} // namespace
