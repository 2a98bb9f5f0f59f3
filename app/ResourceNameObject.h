// The "resource" object of collector games: every existing resource's name
// mapped to its index, made once the game's chunks are loaded.
#pragma once

void Resource_MakeNameObject();
