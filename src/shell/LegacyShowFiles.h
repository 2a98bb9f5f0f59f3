// The back ends of the legacy image, video and text display members: each accepts
// its file and shows nothing; true means the file was taken.
#pragma once

bool ShowImageFile(const char* fileName);
bool ShowVideoFile(const char* fileName);
bool ShowTextFile(const char* fileName);
