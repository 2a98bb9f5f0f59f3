// The activation list holds each instance once, at its first change in the step; a
// with over an object still visits the listed ones in the order of their latest.
#pragma once

#include <cstdint>

class CInstance;

// Lists the instance (once) and takes this as its latest change. Left: it was put
// to sleep and told the selections so itself, so the list's stamp stays.
void ActivationChanges_Note(CInstance* instance, bool left = false);
// Some instance was listed again since the list was last empty.
bool ActivationChanges_Repeated();
// The order of the listed instance's latest change among this step's changes.
uint64_t ActivationChanges_Latest(const CInstance* instance);
