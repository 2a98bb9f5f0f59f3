// The text rules of the URL and digest built-ins.
#include "UrlText.h"

#include "UTF8.h"

// Tidies a URL's slashes on its own copy and, separately, turns UTF-8 text into bytes.
std::string Url_Normalise(std::string url)
{
    for (char& c : url) {
        if (c == '\\')
            c = '/';
    }
    size_t at = 0;
    while ((at = url.find("//", at)) != std::string::npos) {
        // The position stays put after an erase, so longer runs keep shrinking: "a///b" becomes
        // "a//b", then "a/b".
        if (at > 0 && url[at - 1] == ':')
            ++at;
        else
            url.erase(at + 1, 1);
    }
    return url;
}

std::vector<uint8_t> WideUnitBytes(const char* text)
{
    std::vector<uint8_t> bytes;
    const auto unit = [&bytes](uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    for (const char* p = text ? text : ""; *p;) {
        const uint32_t c = UTF8_DecodeChar(p);
        if (c == 0)
            break;
        unit(c & 0xFFFF);
        // U+1F600 gives 0xF600, then 0x0001: bytes 00 F6 01 00.
        if (c > 0xFFFF)
            unit(c >> 16);
    }
    return bytes;
}
