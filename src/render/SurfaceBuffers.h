// The surface half of the byte buffers' hooks (buffer_get_surface,
// buffer_set_surface), installed with the renderer.
#pragma once

void Surface_InstallBufferHooks();
void Surface_RemoveBufferHooks();
