// The network targets' peers: an in-memory socket back end put in place of the
// system's (SocketOS), and a clock of the target's own. Nothing leaves the
// process and nothing waits: a peer's bytes are released in pieces as a script
// says (at once, after the engine's next send to it, or after the next frame),
// and every call of the clock moves it on a millisecond, so that a read the
// engine waits on in place ends in a bounded number of turns.
#pragma once

#include "SocketOS.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz::net {

enum class Release : uint8_t { Now, AfterSend, AfterFrame };

struct Piece {
    std::string bytes;
    Release when = Release::Now;
    bool hangUp = false; // the peer closes its end after this piece
};

// The in-memory back end and the clock; every socket of an earlier input forgotten.
void Begin();
// The clock moved on by milliseconds.
void Advance(int64_t milliseconds);

// A peer that connects to the engine's listener on port with the script: the
// peer's number, or -1 when nothing listens there.
int Connect(uint16_t port, std::vector<Piece> script);
// The script of the peer the engine's next outgoing connect reaches.
void AnswerNextConnect(std::vector<Piece> script);
// The peers' pieces waiting for a frame may go.
void Frame();
// The peer closes its end now; its pieces not yet released go nowhere.
void HangUp(int peer);
// What the engine sent to the peer so far.
const std::string& SentTo(int peer);
// What the engine's socket wrote into its stream so far (its peer's, or the
// engine's own socket's at the other end); empty for any other socket.
std::string SentThrough(SocketHandle handle);
// A piece about to be delivered may be rewritten from what the engine sent first.
extern std::function<void(int peer, std::string& piece)> BeforeDelivery;

// A datagram from 10.0.0.<from>:<port> to the engine's socket bound on port.
void Datagram(uint16_t to, uint8_t from, uint16_t fromPort, std::string bytes);
struct SentDatagram {
    SocketAddress to;
    std::string bytes;
    SocketHandle from = kNoSocket; // the engine's socket that sent it
};
// Every datagram the engine sent.
const std::vector<SentDatagram>& SentDatagrams();

// A stream target's input after its first bytes: records of a control byte, a
// length byte (255: a 16-bit little-endian length follows) and the bytes. The
// control's bits 0-1 name the peer, bits 2-3 the release (Now, AfterSend,
// AfterFrame, AfterFrame), bit 4 a hang-up after the piece; bits 5-7 are the
// target's own.
struct Record {
    int peer = 0;
    uint8_t control = 0;
    Piece piece;
};
std::vector<Record> Records(const uint8_t* data, size_t size);

// A stream target's whole input played on sockets of the type given: a mode byte
// (bit 0: raw, no login; bit 1: the engine is the client and reaches peer 0, else
// a server on port that peers 0-3 connect to; bit 2: its connect is asynchronous;
// bit 3: the engine sends a packet on each of its sockets every other frame),
// then the peers' records, read by the per-frame network service.
void PlayStreams(const uint8_t* data, size_t size, double socketType, double port);

} // namespace fuzz::net
