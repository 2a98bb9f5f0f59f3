// Reads a game folder's manifest ("game.json") into a GameDescription. Every
// problem is a ManifestError whose text names the file and the field at fault.
#pragma once

#include "GameDescription.h"

#include <stdexcept>
#include <string>

constexpr const char* kManifestName = "game.json";

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

GameDescription Manifest_Read(const std::string& folder);
// The same from manifest text; file names the text in messages.
GameDescription Manifest_Parse(const std::string& text, const std::string& file);
