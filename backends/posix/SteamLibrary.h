// Opening the Steam library on POSIX for the platform's Steam loader.
#pragma once

void SteamLibrary_Install();
void SteamLibrary_Remove();
