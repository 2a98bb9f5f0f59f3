// The input record and playback file: one 5,086-byte record of the game copy per
// step, little-endian, no header. -record and -playback choose the mode.
#pragma once

#include <cstdint>

constexpr int32_t kInputRecordSize = 5086;

// Opens the file the command line named (playback wins over recording).
void IO_Record_Open();
void IO_Record_Close();
bool IO_Record_Playing();
bool IO_Record_Recording();
// Appends the game copy as one record.
void IO_Record_Write();
// Replaces the game copy with the next record; at the end of the file nothing changes.
void IO_Record_Read();

// One record's bytes from the game copy, and back (tests and the file use these).
void IO_Record_Encode(uint8_t* record);
void IO_Record_Decode(const uint8_t* record, int32_t size);
