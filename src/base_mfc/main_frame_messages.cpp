// The frame's private messages: the one switch over 0x8100..0x81F0 and the small handlers of
// its rows.
#include <QTimer>

#include <unistd.h>

#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_seams.h"
#include "base_mfc/quorvantel_app.h"
#include "basecode/logger.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"

namespace {

constexpr int Tray_State_Hidden = 1;
constexpr int Power_Resume_Restore_Ms = 1000;

}  // namespace

LRESULT CMainFrame::On_Message(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload*) {
    switch (msg) {
        case UWM_DISPLAY_MSG:
            return On_Display_Message(wparam);
        case WM_COMMAND:
            return On_Command(static_cast<uint32_t>(wparam & 0xFFFF));
        case UWM_SET_CONNECTED:
            Connection_State_Changed(wparam != 0);
            return 0;
        case UWM_RESTART_SELF:
            Restart_Self();
            return 0;
        case UWM_LOAD_QVRUN:
            return Load_Key_Bound_Programs();
        case UWM_EXECUTE_HELP_KEY:
            return On_Execute_Help_Key(wparam);
        case UWM_CONNECTIONS_MENU:
            if (wparam <= 1) Build_Connections_Menu(static_cast<int>(wparam));
            return 0;
        case UWM_GET_DEVICE_NAME:
            return Get_Device_Name(reinterpret_cast<char*>(wparam), static_cast<int>(lparam));
        case UWM_SET_DEVICE_NAME:
            return Set_Device_Name();
        case UWM_POWER_RESUME:
            Log_Info("pm: PBT_APMRESUMESUSPEND request to REFRESH screen.\n");
            if (Frame_Seams().tray_state() == Tray_State_Hidden) {
                showMinimized();
                QTimer::singleShot(Power_Resume_Restore_Ms, this, [this] { showNormal(); });
            }
            Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1, 1);
            return 0;
        default:
            // The rest of the private messages come with the frame's full message switch.
            return 0;
    }
}

LRESULT CMainFrame::On_Display_Message(WPARAM) {
    // A restart is on its way: the screen no longer follows the engine.
    if (App_Restart_On_Exit.load() != 0) return 0;
    return view_->Pump_Display_Message();
}

void CMainFrame::Restart_Self() {
    if (!Frame_Seams().take_restart_request()) return;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return;
    int error = 0;
    Platform_System_Actions().Launch({std::string(path, static_cast<size_t>(n))}, &error);
}
