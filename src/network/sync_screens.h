// What the out-of-sync manager shows: the status indicator at row 0 just right of the session
// (shared with the out-of-range monitor), the "[ Linking ]" screen and the
// "[ Session Ended ]" screen.
//
// Client thread only.
#pragma once

// ---- The status indicator ----

// Shows ch in reverse video, keeping the cell, the cursor and the page it covers.
void Sync_Show_Indicator(int ch);
// Puts the covered cell, cursor and page back; in GUI mode invalidates the view when asked.
void Sync_Hide_Indicator(int invalidate);
int Sync_Indicator_Shown();
// Shows ch in normal video for an odd n, reverse for an even one.
void Sync_Blink_Indicator(int ch, int n);

// ---- The two screens ----

// "[ Linking ]", with the abort key's name; the retry count line goes at column 5 row 3.
void Sync_Show_Linking_Screen();
void Sync_Show_Retry_Line(int probe);
// Closes "[ Linking ]" when it is the active page: true then (the view needs no other
// invalidation).
bool Sync_Close_Linking_Screen();
// "[ Session Ended ]"; with the text form (use_screen_dialog) its lines are written too.
void Sync_Show_Session_Ended_Screen(bool with_text);
void Sync_Close_Session_Ended_Screen();

// Back to nothing shown (client start and tests).
void Sync_Screens_Init();
