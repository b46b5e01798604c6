// Beeps by kind: wave files of the "Wav" folder (relative to the current folder) through the
// process's one wave player, with the system's message beeps where a file cannot be played.
// One sound at a time: every call here holds the player until its sound has ended, the pause
// of a double beep included.
#pragma once

#include <cstdint>

// Plays a wave file and returns once it has played: 0 played; 1 the file could not be opened
// (logged for the first such file of a run only); else the player's WaveResult.
int Play_Wave_File(const char* path);
// A new run as far as the log goes: the next file that cannot be opened is logged again.
void Platform_Reset_Beeps();

// Plays beep kind 1..8 or 40:
//   1 "Wav\shortbeep.wav"; 2 "Wav\longbeep.wav"; 3 "Wav\doublebeep.wav" twice, 250 ms apart;
//   5 "Wav\doublebeep.wav" once; 6 "Wav\alarmbeep.wav" twice, 250 ms apart;
//   7 "Wav\outofrange.wav" while oor_beep is on; 8 "Wav\quickcl.wav";
//   4, and 40 while play_wave_sound is on, only a message beep. Other kinds sound nothing.
// A file that cannot be played gives the message beep of its kind (kind 6: 3, then 6).
void Platform_Play_Beep(int kind);

// The message beep of a beep kind: 1, 4 and 7 asterisk, 2 exclamation, 3 question, 6 question
// twice 10 ms apart, 8 hand, 40 asterisk while play_wave_sound is on; others none.
void Platform_Message_Beep(int kind);

// Sets the player's volume to level 0..15 (level × 4096 + 4095 on both channels, 0 for 0 or
// less, at most 0xFFFF); an unchanged volume is not set again.
void Platform_Set_Volume(int level);
