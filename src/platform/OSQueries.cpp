// The operating-system answers: the language table, the locale, the kernel
// version and the id handed to scripts.
#include "OSQueries.h"

#include "PlatformSupport.h"
#include "SHA1.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>

namespace {

// Answers questions about the machine from three sources: environment variables for the locale,
// uname for the kernel release, and a machine id that is hashed under a fixed label. A locale text
// is cut at its separators, and its language part is lower-cased and looked up in the tables here,
// while the region is returned as written. The functions keep no state between calls and report
// failure through their results: "--", an empty string, -1 or "NOT SUPPORTED".
struct LanguagePair {
    int32_t id; // the primary language identifier the table is keyed by
    const char* code;
};

// The language table, with the identifiers its codes are filed under (46 and 3
// occur twice).
constexpr LanguagePair kLanguages[] = {
    {54, "af"},   {28, "sq"},  {132, "gsw"}, {94, "am"},  {1, "ar"},    {43, "hy"},  {77, "as"},   {44, "az"},
    {109, "ba"},  {45, "eu"},  {35, "be"},   {69, "bn"},  {126, "br"},  {2, "bg"},   {146, "ku"},  {92, "chr"},
    {3, "ca"},    {4, "zh"},   {131, "co"},  {26, "hr"},  {5, "cs"},    {6, "da"},   {140, "prs"}, {101, "dv"},
    {19, "nl"},   {9, "en"},   {37, "et"},   {56, "fo"},  {100, "fil"}, {11, "fi"},  {12, "fr"},   {98, "fy"},
    {86, "gl"},   {55, "ka"},  {7, "de"},    {8, "el"},   {111, "kl"},  {71, "gu"},  {104, "ha"},  {117, "haw"},
    {13, "he"},   {57, "hi"},  {14, "hu"},   {15, "is"},  {112, "ig"},  {33, "id"},  {93, "iu"},   {60, "ga"},
    {52, "xh"},   {53, "zu"},  {16, "it"},   {17, "ja"},  {75, "kn"},   {63, "kk"},  {83, "kh"},   {134, "qut"},
    {135, "rw"},  {87, "kok"}, {18, "ko"},   {64, "ky"},  {84, "lo"},   {38, "lv"},  {39, "lt"},   {46, "dsb"},
    {110, "lb"},  {47, "mk"},  {62, "ms"},   {76, "ml"},  {58, "mt"},   {129, "mi"}, {122, "arn"}, {78, "mr"},
    {124, "moh"}, {80, "mn"},  {97, "ne"},   {20, "no"},  {130, "oc"},  {72, "or"},  {99, "ps"},   {21, "pl"},
    {22, "pt"},   {103, "ff"}, {70, "pa"},   {107, "quz"}, {24, "ro"},  {23, "rm"},  {25, "ru"},   {133, "sah"},
    {59, "smn"},  {79, "sa"},  {108, "nso"}, {50, "tn"},  {91, "si"},   {27, "sk"},  {36, "sl"},   {10, "es"},
    {65, "sw"},   {29, "sv"},  {90, "syr"},  {40, "tg"},  {95, "tzm"},  {73, "ta"},  {68, "tt"},   {74, "te"},
    {30, "th"},   {81, "bo"},  {115, "ti"},  {31, "tr"},  {66, "tk"},   {34, "uk"},  {46, "hsb"},  {32, "ur"},
    {128, "ug"},  {67, "uz"},  {3, "ca"},    {42, "vi"},  {82, "cy"},   {136, "wo"}, {120, "ii"},  {106, "yo"},
};
// The count includes the repeated "ca" row, so adding or dropping a row means changing this number
// as well.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 120);

// Locale languages the table spells otherwise: Khmer is its "kh", and both written
// forms of Norwegian are its "no".
constexpr LanguagePair kAliases[] = {
    {83, "km"}, {20, "nb"}, {20, "nn"},
};

// The table's code for a locale's language code, or "--". The table is searched by
// code, so a code it lists after another of the same identifier is still found.
const char* TableCodeOf(const std::string& code)
{
    // An alias only supplies an identifier; the answer is the first table row with that
    // identifier. "nb" gives 20, and 20 gives "no".
    for (const LanguagePair& alias : kAliases)
        if (code == alias.code)
            for (const LanguagePair& pair : kLanguages)
                if (pair.id == alias.id)
                    return pair.code;
    // The match is exact and case-sensitive, which is why OS_LanguageOfLocale lower-cases the code
    // first.
    for (const LanguagePair& pair : kLanguages)
        if (code == pair.code)
            return pair.code;
    // An empty code ends here too, as do "c" and "posix", since no row holds them.
    return "--";
}

// HMAC-SHA1 (RFC 2104) of the message under the key.
void HmacSha1(const std::string& key, const char* message, uint8_t out[20])
{
    // The zero fill matters: a key shorter than 64 bytes has to be padded with zeros to the full
    // block.
    uint8_t block[64] = {};
    if (key.size() > sizeof block) {
        // A key longer than the block is replaced by its 20-byte digest; one of exactly 64 bytes
        // is used as it is.
        SHA1Context hashed;
        SHA1Reset(&hashed);
        SHA1Input(&hashed, key.data(), static_cast<uint32_t>(key.size()));
        SHA1Result(&hashed);
        // The digest is held as 32-bit words, read high byte first: byte 5 is word 1 shifted right
        // by 16.
        for (int i = 0; i < 20; ++i)
            block[i] = static_cast<uint8_t>(hashed.hash[i / 4] >> (24 - 8 * (i % 4)));
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[64];
    uint8_t inner[20];
    SHA1Context context;
    // Round 0 hashes the 0x36 pad and the message into inner; round 1 hashes the 0x5c pad and
    // inner into out. The context is reset in each round, so one serves both.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 64; ++i)
            pad[i] = static_cast<uint8_t>(block[i] ^ (round == 0 ? 0x36 : 0x5c));
        SHA1Reset(&context);
        SHA1Input(&context, pad, sizeof pad);
        if (round == 0)
            SHA1Input(&context, message, static_cast<uint32_t>(std::strlen(message)));
        else
            SHA1Input(&context, inner, sizeof inner);
        SHA1Result(&context);
        uint8_t* target = round == 0 ? inner : out;
        for (int i = 0; i < 20; ++i)
            target[i] = static_cast<uint8_t>(context.hash[i / 4] >> (24 - 8 * (i % 4)));
    }
}

// Up to the first of the stop characters.
std::string PartUntil(const std::string& text, size_t from, const char* stops)
{
    // A start equal to the length is allowed and yields "", as for the region of "en_". Beyond
    // that, substr would throw.
    if (from > text.size())
        return {};
    const size_t end = text.find_first_of(stops, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace

int32_t OS_GetType()
{
    return kOSTypeLinux;
}

// The result is never empty, so a caller has to compare with "NOT SUPPORTED" before deriving an
// id: OS_AppSpecificId hashes whatever text it is given.
std::string OS_GetMachineId()
{
    const std::string id = OS_ReadMachineId();
    return id.empty() ? std::string("NOT SUPPORTED") : id;
}

std::string OS_AppSpecificId(const std::string& machineId)
{
    // The label is the HMAC message and the machine id the key. Changing a single character here
    // changes the id on every machine.
    static const char kLabel[] = "runner device id";
    uint8_t digest[20];
    HmacSha1(machineId, kLabel, digest);
    std::string id;
    char digits[3];
    // Only the first 16 of the 20 digest bytes are used: 32 hex digits and four dashes make 36
    // characters.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        std::snprintf(digits, sizeof digits, "%02x", digest[i]);
        id += digits;
    }
    return id;
}

std::string OS_UserLocale()
{
    // An empty variable counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

// "pt_BR.UTF-8" is cut to "pt" and found; "C.UTF-8" becomes "c" and gives "--".
std::string OS_LanguageOfLocale(const std::string& locale)
{
    std::string code = PartUntil(locale, 0, "_.@");
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return TableCodeOf(code);
}

std::string OS_RegionOfLocale(const std::string& locale)
{
    const size_t underscore = locale.find('_');
    // An underscore after "." or "@" belongs to the codeset or modifier, so "en.ISO_8859-1" has no
    // region. With neither character present, find_first_of returns npos, the largest value, and
    // the test passes.
    if (underscore == std::string::npos || underscore > locale.find_first_of(".@"))
        return {};
    return PartUntil(locale, underscore + 1, ".@");
}

// "6.8.0-45-generic" gives 6 * 65536 + 8 = 393224; whatever follows the minor number is ignored.
double OS_VersionFromRelease(const char* release)
{
    if (!release)
        return -1.0;
    uint32_t parts[2] = {};
    const char* p = release;
    for (int part = 0; part < 2; ++part) {
        // For a text such as "6", this reads the terminating null, finds no dot and returns before
        // p is used again.
        if (part == 1 && *p++ != '.')
            return -1.0;
        int digits = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
            // A sixth digit is refused before it is added, so the sum stays at or below 99999 and
            // cannot overflow. Leading zeros count as digits.
            if (digits == 5)
                return -1.0;
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(*p - '0');
        }
        // Each is a 16-bit word of the number.
        if (digits == 0 || parts[part] > 0xFFFF)
            return -1.0;
    }
    // The sum is done in double because a major number of 32768 or more would overflow a signed
    // 32-bit result.
    return static_cast<double>(parts[0]) * 65536.0 + parts[1];
}

double OS_Version()
{
    utsname name {};
    if (uname(&name) != 0)
        return -1.0;
    return OS_VersionFromRelease(name.release);
}

// 6 GiB comes back as 4294967295, where a plain cast would have wrapped it to 2 GiB.
uint32_t OS_CapByteCount(uint64_t bytes)
{
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}
