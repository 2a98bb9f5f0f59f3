// Finding a resource by name: each registry installs its own find-by-name at
// start-up; a kind whose registry is not there finds nothing. Names compare
// exactly (case-sensitive), as each registry's own find does.
#pragma once

#include <cstdint>

// In the order asset_get_index searches them.
enum class AssetKind : uint8_t {
    Sprite,
    Sound,  // the legacy sound system
    Object,
    Audio,  // the audio engine's sound assets
    Background,
    Path,
    Font,
    TimeLine,
    Script,
    Room,
    Shader,
    Count,
};

// The index of the resource of that name, or -1.
using AssetFindFn = int32_t (*)(const char* name);

// Installs (or with null, removes) the finder of one kind.
void AssetLookup_SetFinder(AssetKind kind, AssetFindFn find);
// The kind's answer for the name; -1 when the kind has no finder or the name is null.
int32_t AssetLookup_Find(AssetKind kind, const char* name);
// Removes every finder (the registries install theirs again at start-up).
void AssetLookup_Reset();
