// Reliable datagrams.
//
// acknowledgements: twenty of the largest acknowledgement lists (16,000 numbers
// nobody holds) read against the most records kept (4,096, a quarter of them this
// peer's), against the same lists read when the peer has a single record. A
// look-up per number keeps the ratio near 1; a walk of the records per number
// grows it with the records.
//
// flood: frames at 60 a second while numbered datagrams come at a fixed rate
// (BENCH_RATE a second, 100,000 by default) from 1,000 source ports of
// 127.0.0.1, against the same rate from one port: the time a frame spends
// reading, once the peers' records are all made. Work per datagram
// that does not grow with the peers keeps the ratio near 1.
//
// steady: one reliable socket sending to another through 127.0.0.1 at a rising
// rate a frame (5 to 640, 60 frames a second) for 40 s of the run's own clock,
// one datagram in a hundred lost on the way to the receiver, then frames with
// nothing sent until every resend is over: the datagrams delivered over those
// sent, against the same at 5 a frame, and the most bytes a peer's record took
// meanwhile (its window holds a bit for each number since the oldest lost one
// not yet resent), against the same at 5 a frame. BENCH_CASE=steady or flood
// runs only that case (with the acknowledgements).
#include "BenchReport.h"

#include "BufferTable.h"
#include "Crc32.h"
#include "NetWire.h"
#include "NetworkService.h"
#include "PosixSockets.h"
#include "Rely.h"
#include "SocketTable.h"
#include "Timing.h"
#include "qzSocket.h"

#include <algorithm>
#include <map>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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
    const int32_t own = std::min(records, 1024);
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

constexpr int kManyPorts = 1000;
constexpr int kFloodRounds = 3;
// Seconds of flood before the frames are measured (the limits of numbers
// remembered are reached: 262,144 in all at 100,000 a second takes 2.6 s), and
// seconds measured.
constexpr double kFillSeconds = 3.5;
constexpr double kMeasureSeconds = 4.0;
constexpr double kFrameSeconds = 1.0 / 60;

double EnvNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

// Datagrams the kernel dropped at the socket bound on the port (its queue full).
long long KernelDrops(int port)
{
    std::ifstream in("/proc/net/udp");
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, address;
        fields >> slot >> address;
        if (address.size() < 5 || address.substr(address.size() - 5) != local)
            continue;
        std::string last;
        for (std::string field; fields >> field;)
            last = field;
        return std::atoll(last.c_str());
    }
    return -1;
}

// The thread's processor time in its own code and in the kernel's.
void ThreadUserSystem(double* user, double* system)
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    *user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    *system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct FloodResult {
    double readMsPerFrame = 0; // the frames' reading, on average
    double cpuMsPerFrame = 0;  // the processor time of it
    double cpuUsPerDatagram = 0; // over those the kernel did not drop
    double userUsPerDatagram = 0;   // of it, in the runner's own code
    double systemUsPerDatagram = 0; // and in the kernel's
    double sentPerSecond = 0;
    double fps = 0;
    long long dropped = 0; // by the kernel, the engine's queue full
};

// Frames while the ports flood the engine's port at the rate.
FloodResult Flood(int enginePort, const std::vector<int>& senders, int ports, double rate)
{
    Rely_Reset();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(enginePort));
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::thread sender([&] {
        std::vector<uint32_t> next(static_cast<size_t>(ports), 1);
        uint8_t bytes[13] = {};
        Wire_WriteU32(bytes + 4, 1);
        bytes[12] = 'x';
        const double start = Bench_Seconds();
        long long count = 0;
        for (int port = 0; !stop.load(std::memory_order_relaxed); port = (port + 1) % ports) {
            // On the rate's schedule: ahead of it, wait a little.
            while (count >= (Bench_Seconds() - start) * rate && !stop.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            Wire_WriteU32(bytes + 8, next[static_cast<size_t>(port)]++);
            Wire_WriteU32(bytes, Crc32_Bytes(bytes + 4, 9));
            sendto(senders[static_cast<size_t>(port)], bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
            sent.store(++count, std::memory_order_relaxed);
        }
    });
    FloodResult result;
    const double start = Bench_Seconds();
    double measuredFrom = 0;
    long long sentBefore = 0;
    long long dropsBefore = 0;
    int frames = 0;
    double reading = 0;
    double cpu = 0;
    double user = 0;
    double system = 0;
    for (double frameStart = start;; frameStart += kFrameSeconds) {
        const double now = Bench_Seconds();
        if (now < frameStart)
            std::this_thread::sleep_for(std::chrono::duration<double>(frameStart - now));
        else
            frameStart = now; // a frame late: the next is timed from here
        if (measuredFrom == 0 && frameStart - start >= kFillSeconds) {
            measuredFrom = Bench_Seconds();
            sentBefore = sent.load();
            dropsBefore = KernelDrops(enginePort);
        }
        const double before = Bench_Seconds();
        const double cpuBefore = ThreadSeconds();
        double userBefore = 0;
        double systemBefore = 0;
        ThreadUserSystem(&userBefore, &systemBefore);
        Network_Update();
        const double after = Bench_Seconds();
        if (measuredFrom != 0) {
            reading += after - before;
            cpu += ThreadSeconds() - cpuBefore;
            double userAfter = 0;
            double systemAfter = 0;
            ThreadUserSystem(&userAfter, &systemAfter);
            user += userAfter - userBefore;
            system += systemAfter - systemBefore;
            ++frames;
            if (after - measuredFrom >= kMeasureSeconds)
                break;
        }
    }
    const double seconds = Bench_Seconds() - measuredFrom;
    result.sentPerSecond = static_cast<double>(sent.load() - sentBefore) / seconds;
    result.dropped = KernelDrops(enginePort) - dropsBefore;
    stop = true;
    sender.join();
    result.readMsPerFrame = reading / frames * 1e3;
    result.cpuMsPerFrame = cpu / frames * 1e3;
    const double read = result.sentPerSecond * seconds - static_cast<double>(result.dropped);
    result.cpuUsPerDatagram = cpu * 1e6 / read;
    result.userUsPerDatagram = user * 1e6 / read;
    result.systemUsPerDatagram = system * 1e6 / read;
    result.fps = frames / seconds;
    // What is left waiting is read now, outside any case.
    for (int i = 0; i < 8; ++i)
        Network_Update();
    Rely_Reset();
    return result;
}

void FloodCase(int enginePort)
{
    rlimit most{};
    getrlimit(RLIMIT_NOFILE, &most);
    most.rlim_cur = most.rlim_max;
    setrlimit(RLIMIT_NOFILE, &most);
    std::vector<int> senders;
    for (int i = 0; i < kManyPorts; ++i) {
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sender < 0 || bind(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::printf("rely: only %d of %d sender sockets could be made\n", i, kManyPorts);
            return;
        }
        senders.push_back(sender);
    }
    const double rate = EnvNumber("BENCH_RATE", 100000);
    std::vector<FloodResult> one;
    std::vector<FloodResult> many;
    for (int round = 0; round < kFloodRounds; ++round) {
        one.push_back(Flood(enginePort, senders, 1, rate));
        many.push_back(Flood(enginePort, senders, kManyPorts, rate));
        for (const auto* r : {&one.back(), &many.back()})
            std::printf("rely: round %d, %s: %.3f ms reading a frame (processor %.3f ms, %.3f us a datagram "
                        "read: %.3f us user, %.3f us system), %.1f fps, %.0f datagrams/s sent, %lld dropped by the kernel\n",
                        round + 1, r == &one.back() ? "1 port" : "1,000 ports", r->readMsPerFrame, r->cpuMsPerFrame,
                        r->cpuUsPerDatagram, r->userUsPerDatagram, r->systemUsPerDatagram, r->fps, r->sentPerSecond, r->dropped);
    }
    auto median = [](std::vector<FloodResult> results, double FloodResult::*field) {
        std::vector<double> values;
        for (const FloodResult& r : results)
            values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double oneMs = median(one, &FloodResult::readMsPerFrame);
    const double manyMs = median(many, &FloodResult::readMsPerFrame);
    char name[160];
    std::snprintf(name, sizeof name,
                  "flood of %.0f numbered datagrams/s (sent: %.0f from 1 port, %.0f from 1,000), ms reading a frame "
                  "from 1,000 ports, to 1 port (%.3f ms)",
                  rate, median(one, &FloodResult::sentPerSecond), median(many, &FloodResult::sentPerSecond), oneMs);
    Bench_Report("rely", name, manyMs, "ms", manyMs / oneMs);
    for (int sender : senders)
        close(sender);
}

std::atomic<int64_t> SteadyNow{0};
int64_t SteadyClock()
{
    return SteadyNow.load();
}
void SteadyWait(int64_t) {}

// A reliable datagram socket in a table entry on a port of its own.
int32_t SteadySocket()
{
    const int32_t slot = Network_AllocSocketSlot();
    auto* socket = new qzSocket(1);
    socket->id = slot;
    socket->AllocReceiveBuffer(65536);
    socket->CreateClientSocket();
    SocketAddress any;
    socket->Bind(any);
    socket->reliable = true;
    const int room = 4 << 20;
    setsockopt(socket->osSocket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    NetworkSockets[slot].socket = socket;
    return slot;
}

struct SteadyResult {
    uint32_t sent = 0;
    uint32_t delivered = 0; // each number once at most
    uint32_t repeated = 0;
    int64_t mostBytesPerPeer = 0;
};

SteadyResult SteadyRate(int perFrame)
{
    constexpr int64_t kFrame = 16667;
    constexpr int kSendingFrames = 60 * 40;
    constexpr int kQuietFrames = 60 * (kRelyPeerKeepSeconds + 2);
    const int32_t sender = SteadySocket();
    const int32_t receiver = SteadySocket();
    qzSocket* in = NetworkSockets[receiver].socket;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(in->osSocket, reinterpret_cast<sockaddr*>(&bound), &length);
    const int port = ntohs(bound.sin_port);
    const int32_t buffer = Buffer_Create(4, 0, 1);
    SteadyResult result;
    std::map<uint32_t, int> delivered;
    std::vector<uint8_t> datagram(65536);
    uint64_t read = 0;
    for (int frame = 0; frame < kSendingFrames + kQuietFrames; ++frame) {
        SteadyNow += kFrame;
        for (int i = 0; frame < kSendingFrames && i < perFrame; ++i, ++result.sent) {
            Wire_WriteU32(Buffer_GetByIndex(buffer)->data, result.sent);
            Rely_Send(sender, "127.0.0.1", port, buffer, 4);
        }
        // The receiver's datagrams read here, as its frame reads them, so that
        // what is delivered is counted; the sender's by the frame.
        for (;;) {
            char from[16];
            int32_t fromPort = 0;
            const int64_t got = in->RecvFrom(datagram.data(), static_cast<int64_t>(datagram.size()), from, &fromPort);
            if (got < 0)
                break;
            // One in a hundred lost on the way, data and acknowledgements alike.
            if (++read % 100 == 0)
                continue;
            const uint8_t* payload = Rely_Receive(receiver, datagram.data(), got, from, fromPort);
            if (payload && datagram.data() + got - payload == 4)
                ++delivered[Wire_ReadU32(payload)];
        }
        Network_Update();
        if (Rely_Peers() > 0)
            result.mostBytesPerPeer = std::max(result.mostBytesPerPeer, Rely_PeerBytes() / Rely_Peers());
    }
    for (const auto& [number, times] : delivered) {
        result.delivered += number < result.sent;
        result.repeated += times > 1;
    }
    Buffer_Destroy(buffer);
    Network_Destroy(sender);
    Network_Destroy(receiver);
    Rely_Reset();
    return result;
}

void SteadyCase()
{
    const TimingClock clock{SteadyClock, SteadyWait};
    SteadyNow = 1000000;
    Timing_SetClock(&clock);
    double baseDelivered = 0;
    double baseBytes = 0;
    for (const int perFrame : {5, 10, 20, 40, 80, 160, 320, 640}) {
        const SteadyResult result = SteadyRate(perFrame);
        const double share = result.sent ? static_cast<double>(result.delivered) / result.sent : 0;
        if (perFrame == 5) {
            baseDelivered = share;
            baseBytes = static_cast<double>(result.mostBytesPerPeer);
        }
        std::printf("rely steady %d a frame: %u sent, %u delivered, %u delivered more than once, at most %lld bytes "
                    "a peer\n",
                    perFrame, result.sent, result.delivered, result.repeated,
                    static_cast<long long>(result.mostBytesPerPeer));
        char name[96];
        std::snprintf(name, sizeof name, "steady %d a frame delivered over sent, to 5 a frame", perFrame);
        Bench_Report("rely", name, share, "", baseDelivered > 0 ? share / baseDelivered : 0);
        std::snprintf(name, sizeof name, "steady %d a frame bytes a peer, to 5 a frame", perFrame);
        Bench_Report("rely", name, static_cast<double>(result.mostBytesPerPeer), "bytes",
                     baseBytes > 0 ? static_cast<double>(result.mostBytesPerPeer) / baseBytes : 0);
    }
    Timing_SetClock(nullptr);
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
    // Room for a frame's flood (up to the system's most).
    const int room = 4 << 20;
    setsockopt(engine->osSocket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(engine->osSocket, reinterpret_cast<sockaddr*>(&bound), &length);
    const int enginePort = ntohs(bound.sin_port);

    uint32_t nextList = 70000;
    std::vector<double> full;
    std::vector<double> single;
    for (int round = 0; round < kRounds; ++round) {
        full.push_back(Read(slot, 4096, &nextList));
        single.push_back(Read(slot, 1, &nextList));
    }
    std::sort(full.begin(), full.end());
    std::sort(single.begin(), single.end());
    const double fullMedian = full[kRounds / 2];
    const double singleMedian = single[kRounds / 2];
    Bench_Report("rely", "20 acknowledgements of 16,000 numbers against 4,096 records, to 1 record", fullMedian * 1e3,
                 "ms", fullMedian / singleMedian);
    Rely_Reset();
    const char* only = std::getenv("BENCH_CASE");
    if (!only || std::strcmp(only, "steady") == 0)
        SteadyCase();
    if (!only || std::strcmp(only, "flood") == 0)
        FloodCase(enginePort);
    Rely_Reset();
    Network_DestroyAll();
    PosixSockets_Remove();
    return 0;
}
