// The data event's payload (header stripped even on a raw socket, a size claim
// held to the bytes received), its buffer's life and the kept event map.
#include "BufferTable.h"
#include "CDS_Map.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "NetWire.h"
#include "NetworkEvents.h"
#include "RefString.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks what the network layer writes into its event map, with no traffic: bytes are handed
// straight to a socket's DeliverData, or an event is raised by a direct call. The map still holds
// the last event's values after the call returns, and that is when Entry and Number read them.
// Entry gives null when the map or the key is missing. The pair it returns belongs to the map, so
// it is read before the next event.
const DsMapPair* Entry(const char* key)
{
    ScriptValue name;
    MakeStringValue(&name, key);
    CDS_Map* map = DsMap_Lookup(Network_EventMap());
    const DsMapPair* pair = map ? map->Find(&name) : nullptr;
    FreeValuePayload(&name);
    return pair;
}

// A missing key gives -999, which no check here expects, so it fails the comparison instead of
// passing as 0.
double Number(const char* key)
{
    const DsMapPair* pair = Entry(key);
    return pair ? pair->value.real : -999;
}

// Three 32-bit words, then the payload. The claimed size is independent of the payload's length,
// so a case can claim too much or too little.
std::vector<uint8_t> Framed(uint32_t claimedSize, const std::string& payload, uint32_t headerWord = 12)
{
    std::vector<uint8_t> bytes(12);
    Wire_WriteU32(bytes.data(), kPacketMagic);
    Wire_WriteU32(bytes.data() + 4, headerWord);
    Wire_WriteU32(bytes.data() + 8, claimedSize);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

TEST(NetworkEventTest, DataEventsCarryThePayloadInABufferThatEndsWithTheEvent)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        double size;
    };
    const std::string hello = "hello";
    // The size expected is the smaller of the claim and the bytes present: min(5, 5),
    // min(0xFFFFFFFF, 3) = 3, min(2, 5) = 2. With 13 as the header word nothing is stripped, so
    // all 12 + 5 = 17 bytes count as payload.
    const Case cases[] = {
        {"framed", Framed(5, hello), 5},
        {"framed, size claim past the bytes", Framed(0xFFFFFFFFu, "abc"), 3},
        {"framed, shorter claim", Framed(2, hello), 2},
        {"framed, empty", Framed(0, ""), 0},
        {"raw", std::vector<uint8_t>(hello.begin(), hello.end()), 5},
        {"not a header: size word 13", Framed(5, hello, 13), 17},
    };
    qzSocket socket(0);
    socket.id = 7;
    socket.port = 4321;
    std::snprintf(socket.ipText, sizeof socket.ipText, "127.0.0.1");
    // No map is known before the first case, so the comparison starts with the second.
    int32_t map = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t liveBefore = Buffer_CountLive();
        socket.DeliverData(static_cast<int64_t>(c.bytes.size()), c.bytes.data());
        if (map >= 0) {
            EXPECT_EQ(Network_EventMap(), map) << "the map is kept";
        }
        map = Network_EventMap();
        EXPECT_EQ(Number("type"), 3);
        EXPECT_EQ(Number("id"), 7);
        EXPECT_EQ(Number("size"), c.size);
        EXPECT_EQ(Number("port"), 4321);
        ASSERT_NE(Entry("ip"), nullptr);
        EXPECT_STREQ(ValueStringText(&Entry("ip")->value), "127.0.0.1");
        // The map still holds the buffer's index, but the buffer itself went before DeliverData
        // returned.
        EXPECT_EQ(Buffer_GetByIndex(static_cast<int32_t>(Number("buffer"))), nullptr);
        EXPECT_EQ(Buffer_CountLive(), liveBefore);
    }
}

TEST(NetworkEventTest, ADestroyedEventMapIsReplacedAndAnotherMapLeftAlone)
{
    const int32_t first = Network_PrepareEventMap();
    DsMap_Destroy(first);
    const int32_t scripts = DsMap_Create(); // may take the freed slot
    DsMap_AddRealDirect(scripts, "mine", 1);
    // If the stored index were trusted after the destroy, this could write into the script's map
    // in the reused slot; its size staying 1 shows that it did not.
    Network_RaiseConnectResultEvent(3, true, "127.0.0.1", 80);
    EXPECT_NE(Network_EventMap(), scripts);
    EXPECT_EQ(Number("type"), 4);
    EXPECT_EQ(Number("succeeded"), 1);
    EXPECT_EQ(DsMap_Lookup(scripts)->Size(), 1);
    DsMap_Destroy(scripts);
}

} // namespace
