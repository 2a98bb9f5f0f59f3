// The room folder's start-up and shutdown: the layer manager's hooks into the game
// data, the rooms and the game loop.
#pragma once

void Room_Install();
void Room_Remove();
