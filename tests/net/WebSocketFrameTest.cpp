// Received WebSocket frames (built here after RFC 6455): the three length
// forms, client masking, frames cut by reads, fragments joined, pings answered
// with the same payload while the next frame still arrives, closes, unknown
// opcodes and sizes a peer may not claim.
#include "NetWire.h"
#include "PosixSockets.h"
#include "qzSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The tests build raw frames with Frame, Text, Pattern and Join, and Receive feeds them to a
// qzSocket read by read, gathering whole messages until the socket wants more bytes or refuses.
// Socket state carries over between reads, so a message may be cut anywhere. Frame can write a
// length in the header that differs from the payload, which is how oversized claims are made
// without allocating them; the default UINT64_MAX means the payload's real size and so cannot
// itself be claimed.
Bytes Frame(int opcode, bool fin, const Bytes& payload, bool masked = true, uint64_t claimed = UINT64_MAX)
{
    const uint64_t length = claimed == UINT64_MAX ? payload.size() : claimed;
    Bytes out{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
    const uint8_t maskBit = masked ? 0x80 : 0;
    if (length <= 125) {
        out.push_back(static_cast<uint8_t>(maskBit | length));
    } else if (length < 65536) {
        out.push_back(maskBit | 126);
        // The two extra length bytes go high byte first: 300 becomes 0x01, 0x2C.
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(maskBit | 127);
        // Eight length bytes, again highest first: 70,000 is 0x11170, so five zero bytes are
        // followed by 01 11 70.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(length >> shift));
    }
    const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked)
        out.insert(out.end(), key, key + 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
    return out;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Pattern(size_t length)
{
    // 31 is odd, so the values repeat only after 256 bytes; a payload shifted or joined at the
    // wrong place by less than that no longer compares equal.
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Outcome {
    std::vector<Bytes> messages;
    bool refused = false;
};

// Takes the reads by value because the socket gets non-const pointers into them. A refusal ends
// the run at once: messages gathered before it are kept and later reads are not fed.
Outcome Receive(qzSocket& socket, std::vector<Bytes> reads)
{
    Outcome outcome;
    for (Bytes& read : reads) {
        uint8_t* cursor = read.data();
        uint8_t* end = read.data() + read.size();
        // One read can hold several messages, so the socket is asked until it reports Done. The
        // limit of 1000 ends the loop even if Done never comes.
        for (int guard = 0; guard < 1000; ++guard) {
            uint8_t* data = nullptr;
            int64_t length = 0;
            const SplitResult result = socket.NextWebSocketMessage(&cursor, &end, &data, &length);
            if (result == SplitResult::Refused) {
                outcome.refused = true;
                return outcome;
            }
            if (result == SplitResult::Done)
                break;
            // Copied out before the next call, so the result does not depend on how long the
            // returned pointer stays valid.
            outcome.messages.emplace_back(data, data + length);
        }
    }
    return outcome;
}

Outcome Receive(std::vector<Bytes> reads)
{
    qzSocket socket(6);
    return Receive(socket, std::move(reads));
}

TEST(WebSocketFrameTest, FramesBecomeWholeMessages)
{
    const Bytes big = Pattern(70000);
    // 2 header bytes, 8 length bytes and 4 key bytes precede the payload. The cuts below at 5 and
    // 40,000 therefore fall inside the length field and inside the payload.
    const Bytes bigFrame = Frame(2, true, big);
    const Bytes medium = Pattern(300);
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        std::vector<Bytes> messages;
    };
    const Case cases[] = {
        {"masked 70,000-byte binary message", {bigFrame}, {big}},
        {"the same cut by three reads",
         {Bytes(bigFrame.begin(), bigFrame.begin() + 5), Bytes(bigFrame.begin() + 5, bigFrame.begin() + 40000),
          Bytes(bigFrame.begin() + 40000, bigFrame.end())},
         {big}},
        {"16-bit length, unmasked", {Frame(2, true, medium, false)}, {medium}},
        {"text is taken as binary", {Frame(1, true, Text("hi"))}, {Text("hi")}},
        {"fragments joined", {Join({Frame(2, false, Text("abc")), Frame(0, false, Text("de")), Frame(0, true, Text("f"))})},
         {Text("abcdef")}},
        {"fragments over reads with a pong between",
         {Frame(2, false, Text("abc")), Join({Frame(10, true, Text("p")), Frame(0, true, Text("def"))})},
         {Text("abcdef")}},
        {"two messages in one read", {Join({Frame(2, true, Text("one")), Frame(2, true, Text("two"))})},
         {Text("one"), Text("two")}},
        {"a close drops the rest", {Join({Frame(8, true, Bytes{0x03, 0xE8}), Frame(2, true, Text("late"))})}, {}},
        {"an unknown opcode drops the rest", {Join({Frame(3, true, Text("x")), Frame(2, true, Text("late"))})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Receive(c.reads);
        EXPECT_FALSE(outcome.refused);
        EXPECT_EQ(outcome.messages, c.messages);
    }
}

TEST(WebSocketFrameTest, APingIsAnsweredAndTheNextFrameOfTheReadStillArrives)
{
    PosixSockets_Install();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto socket = std::make_unique<qzSocket>(pair[0], 6, true);
    // Ping and data frame share one read: answering the ping must not end the parsing of what
    // follows it.
    const Outcome outcome = Receive(*socket, {Join({Frame(9, true, Text("are you there")), Frame(2, true, Text("next"))})});
    EXPECT_EQ(outcome.messages, std::vector<Bytes>{Text("next")});

    uint8_t pong[64] = {};
    // The pong must already be waiting at the other end; MSG_DONTWAIT makes a missing one return
    // -1 here and not block the test.
    const ssize_t got = recv(pair[1], pong, sizeof pong, MSG_DONTWAIT);
    ASSERT_EQ(got, 2 + 4 + 13);
    EXPECT_EQ(pong[0], 0x8A);
    EXPECT_EQ(pong[1], 0x80 | 13) << "a client masks its pong";
    std::string payload;
    // The key is at bytes 2 to 5 and the payload starts at 6, so the same XOR that masked it
    // restores the text.
    for (int i = 0; i < 13; ++i)
        payload += static_cast<char>(pong[6 + i] ^ pong[2 + i % 4]);
    EXPECT_EQ(payload, "are you there");
    socket.reset();
    close(pair[1]);
    PosixSockets_Remove();
}

TEST(WebSocketFrameTest, SizesAPeerMayNotClaimAreRefused)
{
    // No payload follows either header, so the claimed length alone has to cause the refusal.
    EXPECT_TRUE(Receive({Frame(2, true, {}, true, uint64_t{4} << 30)}).refused);
    EXPECT_TRUE(Receive({Frame(2, true, {}, true, ~uint64_t{0} - 1)}).refused);
    // Each half fits the limit, but two of them exceed it by one or two bytes. The last check
    // sends the same first half with a one-byte end, which shows that the joined size is what gets
    // refused.
    const Bytes half = Pattern(static_cast<size_t>(kMaxNetworkMessage / 2 + 1));
    EXPECT_TRUE(Receive({Frame(2, false, half), Frame(0, true, half)}).refused);
    EXPECT_FALSE(Receive({Frame(2, false, half), Frame(0, true, Text("x"))}).refused);
}

} // namespace
