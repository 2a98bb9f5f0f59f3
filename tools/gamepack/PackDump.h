// Prints a game data file as readable text: the container, then every chunk with
// its records, references resolved to offsets and strings shown.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

// False when the file is damaged; the text then says where, after everything
// that could be read.
bool Pack_Dump(std::vector<uint8_t>& file, std::ostream& out);
