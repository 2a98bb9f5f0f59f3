// Reliable-datagram acknowledgements against the records kept for resending:
// twenty of the largest acknowledgement lists (16,000 numbers nobody holds) read
// against the most records kept (4,096, a quarter of them this peer's), against
// the same lists read when the peer has a single record. A look-up per
// number keeps the ratio near 1; a walk of the records per number grows it with
// the records.
#include "BenchReport.h"

#include "BufferTable.h"
#include "Crc32.h"
#include "NetWire.h"
#include "PosixSockets.h"
#include "Rely.h"
#include "SocketTable.h"
#include "qzSocket.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLists = 20;
constexpr uint32_t kNumbers = 16000;
constexpr int kRounds = 5;

std::vector<uint8_t> Acknowledgement(uint32_t number, uint32_t last)
{
    std::vector<uint8_t> bytes(12 + 4 * kNumbers);
    Wire_WriteU32(bytes.data() + 4, 2);
    Wire_WriteU32(bytes.data() + 8, number);
    for (uint32_t n = 0; n + 1 < kNumbers; ++n)
        Wire_WriteU32(bytes.data() + 12 + 4 * n, 0x80000000u + n);
    Wire_WriteU32(bytes.data() + 12 + 4 * (kNumbers - 1), last);
    Wire_WriteU32(bytes.data(), Crc32_Bytes(bytes.data() + 4, static_cast<int64_t>(bytes.size()) - 4));
    return bytes;
}

// Seconds to read the lists with that many records kept (up to the per-peer
// limit this peer's, the rest other peers').
double Read(int32_t slot, int32_t records, uint32_t* nextList)
{
    Rely_Reset();
    const int32_t buffer = Buffer_Create(4, buffer_fast, 1);
    const int32_t own = std::min(records, kRelyMaxSentPerPeer);
    for (int32_t i = 0; i < records; ++i)
        Rely_Send(slot, "127.0.0.1", i < own ? 9 : 10 + i % 3, buffer, 4);
    Buffer_Destroy(buffer);
    const int32_t pending = Rely_PendingSent();
    std::vector<std::vector<uint8_t>> lists;
    for (int i = 0; i < kLists; ++i)
        lists.push_back(Acknowledgement((*nextList)++, 0xFFFFFFF0u - static_cast<uint32_t>(i)));
    const double start = Bench_Seconds();
    for (const std::vector<uint8_t>& list : lists)
        Rely_Receive(slot, list.data(), static_cast<int64_t>(list.size()), "127.0.0.1", 9);
    const double seconds = Bench_Seconds() - start;
    if (Rely_PendingSent() != pending)
        std::printf("rely: a list cancelled a record it does not name\n");
    return seconds;
}

} // namespace

int main()
{
    Crc32_InitTable();
    PosixSockets_Install();
    Socket_StartWinsock();
    const int32_t slot = Network_AllocSocketSlot();
    auto* engine = new qzSocket(1);
    engine->id = slot;
    engine->AllocReceiveBuffer(65536);
    if (engine->CreateClientSocket() != 0)
        return 1;
    SocketAddress any;
    engine->Bind(any);
    engine->reliable = true;
    NetworkSockets[slot].socket = engine;

    uint32_t nextList = 70000;
    std::vector<double> full;
    std::vector<double> single;
    for (int round = 0; round < kRounds; ++round) {
        full.push_back(Read(slot, kRelyMaxSent, &nextList));
        single.push_back(Read(slot, 1, &nextList));
    }
    std::sort(full.begin(), full.end());
    std::sort(single.begin(), single.end());
    const double fullMedian = full[kRounds / 2];
    const double singleMedian = single[kRounds / 2];
    Bench_Report("rely", "20 acknowledgements of 16,000 numbers against 4,096 records, to 1 record", fullMedian * 1e3,
                 "ms", fullMedian / singleMedian);
    Rely_Reset();
    Network_DestroyAll();
    PosixSockets_Remove();
    return 0;
}
