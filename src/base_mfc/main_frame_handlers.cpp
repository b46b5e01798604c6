// The frame's larger message handlers: show-screen flags, tray maximise, screen size and font
// switching, the session hand-over, menu edits, key actions, the echo test's end and the tray
// animation.
#include "base_mfc/main_frame.h"

LRESULT CMainFrame::On_Show_Screen(WPARAM, LPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Tray_Maximize(WPARAM, LPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Client_Screen_Size(WPARAM, LPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Recalculate_Screen_Size(WPARAM, LPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Font_Switch(WPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Font_Larger() {
    return 0;
}

LRESULT CMainFrame::On_Font_Smaller() {
    return 0;
}

LRESULT CMainFrame::On_Session_Mutex_Sync() {
    return 0;
}

LRESULT CMainFrame::On_Menu_Edit(uint32_t, WPARAM) {
    return 0;
}

LRESULT CMainFrame::On_Execute_Action() {
    return 0;
}

LRESULT CMainFrame::On_Execute_Help_Key(WPARAM wparam) {
    return Launch_Key_Bound_Program(static_cast<int>(wparam));
}

LRESULT CMainFrame::On_Echo_Test_Done() {
    return 0;
}

LRESULT CMainFrame::On_Tray_Animate() {
    return 0;
}

LRESULT CMainFrame::On_Tray_Reset_Icon() {
    return 0;
}

LRESULT CMainFrame::On_Active_Connection_Size() {
    return 0;
}
