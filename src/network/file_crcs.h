// The CRC-32 of the running program and of the companion library that the login reports.
// Each is computed once, by the first connect (the program's may be read ahead); a missing
// file counts as 0.
#pragma once

#include <cstdint>

// Starts reading the program's sum on a thread of its own, for the first connect to take.
void Crc32_Program_File_Ahead();
void Crc32_Program_File();
void Crc32_Companion_File();
uint32_t Connect_Program_Crc();
uint32_t Connect_Companion_Crc();
// Forgets both, so the next calls read the files again.
void Crc32_Forget_Files();
