// The clipboard keys: Shift+Left and Shift+Right mark text along the cursor's row, Ctrl+C
// copies the marked text, Ctrl+V pastes the clipboard's text to the host as one scan-style
// "AD" record. The clipboard itself is the window side's: copy and paste cross to it by a
// send to the main frame (UWM_CLIPBOARD_TEXT).
//
// Client thread only (the keyboard task); the selection is this thread's state.
#pragma once

#include <cstddef>

#include "basecode/key_record.h"
#include "network/host_record.h"

// Setting `clipboard`.
constexpr int Clipboard_Off = 0;
constexpr int Clipboard_Copy_And_Paste = 1;
constexpr int Clipboard_Copy_Only = 2;
constexpr int Clipboard_Paste_Only = 3;
// The keys work only with servers above this version.
constexpr int Clipboard_Min_Server_Version = 128;

constexpr KeyCode Clipboard_Key_Mark_Left = 0x250001;   // Shift+Left
constexpr KeyCode Clipboard_Key_Mark_Right = 0x270001;  // Shift+Right
constexpr KeyCode Clipboard_Key_Copy = 0x430302;        // Ctrl+C
constexpr KeyCode Clipboard_Key_Paste = 0x561602;       // Ctrl+V

// Columns of a row that a selection can mark.
constexpr int Clipboard_Columns = 132;
// Longest text one paste sends: the most a three-digit length field can count (one "AD"
// record of that length stays within HOST_RECORD_MAX).
constexpr size_t Clipboard_Paste_Max = 999;
static_assert(sizeof("AD~00~0~999~~ ~") - 1 + Clipboard_Paste_Max <= HOST_RECORD_MAX);

// Offers a packed key; 1 when it was a clipboard key and was used, 0 when it goes on to the
// host. Any key that is not used ends a selection (the host is asked to draw the screen
// again when cells were marked).
int Clipboard_Key_Dispatch(KeyCode key);
// Forgets the selection without touching the screen (tests, and a new session).
void Clipboard_Reset_Selection();
