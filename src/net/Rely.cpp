#include "Rely.h"

#include "BufferTable.h"
#include "Console.h"
#include "Crc32.h"
#include "MemoryManager.h"
#include "NetWire.h"
#include "SocketOS.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzServer.h"
#include "qzSocket.h"

#include <algorithm>
#include <bit>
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
// A destination nothing was sent to for this long loses its numbering: its peer
// has forgotten what it heard from here by then.
constexpr int64_t kNumberingKeepTime = 2 * kPeerKeepTime;
constexpr int64_t kPlaceAgainTime = 1000000;

// Steps of receiving taken so far: records, table slots and window words looked at.
int64_t ReceiveWork = 0;

uint64_t Mix(uint64_t h);
// This run's name in the type word's upper three bytes, never 0 (a peer that
// writes none): a peer tells a run started again on the same port from the one
// before by it. Forgetting every numbering starts a run.
uint32_t RunTag = 0;
void NewRunTag()
{
    static uint64_t runs = 0;
    RunTag = static_cast<uint32_t>(Mix(0x52554E00u + ++runs) & 0xFFFFFFu);
    if (RunTag == 0)
        RunTag = 1;
}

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

// The numbers heard from one peer. Everything below the oldest number still
// missing (the base) is a repeat; above it a bit a number, up to kRelyWindow, so
// that a sender going steadily costs a word or two however fast it sends. A
// number still missing is waited for until every sender must have given it up:
// the keep time after a later number was heard (a sender numbers in order), and
// then passed over. Numbers a little below the first one heard have bits of their
// own for the keep time, since some sent before it may come after it.
class HeardWindow {
public:
    // New past the window: the window moves on to hold it, and the numbers still
    // missing that it leaves behind are no longer waited for.
    // Unplaced: further on than any sender goes within the keep time; a numbering
    // started afresh is let in once the record has heard nothing new for that time.
    enum class Verdict { New, Repeat, PastTheWindow, Unplaced };

    void Start(uint32_t first, int64_t now)
    {
        *this = HeardWindow{};
        base = first;
        origin = first;
        highest = first;
        firstNumber = first;
        startTime = now;
    }
    Verdict Judge(uint32_t number, int64_t now) const
    {
        const uint32_t ahead = number - base;
        if (ahead >= 0x80000000u) {
            const uint32_t below = firstNumber - number - 1;
            if (below < static_cast<uint32_t>(kRelyBeforeFirst) && now - startTime <= KeepTime())
                return BeforeFirstBit(below) ? Verdict::Repeat : Verdict::New;
            return Verdict::Repeat;
        }
        if (ahead >= static_cast<uint32_t>(kRelyFarAhead))
            return Verdict::Unplaced;
        if (number - origin >= static_cast<uint32_t>(kRelyWindow))
            return Verdict::PastTheWindow;
        return Bit(number - origin) ? Verdict::Repeat : Verdict::New;
    }
    // A number judged new.
    void Add(uint32_t number, int64_t now)
    {
        const uint32_t ahead = number - base;
        if (ahead >= 0x80000000u) {
            const uint32_t below = firstNumber - number - 1;
            beforeFirst[below / 64] |= uint64_t{1} << (below % 64);
            return;
        }
        // Measured from the first word's start, so that the words stay within the window's.
        if (number - origin >= static_cast<uint32_t>(kRelyWindow))
            PassOver(number - static_cast<uint32_t>(kRelyWindow) + 65);
        const uint32_t offset = number - origin;
        const size_t word = offset / 64;
        while (count <= word)
            PushWord();
        ring[(head + word) & (ring.size() - 1)] |= uint64_t{1} << (offset % 64);
        if (number - highest < 0x80000000u)
            highest = number;
        if (number == base)
            Advance();
        if (marks == 0 || now - Mark(marks - 1).at >= kMarkInterval) {
            if (marks == kMarks)
                Expire(now, true);
            Mark(marks++) = Heard{now, highest};
        }
    }
    // Passes over the numbers still missing below one heard longer ago than the
    // keep time (the oldest mark first; all of them when forced).
    void Expire(int64_t now, bool force = false)
    {
        while (marks > 0 && (force || now - Mark(0).at > KeepTime())) {
            const uint32_t past = Mark(0).highest + 1;
            firstMark = (firstMark + 1) % kMarks;
            --marks;
            if (past - base - 1 < 0x7FFFFFFFu)
                PassOver(past);
            force = false;
        }
    }
    size_t Bytes() const { return ring.capacity() * sizeof(uint64_t); }

private:
    struct Heard {
        int64_t at = 0;
        uint32_t highest = 0;
    };
    // A mark a second at most, and none older than the keep time: a few more than
    // its seconds.
    static constexpr int32_t kMarks = kRelyPeerKeepSeconds + 3;
    static constexpr int64_t kMarkInterval = 1000000;
    static constexpr int64_t KeepTime() { return kRelyPeerKeepSeconds * int64_t{1000000}; }

    Heard& Mark(int32_t i) { return markRing[(firstMark + i) % kMarks]; }
    const Heard& Mark(int32_t i) const { return markRing[(firstMark + i) % kMarks]; }
    bool BeforeFirstBit(uint32_t below) const { return (beforeFirst[below / 64] >> (below % 64)) & 1; }
    bool Bit(uint32_t offset) const
    {
        const size_t word = offset / 64;
        ++ReceiveWork;
        if (word >= count)
            return false;
        return (ring[(head + word) & (ring.size() - 1)] >> (offset % 64)) & 1;
    }
    void PushWord()
    {
        if (count == ring.size())
            Resize(ring.empty() ? 2 : ring.size() * 2);
        ring[(head + count) & (ring.size() - 1)] = 0;
        ++count;
    }
    // The words laid out again from the front in a ring of that capacity.
    void Resize(size_t capacity)
    {
        std::vector<uint64_t> grown(capacity, 0);
        for (size_t i = 0; i < count; ++i)
            grown[i] = ring[(head + i) & (ring.size() - 1)];
        ReceiveWork += static_cast<int64_t>(count);
        ring.swap(grown);
        ring.shrink_to_fit();
        head = 0;
    }
    // The base moves past every number heard, and the words wholly below it go.
    void Advance()
    {
        while (Bit(base - origin))
            ++base;
        DropWordsBelowBase();
    }
    void PassOver(uint32_t past)
    {
        base = past;
        DropWordsBelowBase();
        Advance();
    }
    void DropWordsBelowBase()
    {
        while (count > 0 && base - origin >= 64) {
            head = (head + 1) & (ring.size() - 1);
            --count;
            origin += 64;
        }
        if (count == 0)
            origin = base;
        // Memory goes back once a gap has closed.
        if (ring.size() > 4 && 4 * count <= ring.size())
            Resize(std::max<size_t>(4, std::bit_ceil(2 * count)));
    }

    uint32_t base = 0;   // the oldest number not heard
    uint32_t origin = 0; // the number of the first word's bit 0
    uint32_t highest = 0;
    uint32_t firstNumber = 0;
    int64_t startTime = 0;
    std::vector<uint64_t> ring; // a power of two words, from head
    size_t head = 0;
    size_t count = 0;
    uint64_t beforeFirst[kRelyBeforeFirst / 64] = {};
    Heard markRing[kMarks] = {};
    int32_t firstMark = 0;
    int32_t marks = 0;
};

// One run of a peer (its process from start to quit): the runs' numberings are
// unrelated, so each is judged against a window of its own. Numbers a run sent
// come only while it may still resend them: nothing let in for the keep time,
// its window is done.
struct RelyRun {
    uint32_t tag = 0;
    int64_t lastNew = 0;
    HeardWindow window;
};

struct RelyPeerRecord {
    std::string ip;
    int32_t port = 0;
    NetworkRef socket;
    uint8_t acknowledgedUpTo = 0;
    uint8_t writeIndex = 0;
    int64_t lastAckTime = 0;
    int64_t lastHeard = 0;
    // Runs heard from, each with its window; at most kRelyRunsKept.
    std::vector<RelyRun> runs;
    // When it took its place in LeastRecent, at most a second before it was last
    // heard: a peer heard again is moved to the back only once a second.
    int64_t placed = 0;
    bool inUse = false;
    std::list<int32_t>::iterator place; // in LeastRecent
    // The numbers let in since the last acknowledgement, among the last 255.
    uint32_t seen[kRelyRingSize] = {};
};

struct AddressHash {
    size_t operator()(NetworkRef socket, std::string_view ip, int32_t port) const
    {
        const uint64_t where = (uint64_t{static_cast<uint32_t>(socket.index)} << 32) | static_cast<uint32_t>(port);
        return static_cast<size_t>(Mix(std::hash<std::string_view>()(ip) ^ Mix(where) ^ socket.generation));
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

// Where a datagram went: the sending socket (that occupant of its entry) and the
// peer's address.
struct RelyDestination {
    NetworkRef socket;
    std::string ip;
    int32_t port = 0;
    bool operator==(const RelyDestination&) const = default;
};

struct RelyDestinationHash {
    size_t operator()(const RelyDestination& d) const { return AddressHash()(d.socket, d.ip, d.port); }
};

struct RelySentRecord;
using SentList = std::list<RelySentRecord>;
using DestinationEntry = std::pair<const struct RelyDestination, struct RelyDestinationRecords>;

// One destination's numbering, and the records still waiting for its
// acknowledgement, by number and in the order they were first sent (oldest first,
// for the per-peer limit). With none waiting it is idle, and forgotten after a
// while.
struct RelyDestinationRecords {
    uint32_t nextNumber = 0;
    std::unordered_map<uint32_t, SentList::iterator> byNumber;
    std::list<SentList::iterator> inOrder;
    int64_t idleSince = 0;
    bool idle = false;
    std::list<DestinationEntry*>::iterator idlePlace;
};
using DestinationTable = std::unordered_map<RelyDestination, RelyDestinationRecords, RelyDestinationHash>;

struct RelySentRecord {
    uint32_t number = 0;
    // The whole datagram, the record's own: nothing a script can reach.
    std::vector<uint8_t> bytes;
    // Elements of the table stay where they are while others come and go.
    DestinationEntry* destination = nullptr;
    std::list<SentList::iterator>::iterator place; // in the destination's inOrder
    int64_t sentTime = 0;
    int32_t resends = 0;
};

// What a record kept takes: its datagram and the nodes that find it.
int64_t KeptBytes(const RelySentRecord& record)
{
    return static_cast<int64_t>(record.bytes.size()) + kRelySentRecordBytes;
}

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
LineLimit PassedOverLines{"windows moved on"};
LineLimit* const AllLines[] = {&BadLines, &PerPeerDropLines, &InAllDropLines, &GiveUpLines, &NewPeerLines,
                               &PassedOverLines};

// Where a new destination's numbering starts: far from any other's, so that a
// peer that still remembers a numbering forgotten here takes the new one as new.
uint32_t NumberingsMade = 0;
// Peer records by slot (a deque: a record stays where it is as others are made),
// the slots free, the records by peer, and their slots least recently placed
// first.
std::deque<RelyPeerRecord> PeerSlots;
std::vector<int32_t> FreeSlots;
std::vector<PeerIndexEntry> PeerIndex(kPeerIndexSize);
int32_t PeerCount = 0;
std::list<int32_t> LeastRecent;
// Oldest send first (a resend goes to the back).
SentList Sent;
// KeptBytes of every record in Sent.
int64_t SentBytes = 0;
// Every destination with a numbering; the idle ones, longest idle first.
DestinationTable Destinations;
std::list<DestinationEntry*> IdleDestinations;
// Where each numbering forgotten here left off, by the peer's address alone, for
// as long as the peer may still know it: a socket the game makes again on the
// same port goes on from there, so that the peer takes what it sends as new
// rather than as numbers it has heard or far past them. Oldest first.
struct LeftOff {
    RelyDestination peer;
    uint32_t nextNumber = 0;
    int64_t at = 0;
};
std::list<LeftOff> LeftOffOrder;
std::unordered_map<RelyDestination, std::list<LeftOff>::iterator, RelyDestinationHash> LeftOffByPeer;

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

// The entry's own socket, or its server's main socket, while the entry still
// holds that occupant.
qzSocket* SendingSocket(NetworkRef ref)
{
    if (!Network_Holds(ref))
        return nullptr;
    const NetworkSlot& slot = NetworkSockets[ref.index];
    if (slot.socket)
        return slot.socket;
    return slot.server ? slot.server->mainSocket : nullptr;
}

int64_t SendRaw(NetworkRef socketRef, const std::string& ip, int32_t port, const std::vector<uint8_t>& bytes)
{
    qzSocket* socket = SendingSocket(socketRef);
    if (!socket)
        return -1;
    return socket->SendUDP(ip.c_str(), port, bytes.data(), static_cast<int64_t>(bytes.size()), false);
}

void MakeIdle(DestinationEntry* destination)
{
    RelyDestinationRecords& records = destination->second;
    records.idle = true;
    records.idleSince = Timing_Time();
    records.idlePlace = IdleDestinations.insert(IdleDestinations.end(), destination);
}

void FreeSent(SentList::iterator record)
{
    auto* destination = record->destination;
    destination->second.byNumber.erase(record->number);
    destination->second.inOrder.erase(record->place);
    SentBytes -= KeptBytes(*record);
    Sent.erase(record);
    if (destination->second.inOrder.empty())
        MakeIdle(destination);
}

void DropForLimit(SentList::iterator record, const char* limit)
{
    const RelyDestination& to = record->destination->first;
    const bool perPeer = limit == kPerPeer;
    if (perPeer)
        Report(PerPeerDropLines, "RELY: more than %d packets unacknowledged %s, dropping packet %u to %s:%d",
               kRelyMaxSentPerPeer, limit, static_cast<unsigned>(record->number), to.ip.c_str(), to.port);
    else
        Report(InAllDropLines, "RELY: more than %lld bytes unacknowledged %s, dropping packet %u to %s:%d",
               static_cast<long long>(kRelyMaxSentBytes), limit, static_cast<unsigned>(record->number),
               to.ip.c_str(), to.port);
    FreeSent(record);
}

// The destination's entry, made with a numbering of its own when it has none.
DestinationEntry* DestinationOf(const RelyDestination& to)
{
    const auto [found, made] = Destinations.try_emplace(to);
    DestinationEntry* destination = &*found;
    if (made) {
        const auto left = LeftOffByPeer.find(RelyDestination{NetworkRef{}, to.ip, to.port});
        if (left != LeftOffByPeer.end()) {
            destination->second.nextNumber = left->second->nextNumber;
            LeftOffOrder.erase(left->second);
            LeftOffByPeer.erase(left);
        } else {
            destination->second.nextNumber = static_cast<uint32_t>(Mix(++NumberingsMade));
        }
        MakeIdle(destination);
    }
    return destination;
}

// Records the datagram as waiting for its acknowledgement, making room first: the
// oldest of its destination, or the oldest of all, goes.
void KeepSent(DestinationEntry* destination, uint32_t number, std::vector<uint8_t> bytes)
{
    RelyDestinationRecords& records = destination->second;
    // A number that comes round again (after 2^32 sends) replaces its old record.
    if (const auto old = records.byNumber.find(number); old != records.byNumber.end())
        FreeSent(old->second);
    if (static_cast<int32_t>(records.inOrder.size()) >= kRelyMaxSentPerPeer)
        DropForLimit(records.inOrder.front(), kPerPeer);
    const int64_t adding = static_cast<int64_t>(bytes.size()) + kRelySentRecordBytes;
    while (!Sent.empty() && SentBytes + adding > kRelyMaxSentBytes)
        DropForLimit(Sent.begin(), kInAll);
    if (records.idle) {
        IdleDestinations.erase(records.idlePlace);
        records.idle = false;
    }
    const SentList::iterator record = Sent.insert(Sent.end(), RelySentRecord{});
    record->number = number;
    record->bytes = std::move(bytes);
    SentBytes += KeptBytes(*record);
    record->destination = destination;
    record->sentTime = Timing_Time();
    records.byNumber[number] = record;
    record->place = records.inOrder.insert(records.inOrder.end(), record);
}

// A datagram of the type and the destination's next number around the payload;
// sent and kept until acknowledged. The send's result.
int64_t SendNumbered(NetworkRef socket, const std::string& ip, int32_t port, uint32_t type, const uint8_t* payload,
                     int32_t length)
{
    DestinationEntry* destination = DestinationOf(RelyDestination{socket, ip, port});
    const uint32_t number = destination->second.nextNumber++;
    std::vector<uint8_t> bytes(static_cast<size_t>(length) + kRelyHeaderSize);
    if (RunTag == 0)
        NewRunTag();
    // Receivers look only at the type's low byte; the others name this run.
    Wire_WriteU32(bytes.data() + 4, type | RunTag << 8);
    Wire_WriteU32(bytes.data() + 8, number);
    if (length > 0)
        std::memcpy(bytes.data() + kRelyHeaderSize, payload, static_cast<size_t>(length));
    Wire_WriteU32(bytes.data(), Crc32_Bytes(bytes.data() + 4, length + kRelyHeaderSize - 4));
    const int64_t result = SendRaw(socket, ip, port, bytes);
    KeepSent(destination, number, std::move(bytes));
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
    SendNumbered(peer.socket, peer.ip, peer.port, 2, numbers.data(), pending * 4);
    peer.acknowledgedUpTo = peer.writeIndex;
    peer.lastAckTime = Timing_Time();
}

// The record of the peer, or -1.
int32_t FindPeer(NetworkRef socket, std::string_view ip, int32_t port)
{
    ++ReceiveWork;
    const uint64_t hash = AddressHash()(socket, ip, port);
    for (size_t at = hash & (kPeerIndexSize - 1); PeerIndex[at].slot >= 0; at = (at + 1) & (kPeerIndexSize - 1)) {
        ++ReceiveWork;
        const PeerIndexEntry& entry = PeerIndex[at];
        if (entry.hash != hash)
            continue;
        const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(entry.slot)];
        if (peer.port == port && peer.socket == socket && peer.ip == ip)
            return entry.slot;
    }
    return -1;
}

void IndexPeer(int32_t slot)
{
    const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
    const uint64_t hash = AddressHash()(peer.socket, peer.ip, peer.port);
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
    size_t hole = AddressHash()(peer.socket, peer.ip, peer.port) & mask;
    while (PeerIndex[hole].slot != slot)
        hole = (hole + 1) & mask;
    PeerIndex[hole] = PeerIndexEntry{};
    --PeerCount;
    // Later entries of the run move back into the hole unless their home lies
    // between the hole and themselves, so that no search stops short of them.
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
    UnindexPeer(slot);
    LeastRecent.erase(peer.place);
    peer = RelyPeerRecord{};
    FreeSlots.push_back(slot);
}

int32_t NewPeer(NetworkRef socket, const char* ip, int32_t port, int64_t now)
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
    record.socket = socket;
    record.lastAckTime = now;
    record.lastHeard = now;
    record.placed = now;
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

// False for a repeat. The work is the same however many peers there are: the record is
// found by its address, and its window is a few words.
bool RecordReceived(NetworkRef socket, const char* ip, int32_t port, uint32_t number, uint32_t tag)
{
    const int64_t now = Timing_Time();
    int32_t slot = FindPeer(socket, ip, port);
    RelyRun* run = nullptr;
    if (slot >= 0) {
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
        // A repeat is heard too: its sender is still resending.
        peer.lastHeard = now;
        if (now - peer.placed >= kPlaceAgainTime) {
            LeastRecent.splice(LeastRecent.end(), LeastRecent, peer.place);
            peer.placed = now;
        }
        for (RelyRun& known : peer.runs)
            if (known.tag == tag)
                run = &known;
        if (!run) {
            // A run that let nothing in for the keep time can send nothing it sent
            // before again: its window goes. One that may still resend keeps its
            // window, or its late datagrams would be let in twice.
            std::erase_if(peer.runs, [now](const RelyRun& known) { return now - known.lastNew > kPeerKeepTime; });
            if (static_cast<int32_t>(peer.runs.size()) >= kRelyRunsKept) {
                Report(NewPeerLines,
                       "RELY: %d runs of %s:%d heard from in the last %d s, dropping packet %u of a new one",
                       kRelyRunsKept, ip, port, kRelyPeerKeepSeconds, static_cast<unsigned>(number));
                return false;
            }
            run = &peer.runs.emplace_back();
            run->tag = tag;
            run->window.Start(number, now);
        } else if (now - run->lastNew > kPeerKeepTime) {
            // Nothing it sent before can come again: the window starts here.
            run->window.Start(number, now);
        } else {
            run->window.Expire(now);
            const HeardWindow::Verdict verdict = run->window.Judge(number, now);
            if (verdict == HeardWindow::Verdict::Repeat) {
                Report(BadLines, "Already received packet %d from %s:%d", static_cast<int>(number), ip, port);
                return false;
            }
            if (verdict == HeardWindow::Verdict::Unplaced) {
                Report(BadLines, "RELY: packet %u from %s:%d is far past the numbers heard from it, discarding!",
                       static_cast<unsigned>(number), ip, port);
                return false;
            }
            if (verdict == HeardWindow::Verdict::PastTheWindow)
                Report(PassedOverLines,
                       "RELY: packet %u from %s:%d came %d or more past one still missing, which is no longer "
                       "waited for",
                       static_cast<unsigned>(number), ip, port, kRelyWindow);
        }
    } else {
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
        slot = NewPeer(socket, ip, port, now);
        run = &PeerSlots[static_cast<size_t>(slot)].runs.emplace_back();
        run->tag = tag;
        run->window.Start(number, now);
    }
    RelyPeerRecord& record = PeerSlots[static_cast<size_t>(slot)];
    run->window.Add(number, now);
    run->lastNew = now;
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

void ForgetDestination(DestinationTable::iterator destination)
{
    const RelyDestination peer{NetworkRef{}, destination->first.ip, destination->first.port};
    if (const auto old = LeftOffByPeer.find(peer); old != LeftOffByPeer.end()) {
        LeftOffOrder.erase(old->second);
        LeftOffByPeer.erase(old);
    }
    LeftOffByPeer[peer] =
        LeftOffOrder.insert(LeftOffOrder.end(), LeftOff{peer, destination->second.nextNumber, Timing_Time()});
    while (!destination->second.inOrder.empty())
        FreeSent(destination->second.inOrder.front());
    IdleDestinations.erase(destination->second.idlePlace);
    Destinations.erase(destination);
}

// The address as the peer's datagrams name it, or the host as given when it does
// not resolve: a peer the game names two ways ("localhost", a host name, its
// address) is one destination, with one numbering its window can follow, and
// the acknowledgements from its address find their records.
std::string PeerAddress(const char* host)
{
    SocketAddress address;
    if (!host || !Socket_ResolveAddress(host, &address))
        return host ? host : "";
    char text[16];
    Socket_FormatAddress(address, text);
    return text;
}

} // namespace

int32_t Rely_Send(int32_t socketId, const char* ip, int32_t port, int32_t bufferIndex, int32_t size)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    const NetworkRef socket = Network_RefOf(socketId);
    // Bytes past the buffer's end are not the caller's to send.
    if (!buffer || !SendingSocket(socket) || size < 0 || size > buffer->size)
        return -1;
    const int64_t result = SendNumbered(socket, PeerAddress(ip), port, 1, buffer->data, size);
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
        const NetworkRef socket = Network_RefOf(socketId);
        if (!RecordReceived(socket, ip, port, Wire_ReadU32(datagram + 8), Wire_ReadU32(datagram + 4) >> 8))
            return nullptr;
        if (type == 1)
            return datagram + kRelyHeaderSize;
        const auto destination = Destinations.find(RelyDestination{socket, ip, port});
        if (destination == Destinations.end())
            return nullptr;
        RelyDestinationRecords& records = destination->second;
        for (int64_t at = kRelyHeaderSize; at + 4 <= length && !records.inOrder.empty(); at += 4) {
            ++ReceiveWork;
            Acknowledge(Wire_ReadU32(datagram + at), records);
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
        for (RelyRun& run : peer.runs)
            run.window.Expire(now);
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
        if (!SendingSocket(to.socket)) {
            FreeSent(oldest);
            continue;
        }
        SendRaw(to.socket, to.ip, to.port, oldest->bytes);
        ++oldest->resends;
        oldest->sentTime = now;
        Sent.splice(Sent.end(), Sent, oldest);
    }
    while (!IdleDestinations.empty() && now - IdleDestinations.front()->second.idleSince > kNumberingKeepTime)
        ForgetDestination(Destinations.find(IdleDestinations.front()->first));
    while (!LeftOffOrder.empty() && now - LeftOffOrder.front().at > kNumberingKeepTime) {
        LeftOffByPeer.erase(LeftOffOrder.front().peer);
        LeftOffOrder.pop_front();
    }
    for (LineLimit* lines : AllLines)
        WriteLeftOut(*lines, false);
}

void Rely_ForgetSocket(int32_t socketId)
{
    // A copy of the slots: an acknowledgement sent can make no peer, but the walk
    // drops records as it goes.
    const std::vector<int32_t> slots(LeastRecent.begin(), LeastRecent.end());
    for (const int32_t slot : slots) {
        RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
        if (peer.socket.index != socketId)
            continue;
        FlushAcks(peer);
        DropPeer(slot);
    }
    for (auto destination = Destinations.begin(); destination != Destinations.end();) {
        const auto next = std::next(destination);
        if (destination->first.socket.index == socketId)
            ForgetDestination(destination);
        destination = next;
    }
}

void Rely_Reset()
{
    NewRunTag();
    Sent.clear();
    SentBytes = 0;
    Destinations.clear();
    IdleDestinations.clear();
    LeftOffOrder.clear();
    LeftOffByPeer.clear();
    PeerSlots.clear();
    FreeSlots.clear();
    PeerIndex.assign(kPeerIndexSize, PeerIndexEntry{});
    PeerCount = 0;
    LeastRecent.clear();
    for (LineLimit* lines : AllLines) {
        WriteLeftOut(*lines, true);
        *lines = LineLimit{lines->what};
    }
}

int32_t Rely_PendingSentTo(int32_t socketId, const char* ip, int32_t port)
{
    const auto found = Destinations.find(RelyDestination{Network_RefOf(socketId), PeerAddress(ip), port});
    return found == Destinations.end() ? 0 : static_cast<int32_t>(found->second.inOrder.size());
}

int32_t Rely_Peers()
{
    return PeerCount;
}

int64_t Rely_PeerBytes()
{
    int64_t bytes = 0;
    for (const int32_t slot : LeastRecent) {
        const RelyPeerRecord& peer = PeerSlots[static_cast<size_t>(slot)];
        bytes += static_cast<int64_t>(sizeof peer + peer.ip.capacity() + peer.runs.capacity() * sizeof(RelyRun));
        for (const RelyRun& run : peer.runs)
            bytes += static_cast<int64_t>(run.window.Bytes());
    }
    return bytes;
}

int64_t Rely_ReceiveWork()
{
    return ReceiveWork;
}

int32_t Rely_PendingSent()
{
    return static_cast<int32_t>(Sent.size());
}

int64_t Rely_PendingSentBytes()
{
    return SentBytes;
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
