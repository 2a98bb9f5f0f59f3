// The program's own paths: the program file, the game's folder and the save
// area's prefix, each computed once and kept.
#pragma once

// The program file's full path.
const char* GetExecutablePath();
// Its folder with a "/" at the end.
const char* GetProgramDirectory();
// The game file's folder with a "/" at the end ("/" alone when the path has no
// folder); kept until the per-game reset.
const char* GetGameDirectory();
// The save area: $XDG_DATA_HOME (or $XDG_CONFIG_HOME when the header asks for the
// roaming area, flag 0x2000), "/", the game's name, "/". Empty while the game has
// no name usable as one folder name.
const char* GetSavePrePend();
// A game change hands the next game the prefix its launcher asked for.
void SetSavePrePend(const char* prefix);
// The per-game reset: the game folder and the save prefix are computed again.
void ProgramPaths_ResetGame();
