// The per-kind finders behind the asset lookup.
#include "AssetLookup.h"

#include <cstddef>

namespace {

// Keeps one find function per asset kind in a fixed table and hands each name lookup to the finder
// of its kind.
constexpr size_t kKindCount = static_cast<size_t>(AssetKind::Count);
AssetFindFn g_finders[kKindCount] = {};

} // namespace

void AssetLookup_SetFinder(AssetKind kind, AssetFindFn find)
{
    if (kind < AssetKind::Count)
        g_finders[static_cast<size_t>(kind)] = find;
}

int32_t AssetLookup_Find(AssetKind kind, const char* name)
{
    // The kind is tested before it indexes the table, so Count gives -1 too.
    if (!name || kind >= AssetKind::Count)
        return -1;
    const AssetFindFn find = g_finders[static_cast<size_t>(kind)];
    return find ? find(name) : -1;
}

void AssetLookup_Reset()
{
    for (AssetFindFn& find : g_finders)
        find = nullptr;
}
