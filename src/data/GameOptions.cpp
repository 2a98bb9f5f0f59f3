// The options chunk in both layouts. Two pair names set runner values at once:
// "@@SleepMargin" (milliseconds) and "@@DrawColour"; every other pair is kept as a
// game constant for the prepare sequence.
#include "GameOptions.h"

#include "GameDataHooks.h"
#include "GameHeader.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "Timing.h"
#include "ValueParse.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace L = OptionsLayout;

namespace {

// The switches that a new game does not reset.
constexpr uint64_t kKeptFlags = OptionFlag_Bit(OptionFlag::AudioEngine) | OptionFlag_Bit(OptionFlag::Flag23) |
                                OptionFlag_Bit(OptionFlag::Flag24) | OptionFlag_Bit(OptionFlag::Flag25) |
                                OptionFlag_Bit(OptionFlag::CollisionTree) |
                                OptionFlag_Bit(OptionFlag::OlderBoundingBoxes) |
                                OptionFlag_Bit(OptionFlag::UnrestrictedFileNames);
// Bits of the new layout that are not read.
constexpr uint64_t kUnreadNewBits = uint64_t{1} << 19;

} // namespace

// The defaults, with every switch that is not reset off.
constinit GameOptionsValues GameOptions = {
    .flags = kDefaultOptionFlags,
    .values = {100, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 255},
};

namespace {

void SetValue(OptionValue value, uint32_t number)
{
    GameOptions.values[static_cast<size_t>(value)] = number;
}

// Touches the one bit of the switch and leaves its neighbours as they were.
void SetFlag(OptionFlag flag, bool on)
{
    if (on)
        GameOptions.flags |= OptionFlag_Bit(flag);
    else
        GameOptions.flags &= ~OptionFlag_Bit(flag);
}

// Word 3 is the four bytes from byte 12. A read past the body leaves the value 0, so callers check
// the fixed part of the layout first.
uint32_t Word(const ChunkBody& body, uint32_t word)
{
    uint32_t value = 0;
    body.Read(uint64_t{word} * 4, value);
    return value;
}

void FreeConstants()
{
    // Names and values are parallel arrays of owned copies, so each text is freed before the
    // arrays. The zero count makes a second call harmless to the loop.
    for (int32_t i = 0; i < GameOptions.constantCount; ++i) {
        MEM_FREE(GameOptions.constantNames[i]);
        MEM_FREE(GameOptions.constantValues[i]);
    }
    MEM_FREE(GameOptions.constantNames);
    MEM_FREE(GameOptions.constantValues);
    GameOptions.constantNames = nullptr;
    GameOptions.constantValues = nullptr;
    GameOptions.constantCount = 0;
}

// What the chunk says, before any of it is applied: a damaged chunk changes nothing.
struct OptionsRead {
    // Switches that are on; a bit here has meaning together with readFlags.
    uint64_t flags = 0;
    // A switch missing from this mask keeps its current setting, whereas one in the mask but not
    // in flags is turned off.
    uint64_t readFlags = 0; // the switches this layout carries
    uint32_t values[static_cast<size_t>(OptionValue::Count)] = {};
    // Points into the image and is not a copy.
    const char* text = nullptr;
    // Counts the pairs as stored, the "@@" ones included.
    uint32_t pairCount = 0;
    // Where the pairs start, in bytes from the start of the body.
    uint32_t pairsByte = 0;
};

uint32_t ValueWord(const OptionValueField& field, bool newLayout)
{
    return newLayout ? field.newWord : field.oldWord;
}

ChunkStatus ReadValues(const ChunkBody& body, bool newLayout, OptionsRead& read)
{
    for (const OptionValueField& field : kOptionValueFields) {
        // For the text field this word is a reference into the whole image, not a number, so its
        // value slot stays 0.
        const uint32_t word = Word(body, ValueWord(field, newLayout));
        uint32_t& value = read.values[static_cast<size_t>(field.value)];
        if (field.value == OptionValue::Text) {
            if (!body.Image().Text(word, read.text))
                return GameData_Corrupt(body, "the option text is not a text inside the file");
        } else {
            // Value4 is kept as a yes or no: a stored 7 becomes 1.
            value = field.value == OptionValue::Value4 ? word != 0 : word;
        }
    }
    return ChunkStatus::Loaded;
}

void ReadOldFlags(const ChunkBody& body, OptionsRead& read)
{
    for (const OptionFlagField& field : kOptionFlagFields) {
        // Left out of readFlags, so the switch keeps the setting it had before the chunk.
        if (field.oldWord == L::kNoOldWord)
            continue;
        // An older game's file says nothing usable about this switch, so it too stays unchanged.
        if (field.flag == OptionFlag::Flag23 && GameHeader.version < L::kFlag23Since)
            continue;
        // Marked as read even when its word is zero, because a zero has to turn the switch off.
        read.readFlags |= OptionFlag_Bit(field.flag);
        if (Word(body, static_cast<uint32_t>(field.oldWord)) != 0)
            read.flags |= OptionFlag_Bit(field.flag);
    }
    // The old layout has no flags 24 and 25: they become false.
    read.readFlags |= OptionFlag_Bit(OptionFlag::Flag24) | OptionFlag_Bit(OptionFlag::Flag25);
}

void ReadNewFlags(const ChunkBody& body, OptionsRead& read)
{
    // Two 32-bit words make one set of 64 switches: a 1 in the high word is bit 32. The stored
    // bits share the positions of OptionFlag_Bit, so no translation follows.
    const uint64_t bits = uint64_t{Word(body, L::kNewBitsHighWord)} << 32 | Word(body, L::kNewBitsLowWord);
    for (const OptionFlagField& field : kOptionFlagFields) {
        if (field.flag == OptionFlag::Flag23 && GameHeader.version < L::kFlag23Since)
            continue;
        read.readFlags |= OptionFlag_Bit(field.flag);
    }
    // Taking bit 19 out of the mask keeps the file's bit from being used and the current setting
    // from being cleared.
    read.readFlags &= ~kUnreadNewBits;
    read.flags = bits & read.readFlags;
    // Games of this format get both switches on, whatever the stored bits say.
    if (Format2Game)
        read.flags |= OptionFlag_Bit(OptionFlag::CollisionTree) | OptionFlag_Bit(OptionFlag::OlderBoundingBoxes);
}

// The pairs must lie in the body and their texts in the file.
ChunkStatus CheckPairs(const ChunkBody& body, const OptionsRead& read)
{
    // The product is formed in 64 bits, so a huge pair count fails the check instead of wrapping
    // to a small size.
    if (!body.Contains(read.pairsByte, uint64_t{read.pairCount} * L::kPairSize))
        return GameData_Corrupt(body, "the %u constant pairs run past the end of the chunk", read.pairCount);
    // Names and values are walked as one run of references, so word 5 is the value of pair 2, the
    // number the message gives.
    for (uint32_t i = 0; i < read.pairCount * 2; ++i) {
        uint32_t reference = 0;
        const char* text = nullptr;
        body.Read(read.pairsByte + uint64_t{i} * 4, reference);
        if (!body.Image().Text(reference, text))
            return GameData_Corrupt(body, "constant pair %u refers to a text outside the file", i / 2);
    }
    return ChunkStatus::Loaded;
}

// Field 0 is the name and field 1 the value. Results are not tested because CheckPairs has already
// been over every reference; the text lies in the image and may be null.
const char* PairText(const ChunkBody& body, const OptionsRead& read, uint32_t pair, uint32_t field)
{
    uint32_t reference = 0;
    const char* text = nullptr;
    body.Read(read.pairsByte + uint64_t{pair} * L::kPairSize + field * 4, reference);
    body.Image().Text(reference, text);
    return text;
}

// A null text is parsed as an empty one, and the result starts at 0 in case the parser stores
// nothing.
int32_t DecimalOf(const char* text)
{
    int32_t value = 0;
    ParseInt32String(text ? text : "", &value);
    return value;
}

// An unsigned 32-bit number with the base taken from its prefix ("0x" hexadecimal,
// "0" octal), with the C library's rules for 32-bit unsigned long: a minus sign
// negates modulo 2^32, and a value out of range gives 0xFFFFFFFF.
uint32_t ColourOf(const char* text)
{
    const char* start = text ? text : "";
    // Blanks and the sign are taken by hand, since the sign is applied in 32 bits further down
    // while strtoull works in a wider type.
    while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
        ++start;
    const bool negative = *start == '-';
    if (*start == '-' || *start == '+')
        ++start;
    // Requiring a digit here also refuses a second sign, so "+-5" gives 0.
    if (*start < '0' || *start > '9')
        return 0; // no digits
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(start, nullptr, 0);
    // The range test comes before the sign: both "4294967296" and "-4294967296" give 0xFFFFFFFF.
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    // "-2" becomes 0xFFFFFFFE, "0x10" becomes 16 and "010" becomes 8.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
}

// First pass: the "@@" pairs act at once and are not constants.
uint32_t ApplySpecialPairs(const ChunkBody& body, const OptionsRead& read)
{
    // Starts from all the pairs and drops one for each special name, so 5 pairs with one
    // "@@DrawColour" give 4. KeepConstants sizes its arrays with this number.
    uint32_t constants = read.pairCount;
    for (uint32_t i = 0; i < read.pairCount; ++i) {
        const char* name = PairText(body, read, i, 0);
        const char* value = PairText(body, read, i, 1);
        if (name && std::strcmp(name, "@@SleepMargin") == 0) {
            SleepMargin = DecimalOf(value);
            --constants;
        } else if (name && std::strcmp(name, "@@DrawColour") == 0) {
            // Should the name occur twice, the later pair wins, and the hook is told each time.
            GameOptions.drawColour = ColourOf(value);
            if (GameLoadHooks.setDrawColour)
                GameLoadHooks.setDrawColour(GameOptions.drawColour);
            --constants;
        }
    }
    return constants;
}

// Must accept the same names as ApplySpecialPairs: a name counted out there but not skipped by
// KeepConstants would be written past the end of the arrays.
bool IsSpecialPair(const char* name)
{
    return name && (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0);
}

// Second pass: the constants in their order. A pair without a name text keeps an
// empty name, which the prepare sequence then refuses by name.
void KeepConstants(const ChunkBody& body, const OptionsRead& read, uint32_t constants)
{
    // A second options chunk replaces the earlier constants instead of adding to them.
    FreeConstants();
    // Room for at least one pointer, so a game without constants does not ask for an empty block.
    const size_t size = (constants ? constants : 1) * sizeof(char*);
    GameOptions.constantNames = static_cast<char**>(MEM_ALLOC_CLEAR(size));
    GameOptions.constantValues = static_cast<char**>(MEM_ALLOC_CLEAR(size));
    // Counts the stored constants separately from the pair index, so skipped pairs leave no gaps.
    int32_t kept = 0;
    for (uint32_t i = 0; i < read.pairCount; ++i) {
        const char* name = PairText(body, read, i, 0);
        const char* value = PairText(body, read, i, 1);
        if (IsSpecialPair(name))
            continue;
        GameOptions.constantNames[kept] = DuplicateString(name ? name : "");
        GameOptions.constantValues[kept] = DuplicateString(value);
        ++kept;
        // The two version names set their numbers and stay in the list as constants too. Without
        // them the previous numbers remain.
        if (name && std::strcmp(name, "VersionMajor") == 0)
            GameOptions.versionMajor = DecimalOf(value);
        else if (name && std::strcmp(name, "VersionMinor") == 0)
            GameOptions.versionMinor = DecimalOf(value);
    }
    GameOptions.constantCount = kept;
}

// The instances' box rounding and the collision index follow these two switches.
void PublishCollisionOptions()
{
    // Copies, not references: they have to be published again after the flags change.
    CollisionOptions.collisionTree = GameOptions_Flag(OptionFlag::CollisionTree);
    CollisionOptions.olderBoundingBoxes = GameOptions_Flag(OptionFlag::OlderBoundingBoxes);
}

void ApplyRead(const OptionsRead& read)
{
    // Replaces just the switches the layout carries. With flags 0110, a read mask of 0011 and read
    // flags 0001, the result is 0101.
    GameOptions.flags = (GameOptions.flags & ~read.readFlags) | read.flags;
    // A run in a window overrides the file's wish for full screen, so this has to follow the merge
    // above.
    if (InAWindow)
        SetFlag(OptionFlag::StartFullScreen, false);
    for (size_t i = 0; i < static_cast<size_t>(OptionValue::Count); ++i)
        GameOptions.values[i] = read.values[i];
    GameOptions.text = read.text;
    // The error state and the collision options take their copies from the merged flags, so they
    // come after it.
    ErrorState.everyErrorAborts = GameOptions_Flag(OptionFlag::EveryErrorAborts);
    PublishCollisionOptions();
    if (GameLoadHooks.setWindowColour)
        GameLoadHooks.setWindowColour(GameOptions_Value(OptionValue::WindowColour));
}

} // namespace

void Options_SetDefaults()
{
    // Keeps the switches that outlast a game, clears the rest and then turns the default ones on.
    GameOptions.flags = (GameOptions.flags & kKeptFlags) | kDefaultOptionFlags;
    // These numbers repeat the initial values of GameOptions, so a change to one set belongs in
    // the other.
    SetValue(OptionValue::Value1, 100);
    SetValue(OptionValue::WindowColour, 0xFFFFFF);
    SetValue(OptionValue::ColourDepth, 0);
    SetValue(OptionValue::Resolution, 0);
    SetValue(OptionValue::Frequency, 0);
    SetValue(OptionValue::Value2, 0);
    SetValue(OptionValue::Value3, 0);
    SetValue(OptionValue::Value4, 255);
    GameOptions.drawColour = 0xFFFFFF;
    // The option text points into the previous game's image, which does not outlive it.
    GameOptions.text = nullptr;
    // Reset along with the flags, since a game without an options chunk does not reach ApplyRead.
    ErrorState.everyErrorAborts = false;
    FreeConstants();
}

ChunkStatus OPTN_Load(const ChunkBody& body)
{
    int32_t first = 0;
    if (!body.Read(0, first))
        return GameData_Corrupt(body, "the chunk is too short for its layout word");
    // The sign of the first word picks the layout: a word of 0xFFFFFFFF reads as -1 and means the
    // new one, while zero or more means the old one.
    const bool newLayout = first < 0;
    OptionsRead read;
    if (newLayout) {
        int32_t version = 0;
        if (!body.Read(uint64_t{L::kNewVersionWord} * 4, version))
            return GameData_Corrupt(body, "the chunk is too short for its layout version");
        // Returns before anything is applied, so the options set before the load stay in force.
        if (version != L::kNewVersion)
            return ChunkStatus::Failed;
        // Once the fixed part is known to fit, the word reads below cannot be mistaken for zeros
        // from a short chunk.
        if (!body.Contains(0, L::kNewPairsByte))
            return GameData_Corrupt(body, "the chunk holds %u bytes, too few for its layout", body.Length());
        ReadNewFlags(body, read);
        read.pairCount = Word(body, L::kNewPairCountWord);
        read.pairsByte = L::kNewPairsByte;
    } else {
        if (!body.Contains(0, L::kOldPairsByte))
            return GameData_Corrupt(body, "the chunk holds %u bytes, too few for its layout", body.Length());
        ReadOldFlags(body, read);
        read.pairCount = Word(body, L::kOldPairCountWord);
        read.pairsByte = L::kOldPairsByte;
    }
    // Both checks finish before the first change to GameOptions, and the pair readers below rely
    // on them.
    if (ReadValues(body, newLayout, read) == ChunkStatus::Corrupt || CheckPairs(body, read) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    ApplyRead(read);
    // The inner call runs first, as its result is an argument: special pairs take effect, then the
    // rest are copied.
    KeepConstants(body, read, ApplySpecialPairs(body, read));
    return ChunkStatus::Loaded;
}

void Options_Free()
{
    // Flags, values and the option text stay as they are until Options_SetDefaults resets them.
    FreeConstants();
}
