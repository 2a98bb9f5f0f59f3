// The sprite services the game data's registries and built-ins call: release,
// copies, textures at start-up, frame images for saving, bounding boxes and masks.
#pragma once

void SpriteHooks_Install();
void SpriteHooks_Remove();
