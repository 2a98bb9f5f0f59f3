// The data structures in the running program: the DS built-in group, the
// collector's walk over every structure, and the destruction of everything left
// at shutdown.
#pragma once

#include <cstdint>

// The handle of the one map the networking code keeps for its events (-1 until
// it makes one); the shutdown sets it back to -1.
extern int32_t NetEventMapHandle;

// The DS group in its fixed order: ds_set_precision, ds_exists, then stacks,
// queues, lists, maps, priority queues and grids.
void RegisterDsBuiltins();
// The secure map save follows the maps; the library, which owns JSON and the
// file areas, fills this at start-up.
extern void (*DsSecureMapFamily)();

// Rebinds "ds_grid_get" and "ds_grid_set": true the checked pair, false the
// unchecked one. The runner's checked-mode switch calls it.
void DsGrid_SetBoundsChecks(bool checked);

// Shutdown: every structure of every kind destroyed (maps and lists first, so
// marked nested structures go with their holders), async_load and the
// networking map handle back to -1. Slot counts stay.
void FreeAllDataStructures();

// Installs the DS group and the collector's walks; Remove destroys what is left
// and frees the slot tables.
void DataStructures_Install();
void DataStructures_Remove();
