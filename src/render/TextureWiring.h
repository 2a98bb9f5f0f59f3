// The texture pages' place in the running program: the game load's page, group and
// embedded-image hooks, the texture built-ins' services, and the release at exit.
#pragma once

void Textures_Install();
void Textures_Remove();
