// The room record of the game save, shared by the stream's writer and reader.
#pragma once

class CRoom;
class IBuffer;

// Reports the physics error (which ends the game) for a room with physics and
// writes the record all the same; false when a write failed.
bool GameSave_WriteRoom(CRoom* room, IBuffer* buffer);
// A new room, not in play, holding the record's settings, tiles, layers and
// instances (in no object list, id table or layer); null when the record is short
// or damaged.
CRoom* GameSave_ReadRoom(IBuffer* buffer);
