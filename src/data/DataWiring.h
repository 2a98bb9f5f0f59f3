// What the game data installs into the running program at start-up and takes
// out again at shutdown: the names that run-time error reports print, and the
// global object that the chunk loop makes before its walk.
#pragma once

void DataWiring_Install();
void DataWiring_Remove();

// The chunk loop's global object: the collector set up from the header's flag,
// a new global object in the oldest generation with a slot for every global and
// instance variable, and, with the collector on, the "GC Thread".
void GameData_MakeGlobalObject();
