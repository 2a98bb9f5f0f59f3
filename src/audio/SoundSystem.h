// Start-up, per-frame tick and shutdown of the whole sound system (device,
// context, legacy sounds and the audio engine), and its status announcement.
#pragma once

class ChunkBody;
enum class ChunkStatus;

bool SoundSystem_Init();
bool SoundSystem_Quit();
void SoundTick();
// Queues {"event_type": "audio_system_status", "status": "available"} as other event 75.
void Audio_PostSystemStatus();
// The prepare sequence's sounds step: the system, then the preloaded legacy sounds.
bool SoundSystem_PrepareSounds();

// The chunk loop's "SOND" and "AUDO" readers: the engine's while it is on, else the legacy ones.
ChunkStatus AudioChunk_LoadSounds(const ChunkBody& body);
ChunkStatus AudioChunk_LoadWaves(const ChunkBody& body);
