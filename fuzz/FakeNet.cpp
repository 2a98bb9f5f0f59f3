/*
 * Replaces the operating system's sockets and clock, so that the engine's network code runs in
 * memory against scripted peers. Begin installs the hooks and empties the shared tables, so it has
 * to run first. The engine's socket calls then work on g_endpoints and g_peers, while Connect and
 * AnswerNextConnect supply the scripts. Pump moves script pieces into an endpoint's input once a
 * connection, a Send or a Frame makes them due. Records turns fuzz bytes into such pieces, and
 * PlayStreams plays a whole session from them.
 */
#include "FakeNet.h"

#include "Builtins.h"
#include "NetworkService.h"

#include "SocketTable.h"
#include "Timing.h"

#include <arpa/inet.h>
#include <cstring>
#include <algorithm>
#include <deque>

namespace fuzz::net {

// Called by Pump just before a piece goes out, and may rewrite its bytes. Begin clears it, so set
// it after Begin, and before connecting if Release::Now pieces are to pass through it.
std::function<void(int peer, std::string& piece)> BeforeDelivery;

namespace {

// One socket the engine opened (its handle is the index plus kFirstHandle).
struct Endpoint {
    SocketKind kind = SocketKind::Stream;
    bool open = true;
    bool listening = false;
    uint16_t port = 0;
    SocketAddress peerAddress;
    int peer = -1;     // the scripted peer at the other end of a stream
    int loopback = -1; // or another of the engine's own endpoints
    std::string in;
    bool ended = false; // the other end closed: reads end the stream
    std::deque<int> accepts;
    std::deque<std::pair<SocketAddress, std::string>> datagrams;
};

// The far end of one stream. The two flags count from the moment the present head of the script
// became the head, so a send or frame that came earlier does not release it.
struct Peer {
    int endpoint = -1;
    std::deque<Piece> script;
    std::string sent;
    bool sentSinceHead = false;
    bool frameSinceHead = false;
    bool closed = false;
};

constexpr SocketHandle kFirstHandle = 3;
std::vector<Endpoint> g_endpoints;
std::vector<Peer> g_peers;
std::vector<SentDatagram> g_datagrams;
std::vector<Piece> g_nextAnswer;
int32_t g_error = 0;
// In microseconds. Begin leaves it running, so time does not jump back between inputs.
int64_t g_now = 0;
uint16_t g_nextPort = 50000;

// Null for a handle out of range or closed. Entries stay in the vector after Close, so a handle is
// not given out again before Begin. The pointer is good until NewEndpoint grows the vector.
Endpoint* Find(SocketHandle handle)
{
    const int64_t at = static_cast<int64_t>(handle) - kFirstHandle;
    if (at < 0 || at >= static_cast<int64_t>(g_endpoints.size()) || !g_endpoints[static_cast<size_t>(at)].open)
        return nullptr;
    return &g_endpoints[static_cast<size_t>(at)];
}

// Keeps the error for LastError and gives the -1 that most hooks return. Success does not reset
// it.
int32_t Fail(int32_t error)
{
    g_error = error;
    return -1;
}

// Gives scripted peers distinct addresses: number 0 has first byte 10, last byte 1 and port 40000;
// number 1 has last byte 2 and port 40001.
SocketAddress PeerAddress(size_t number)
{
    SocketAddress address;
    address.bytes[0] = 10;
    address.bytes[3] = static_cast<uint8_t>(number + 1);
    address.port = static_cast<uint16_t>(40000 + number);
    return address;
}

// The peer's pieces whose time has come, in order.
void Pump(int number)
{
    Peer& peer = g_peers[static_cast<size_t>(number)];
    while (!peer.closed && !peer.script.empty()) {
        Piece& head = peer.script.front();
        const bool due = head.when == Release::Now || (head.when == Release::AfterSend && peer.sentSinceHead) ||
                         (head.when == Release::AfterFrame && peer.frameSinceHead);
        if (!due)
            break;
        // Runs before the append, so the engine reads the bytes as the callback left them.
        if (BeforeDelivery)
            BeforeDelivery(number, head.bytes);
        Endpoint& end = g_endpoints[static_cast<size_t>(peer.endpoint)];
        end.in += head.bytes;
        // The piece's own bytes are already queued, so the engine reads them before it sees the
        // end. Closing the peer stops the loop, and later pieces stay undelivered.
        if (head.hangUp) {
            end.ended = true;
            peer.closed = true;
        }
        peer.script.pop_front();
        // The next piece needs a send or frame of its own. With AfterSend "A", Now "B", AfterSend
        // "C", one Send delivers A and B, and C waits for another Send.
        peer.sentSinceHead = peer.frameSinceHead = false;
    }
}

int NewEndpoint(SocketKind kind)
{
    g_endpoints.emplace_back();
    g_endpoints.back().kind = kind;
    return static_cast<int>(g_endpoints.size()) - 1;
}

// Ties a scripted peer to an existing endpoint, both ways, by index. The links must be set before
// Pump, which delivers the leading Release::Now pieces at once.
int NewPeer(int endpoint, std::vector<Piece> script)
{
    Peer peer;
    peer.endpoint = endpoint;
    peer.script.assign(std::make_move_iterator(script.begin()), std::make_move_iterator(script.end()));
    g_peers.push_back(std::move(peer));
    const int number = static_cast<int>(g_peers.size()) - 1;
    g_endpoints[static_cast<size_t>(endpoint)].peer = number;
    g_endpoints[static_cast<size_t>(endpoint)].peerAddress = PeerAddress(static_cast<size_t>(number));
    Pump(number);
    return number;
}

int ListenerOn(uint16_t port)
{
    for (size_t i = 0; i < g_endpoints.size(); ++i)
        if (g_endpoints[i].open && g_endpoints[i].listening && g_endpoints[i].port == port)
            return static_cast<int>(i);
    return -1;
}

// ---- the hooks ----

int32_t Startup() { return 0; }

SocketHandle Open(SocketKind kind)
{
    return NewEndpoint(kind) + kFirstHandle;
}

// Marks the entry instead of erasing it, since handles and links are indices. A scripted peer gets
// no more deliveries; a loopback partner can still read what is queued and then meets the end of
// its stream.
void Close(SocketHandle handle)
{
    Endpoint* end = Find(handle);
    if (!end)
        return;
    end->open = false;
    if (end->peer >= 0)
        g_peers[static_cast<size_t>(end->peer)].closed = true;
    if (end->loopback >= 0)
        g_endpoints[static_cast<size_t>(end->loopback)].ended = true;
}

int32_t Option(SocketHandle handle, bool) { return Find(handle) ? 0 : Fail(kSockBadHandle); }
int32_t Linger(SocketHandle handle, bool, int32_t) { return Option(handle, true); }
int32_t Timeout(SocketHandle handle, uint32_t) { return Option(handle, true); }

int32_t Bind(SocketHandle handle, const SocketAddress& address)
{
    Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    // Port 0 asks for a free one and takes the next number from 50000 up.
    end->port = address.port ? address.port : g_nextPort++;
    return 0;
}

int32_t Listen(SocketHandle handle, int32_t)
{
    Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    end->listening = true;
    return 0;
}

SocketHandle Accept(SocketHandle handle, SocketAddress* peer)
{
    Endpoint* end = Find(handle);
    // The comma records the error through Fail but returns kNoSocket, not Fail's -1.
    if (!end || end->accepts.empty())
        return Fail(end ? kSockWouldBlock : kSockBadHandle), kNoSocket;
    const int taken = end->accepts.front();
    end->accepts.pop_front();
    if (peer)
        *peer = g_endpoints[static_cast<size_t>(taken)].peerAddress;
    return taken + kFirstHandle;
}

// Completes at once. A 127.x.x.x address with a listener on that port joins two of the engine's
// own endpoints; anything else gets a scripted peer, even with no answer prepared, in which case
// the peer stays silent.
int32_t ConnectTo(SocketHandle handle, const SocketAddress& address)
{
    if (!Find(handle))
        return Fail(kSockBadHandle);
    // An index and not a pointer, because NewEndpoint below may move the vector's elements.
    const int self = handle - kFirstHandle;
    const int listener = address.bytes[0] == 127 ? ListenerOn(address.port) : -1;
    if (listener >= 0) {
        // The engine connecting to a server of its own.
        const int accepted = NewEndpoint(SocketKind::Stream);
        g_endpoints[static_cast<size_t>(accepted)].loopback = self;
        g_endpoints[static_cast<size_t>(accepted)].peerAddress = address;
        g_endpoints[static_cast<size_t>(self)].loopback = accepted;
        g_endpoints[static_cast<size_t>(self)].peerAddress = address;
        g_endpoints[static_cast<size_t>(listener)].accepts.push_back(accepted);
        return 0;
    }
    NewPeer(self, std::move(g_nextAnswer));
    // An answer serves one connection; the next one starts with an empty script unless
    // AnswerNextConnect is called again.
    g_nextAnswer.clear();
    // Overwrites the made-up address from NewPeer, so PeerName reports the address that was
    // dialled.
    g_endpoints[static_cast<size_t>(self)].peerAddress = address;
    return 0;
}

int32_t WaitConnected(SocketHandle handle, uint32_t) { return Find(handle) ? 1 : Fail(kSockBadHandle); }

int64_t Send(SocketHandle handle, const uint8_t* bytes, size_t length, uint32_t)
{
    Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    if (end->loopback >= 0) {
        Endpoint& other = g_endpoints[static_cast<size_t>(end->loopback)];
        if (!other.open)
            return Fail(kSockReset);
        other.in.append(reinterpret_cast<const char*>(bytes), length);
        return static_cast<int64_t>(length);
    }
    if (end->peer < 0)
        return Fail(kSockNotConnected);
    Peer& peer = g_peers[static_cast<size_t>(end->peer)];
    if (peer.closed)
        return Fail(kSockReset);
    peer.sent.append(reinterpret_cast<const char*>(bytes), length);
    peer.sentSinceHead = true;
    // Replies waiting for this send are in the input before Send returns, so the very next Recv
    // can read them.
    Pump(end->peer);
    return static_cast<int64_t>(length);
}

// Only records the datagram for SentDatagrams; nothing is delivered to another endpoint.
int64_t SendTo(SocketHandle handle, const SocketAddress& to, const uint8_t* bytes, size_t length)
{
    if (!Find(handle))
        return Fail(kSockBadHandle);
    g_datagrams.push_back({to, std::string(reinterpret_cast<const char*>(bytes), length), handle});
    return static_cast<int64_t>(length);
}

int64_t Recv(SocketHandle handle, uint8_t* buffer, size_t length)
{
    Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    // Queued bytes come before the end of the stream: 0 is returned once the input is empty and
    // the other end has closed, and an open but quiet stream gives kSockWouldBlock.
    if (end->in.empty())
        return end->ended ? 0 : Fail(kSockWouldBlock);
    const size_t count = std::min(length, end->in.size());
    std::memcpy(buffer, end->in.data(), count);
    end->in.erase(0, count);
    return static_cast<int64_t>(count);
}

int64_t RecvFrom(SocketHandle handle, uint8_t* buffer, size_t length, SocketAddress* from)
{
    Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    if (end->datagrams.empty())
        return Fail(kSockWouldBlock);
    auto [sender, bytes] = std::move(end->datagrams.front());
    end->datagrams.pop_front();
    if (from)
        *from = sender;
    // One datagram per call. Whatever does not fit is lost, as the datagram has already left the
    // queue: 10 bytes read into a buffer of 4 lose 6.
    const size_t count = std::min(length, bytes.size());
    std::memcpy(buffer, bytes.data(), count);
    return static_cast<int64_t>(count);
}

// For a datagram socket this is the size of the next datagram, not the sum of the queue. A bad
// handle gives 0 with the error set.
int64_t BytesAvailable(SocketHandle handle)
{
    const Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle), 0;
    if (end->kind == SocketKind::Stream)
        return static_cast<int64_t>(end->in.size());
    return end->datagrams.empty() ? 0 : static_cast<int64_t>(end->datagrams.front().second.size());
}

int32_t PeerName(SocketHandle handle, SocketAddress* peer)
{
    const Endpoint* end = Find(handle);
    if (!end)
        return Fail(kSockBadHandle);
    *peer = end->peerAddress;
    return 0;
}

// Takes numeric addresses only, so no real look-up takes place. inet_aton stores network order,
// which puts the first number in bytes[0], where ConnectTo looks for 127.
bool Resolve(const char* host, SocketAddress* address)
{
    in_addr dotted{};
    if (inet_aton(host, &dotted) == 0)
        return Fail(kSockServiceNotFound), false;
    std::memcpy(address->bytes, &dotted, 4);
    return true;
}

int32_t PollReadable(const SocketHandle* sockets, bool* ready, int32_t count, uint32_t)
{
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Endpoint* end = Find(sockets[i]);
        // An ended stream counts as ready so that the reader comes to fetch the 0 from Recv. An
        // unknown handle is ready too, and reading it then reports the error.
        ready[i] = !end || !end->in.empty() || end->ended || !end->accepts.empty() || !end->datagrams.empty();
        found += ready[i];
    }
    return found;
}

int32_t LastError() { return g_error; }

int64_t Now()
{
    // Each reading costs a millisecond, so a loop that polls the clock for a deadline ends without
    // real waiting: 10 ms pass within ten readings.
    g_now += 1000;
    return g_now;
}

void Wait(int64_t milliseconds)
{
    g_now += milliseconds * 1000;
}

const TimingClock kClock{Now, Wait};

} // namespace

void Begin()
{
    Timing_SetClock(&kClock);
    // Comes before the tables are emptied, so that sockets closed here through these hooks still
    // find their endpoints.
    Network_DestroyAll();
    // Filled by position: the order must match the fields of SocketHookTable. Option and Timeout
    // serve several entries because they check nothing but the handle.
    SocketOS = SocketHookTable{Startup,    Open,    Close,          Option,        Linger,   Option,  Option,
                               Option,     Timeout, Timeout,        Bind,          Listen,   Accept,  ConnectTo,
                               WaitConnected, Send, SendTo,         Recv,          RecvFrom, BytesAvailable,
                               PeerName,   Resolve, PollReadable,   LastError};
    g_endpoints.clear();
    g_peers.clear();
    g_datagrams.clear();
    g_nextAnswer.clear();
    g_error = 0;
    g_nextPort = 50000;
    BeforeDelivery = nullptr;
}

void Advance(int64_t milliseconds)
{
    g_now += milliseconds * 1000;
}

// Returns the peer's number for SentTo and HangUp, or -1 when nothing listens on the port.
// Release::Now pieces are readable as soon as the engine accepts.
int Connect(uint16_t port, std::vector<Piece> script)
{
    const int listener = ListenerOn(port);
    if (listener < 0)
        return -1;
    const int end = NewEndpoint(SocketKind::Stream);
    g_endpoints[static_cast<size_t>(listener)].accepts.push_back(end);
    return NewPeer(end, std::move(script));
}

void AnswerNextConnect(std::vector<Piece> script)
{
    g_nextAnswer = std::move(script);
}

// Releases at most one AfterFrame piece per peer, along with any Release::Now pieces right behind
// it, since Pump resets the flag on delivery.
void Frame()
{
    for (size_t i = 0; i < g_peers.size(); ++i) {
        g_peers[i].frameSinceHead = true;
        Pump(static_cast<int>(i));
    }
}

// Drops the pieces not yet delivered; bytes already delivered stay readable. An unknown number
// throws std::out_of_range.
void HangUp(int number)
{
    Peer& peer = g_peers.at(static_cast<size_t>(number));
    peer.script.clear();
    peer.closed = true;
    g_endpoints[static_cast<size_t>(peer.endpoint)].ended = true;
}

// The reference points into g_peers, so a new connection or Begin may invalidate it.
const std::string& SentTo(int peer)
{
    return g_peers.at(static_cast<size_t>(peer)).sent;
}

// Does not use Find, so it also answers for closed handles. On a loopback it shows what the other
// end has not read yet.
std::string SentThrough(SocketHandle handle)
{
    const int64_t at = static_cast<int64_t>(handle) - kFirstHandle;
    if (at < 0 || at >= static_cast<int64_t>(g_endpoints.size()))
        return "";
    const Endpoint& end = g_endpoints[static_cast<size_t>(at)];
    if (end.peer >= 0)
        return g_peers[static_cast<size_t>(end.peer)].sent;
    if (end.loopback >= 0)
        return g_endpoints[static_cast<size_t>(end.loopback)].in;
    return "";
}

// Goes to the first open datagram endpoint bound to the port, and is dropped if there is none. The
// sender's address has first byte 10 and last byte from.
void Datagram(uint16_t to, uint8_t from, uint16_t fromPort, std::string bytes)
{
    for (Endpoint& end : g_endpoints) {
        if (end.open && end.kind == SocketKind::Datagram && end.port == to) {
            SocketAddress sender;
            sender.bytes[0] = 10;
            sender.bytes[3] = from;
            sender.port = fromPort;
            end.datagrams.emplace_back(sender, std::move(bytes));
            return;
        }
    }
}

// Each record is a control byte, a length byte and the piece. Bits 0-1 choose the peer, bits 2-3
// the release (2 and 3 both mean AfterFrame), bit 4 the hang-up. So 05 02 41 42 is "AB" for peer
// 1, AfterSend. A lone last byte is ignored.
std::vector<Record> Records(const uint8_t* data, size_t size)
{
    std::vector<Record> records;
    size_t at = 0;
    while (at + 2 <= size) {
        Record record;
        record.control = data[at];
        record.peer = record.control & 3;
        const int when = record.control >> 2 & 3;
        record.piece.when = when == 0 ? Release::Now : when == 1 ? Release::AfterSend : Release::AfterFrame;
        record.piece.hangUp = (record.control & 0x10) != 0;
        size_t length = data[at + 1];
        at += 2;
        // 255 announces a 16-bit length, low byte first: FF 2C 01 means 300. Without two more
        // bytes it stays 255 and is cut below.
        if (length == 255 && at + 2 <= size) {
            length = data[at] | static_cast<size_t>(data[at + 1]) << 8;
            at += 2;
        }
        // Cuts a length that runs past the input, so any bytes parse and a record may be empty.
        length = std::min(length, size - at);
        record.piece.bytes.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        records.push_back(std::move(record));
    }
    return records;
}

const std::vector<SentDatagram>& SentDatagrams()
{
    return g_datagrams;
}

// Does not call Begin, so the caller must. In the first byte, bit 0 selects the raw calls, bit 1
// connecting out instead of serving, bit 2 the configuration value and bit 3 sending; the rest are
// records.
void PlayStreams(const uint8_t* data, size_t size, double socketType, double port)
{
    struct Calls {
        Builtin createServer{"network_create_server"};
        Builtin createServerRaw{"network_create_server_raw"};
        Builtin createSocket{"network_create_socket"};
        Builtin connect{"network_connect"};
        Builtin connectRaw{"network_connect_raw"};
        Builtin setConfig{"network_set_config"};
        Builtin sendPacket{"network_send_packet"};
        Builtin sendRaw{"network_send_raw"};
        double buffer = -1;
    };
    // Made on the first call and kept, so later inputs repeat neither the look-ups nor the buffer.
    static const Calls calls = [] {
        Calls made;
        made.buffer = CallNumber("buffer_create", {16.0, 0.0, 1.0});
        CallNumber("buffer_write", {made.buffer, 11.0, std::string("hello")});
        return made;
    }();
    if (size < 1)
        return;
    const uint8_t mode = data[0];
    const std::vector<Record> records = Records(data + 1, size - 1);
    std::vector<Piece> scripts[4];
    for (const Record& record : records)
        scripts[record.peer].push_back(record.piece);
    const bool raw = (mode & 1) != 0;
    if ((mode & 2) == 0) {
        (raw ? calls.createServerRaw : calls.createServer).Number({socketType, port, 3.0});
        for (auto& script : scripts)
            if (!script.empty())
                Connect(static_cast<uint16_t>(port), std::move(script));
    } else {
        AnswerNextConnect(std::move(scripts[0]));
        calls.setConfig.Number({1.0, (mode & 4) ? 1.0 : 0.0});
        const double socket = calls.createSocket.Number({socketType});
        (raw ? calls.connectRaw : calls.connect).Number({socket, std::string("10.0.0.9"), port});
    }
    // One frame per record is enough to release the AfterFrame pieces, and three more let the
    // engine react; 2 records give 5 frames, 100 are capped at 64.
    const int frames = std::min<int>(static_cast<int>(records.size()) + 3, 64);
    for (int frame = 0; frame < frames; ++frame) {
        Network_Update();
        // A packet out of every socket entry: its own framing, or raw bytes.
        if ((mode & 8) && frame % 2 == 0)
            for (int32_t i = 0; i < kNetworkSlots; ++i)
                if (NetworkSockets[i].inUse && NetworkSockets[i].socket)
                    (raw ? calls.sendRaw : calls.sendPacket).Number({double(i), calls.buffer, 5.0});
        // After Network_Update, so the pieces released here are read in the next round.
        Frame();
    }
    // Puts the setting back to 0 so that it does not carry over into the next input.
    calls.setConfig.Number({1.0, 0.0});
    Network_DestroyAll();
}

} // namespace fuzz::net
