// The sequences that begin and end games and rooms: the run start, the game start,
// entering and leaving rooms, the switch between them, the game end, and the
// persistent instances carried from one room into the next.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CRoom;

// The built-in `room`: the current room's index.
extern int32_t CurrentRoomIndex;
// Steps completed in this game.
extern int32_t FrameCounter;

void Run_Start();
void StartGame();
void StartRoom(int32_t room, bool newGame);
void EndRoom(bool gameEnd);
void SwitchRoom(int32_t room);
void EndGame();
// Carries out a pending room change after the frame: false when the game ends.
bool RoomFlow_ApplyPendingChange();
// The running copy of a room (null when it has none).
CRoom* RoomFlow_Running(int32_t room);
// -headless ended the run as the first room was about to run Room Start (the
// program then shuts down with the exit code, running no more game events).
bool RoomFlow_HeadlessEnded();
// A new run: the first room has not started.
void RoomFlow_Reset();
int32_t RoomFlow_RoomCount();
// A loaded game's rooms take the place of the running ones (room slot i is rooms[i],
// null for a room not visited) and `current` becomes the current room. The old
// rooms and every instance are freed without an event; the new current room's
// instances are the caller's to file. rooms is left empty.
void RoomFlow_ReplaceRooms(std::vector<CRoom*>& rooms, int32_t current);
// Deletes the rooms without running any event (a run ended by -headless).
void RoomFlow_FreeRooms();
// Shutdown: deletes the carried copies and frees the list.
void CarriedInstances_Free();
int32_t CarriedInstances_Count();
// The persistent instances carried from the room that ended, until the next takes
// them (a Clean Up as a room goes or the game ends runs meanwhile).
CInstance* CarriedInstances_At(int32_t index);

#ifdef ENGINE_FUZZ_CHECKS
// The fuzz build's check after a room switch: the id table holds exactly the
// current room's instances (both lists, those with an id).
void RoomFlow_CheckIdTable();
#endif
