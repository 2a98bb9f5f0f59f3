// The audio debug panels the overlay draws for flag bits 4 and 5: the library's
// sources ("Audio Debug!") and the chosen sync group.
#pragma once

void AudioPanels_DrawSources();
void AudioPanels_DrawSyncGroup();
