// The game-structure packet (code, object types, scripts, names, room code and
// time lines in one piece) and the debug-information packet.
#pragma once

class Buffer_Standard;
class qzSocket;

// Each builds its whole packet in reply (from position 0), patches the size and
// sends it on the client.
void Debug_SendGameStructure(qzSocket* client, Buffer_Standard* reply);
void Debug_SendQZDebug(qzSocket* client, Buffer_Standard* reply);

// The operating-system number the packet announces.
constexpr unsigned kDebugOSType = 6;
