// What the operating system and the machine tell a game, as Linux answers it:
//
// - os_type and OS_GetType are 6, the value of os_linux (the Windows build's 0 is
//   os_windows).
// - os_version is the kernel release "major.minor..." as major * 65536 + minor;
//   -1 when it cannot be read.
// - The language and region come from LC_ALL, then LC_MESSAGES, then LANG
//   ("ll_CC.codeset@modifier"): the language is "ll" only when the language table
//   holds that language, else "--"; the region is "CC", or "" without one. "C"
//   and "POSIX" give "--" and "".
// - The adapter's description is the GL renderer's name; its ids and memory sizes
//   are 0 unless known, memory sizes above 4 GiB capped; the two device keys are
//   null pointers.
// - "udid" is an id of this program's own, derived from the machine id and a fixed
//   label (never the machine id itself, which other programs key on), formatted
//   8-4-4-4-12 and stable across runs; "NOT SUPPORTED" when there is no machine id.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kOSTypeLinux = 6;

int32_t OS_GetType();

// The machine identifier, or "NOT SUPPORTED" when it cannot be read.
std::string OS_GetMachineId();
// The id scripts see for a machine id: 36 characters, 8-4-4-4-12 lower-case hex.
std::string OS_AppSpecificId(const std::string& machineId);

// The user's locale text ("" when none of the three variables is set).
std::string OS_UserLocale();
// The language code for a locale text: "--" when the table does not hold it.
std::string OS_LanguageOfLocale(const std::string& locale);
// The region ("CC") of a locale text, or "".
std::string OS_RegionOfLocale(const std::string& locale);

// major * 65536 + minor of a release text "major.minor...", or -1.
double OS_VersionFromRelease(const char* release);
// The running kernel's version number, or -1.
double OS_Version();

// A byte count as the adapter record's unsigned 32-bit field holds it: above
// 4 GiB - 1 it is capped, never wrapped.
uint32_t OS_CapByteCount(uint64_t bytes);
