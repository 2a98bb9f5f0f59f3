// Addresses cut into the parts a connection needs. Only what reaches the request
// line is rewritten; the query keeps its own encoding.
#include "HttpURL.h"

#include "MemoryManager.h"
#include "RefString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix fails too, as its closing zero differs from the prefix's next
    // letter.
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Bytes that may not stand bare in a request line or that a server reads as a
// separator of its own.
bool Unsafe(unsigned char c)
{
    // The percent sign is not in the set, so an escape already in the address passes unchanged:
    // "%20" does not become "%2520". strchr would also match a zero byte, but the first test has
    // caught that already.
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

std::string Encoded(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (Unsafe(c)) {
            out += '%';
            // The high four bits come first: byte 0xE9 is written as "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Decoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist before they are read. A percent sign without two hex digits after
        // it is kept as it stands, so "50%" stays "50%".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "." and ".." segments folded as a browser folds them; ".." never climbs above the root.
std::string FoldDotSegments(const std::string& path)
{
    std::vector<std::string> kept;
    size_t start = 1;
    // The equal case lets the empty segment after a closing slash be read, so "/a/" keeps its
    // slash.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        const bool last = end == std::string::npos;
        if (last)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            // An empty last segment stands for the closing slash: "/a/b/.." becomes "/a/", not
            // "/a".
            if (last)
                kept.emplace_back();
        } else if (segment == ".") {
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : kept)
        out += "/" + segment;
    // The last segment always adds an entry, so only an empty path gets the "/" here.
    return out.empty() ? "/" : out;
}

bool HostValid(const std::string& host)
{
    if (host.empty())
        return false;
    // The first character outside the set must be the closing bracket at the very end: in "[::1]"
    // that is index 4 of 5 characters. "[]" is too short to pass.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") ==
           std::string::npos;
}

// "digits" up to 65535; false otherwise.
bool ReadPort(const std::string& text, uint16_t* port)
{
    // The length is checked before converting, so strtol cannot overflow. On failure the caller's
    // port keeps its value.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// Cuts "[user[:password]@]host[:port]"; the password is never kept.
bool CutAuthority(const std::string& authority, bool https, HttpUrlParts* parts)
{
    std::string hostPort = authority;
    std::string user;
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        // The name is cut before it is decoded, so an escaped separator stays part of it:
        // "a%40b:pw@host" gives "a@b". The host starts after the last "@", so a bare "@" in the
        // password does no harm.
        user = Decoded(authority.substr(0, authority.find_first_of(":@")));
        hostPort = authority.substr(at + 1);
    }
    std::string host = hostPort;
    uint16_t port = https ? 443 : 80;
    const size_t close = hostPort.find(']');
    // The search starts at the bracket, so the colons inside an IPv6 literal are not taken for the
    // port's: "[::1]:8080" gives "[::1]" and 8080.
    const size_t colon = hostPort.find(':', close == std::string::npos ? 0 : close);
    if (colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        const std::string digits = hostPort.substr(colon + 1);
        // A colon with nothing after it keeps the scheme's default port.
        if (!digits.empty() && !ReadPort(digits, &port))
            return false;
    }
    if (!HostValid(host))
        return false;
    // Strings are allocated only once host and port have passed, so a refusal leaves parts
    // untouched.
    parts->host = DuplicateString(host.c_str());
    parts->userName = user.empty() ? nullptr : DuplicateString(user.c_str());
    parts->port = port;
    parts->secure = https || port == 443;
    return true;
}

} // namespace

// The old contents of parts are overwritten, not freed; parts filled earlier must go through
// HTTP_FreeURLParts first.
bool HTTP_ParseURL(const char* url, HttpUrlParts* parts)
{
    *parts = HttpUrlParts{};
    const std::string text = url ? url : "";
    bool https = false;
    size_t at = 0;
    if (StartsWithNoCase(text, "https://")) {
        https = true;
        at = 8;
    } else if (StartsWithNoCase(text, "http://")) {
        at = 7;
    } else {
        return false;
    }
    std::string rest = text.substr(at);
    // The fragment goes first, so a slash or question mark inside it cannot be taken for the start
    // of the path or query.
    rest = rest.substr(0, rest.find('#'));
    const size_t pathStart = rest.find_first_of("/?");
    const std::string authority = rest.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "" : rest.substr(pathStart);
    std::string query;
    // The query is split off before folding, so dots in it survive: "/a/../b?x=/../c" becomes
    // "/b?x=/../c".
    if (const size_t mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark);
        path = path.substr(0, mark);
    }
    if (!CutAuthority(authority, https, parts)) {
        HTTP_FreeURLParts(parts);
        return false;
    }
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    const std::string line = Encoded(FoldDotSegments(path)) + Encoded(query);
    parts->path = DuplicateString(line.c_str());
    return true;
}

void HTTP_FreeURLParts(HttpUrlParts* parts)
{
    MEM_FREE(parts->host);
    MEM_FREE(parts->path);
    MEM_FREE(parts->userName);
    *parts = HttpUrlParts{};
}
