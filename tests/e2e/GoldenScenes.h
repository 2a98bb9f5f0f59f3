// Sprindle's scenes that have golden images, each driven to its golden frame. The
// offscreen test and the real window's check play the same steps, so both compare
// their frames with the same files.
#pragma once

#include "SprindleScene.h"

#include <string>
#include <vector>

namespace scene {

// Level 1 walked to the wall by the planting spot, the walk ended: the camera eases
// from here on. Frame kWallGoldenFrame of the ease is the golden one.
bool DriveToWallEase(SprindleScene& game, std::string* problem);
constexpr int32_t kWallGoldenFrame = 4;

// Level 2's corridor, the player under its roof beside the HUD.
bool DriveToRoofHud(SprindleScene& game, std::string* problem);

// The menu after the win, with its crown.
bool DriveToMenuAfterWin(SprindleScene& game, std::string* problem);

struct GoldenScene {
    const char* name;
    const char* file; // in the golden folder
    bool (*drive)(SprindleScene& game, std::string* problem);
};

// Every scene above, driven to its golden frame.
const std::vector<GoldenScene>& GoldenScenes();

} // namespace scene
