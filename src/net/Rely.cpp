#include "Rely.h"

#include "BufferTable.h"
#include "Console.h"
#include "Crc32.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzServer.h"
#include "qzSocket.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr float kResendInterval = static_cast<float>(kRelyResendSeconds);
constexpr float kAckInterval = 1.0f;
// The ring flushes at once when it holds this many numbers not yet acknowledged.
constexpr int32_t kRingFlushAt = kRelyRingSize - 1;
// A flood of any kind of line writes at most one of that kind in this time.
constexpr int64_t kLineInterval = 1000000;
constexpr int64_t kPeerKeepTime = kRelyPeerKeepSeconds * int64_t{1000000};
// The two limits a dropped record names in its line.
constexpr char kPerPeer[] = "to one peer";
constexpr char kInAll[] = "in all";
// Heard numbers are forgotten a generation at a time.
constexpr int64_t kGenerationTime = 1000000;

// The numbers one peer sent that were heard within the keep time (and up to a
// generation longer). The ring only holds the last 255, while a peer may resend
// anything it sent in that time; and since a sender numbers everything it sends
// to anyone from one counter, the numbers one peer sends here may be far apart,
// so they are held one by one rather than as a window above the highest.
class HeardNumbers {
public:
    bool Contains(uint32_t number) const
    {
        if (number == 0)
            return holdsZero;
        if (slots.empty())
            return false;
        const size_t mask = slots.size() - 1;
        for (size_t at = Slot(number); slots[at] != 0; at = (at + 1) & mask)
            if (slots[at] == number)
                return true;
        return false;
    }
    void Add(uint32_t number, int64_t now)
    {
        if (generations.empty() || now - generations.back().start >= kGenerationTime) {
            if (!generations.empty())
                generations.back().numbers.shrink_to_fit();
            generations.push_back(Generation{now, {}});
        }
        generations.back().numbers.push_back(number);
        ++count;
        if (slots.size() < 2 * static_cast<size_t>(count))
            Rebuild();
        else
            Place(number);
    }
    // Forgets the generations every number of which was heard longer ago than
    // the keep time; the count forgotten.
    int32_t Forget(int64_t now)
    {
        int32_t forgotten = 0;
        while (!generations.empty() && now - generations.front().start > kPeerKeepTime + kGenerationTime) {
            forgotten += static_cast<int32_t>(generations.front().numbers.size());
            generations.pop_front();
        }
        if (forgotten > 0) {
            count -= forgotten;
            Rebuild();
        }
        return forgotten;
    }
    int32_t Size() const { return count; }

private:
    struct Generation {
        int64_t start = 0;
        std::vector<uint32_t> numbers;
    };
    // A key of this run's own: a peer cannot choose numbers that share a slot.
    static uint32_t Key()
    {
        static const uint32_t key = std::random_device{}();
        return key;
    }
    size_t Slot(uint32_t number) const
    {
        uint32_t h = number ^ Key();
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return h & (slots.size() - 1);
    }
    void Place(uint32_t number)
    {
        if (number == 0) {
            holdsZero = true;
            return;
        }
        const size_t mask = slots.size() - 1;
        size_t at = Slot(number);
        while (slots[at] != 0)
            at = (at + 1) & mask;
        slots[at] = number;
    }
    // The table sized for the numbers held (at most half full), and filled again.
    void Rebuild()
    {
        holdsZero = false;
        if (count == 0) {
            std::vector<uint32_t>().swap(slots);
            return;
        }
        size_t capacity = 16;
        while (capacity < 2 * static_cast<size_t>(count))
            capacity *= 2;
        slots.assign(capacity, 0);
        for (const Generation& generation : generations)
            for (uint32_t number : generation.numbers)
                Place(number);
    }

    std::deque<Generation> generations; // oldest first
    std::vector<uint32_t> slots;        // open addressing; 0 is a free slot
    bool holdsZero = false;             // number 0, which a free slot cannot hold
    int32_t count = 0;
};

struct RelyPeerRecord {
    std::string ip;
    int32_t port = 0;
    int32_t socketId = 0;
    uint32_t seen[kRelyRingSize] = {};
    uint8_t acknowledgedUpTo = 0;
    uint8_t writeIndex = 0;
    int64_t lastAckTime = 0;
    int64_t lastHeard = 0;
    HeardNumbers heard;
};

// Where a datagram went: the sending socket and the peer's address.
struct RelyDestination {
    int32_t socketId = 0;
    std::string ip;
    int32_t port = 0;
    bool operator==(const RelyDestination&) const = default;
};

struct RelyDestinationHash {
    size_t operator()(const RelyDestination& d) const
    {
        return std::hash<std::string>()(d.ip) ^ (static_cast<size_t>(static_cast<uint32_t>(d.port)) << 1) ^
               (static_cast<size_t>(static_cast<uint32_t>(d.socketId)) << 17);
    }
};

struct RelySentRecord;
using SentList = std::list<RelySentRecord>;

// The records still waiting for one destination's acknowledgement, by number, and
// in the order they were first sent (oldest first), for the per-peer limit.
struct RelyDestinationRecords {
    std::unordered_map<uint32_t, SentList::iterator> byNumber;
    std::list<SentList::iterator> inOrder;
};
using DestinationTable = std::unordered_map<RelyDestination, RelyDestinationRecords, RelyDestinationHash>;

struct RelySentRecord {
    uint32_t number = 0;
    int32_t buffer = -1;
    // Elements of the table stay where they are while others come and go.
    std::pair<const RelyDestination, RelyDestinationRecords>* destination = nullptr;
    std::list<SentList::iterator>::iterator place; // in the destination's inOrder
    int64_t sentTime = 0;
    int32_t resends = 0;
};

// One kind of console line, written at most once a second. The lines left out in
// between are counted, and the latest kept, so that the count reaches the console
// even when no line of the kind follows.
struct LineLimit {
    const char* what; // what the lines left out were, as the count names them
    bool written = false;
    int64_t last = 0;
    int64_t leftOut = 0;
    char latest[256] = {};
};

LineLimit BadLines{"bad datagrams"};
LineLimit PerPeerDropLines{"packets dropped"};
LineLimit InAllDropLines{"packets dropped"};
LineLimit GiveUpLines{"packets given up"};
LineLimit NewPeerLines{"packets from new peers dropped"};
LineLimit PerPeerHeardLines{"packets dropped"};
LineLimit InAllHeardLines{"packets dropped"};
LineLimit* const AllLines[] = {&BadLines,     &PerPeerDropLines,  &InAllDropLines, &GiveUpLines,
                               &NewPeerLines, &PerPeerHeardLines, &InAllHeardLines};

uint32_t NextNumber = 1;
// Least recently heard from first.
std::list<RelyPeerRecord> Peers;
// Numbers held by every peer's record together.
int64_t HeardTotal = 0;
// Oldest send first (a resend goes to the back).
SentList Sent;
// Every destination with records waiting; an entry goes with its last record.
DestinationTable Destinations;

float SecondsSince(int64_t then, int64_t now)
{
    return static_cast<float>(static_cast<double>(now - then) / 1e6);
}

bool WithinASecond(const LineLimit& limit, int64_t now)
{
    return limit.written && now - limit.last < kLineInterval && now >= limit.last;
}

// The line with the count of those left out before it.
void WriteLine(LineLimit& limit, const char* text, int64_t leftOut, int64_t now)
{
    if (leftOut > 0)
        DebugConsole->Output("%s (and %lld more %s since the last line)\n", text, static_cast<long long>(leftOut),
                             limit.what);
    else
        DebugConsole->Output("%s\n", text);
    limit.written = true;
    limit.last = now;
    limit.leftOut = 0;
}

// The line, unless one of its kind was written less than a second ago.
__attribute__((format(printf, 2, 3))) void Report(LineLimit& limit, const char* format, ...)
{
    const int64_t now = Timing_Time();
    const bool leaveOut = WithinASecond(limit, now);
    char text[sizeof limit.latest];
    va_list args;
    va_start(args, format);
    std::vsnprintf(leaveOut ? limit.latest : text, sizeof text, format, args);
    va_end(args);
    if (leaveOut)
        ++limit.leftOut;
    else
        WriteLine(limit, text, limit.leftOut, now);
}

// The latest line left out, with the count of the others, once a second has
// passed since the last line of its kind (or at once when forced).
void WriteLeftOut(LineLimit& limit, bool force)
{
    const int64_t now = Timing_Time();
    if (limit.leftOut == 0 || (!force && WithinASecond(limit, now)))
        return;
    char text[sizeof limit.latest];
    std::memcpy(text, limit.latest, sizeof text);
    WriteLine(limit, text, limit.leftOut - 1, now);
}

int32_t Pending(const RelyPeerRecord& peer)
{
    int32_t pending = peer.writeIndex - peer.acknowledgedUpTo;
    return pending < 0 ? pending + kRelyRingSize : pending;
}

qzSocket* SendingSocket(int32_t socketId)
{
    if (socketId < 0 || socketId >= kNetworkSlots || !NetworkSockets[socketId].inUse)
        return nullptr;
    const NetworkSlot& slot = NetworkSockets[socketId];
    if (slot.socket)
        return slot.socket;
    return slot.server ? slot.server->mainSocket : nullptr;
}

int64_t SendRaw(int32_t socketId, const std::string& ip, int32_t port, int32_t bufferIndex)
{
    qzSocket* socket = SendingSocket(socketId);
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    if (!socket || !buffer)
        return -1;
    return socket->SendUDP(ip.c_str(), port, buffer->data, buffer->usedSize, false);
}

void FreeSent(SentList::iterator record)
{
    Buffer_Destroy(record->buffer);
    auto* destination = record->destination;
    destination->second.byNumber.erase(record->number);
    destination->second.inOrder.erase(record->place);
    Sent.erase(record);
    if (destination->second.inOrder.empty()) {
        const RelyDestination key = destination->first;
        Destinations.erase(key);
    }
}

void DropForLimit(SentList::iterator record, const char* limit)
{
    const RelyDestination& to = record->destination->first;
    const bool perPeer = limit == kPerPeer;
    Report(perPeer ? PerPeerDropLines : InAllDropLines,
           "RELY: more than %d packets unacknowledged %s, dropping packet %u to %s:%d",
           perPeer ? kRelyMaxSentPerPeer : kRelyMaxSent, limit, static_cast<unsigned>(record->number), to.ip.c_str(),
           to.port);
    FreeSent(record);
}

// Records the datagram in its buffer as waiting for its acknowledgement, making
// room first: the oldest of its destination, or the oldest of all, goes.
void KeepSent(uint32_t number, int32_t buffer, const RelyDestination& to)
{
    if (const auto found = Destinations.find(to); found != Destinations.end()) {
        RelyDestinationRecords& records = found->second;
        // A number that comes round again (after 2^32 sends) replaces its old record.
        if (const auto old = records.byNumber.find(number); old != records.byNumber.end())
            FreeSent(old->second);
    }
    if (const auto found = Destinations.find(to);
        found != Destinations.end() && static_cast<int32_t>(found->second.inOrder.size()) >= kRelyMaxSentPerPeer)
        DropForLimit(found->second.inOrder.front(), kPerPeer);
    if (static_cast<int32_t>(Sent.size()) >= kRelyMaxSent)
        DropForLimit(Sent.begin(), kInAll);
    // Only now: a drop above may have taken this destination's entry with it.
    auto* destination = &*Destinations.try_emplace(to).first;
    const SentList::iterator record = Sent.insert(Sent.end(), RelySentRecord{});
    record->number = number;
    record->buffer = buffer;
    record->destination = destination;
    record->sentTime = Timing_Time();
    destination->second.byNumber[number] = record;
    record->place = destination->second.inOrder.insert(destination->second.inOrder.end(), record);
}

// A datagram of the type and a new number around the payload, in a new
// buffer; sent and kept until acknowledged. The send's result.
int64_t SendNumbered(int32_t socketId, const std::string& ip, int32_t port, uint32_t type, const uint8_t* payload,
                     int32_t length)
{
    const uint32_t number = NextNumber++;
    const int32_t index = Buffer_Create(length + kRelyHeaderSize, buffer_fast, 1);
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer)
        return -1;
    uint8_t* bytes = buffer->data;
    Wire_WriteU32(bytes + 4, type);
    Wire_WriteU32(bytes + 8, number);
    if (length > 0)
        std::memcpy(bytes + kRelyHeaderSize, payload, static_cast<size_t>(length));
    Wire_WriteU32(bytes, Crc32_Bytes(bytes + 4, length + kRelyHeaderSize - 4));
    buffer->usedSize = length + kRelyHeaderSize;
    const int64_t result = SendRaw(socketId, ip, port, index);
    KeepSent(number, index, {socketId, ip, port});
    return result;
}

void FlushAcks(RelyPeerRecord& peer)
{
    const int32_t pending = Pending(peer);
    if (pending == 0)
        return;
    std::vector<uint8_t> numbers(static_cast<size_t>(pending) * 4);
    int32_t slot = peer.acknowledgedUpTo;
    for (int32_t i = 0; i < pending; ++i, slot = (slot + 1) % kRelyRingSize)
        Wire_WriteU32(numbers.data() + 4 * i, peer.seen[slot]);
    SendNumbered(peer.socketId, peer.ip, peer.port, 2, numbers.data(), pending * 4);
    peer.acknowledgedUpTo = peer.writeIndex;
    peer.lastAckTime = Timing_Time();
}

bool InRing(const RelyPeerRecord& peer, uint32_t number)
{
    for (uint32_t seen : peer.seen)
        if (seen == number)
            return true;
    return false;
}

// Room for one more number in all, after forgetting what every record may.
bool RoomInAll(int64_t now)
{
    if (HeardTotal < kRelyMaxHeard)
        return true;
    for (RelyPeerRecord& peer : Peers)
        HeardTotal -= peer.heard.Forget(now);
    return HeardTotal < kRelyMaxHeard;
}

// False for a repeat, and for a number there is no room to remember: a number
// let in but forgotten while its sender may still resend it would be delivered
// again, so past a limit the new one waits for its own resend instead.
bool RecordReceived(int32_t socketId, const char* ip, int32_t port, uint32_t number)
{
    const int64_t now = Timing_Time();
    auto peer = Peers.begin();
    for (; peer != Peers.end(); ++peer)
        if (peer->port == port && peer->socketId == socketId && peer->ip == ip)
            break;
    const bool known = peer != Peers.end();
    if (known) {
        // A repeat is heard too: its sender is still resending.
        peer->lastHeard = now;
        Peers.splice(Peers.end(), Peers, peer);
        HeardTotal -= peer->heard.Forget(now);
        if (InRing(*peer, number) || peer->heard.Contains(number)) {
            Report(BadLines, "Already received packet %d from %s:%d", static_cast<int>(number), ip, port);
            return false;
        }
        if (peer->heard.Size() >= kRelyMaxHeardPerPeer) {
            Report(PerPeerHeardLines,
                   "RELY: %d packets from one peer heard in the last %d s, dropping packet %u from %s:%d",
                   kRelyMaxHeardPerPeer, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
            return false;
        }
    }
    if (!RoomInAll(now)) {
        Report(InAllHeardLines, "RELY: %d packets heard in all in the last %d s, dropping packet %u from %s:%d",
               kRelyMaxHeard, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
        return false;
    }
    if (!known) {
        // A flood of senders must not grow the records without end, nor push out
        // a peer that may still resend: forgetting the numbers it has sent would
        // let its resends through again.
        if (static_cast<int32_t>(Peers.size()) >= kRelyMaxPeers) {
            RelyPeerRecord& oldest = Peers.front();
            if (now - oldest.lastHeard <= kPeerKeepTime) {
                Report(NewPeerLines, "RELY: %d peers heard from in the last %d s, dropping packet %u from %s:%d",
                       kRelyMaxPeers, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
                return false;
            }
            FlushAcks(oldest);
            HeardTotal -= oldest.heard.Size();
            Peers.pop_front();
        }
        RelyPeerRecord& record = Peers.emplace_back();
        record.ip = ip;
        record.port = port;
        record.socketId = socketId;
        record.lastAckTime = now;
        record.lastHeard = now;
    }
    RelyPeerRecord& record = Peers.back();
    record.heard.Add(number, now);
    ++HeardTotal;
    record.seen[record.writeIndex] = number;
    record.writeIndex = static_cast<uint8_t>((record.writeIndex + 1) % kRelyRingSize);
    if (Pending(record) == kRingFlushAt)
        FlushAcks(record);
    return true;
}

// Only the sender the acknowledgement came from may cancel its records.
void Acknowledge(uint32_t number, RelyDestinationRecords& records)
{
    const auto found = records.byNumber.find(number);
    if (found != records.byNumber.end())
        FreeSent(found->second);
}

} // namespace

int32_t Rely_Send(int32_t socketId, const char* ip, int32_t port, int32_t bufferIndex, int32_t size)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    // Bytes past the buffer's end are not the caller's to send.
    if (!buffer || !SendingSocket(socketId) || size < 0 || size > buffer->size)
        return -1;
    const int64_t result = SendNumbered(socketId, ip, port, 1, buffer->data, size);
    if (result < 0)
        return static_cast<int32_t>(result);
    if (result <= kRelyHeaderSize)
        return -4;
    return static_cast<int32_t>(result - kRelyHeaderSize);
}

const uint8_t* Rely_Receive(int32_t socketId, const uint8_t* datagram, int64_t length, const char* ip, int32_t port)
{
    // Shorter than the header: no CRC or type to judge.
    if (length < 8) {
        Report(BadLines, "RELY: malformed packet from %s:%d (unknown type).  discarding!", ip, port);
        return nullptr;
    }
    if (Crc32_Bytes(datagram + 4, length - 4) != Wire_ReadU32(datagram)) {
        Report(BadLines, "RELY: crc on incoming packet from %s:%d does not match, discarding!", ip, port);
        return nullptr;
    }
    const uint32_t type = datagram[4];
    if (type == 0)
        return datagram + 8;
    if ((type == 1 || type == 2) && length >= kRelyHeaderSize) {
        if (!RecordReceived(socketId, ip, port, Wire_ReadU32(datagram + 8)))
            return nullptr;
        if (type == 1)
            return datagram + kRelyHeaderSize;
        const RelyDestination from{socketId, ip, port};
        for (int64_t at = kRelyHeaderSize; at + 4 <= length; at += 4) {
            // Looked up each time: the entry goes with the destination's last record.
            const auto destination = Destinations.find(from);
            if (destination == Destinations.end())
                break;
            Acknowledge(Wire_ReadU32(datagram + at), destination->second);
        }
        return nullptr;
    }
    Report(BadLines, "RELY: malformed packet from %s:%d (unknown type).  discarding!", ip, port);
    return nullptr;
}

void Rely_Service()
{
    const int64_t now = Timing_Time();
    for (RelyPeerRecord& peer : Peers) {
        if (SecondsSince(peer.lastAckTime, now) > kAckInterval && Pending(peer) > 0)
            FlushAcks(peer);
        HeardTotal -= peer.heard.Forget(now);
    }
    // Every record whose time has come, each on its own clock: a resend moves it to
    // the back with the time now, so the list stays ordered by time and the walk
    // stops at the first record not yet due.
    while (!Sent.empty() && SecondsSince(Sent.front().sentTime, now) > kResendInterval) {
        auto oldest = Sent.begin();
        const RelyDestination& to = oldest->destination->first;
        if (oldest->resends >= kRelyMaxResends) {
            Report(GiveUpLines, "RELY: packet %u to %s:%d not acknowledged after %d resends, giving up",
                   static_cast<unsigned>(oldest->number), to.ip.c_str(), to.port, oldest->resends);
            FreeSent(oldest);
            continue;
        }
        // Its socket gone, nothing can send it; a send that fails otherwise (a full
        // queue) counts as its resend, tried on time.
        if (!SendingSocket(to.socketId)) {
            FreeSent(oldest);
            continue;
        }
        SendRaw(to.socketId, to.ip, to.port, oldest->buffer);
        ++oldest->resends;
        oldest->sentTime = now;
        Sent.splice(Sent.end(), Sent, oldest);
    }
    for (LineLimit* lines : AllLines)
        WriteLeftOut(*lines, false);
}

void Rely_Reset()
{
    while (!Sent.empty())
        FreeSent(Sent.begin());
    Peers.clear();
    HeardTotal = 0;
    for (LineLimit* lines : AllLines) {
        WriteLeftOut(*lines, true);
        *lines = LineLimit{lines->what};
    }
}

int32_t Rely_PendingSentTo(int32_t socketId, const char* ip, int32_t port)
{
    const auto found = Destinations.find(RelyDestination{socketId, ip ? ip : "", port});
    return found == Destinations.end() ? 0 : static_cast<int32_t>(found->second.inOrder.size());
}

int32_t Rely_PendingSent()
{
    return static_cast<int32_t>(Sent.size());
}

void qzSocket::ReadDatagrams()
{
    NetworkReadScope reading;
    for (int guard = 0; guard < 4096 && !destroyed && osSocket != kNoSocket; ++guard) {
        const int64_t waiting = BytesAvailable();
        if (waiting > receiveCapacity) {
            const int64_t grown = waiting + 32768;
            MemoryManager::ReAllocPtr(receiveBuffer, static_cast<size_t>(grown), __FILE__, __LINE__);
            receiveCapacity = grown;
        }
        // The size waiting is only the next datagram's: read until none is left,
        // so an empty one holds up nothing behind it.
        char sender[16];
        int32_t senderPort = 0;
        const int64_t got = RecvFrom(receiveBuffer, receiveCapacity, sender, &senderPort);
        if (got < 0)
            break;
        std::memcpy(ipText, sender, sizeof sender);
        port = senderPort;
        if (got == 0)
            continue;
        if (!reliable) {
            DeliverData(got, receiveBuffer);
            continue;
        }
        const uint8_t* payload = Rely_Receive(id, receiveBuffer, got, sender, senderPort);
        if (payload)
            DeliverData(receiveBuffer + got - payload, payload);
    }
}
