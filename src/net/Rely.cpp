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

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

constexpr float kResendInterval = 3.0f;
constexpr float kAckInterval = 1.0f;
// The ring flushes at once when it holds this many numbers not yet acknowledged.
constexpr int32_t kRingFlushAt = kRelyRingSize - 1;

struct RelyPeerRecord {
    std::string ip;
    int32_t port = 0;
    int32_t socketId = 0;
    uint32_t seen[kRelyRingSize] = {};
    uint8_t acknowledgedUpTo = 0;
    uint8_t writeIndex = 0;
    int64_t lastAckTime = 0;
};

struct RelySentRecord {
    uint32_t number = 0;
    int32_t buffer = -1;
    std::string ip;
    int32_t port = 0;
    int32_t socketId = 0;
    int64_t sentTime = 0;
};

uint32_t NextNumber = 1;
// Most recently used last.
std::list<RelyPeerRecord> Peers;
// Oldest first.
std::list<RelySentRecord> Sent;

float SecondsSince(int64_t then, int64_t now)
{
    return static_cast<float>(static_cast<double>(now - then) / 1e6);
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
    Sent.push_back({number, index, ip, port, socketId, Timing_Time()});
    return result;
}

void FreeSent(std::list<RelySentRecord>::iterator record)
{
    Buffer_Destroy(record->buffer);
    Sent.erase(record);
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

bool RecordReceived(int32_t socketId, const char* ip, int32_t port, uint32_t number)
{
    auto peer = Peers.begin();
    for (; peer != Peers.end(); ++peer)
        if (peer->port == port && peer->socketId == socketId && peer->ip == ip)
            break;
    if (peer != Peers.end()) {
        for (uint32_t seen : peer->seen)
            if (seen == number) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int>(number), ip, port);
                return false;
            }
        Peers.splice(Peers.end(), Peers, peer);
    } else {
        // A flood of senders must not grow the records without end.
        if (static_cast<int32_t>(Peers.size()) >= kRelyMaxPeers)
            Peers.pop_front();
        RelyPeerRecord record;
        record.ip = ip;
        record.port = port;
        record.socketId = socketId;
        record.lastAckTime = Timing_Time();
        Peers.push_back(record);
    }
    RelyPeerRecord& record = Peers.back();
    record.seen[record.writeIndex] = number;
    record.writeIndex = static_cast<uint8_t>((record.writeIndex + 1) % kRelyRingSize);
    if (Pending(record) == kRingFlushAt)
        FlushAcks(record);
    return true;
}

// Only the sender the acknowledgement came from may cancel its records.
void Acknowledge(uint32_t number, int32_t socketId, const char* ip, int32_t port)
{
    for (auto record = Sent.begin(); record != Sent.end(); ++record)
        if (record->number == number && record->socketId == socketId && record->port == port && record->ip == ip) {
            FreeSent(record);
            return;
        }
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
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", ip, port);
        return nullptr;
    }
    if (Crc32_Bytes(datagram + 4, length - 4) != Wire_ReadU32(datagram)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", ip, port);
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
        for (int64_t at = kRelyHeaderSize; at + 4 <= length; at += 4)
            Acknowledge(Wire_ReadU32(datagram + at), socketId, ip, port);
        return nullptr;
    }
    DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", ip, port);
    return nullptr;
}

void Rely_Service()
{
    const int64_t now = Timing_Time();
    for (RelyPeerRecord& peer : Peers)
        if (SecondsSince(peer.lastAckTime, now) > kAckInterval && Pending(peer) > 0)
            FlushAcks(peer);
    while (!Sent.empty() && SecondsSince(Sent.front().sentTime, now) > kResendInterval) {
        auto oldest = Sent.begin();
        if (SendRaw(oldest->socketId, oldest->ip, oldest->port, oldest->buffer) < 0) {
            FreeSent(oldest);
            continue;
        }
        oldest->sentTime = now;
        Sent.splice(Sent.end(), Sent, oldest);
        break;
    }
}

void Rely_Reset()
{
    while (!Sent.empty())
        FreeSent(Sent.begin());
    Peers.clear();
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
