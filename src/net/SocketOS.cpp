// Start-up, failure texts and name resolution over the installed socket back end.
#include "SocketOS.h"

#include "Console.h"
#include "MemoryManager.h"

#include <cstdio>
#include <cstring>

// Starts with every hook null. The functions here test startup, lastError and resolve before
// calling them, so they can run before a back end is installed.
SocketHookTable SocketOS;

namespace {

bool Started = false;

struct ErrorText {
    int32_t code;
    const char* text;
};

// The texts keep their historic slips: games and tools compare them.
constexpr ErrorText ErrorTexts[] = {
    {10004, "Error (WSAEINTR): interrupted system call\n"},
    {10009, "Error (WSAEBADF): bad file number\n"},
    {10013, "Error (WSAEACCES): permission denied\n"},
    {10014, "Error (WSAEFAULT): bad address\n"},
    {10022, "Error (WSAEINVAL): invalid argument\n"},
    {10024, "Error (WSAEMFILE): too many open files\n"},
    {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {10037, "Error (WSAEALREADY): operation already in progress\n"},
    {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {10040, "Error (WSAEDESTADDRREQ): message too long\n"},
    {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {10042, "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n"},
    {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

} // namespace

void Socket_StartWinsock()
{
    if (Started)
        return;
    if (SocketOS.startup == nullptr || SocketOS.startup() != 0)
        DebugConsole->Output("Error: Cant init winsock\n");
    // Set even when start-up failed, so the attempt and its message come once and Socket_Started
    // tells only that it was tried.
    Started = true;
}

bool Socket_Started()
{
    return Started;
}

// Returns null for a code without an entry, such as 10054 (kSockReset); Socket_ReportLastError
// then prints nothing. The texts bring their own line ends.
const char* Socket_ErrorText(int32_t code)
{
    for (const ErrorText& entry : ErrorTexts)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

void Socket_ReportLastError()
{
    if (SocketOS.lastError == nullptr)
        return;
    if (const char* text = Socket_ErrorText(SocketOS.lastError()))
        DebugConsole->Output("%s", text);
}

bool Socket_ResolveAddress(const char* host, SocketAddress* address)
{
    if (host == nullptr || SocketOS.resolve == nullptr)
        return false;
    // Only the exact word: other spellings go through the look-up.
    if (std::strcmp(host, "localhost") == 0)
        host = "127.0.0.1";
    // Resolved into a local first, so the caller's address stays untouched when the look-up fails.
    SocketAddress found;
    if (!SocketOS.resolve(host, &found))
        return false;
    // Only the host was resolved; the caller has to fill in the port afterwards.
    found.port = 0;
    *address = found;
    return true;
}

void Socket_FormatAddress(const SocketAddress& address, char (&text)[16])
{
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address.bytes[0], address.bytes[1],
                  address.bytes[2], address.bytes[3]);
}

// The caller owns the block and must give it back to the memory manager. It is 16 bytes whatever
// the text's length.
char* Socket_ResolveToText(const char* host)
{
    SocketAddress address;
    if (!Socket_ResolveAddress(host, &address))
        return nullptr;
    char text[16];
    Socket_FormatAddress(address, text);
    char* copy = static_cast<char*>(MEM_ALLOC(sizeof text));
    std::memcpy(copy, text, sizeof text);
    return copy;
}
