// The program's side of an outside voice engine (text to speech and recognition). No engine is
// ever loaded here, so every function answers as the program does without one; the speech
// agent is the voice link that works.
#pragma once

#include <cstddef>

#include "basecode/voice_link.h"

// Client events the voice announces (1 to 20); the out-of-range and out-of-sync events beep
// in place of speech when the event-beep flag is on.
constexpr int Voice_Event_First = 1;
constexpr int Voice_Event_Last = 20;
constexpr int Voice_Event_Out_Of_Range = 4;
constexpr int Voice_Event_Out_Of_Sync = 5;

// A VoiceControlCode (basecode/neighbours.h): sets or reads a part's state; 0 while that part
// does not run.
int Voice_Control(int state);
// Speaks a text of 1 to 511 bytes; 1 when nothing was sent.
int Voice_Send_TTS(const char* text, size_t length, bool keep);
// Hands the recognition rules to the engine; 1 when no engine took them. The rules kept from
// before are dropped either way.
int Voice_Set_ASR_Rules(const char* rules, size_t length, bool apply);
// Puts the recogniser's levels back; 1 when no recogniser runs.
int Voice_Reset_Levels();
// Announces a client event; 1 when nothing was spoken.
int Voice_Announce_Event(int event);
// Stops a part (VoiceTerminateMode); 0.
int Voice_Terminate(int mode);

// Installs the link through which the lower layers call these (engine start).
void Voice_Install_Link();

// The event-beep flag: the voice_enabled setting, so a device set up for voice still hears
// its range and sync events when no engine speaks them.
bool Voice_Event_Beep_On();
