// The desktop's own helpers that the program drives on other systems: the touch keyboard
// window, the on-screen keyboard program and window themes. This system has no touch keyboard
// window and no theme library, so those give the answers of their absence; the on-screen
// keyboard is a program started and ended through the system actions.
#pragma once

#include <cstdint>

// The touch keyboard window is shown; false, as there is none.
bool Platform_Is_Touch_Keyboard_Visible();
// Shows (true) or hides the touch keyboard: 0, its window being absent.
int Platform_Show_Touch_Keyboard(bool show);
// Ends the on-screen keyboard started before, or starts it; 0 on success, else the error,
// logged "create process failed err=0x%08X".
int Platform_Toggle_Onscreen_Keyboard();
// The program's last platform step: the device time-outs saved before go back, and the
// on-screen keyboard the program started ends.
void Platform_Exit();
// Gives a window a theme of the desktop's theme library: 1, as none is available.
int Platform_Set_Window_Theme(void* window, const char16_t* class_list,
                              const char16_t* sub_application, const char16_t* sub_ids);
