// GIF recording from surfaces.
#pragma once

void RegisterGifBuiltins();
// Frees the GIFs never saved (their buffers too).
void Gif_CloseAll();
