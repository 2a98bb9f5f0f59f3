// The manifest's code sections: "code", "variables" and "functions".
#pragma once

#include "GameDescription.h"
#include "ObjectView.h"

// Reads the sections present in the top-level object. The header version decides
// the layout: fields only the newer layout holds are refused in older files.
void Manifest_ReadCodeSections(ObjectView& top, uint8_t version, GameDescription& game);

// The scope names the manifest and the dump use; null for a number without one.
const char* Manifest_ScopeName(int32_t scope);
