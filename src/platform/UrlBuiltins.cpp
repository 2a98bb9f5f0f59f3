// URLs handed to the desktop's opener, MD5 and SHA-1 digests as hex text, and
// base64.
#include "PlatformGroups.h"
#include "PlatformModule.h"
#include "UrlText.h"

#include "ArgGetters.h"
#include "Base64.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "FileAreas.h"
#include "LibBuiltins.h"
#include "MD5.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "SHA1.h"
#include "UTF8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// 0 when the opener started, 1 (after the report) when not.
double OpenUrl(std::string url, bool normalise)
{
    // Doubles as status and message: it stays null when the opener started, otherwise it holds the
    // reason for the console. The script error is the same for every reason.
    const char* failure = nullptr;
    if (url.size() > kUrlLengthLimit) {
        failure = "OpenURL: URL too long.";
    } else {
        // Normalising comes before the check for an empty text or a leading "-", so the check sees
        // exactly what the opener would be given.
        if (normalise)
            url = Url_Normalise(url);
        // An opener takes a leading "-" for a switch of its own.
        if (url.empty() || url[0] == '-')
            failure = "OpenURL: URL refused.";
        else if (!PlatformServices.openUrl || !PlatformServices.openUrl(url.c_str()))
            failure = "OpenURL: Failed to start xdg-open.";
    }
    if (!failure)
        return 0.0;
    DebugConsole->Output("%s", failure);
    ShowRuntimeError("Could not launch openUrl", false);
    return 1.0;
}

// A name without a scheme (or with a drive letter) is a file of the game's.
void UrlOpen(ScriptValue* result, int32_t argc, ScriptValue* args)
{
    // Set first so that each early return below leaves a defined 0. That is also the value of a
    // successful start, so a rejected argument shows through its error, not through the result.
    ReturnReal(result, 0.0);
    if (argc != 1) {
        ShowRuntimeError("Illegal argument count", false);
        return;
    }
    if (ValueKindOf(&args[0]) != VALUE_STRING) {
        ShowRuntimeError("Illegal argument type", false);
        return;
    }
    const std::string url = ValueStringOrEmpty(&args[0]);
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 1) {
        std::string path;
        if (LoadSave_SaveFileExists(url.c_str())) {
            path = FileAreas_SavePath(url.c_str());
        } else if (LoadSave_BundleFileExists(url.c_str())) {
            path = FileAreas_FindBundleFile(url.c_str());
        } else {
            ShowRuntimeError("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                             "saved or included file.",
                             false);
            return;
        }
        // When the file exists but no path comes back, the name goes on below and is tried as an
        // ordinary URL.
        if (!path.empty()) {
            ReturnReal(result, OpenUrl("file://" + path, false));
            return;
        }
    }
    // The comparison ignores case, so "FILE:/x" is refused as well.
    if (strncasecmp(url.c_str(), "file:/", 6) == 0) {
        ShowRuntimeError("file URI protocol not support.", false);
        return;
    }
    ReturnReal(result, OpenUrl(url, true));
}

void F_UrlOpen(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    UrlOpen(result, argc, args);
}

// The target and options are the browser window's, which the opener does not take.
void F_UrlOpenExt(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Extra arguments are cut off so that the count check in UrlOpen passes, while a call with
    // none keeps its 0 and still gets the error.
    UrlOpen(result, argc < 1 ? argc : 1, args);
}

// There is no browser page to ask, so the answer is fixed and the argument is not read.
void F_UrlGetDomain(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnString(result, "localhost");
}

// One running MD5 or SHA-1, chosen at construction. Update may be called any number of times, then
// Hex once: it finishes the context, so neither may follow it on the same object.
class Digest {
public:
    explicit Digest(bool sha1) : m_sha1(sha1)
    {
        if (m_sha1)
            SHA1Reset(&m_sha1Context);
        else
            MD5Init(&m_md5Context);
    }
    void Update(const void* data, size_t length)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (length > 0) {
            // The hash functions are fed 32-bit lengths, so longer data goes in pieces of at most
            // 1 GiB: 2.5 GiB takes three rounds of 1, 1 and 0.5.
            const uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
            if (m_sha1)
                SHA1Input(&m_sha1Context, bytes, piece);
            else
                MD5Update(&m_md5Context, bytes, piece);
            bytes += piece;
            length -= piece;
        }
    }
    // Lower-case hex: the 16 bytes of MD5 in order, the five SHA-1 words each
    // most significant digit first.
    std::string Hex()
    {
        // Room for SHA-1's 40 digits and a terminator; MD5 uses the first 32 and the zeros after
        // them end the text.
        char text[41] = {};
        if (m_sha1) {
            SHA1Result(&m_sha1Context);
            for (int i = 0; i < 5; ++i)
                std::snprintf(text + 8 * i, 9, "%08x", m_sha1Context.hash[i]);
        } else {
            MD5Final(&m_md5Context);
            for (int i = 0; i < 16; ++i)
                std::snprintf(text + 2 * i, 3, "%02x", m_md5Context.digest[i]);
        }
        return text;
    }

private:
    bool m_sha1;
    MD5Context m_md5Context {};
    SHA1Context m_sha1Context {};
};

// Hashes the text's bytes as they are stored, up to the terminating zero, which is not included.
template <bool Sha1>
void F_DigestUtf8(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    Digest digest(Sha1);
    digest.Update(text, std::strlen(text));
    ReturnString(result, digest.Hex().c_str());
}

// Hashes the bytes WideUnitBytes makes of the text instead of the text's own, so the digest
// differs from the UTF-8 variant's for the same string.
template <bool Sha1>
void F_DigestUnicode(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const std::vector<uint8_t> bytes = WideUnitBytes(ArgAsString(args, 0));
    Digest digest(Sha1);
    digest.Update(bytes.data(), bytes.size());
    ReturnString(result, digest.Hex().c_str());
}

// Fed in pieces, so a file of any size is read whole; false when it cannot be opened.
bool DigestFile(const std::string& path, Digest* digest)
{
    FILE* file = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t piece[2048];
    size_t got;
    // Only the bytes actually read are hashed: a file of 5000 bytes arrives as 2048, 2048 and 904.
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        digest->Update(piece, got);
    std::fclose(file);
    return true;
}

// The save area's file wins over the game folder's; a file in neither gives "".
template <bool Sha1>
void F_DigestFile(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const std::string name = ArgAsString(args, 0);
    std::string path;
    if (LoadSave_SaveFileExists(name.c_str()))
        path = FileAreas_SavePath(name.c_str());
    else if (LoadSave_BundleFileExists(name.c_str()))
        path = FileAreas_FindBundleFile(name.c_str());
    Digest digest(Sha1);
    // Hex runs only after the file was opened. An empty file therefore gives the digest of no
    // data, which is not the "" of a missing one. The temporary string lives until ReturnString is
    // done.
    ReturnString(result, DigestFile(path, &digest) ? digest.Hex().c_str() : "");
}

void F_Base64Encode(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const size_t length = std::strlen(text);
    // Keeps the length within the int32_t it is cast to below; a longer text gives "".
    if (length > 0x5FFFFFFFu) {
        ReturnString(result, "");
        return;
    }
    // Four characters for each group of three bytes begun, plus the terminator: 5 bytes make two
    // groups, so 4 * 2 + 1 = 9.
    std::vector<char> out(4 * ((length + 2) / 3) + 1);
    Base64Encode(text, static_cast<int32_t>(length), out.data());
    ReturnString(result, out.data());
}

// The decoded bytes up to the first zero byte.
void F_Base64Decode(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* text = ArgAsString(args, 0);
    const size_t length = std::strlen(text);
    if (length > 0x7FFFFFF0u) {
        ReturnString(result, "");
        return;
    }
    // Four characters carry three bytes, and four more are spare: 8 characters get 6 + 4 = 10. The
    // vector starts zeroed, so the spare bytes can end the string for ReturnString. The decoder is
    // told this size, not the text's length.
    std::vector<uint8_t> out(length * 3 / 4 + 4);
    Base64Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
    ReturnString(result, reinterpret_cast<const char*>(out.data()));
}

// Each function is listed under two script names, or more, where they behave alike; the template
// argument false selects MD5 and true SHA-1. The open functions check their argument count
// themselves.
const BuiltinTableRow kUrlRows[] = {
    {"url_open", F_UrlOpen, 1},
    {"Qozo_OpenURL", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"Qozo_OpenURL_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenExt, 3},
    {"Qozo_OpenURL_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"md5_string_utf8", F_DigestUtf8<false>, 1},
    {"md5_string_unicode", F_DigestUnicode<false>, 1},
    {"md5_file", F_DigestFile<false>, 1},
    {"sha1_string_utf8", F_DigestUtf8<true>, 1},
    {"sha1_string_unicode", F_DigestUnicode<true>, 1},
    {"sha1_file", F_DigestFile<true>, 1},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
};

} // namespace

// Takes the whole array, so a row added above is registered without a change here.
void Platform_RegisterUrlsAndDigests()
{
    RegisterBuiltinTable(kUrlRows);
}
