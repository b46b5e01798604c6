// The screen geometry and the client-state flags that the screen-output functions and the
// display-message sender read. Each value is set by its owner (the display's layout, the
// screen-size service, the GUI layout request, the connect path, the GUI layer, the key bar,
// the platform layer) and read from any thread. The geometry starts from the screen-geometry
// defaults, capped as the display caps them.
#pragma once

#include <optional>

#include "platform/win_types.h"

// The largest presentation space a session can have.
constexpr int PSPACE_MAX_COLS = 132;
constexpr int PSPACE_MAX_ROWS = 28;

// Last row and column index of the screen (0-based; never below 0).
int Screen_Last_Row();
void Screen_Set_Last_Row(int index);
int Screen_Last_Col();
void Screen_Set_Last_Col(int index);
// Cells of the screen: rows x columns.
int Screen_Cell_Count();

// The screen page last selected (0 the host screen), remembered without asking the view.
int Screen_Active_Page();
void Screen_Set_Active_Page(int page);

// The session size (rows and columns the host session uses).
int Screen_Session_Rows();
void Screen_Set_Session_Rows(int rows);
int Screen_Session_Cols();
void Screen_Set_Session_Cols(int cols);

// Set by the screen-size service and the connect path; while set, text messages are not
// checked against the screen.
bool Screen_Size_Change_Pending();
void Screen_Set_Size_Change_Pending(bool pending);

// The display's permission to draw boxes.
bool Screen_Box_Enabled();
void Screen_Set_Box_Enabled(bool enabled);

// Switches off the sender's row and column check of text messages.
bool Screen_Bounds_Check_Off();
void Screen_Set_Bounds_Check_Off(bool off);

// Set by Pspace_Set_Size; enables the screen-change notices of the screen services.
bool Screen_Pspace_Set();
void Screen_Set_Pspace_Set(bool set);
// A presentation-space change the server still owes; cleared when the new space fits.
bool Screen_Pspace_Pending();
void Screen_Set_Pspace_Pending(bool pending);

// The voice's screen-buffer-update switch: the setting screen_buffer_update until the server's
// presentation-space request sets it.
bool Screen_Buffer_Update();
void Screen_Set_Buffer_Update(bool on);
// What was set, if anything (nothing: the setting applies); a value taken here puts it back.
std::optional<bool> Screen_Buffer_Update_Set();
void Screen_Restore_Buffer_Update(std::optional<bool> on);

// The client state's status flag, cleared while a local screen is open.
int Screen_Status_Flag();
void Screen_Set_Status_Flag(int flag);

// The on-screen key bar: shown, and suppressed.
bool Screen_Key_Bar_Shown();
void Screen_Set_Key_Bar_Shown(bool shown);
bool Screen_Key_Bar_Suppressed();
void Screen_Set_Key_Bar_Suppressed(bool suppressed);

// The GUI layer: its active flag, the session's GUI-allowed flag and the kept copy of the
// active flag (a local screen switches the layer off; closing it switches it on again when
// both of the other two are set).
bool Screen_Gui_Active();
void Screen_Set_Gui_Active(bool active);
bool Screen_Gui_Allowed();
void Screen_Set_Gui_Allowed(bool allowed);
bool Screen_Gui_Active_Copy();
void Screen_Set_Gui_Active_Copy(bool active);

// The server's colours for the host screen: the GUI layout request's flag and its two colours,
// until the session ends.
struct ServerScreenColors {
    bool enabled = false;
    COLORREF foreground = 0;
    COLORREF background = 0;
};
ServerScreenColors Screen_Server_Colours();
void Screen_Set_Server_Colours(const ServerScreenColors& colours);

// The touch keyboard is shown (kept up to date by the platform layer).
bool Screen_Touch_Keyboard_Shown();
void Screen_Set_Touch_Keyboard_Shown(bool shown);
