// The debugger link's packets as its debug server receives them from an
// in-memory debugger (FakeNet.h) on a small game with debug information
// (vm_game_debug), served as the frame's tick serves it.
//
// Input: the peers' records (FakeNet.h); peer 0 logs in first, with the login
// words, once the server's greeting came; the server takes one debugger, so
// other peers are refused. A record with control bit 5 is a debugger request
// whose command is its first word and whose body is the rest (the header, its
// size included, made around it); without, the bytes go as they are. The peers
// hang up at the end and the link is made anew for the next input.
#include "FakeNet.h"
#include "FuzzSupport.h"

#include "DebugControl.h"
#include "DebugLink.h"
#include "NetWire.h"
#include "RunnerState.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 6540;

std::string Words(std::initializer_list<uint32_t> values)
{
    std::string bytes;
    for (uint32_t value : values) {
        uint8_t word[4];
        Wire_WriteU32(word, value);
        bytes.append(reinterpret_cast<const char*>(word), 4);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("vm_game_debug");
    fuzz::net::Begin();
    if (!Debug_InitRemoteInterface(kPort, nullptr))
        return 0;
    std::vector<fuzz::net::Record> records = fuzz::net::Records(data, size);
    std::vector<fuzz::net::Piece> scripts[4];
    scripts[0].push_back({Words({kClientProofWord1, kClientProofWord2, kLoginAnswerSize, 0}),
                          fuzz::net::Release::AfterSend, false});
    for (fuzz::net::Record& record : records) {
        if (record.control & 0x20) {
            std::string& bytes = record.piece.bytes;
            bytes.resize(std::max<size_t>(bytes.size(), 4));
            bytes = Words({kDebuggerMagic, kDebuggerHeaderSize, static_cast<uint32_t>(bytes.size() + 12)}) + bytes;
        }
        scripts[record.peer].push_back(std::move(record.piece));
    }
    std::vector<int> peers;
    for (auto& script : scripts)
        if (!script.empty())
            peers.push_back(fuzz::net::Connect(kPort, std::move(script)));
    const int frames = std::min<int>(static_cast<int>(records.size()) + 3, 64);
    for (int frame = 0; frame < frames && Debug_ServerRunning(); ++frame) {
        Debug_Update();
        fuzz::net::Frame();
    }
    for (int peer : peers)
        if (peer >= 0)
            fuzz::net::HangUp(peer);
    Debug_Update();
    DebugLink_Remove();
    DebugLink_Install();
    Debug_SetPaused(false);
    PendingRoomChange = kRoomChangeNone;
    return 0;
}
