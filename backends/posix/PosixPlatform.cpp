// Network state from the interface list; URLs opened by a spawned xdg-open.
#include "PosixPlatform.h"

#include "PlatformModule.h"
#include "SteamLibrary.h"

#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

// Fills the platform service table with a network check and a URL opener, and installs the Steam
// library hooks with them. A started opener is a child process whose id is kept until a later open
// or the removal finds it ended and reaps it, so nothing blocks on it.
extern char** environ;

namespace {

std::vector<pid_t> Openers;

void CollectEndedOpeners()
{
    // After an erase the next id has moved into slot i, so i stays. waitpid gives 0 for a child
    // still running, which is kept; ECHILD means there is nothing left to reap.
    for (size_t i = 0; i < Openers.size();) {
        int status = 0;
        const pid_t done = waitpid(Openers[i], &status, WNOHANG);
        if (done == Openers[i] || (done < 0 && errno == ECHILD))
            Openers.erase(Openers.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

} // namespace

bool PosixPlatform_NetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    for (const ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
        // An interface entry may carry no address, hence the null test.
        const sa_family_t family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        up = (family == AF_INET || family == AF_INET6) && (entry->ifa_flags & IFF_UP) &&
             !(entry->ifa_flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

bool PosixPlatform_OpenUrl(const char* url)
{
    CollectEndedOpeners();
    if (!url || !*url)
        return false;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // Success means that the opener started, not that it opened the URL.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    Openers.push_back(pid);
    return true;
}

void PosixPlatform_Install()
{
    PlatformServices.networkConnected = &PosixPlatform_NetworkConnected;
    PlatformServices.openUrl = &PosixPlatform_OpenUrl;
    SteamLibrary_Install();
}

void PosixPlatform_Remove()
{
    SteamLibrary_Remove();
    PlatformServices.openUrl = nullptr;
    PlatformServices.networkConnected = nullptr;
    CollectEndedOpeners();
}
