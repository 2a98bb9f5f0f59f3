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
#include <string_view>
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
// Besides a frame's share (kRelyForgetPerFrame), each number recorded forgets up
// to twice what it adds, so that forgetting keeps up with any flood without a
// frame or a datagram paying for a whole crowd of numbers at once.
constexpr int32_t kForgetPerDatagram = 2;
constexpr int64_t kPlaceAgainTime = 1000000;

// Steps of receiving taken so far: records, table slots and ring places looked at,
// numbers forgotten.
int64_t ReceiveWork = 0;

// A key of this run's own: a peer cannot choose numbers or ports that share a slot.
uint64_t RunKey()
{
    static const uint64_t key = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    return key;
}

uint64_t Mix(uint64_t h)
{
    h ^= RunKey();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The numbers one peer sent that are still remembered. The ring only holds the
// last 255, while a peer may resend anything it sent within the keep time; and
// since a sender numbers everything it sends to anyone from one counter, the
// numbers one peer sends here may be far apart, so they are held one by one
// rather than as a window above the highest. Open addressing with linear probing;
// a number forgotten closes its gap by moving later ones back.
class HeardNumbers {
public:
    bool Contains(uint32_t number) const
    {
        if (number == 0)
            return holdsZero;
        if (slots.empty())
            return false;
        const size_t mask = slots.size() - 1;
        for (size_t at = Slot(number); slots[at] != 0; at = (at + 1) & mask) {
            ++ReceiveWork;
            if (slots[at] == number)
                return true;
        }
        return false;
    }
    // A number not held yet.
    void Add(uint32_t number)
    {
        ++count;
        if (number == 0) {
            holdsZero = true;
            return;
        }
        if (slots.size() < 2 * static_cast<size_t>(count))
            Resize();
        Place(number);
    }
    void Remove(uint32_t number)
    {
        if (number == 0) {
            count -= holdsZero ? 1 : 0;
            holdsZero = false;
            return;
        }
        if (slots.empty())
            return;
        const size_t mask = slots.size() - 1;
        size_t hole = Slot(number);
        while (slots[hole] != number) {
            ++ReceiveWork;
            if (slots[hole] == 0)
                return;
            hole = (hole + 1) & mask;
        }
        slots[hole] = 0;
        --count;
        // Every later number of the run whose home is not between the hole and
        // itself moves back into the hole, so that no search stops short of it.
        for (size_t at = (hole + 1) & mask; slots[at] != 0; at = (at + 1) & mask) {
            ++ReceiveWork;
            const size_t home = Slot(slots[at]);
            const bool staysPut = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
            if (staysPut)
                continue;
            slots[hole] = slots[at];
            slots[at] = 0;
            hole = at;
        }
        if (slots.size() > kSmallest && 8 * static_cast<size_t>(count) < slots.size())
            Resize();
    }
    int32_t Size() const { return count; }

private:
    static constexpr size_t kSmallest = 16;

    size_t Slot(uint32_t number) const { return static_cast<size_t>(Mix(number)) & (slots.size() - 1); }
    void Place(uint32_t number)
    {
        const size_t mask = slots.size() - 1;
        size_t at = Slot(number);
        for (; slots[at] != 0; at = (at + 1) & mask)
            ++ReceiveWork;
        slots[at] = number;
    }
    // The table sized for the numbers held (at most half full), and filled again:
    // it grows as they come and gives memory back as they go.
    void Resize()
    {
        size_t capacity = kSmallest;
        while (capacity < 2 * static_cast<size_t>(count))
            capacity *= 2;
        std::vector<uint32_t> old;
        old.swap(slots);
        ReceiveWork += static_cast<int64_t>(old.size());
        if (count == (holdsZero ? 1 : 0))
            return;
        slots.assign(capacity, 0);
        for (uint32_t number : old)
            if (number != 0)
                Place(number);
    }

    std::vector<uint32_t> slots; // 0 is a free slot
    bool holdsZero = false;      // number 0, which a free slot cannot hold
    int32_t count = 0;
};

struct RelyPeerRecord {
    std::string ip;
    int32_t port = 0;
    int32_t socketId = 0;
    uint8_t acknowledgedUpTo = 0;
    uint8_t writeIndex = 0;
    // Slots written so far: the others hold no number, not a number 0.
    uint8_t filled = 0;
    // Numbers recorded in all (modulo 2^32), and how many of those in the ring are
    // no longer heard (forgotten while among the last 255): only then can the ring
    // hold a repeat the heard numbers do not, and only then is it searched.
    uint32_t recorded = 0;
    int32_t ringOnly = 0;
    int64_t lastAckTime = 0;
    int64_t lastHeard = 0;
    // When it took its place in LeastRecent, at most a second before it was last
    // heard: a peer heard again is moved to the back only once a second.
    int64_t placed = 0;
    HeardNumbers heard;
    // Which record of its slot this is: a number heard by an earlier one is not its.
    uint32_t serial = 0;
    bool inUse = false;
    std::list<int32_t>::iterator place; // in LeastRecent
    // Last, so that what every datagram reads above shares a line or two.
    uint32_t seen[kRelyRingSize] = {};
};

struct AddressHash {
    size_t operator()(int32_t socketId, std::string_view ip, int32_t port) const
    {
        const uint64_t where = (uint64_t{static_cast<uint32_t>(socketId)} << 32) | static_cast<uint32_t>(port);
        return static_cast<size_t>(Mix(std::hash<std::string_view>()(ip) ^ Mix(where)));
    }
};

// The records by peer (the receiving socket and the sender's address): open
// addressing with linear probing in one small array, so that finding a record
// among many reads no more memory than finding the only one.
struct PeerIndexEntry {
    uint64_t hash = 0;
    int32_t slot = -1; // -1: free
};
constexpr size_t kPeerIndexSize = 4096; // a power of two, four times the most records
static_assert(kPeerIndexSize >= 4 * static_cast<size_t>(kRelyMaxPeers));

// A number as it was first heard, for forgetting it once the keep time is over.
struct HeardEntry {
    int64_t at = 0;
    uint32_t number = 0;
    int32_t peer = 0;     // the record's slot
    uint32_t serial = 0;  // the record's serial when it was heard
    uint32_t ordinal = 0; // the record's count of numbers recorded before it
};

// Where a datagram went: the sending socket and the peer's address.
struct RelyDestination {
    int32_t socketId = 0;
    std::string ip;
    int32_t port = 0;
    bool operator==(const RelyDestination&) const = default;
};

struct RelyDestinationHash {
    size_t operator()(const RelyDestination& d) const { return AddressHash()(d.socketId, d.ip, d.port); }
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
// Peer records by slot (a deque: a record stays where it is as others are made),
// the slots free, the records by peer, and their slots least recently placed
// first.
std::deque<RelyPeerRecord> PeerSlots;
std::vector<int32_t> FreeSlots;
std::vector<PeerIndexEntry> PeerIndex(kPeerIndexSize);
int32_t PeerCount = 0;
std::list<int32_t> LeastRecent;
uint32_t NextSerial = 1;
// Numbers held by every peer's record together, and each as it was heard, oldest
// first (those of records since dropped are passed over).
int64_t HeardTotal = 0;
std::deque<HeardEntry> HeardOrder;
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
    if (peer.ringOnly == 0)
        return false; // every number of the ring is among the heard ones
    ReceiveWork += peer.filled;
    for (int32_t i = 0; i < peer.filled; ++i)
        if (peer.seen[i] == number)
            return true;
    return false;
}

// Forgets, oldest first, at most that many numbers heard longer ago than the keep
// time (or by a record dropped since).
void ForgetExpired(int64_t now, int32_t most)
{
    for (; most > 0 && !HeardOrder.empty() && now - HeardOrder.front().at > kPeerKeepTime; --most) {
        const HeardEntry entry = HeardOrder.front();
        HeardOrder.pop_front();
        ++ReceiveWork;
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(entry.peer)];
        if (peer.inUse && peer.serial == entry.serial) {
            peer.heard.Remove(entry.number);
            --HeardTotal;
            if (peer.recorded - entry.ordinal <= static_cast<uint32_t>(kRelyRingSize))
                ++peer.ringOnly;
        }
    }
}

// The record of the peer, or -1.
int32_t FindPeer(int32_t socketId, std::string_view ip, int32_t port)
{
    ++ReceiveWork;
    const uint64_t hash = AddressHash()(socketId, ip, port);
    for (size_t at = hash & (kPeerIndexSize - 1); PeerIndex[at].slot >= 0; at = (at + 1) & (kPeerIndexSize - 1)) {
        ++ReceiveWork;
        const PeerIndexEntry& entry = PeerIndex[at];
        if (entry.hash != hash)
            continue;
        const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(entry.slot)];
        if (peer.port == port && peer.socketId == socketId && peer.ip == ip)
            return entry.slot;
    }
    return -1;
}

void IndexPeer(int32_t slot)
{
    const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
    const uint64_t hash = AddressHash()(peer.socketId, peer.ip, peer.port);
    size_t at = hash & (kPeerIndexSize - 1);
    while (PeerIndex[at].slot >= 0)
        at = (at + 1) & (kPeerIndexSize - 1);
    PeerIndex[at] = PeerIndexEntry{hash, slot};
    ++PeerCount;
}

void UnindexPeer(int32_t slot)
{
    const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
    constexpr size_t mask = kPeerIndexSize - 1;
    size_t hole = AddressHash()(peer.socketId, peer.ip, peer.port) & mask;
    while (PeerIndex[hole].slot != slot)
        hole = (hole + 1) & mask;
    PeerIndex[hole] = PeerIndexEntry{};
    --PeerCount;
    // As for the heard numbers: later entries of the run move back into the hole
    // unless their home lies between the hole and themselves.
    for (size_t at = (hole + 1) & mask; PeerIndex[at].slot >= 0; at = (at + 1) & mask) {
        const size_t home = PeerIndex[at].hash & mask;
        const bool staysPut = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (staysPut)
            continue;
        PeerIndex[hole] = PeerIndex[at];
        PeerIndex[at] = PeerIndexEntry{};
        hole = at;
    }
}

void DropPeer(int32_t slot)
{
    RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
    HeardTotal -= peer.heard.Size();
    UnindexPeer(slot);
    LeastRecent.erase(peer.place);
    // Its numbers still waiting to be forgotten are passed over by the serial.
    peer = RelyPeerRecord{};
    FreeSlots.push_back(slot);
}

int32_t NewPeer(int32_t socketId, const char* ip, int32_t port, int64_t now)
{
    int32_t slot = 0;
    if (!FreeSlots.empty()) {
        slot = FreeSlots.back();
        FreeSlots.pop_back();
    } else {
        slot = static_cast<int32_t>(PeerSlots.size());
        PeerSlots.emplace_back();
    }
    RelyPeerRecord& record = PeerSlots[static_cast<size_t>(slot)];
    record.ip = ip;
    record.port = port;
    record.socketId = socketId;
    record.lastAckTime = now;
    record.lastHeard = now;
    record.placed = now;
    record.serial = NextSerial++;
    record.inUse = true;
    record.place = LeastRecent.insert(LeastRecent.end(), slot);
    IndexPeer(slot);
    return slot;
}

// A record whose peer was last heard longer ago than the keep time, or -1. The
// records are in the order they were placed, each heard at most a second after
// that: the walk stops at the first placed within the keep time (every one after
// it was heard later still), and places again at the back those heard since.
int32_t PeerToDrop(int64_t now)
{
    while (!LeastRecent.empty()) {
        const int32_t oldest = LeastRecent.front();
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(oldest)];
        ++ReceiveWork;
        if (now - peer.placed <= kPeerKeepTime)
            return -1;
        if (now - peer.lastHeard > kPeerKeepTime)
            return oldest;
        LeastRecent.splice(LeastRecent.end(), LeastRecent, peer.place);
        peer.placed = now;
    }
    return -1;
}

// False for a repeat, and for a number there is no room to remember: a number
// let in but forgotten while its sender may still resend it would be delivered
// again, so past a limit the new one waits for its own resend instead. The work
// is the same however many peers there are: the record is found by its address,
// and only a few old numbers are forgotten here.
bool RecordReceived(int32_t socketId, const char* ip, int32_t port, uint32_t number)
{
    const int64_t now = Timing_Time();
    ForgetExpired(now, kForgetPerDatagram);
    const int32_t found = FindPeer(socketId, ip, port);
    const bool known = found >= 0;
    if (known) {
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(found)];
        // A repeat is heard too: its sender is still resending.
        peer.lastHeard = now;
        if (now - peer.placed >= kPlaceAgainTime) {
            LeastRecent.splice(LeastRecent.end(), LeastRecent, peer.place);
            peer.placed = now;
        }
        if (InRing(peer, number) || peer.heard.Contains(number)) {
            Report(BadLines, "Already received packet %d from %s:%d", static_cast<int>(number), ip, port);
            return false;
        }
        if (peer.heard.Size() >= kRelyMaxHeardPerPeer) {
            Report(PerPeerHeardLines,
                   "RELY: %d packets from one peer heard in the last %d s, dropping packet %u from %s:%d",
                   kRelyMaxHeardPerPeer, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
            return false;
        }
    }
    if (HeardTotal >= kRelyMaxHeard) {
        Report(InAllHeardLines, "RELY: %d packets heard in all in the last %d s, dropping packet %u from %s:%d",
               kRelyMaxHeard, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
        return false;
    }
    int32_t slot = found;
    if (!known) {
        // A flood of senders must not grow the records without end, nor push out
        // a peer that may still resend: forgetting the numbers it has sent would
        // let its resends through again.
        if (PeerCount >= kRelyMaxPeers) {
            const int32_t oldest = PeerToDrop(now);
            if (oldest < 0) {
                Report(NewPeerLines, "RELY: %d peers heard from in the last %d s, dropping packet %u from %s:%d",
                       kRelyMaxPeers, kRelyPeerKeepSeconds, static_cast<unsigned>(number), ip, port);
                return false;
            }
            FlushAcks(PeerSlots[static_cast<size_t>(oldest)]);
            DropPeer(oldest);
        }
        slot = NewPeer(socketId, ip, port, now);
    }
    RelyPeerRecord& record = PeerSlots[static_cast<size_t>(slot)];
    record.heard.Add(number);
    ++HeardTotal;
    HeardOrder.push_back(HeardEntry{now, number, slot, record.serial, record.recorded});
    ++record.recorded;
    // The number leaving the ring: one forgotten already is in neither any more.
    if (record.filled == kRelyRingSize && !record.heard.Contains(record.seen[record.writeIndex]))
        --record.ringOnly;
    record.seen[record.writeIndex] = number;
    if (record.filled < kRelyRingSize)
        ++record.filled;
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
            ++ReceiveWork;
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
    for (const int32_t slot : LeastRecent) {
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
        if (SecondsSince(peer.lastAckTime, now) > kAckInterval && Pending(peer) > 0)
            FlushAcks(peer);
    }
    ForgetExpired(now, kRelyForgetPerFrame);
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
    PeerSlots.clear();
    FreeSlots.clear();
    PeerIndex.assign(kPeerIndexSize, PeerIndexEntry{});
    PeerCount = 0;
    LeastRecent.clear();
    HeardOrder.clear();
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

int32_t Rely_NumbersHeld()
{
    return static_cast<int32_t>(HeardTotal);
}

int64_t Rely_ReceiveWork()
{
    return ReceiveWork;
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
