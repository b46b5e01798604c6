/*
 * Gives fixed answers for the touch keyboard and window themes, and passes on-screen keyboard
 * requests to the system actions.
 */
#include "platform/desktop_facilities.h"

#include "basecode/logger.h"
#include "platform/device_hooks.h"
#include "platform/system_actions.h"

namespace {

constexpr int Theme_Not_Available = 1;

}  // namespace

bool Platform_Is_Touch_Keyboard_Visible() {
    return false;
}

int Platform_Show_Touch_Keyboard(bool) {
    return 0;
}

int Platform_Toggle_Onscreen_Keyboard() {
    const int rc = Platform_System_Actions().Toggle_Onscreen_Keyboard();
    // Cast for the hex format: an rc of -1 prints as 0xFFFFFFFF.
    if (rc != 0) Log_Info("create process failed err=0x%08X\n", static_cast<unsigned>(rc));
    return rc;
}

void Platform_Exit() {
    Platform_Restore_Device_Timeouts();
    Platform_System_Actions().Stop_Onscreen_Keyboard();
}

int Platform_Set_Window_Theme(void*, const char16_t*, const char16_t*, const char16_t*) {
    return Theme_Not_Available;
}
