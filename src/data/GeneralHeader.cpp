// Both readings of the general header. Words that the header's version has but
// its body lacks are absent; a text reference or a room order that leaves the file
// marks the chunk damaged.
#include "GeneralHeader.h"

#include "GameDataHooks.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "RoomOrder.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

namespace L = GeneralHeaderLayout;

namespace {

// Fills GameHeader and a few runner globals from the general header, in two passes over one
// layout. Each pass checks the texts and window size before storing, so a refused header changes
// no field. The first pass settles the feature mask, collector flag and surface size; the second
// relies on that collector flag when it starts the script runtime. The second pass also reads the
// room order, then the frame rate, whose position depends on the room count. The last accepted
// body stays here for the accessors.
ChunkBody g_header;

// The index is widened before the multiplication: in 32 bits, word 0x40000000 times 4 would wrap
// to offset 0 and seem present.
bool HasWord(const ChunkBody& body, uint32_t word)
{
    return body.Contains(uint64_t{word} * 4, 4);
}

// A failed read returns the caller's default, which relies on Read leaving its output alone when
// it fails.
uint32_t Word(const ChunkBody& body, uint32_t word, uint32_t absent = 0)
{
    uint32_t value = absent;
    body.Read(uint64_t{word} * 4, value);
    return value;
}

uint8_t Version(const ChunkBody& body)
{
    uint8_t version = 0;
    body.Read(L::kVersionByte, version);
    return version;
}

// The text a header word refers to; false when the reference is damaged.
bool WordText(const ChunkBody& body, uint32_t word, const char*& text)
{
    return body.Image().Text(Word(body, word), text);
}

// Without the flags word, or before kWindowSince, the three window fields keep their earlier
// values.
void KeepWindow(const ChunkBody& body)
{
    if (Version(body) < L::kWindowSince || !HasWord(body, L::kWindowFlagsWord))
        return;
    GameHeader.windowWidth = static_cast<int32_t>(Word(body, L::kWindowWidthWord));
    GameHeader.windowHeight = static_cast<int32_t>(Word(body, L::kWindowHeightWord));
    // The full-screen bit is dropped from the stored copy only, so the flags in GameHeader can
    // differ from the word in the file.
    GameHeader.windowFlags = Word(body, L::kWindowFlagsWord);
    if (InAWindow)
        GameHeader.windowFlags &= ~uint32_t{kWindowFlagFullScreen};
}

// The window is centred and its back buffer sized from these: an absurd size
// overflows that arithmetic, so the header refuses it.
constexpr uint32_t kLargestWindowSide = 16384;

// Uses the same presence test as KeepWindow, so a size is checked exactly when it would be stored.
// The sides are compared unsigned: a stored -1 reads as 4294967295 and is refused, while 16384
// passes.
ChunkStatus CheckWindowSize(const ChunkBody& body)
{
    if (Version(body) < L::kWindowSince || !HasWord(body, L::kWindowFlagsWord))
        return ChunkStatus::Loaded;
    const uint32_t width = Word(body, L::kWindowWidthWord);
    const uint32_t height = Word(body, L::kWindowHeightWord);
    if (width < 1 || width > kLargestWindowSide || height < 1 || height > kLargestWindowSide)
        return GameData_Corrupt(body, "the window size %u x %u is outside 1 to %u", width, height, kLargestWindowSide);
    return ChunkStatus::Loaded;
}

// Gathers the texts before any is stored, so a damaged display name cannot leave the other names
// half replaced.
struct HeaderTexts {
    const char* config = nullptr;
    const char* project = nullptr;
    const char* display = nullptr;
};

ChunkStatus ResolveTexts(const ChunkBody& body, HeaderTexts& texts)
{
    if (!WordText(body, L::kConfigNameWord, texts.config))
        return GameData_Corrupt(body, "the configuration name is not a text inside the file");
    if (!WordText(body, L::kProjectNameWord, texts.project))
        return GameData_Corrupt(body, "the project name is not a text inside the file");
    // The version is tested first, so in an older header this word is never taken for a text
    // reference and display stays null.
    if (Version(body) >= L::kDisplayNameSince && !WordText(body, L::kDisplayNameWord, texts.display))
        return GameData_Corrupt(body, "the display name is not a text inside the file");
    return ChunkStatus::Loaded;
}

void KeepIdentity(const ChunkBody& body, const HeaderTexts& texts)
{
    GameHeader_SetText(GameHeader.configName, texts.config);
    GameHeader_SetText(GameHeader.projectName, texts.project);
    if (texts.display)
        GameHeader_SetText(GameHeader.displayName, texts.display);
    GameHeader.gameId = static_cast<int32_t>(Word(body, L::kGameIdWord));
}

void KeepFeatures(const ChunkBody& body)
{
    const uint8_t version = Version(body);
    // A header without a mask gets all bits set, so every feature test passes.
    GameHeader.featureMask = ~uint64_t{0};
    if (version >= L::kFeatureMaskSince && HasWord(body, L::kFeatureMaskHighWord)) {
        // The high word is widened before the shift. Bit 57 of the mask is therefore bit 25 of the
        // high word.
        GameHeader.featureMask = uint64_t{Word(body, L::kFeatureMaskHighWord)} << 32 |
                                 Word(body, L::kFeatureMaskLowWord);
    }
    if (version >= L::kApplicationIdSince && HasWord(body, L::kApplicationIdWord))
        SteamAppId = Word(body, L::kApplicationIdWord);
}

void KeepHeader(const ChunkBody& body)
{
    g_header = body;
    body.Read(L::kDebuggerDisabledByte, GameHeader.debuggerDisabled);
    GameHeader.version = Version(body);
}

// The room order's count word and its indices must lie in the body; a header that
// ends before the count has no room order.
bool RoomOrderFits(const ChunkBody& body)
{
    const uint32_t countWord = L::RoomOrderWord(Version(body));
    const uint32_t count = Word(body, countWord);
    // A count of 3 needs 12 bytes after the count word. The INT32_MAX limit keeps the signed cast
    // in ReadRoomOrder from going negative.
    return !HasWord(body, countWord) ||
           (count <= INT32_MAX && body.Contains((uint64_t{countWord} + 1) * 4, uint64_t{count} * 4));
}

// Needs RoomOrderFits to have passed. A missing count reads as 0, which resizes the order to
// nothing.
void ReadRoomOrder(const ChunkBody& body)
{
    const uint32_t countWord = L::RoomOrderWord(Version(body));
    const uint32_t count = Word(body, countWord);
    RoomOrder_Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i)
        body.Read((uint64_t{countWord} + 1 + i) * 4, RoomOrder.rooms[i]);
}

// Must follow ReadRoomOrder, since the word's position is computed from RoomOrder.count. The flag
// is cleared first so that a rate from an earlier reading does not count as present.
void ReadFrameRate(const ChunkBody& body)
{
    GameHeader.hasFrameRate = false;
    const uint8_t version = Version(body);
    if (version < L::kFrameRateSince || !Format2Game)
        return;
    const uint32_t word = L::FrameRateWord(version, static_cast<uint32_t>(RoomOrder.count));
    float rate = 0.0f;
    if (!body.Read(uint64_t{word} * 4, rate))
        return;
    GameHeader.hasFrameRate = true;
    GameHeader.frameRate = rate;
    // Offset of the rate itself: a body at offset 100 with the rate in word 50 gives 300.
    GameHeader.frameRateOffset = body.Offset() + word * 4;
    if (GameLoadHooks.setFrameRate)
        GameLoadHooks.setFrameRate(GameHeader.frameRate);
}

} // namespace

// Drops only the kept body, after which the major version reads as 0; GameHeader is not touched.
void GeneralHeader_Reset()
{
    g_header = ChunkBody();
}

const ChunkBody& GeneralHeader_Body()
{
    return g_header;
}

int32_t GeneralHeader_MajorVersion()
{
    return static_cast<int32_t>(Word(g_header, L::kMajorVersionWord));
}

ChunkStatus GeneralHeader_PreRead(const ChunkBody& body)
{
    if (!HasWord(body, 0))
        return GameData_Corrupt(body, "the header holds %u bytes, too few for its version", body.Length());
    HeaderTexts texts;
    if (ResolveTexts(body, texts) == ChunkStatus::Corrupt || CheckWindowSize(body) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    // Stores GameHeader.version, which the window test further down depends on.
    KeepHeader(body);
    KeepIdentity(body, texts);
    // Either condition turns native calls off, and nothing here turns them back on.
    if ((HasWord(body, L::kWindowFlagsWord) && (Word(body, L::kWindowFlagsWord) & kWindowFlagNativeCallsOff)) ||
        GameChangeRun)
        NativeCallsDisabled = true;
    KeepFeatures(body);
    if (GameHeader.version >= L::kWindowSince && HasWord(body, L::kWindowFlagsWord)) {
        // Must come before the next lines, which copy the size and collector bit from the fields
        // it stores.
        KeepWindow(body);
        Runner.applicationSurfaceWidth = GameHeader.windowWidth;
        Runner.applicationSurfaceHeight = GameHeader.windowHeight;
        GameHeader.collectorEnabled = (GameHeader.windowFlags & kWindowFlagCollector) != 0;
    }
    return ChunkStatus::Loaded;
}

ChunkStatus ReadGeneralChunk(const ChunkBody& body)
{
    if (!HasWord(body, 0))
        return GameData_Corrupt(body, "the header holds %u bytes, too few for its version", body.Length());
    // Checked before anything is kept, because ReadRoomOrder sizes its array from this count
    // without testing it again.
    if (!RoomOrderFits(body))
        return GameData_Corrupt(body, "the room order runs past the end of the chunk");
    HeaderTexts texts; // read by the pre-pass; checked again so that damage fails the load
    if (ResolveTexts(body, texts) == ChunkStatus::Corrupt || CheckWindowSize(body) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    KeepHeader(body);
    GameHeader.gameId = static_cast<int32_t>(Word(body, L::kGameIdWord));
    GameHeader.lastInstanceId = static_cast<int32_t>(Word(body, L::kLastInstanceIdWord));
    GameHeader.lastTileId = static_cast<int32_t>(Word(body, L::kLastTileIdWord));
    const GameDataHooks& hooks = GameLoadHooks;
    if (hooks.setLastIds)
        hooks.setLastIds(GameHeader.lastInstanceId, GameHeader.lastTileId);
    // Reads the flags word afresh, so KeepWindow has to clear the full-screen bit again for a
    // windowed run.
    KeepWindow(body);
    ReadRoomOrder(body);
    if (GameHeader.collectorEnabled && hooks.startScriptRuntime)
        hooks.startScriptRuntime();
    ReadFrameRate(body);
    return ChunkStatus::Loaded;
}
