// The mouse task: the clicks that the view queues in the mouse mailbox, reported to the host
// as "AG" records with the clicked cell; the view's hit test that queues them; the cell
// geometry the screen's click areas come from; and the cursor mode.
//
// The view calls Mouse_Hit_Test and Mouse_Set_Cell_Geometry on the window thread; everything
// else runs on the client thread.
#pragma once

#include <cstdint>
#include <functional>

#include "basecode/wkzwinapi.h"
#include "platform/win_types.h"

// Window messages of a mouse record.
constexpr uint32_t Mouse_Button_Down = 0x201;
constexpr uint32_t Mouse_Button_Up = 0x202;
constexpr uint32_t Mouse_Double_Click = 0x203;

// Bytes of a click record on the wire: "AG~" row "~" column "~".
constexpr int Mouse_Record_Bytes = 9;

// Clears the module's state. 0. Device start.
int Mouse_Init();
// Drops every waiting click. 0, or the mailbox's error (logged).
int Mouse_Flush_Mail_Box();
// Takes the next waiting click into *out: non-zero when one was taken. A button-down is
// dropped (0) unless the mouse task itself asks, so the other waiters end on the button-up
// of a click and the same click cannot end two waits.
int Mouse_Get_Msg(MouseRecord* out);
// The clicks waiting now were made before a waiting screen began (held back while the link
// stalled): Mouse_Take_Tap passes over them, and they stay for the host.
void Mouse_Mark_Held();
// As Mouse_Get_Msg, for a waiting screen's tap: takes the first click made since the last
// Mouse_Mark_Held, and leaves the held ones where they are.
int Mouse_Take_Tap(MouseRecord* out);
// The mouse task's pass of the engine pass: one click to the host (its stand-in when a test
// set one).
void Mouse_Send_Click();
// The view's hit test of a click: message, the point packed x low and y high, the 0-based
// cell. A button-down or -up is queued for the engine; a double click does nothing. 0.
LRESULT Mouse_Hit_Test(uint32_t message, LPARAM point, int column, int row);
// The screen's cell width and client height in pixels, from which the click areas come.
void Mouse_Set_Cell_Geometry(int width, int height);
// The scroll mode of the scroll_bars setting: 2 "enabled", 3 otherwise. Asks the frame for
// its mode value first and keeps it.
int Scroll_Bar_Get_Mode();
// Called by the view after a paint that followed a new layout; nothing to do.
void Mouse_Paint_Hook();

// The click areas along the screen's edges, in pixels. No click reaches them: they are kept
// for a scroll mode that would make them live.
struct MouseClickAreas {
    Rect left_top;
    Rect left_bottom;
    Rect right_upper;
    Rect right_lower;
    Point upper_corner;
    Point lower_corner;
};
MouseClickAreas Mouse_Get_Click_Areas();

// For tests of the engine's other modules: stand-ins for the set-up and the task's pass.
// Empty ones run the module itself.
struct MouseTaskSeams {
    std::function<int()> init;
    std::function<void()> send_click;
};
MouseTaskSeams& Mouse_Task_Seams();
