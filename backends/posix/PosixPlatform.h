// The platform services on POSIX: whether a network is up (an interface other
// than the loopback, up, with an address) and opening a URL or file with
// "xdg-open", started without a shell with the URL as its only argument. Both
// run on the main thread; an opener is never waited for, and ended openers are
// collected at the next open and at removal. Installing also gives the platform
// its way to open the Steam library (SteamLibrary.h).
#pragma once

void PosixPlatform_Install();
void PosixPlatform_Remove();

bool PosixPlatform_NetworkConnected();
// False when the opener could not be started.
bool PosixPlatform_OpenUrl(const char* url);
