// What the main frame asks of modules that are not built yet: each slot starts with what a
// program without that module does, and the module fills its slots when it comes. Tests set
// slots to watch the frame or to stand in for the display's font fitting. Window thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "base_mfc/quorvantel_app.h"
#include "basecode/wkzwinapi.h"
#include "engine/mouse_task.h"
#include "platform/data_files.h"
#include "platform/device_hooks.h"
#include "platform/qt/dialog_runner.h"
#include "platform/win_types.h"
#include "platform/window_port.h"
#include "printer/printer.h"
#include "scanner/scanner.h"

struct FrameSeams {
    // ---- Start-up steps of other modules ----
    // The platform layer's data-file table (relocates the data files per user).
    std::function<void()> load_file_table = [] { Platform_Load_File_Table(); };
    // The platform layer's two font steps; the second names the font file.
    std::function<void(const char* font_file)> platform_font_step = [](const char*) {};
    // The scanner picks its engine and the printer is created here.
    std::function<void()> open_scanner = [] { Scanner_Open_Device(); };
    std::function<void()> create_printer = [] { Printer_Create(); };
    // The platform layer's start-up steps: the device settings, the second step, the task bar.
    std::function<void()> apply_device_settings = [] { Platform_Apply_Device_Settings(); };
    std::function<void(int)> platform_second_step = [](int) {};
    std::function<void()> platform_taskbar_step = [] {};
    // The WLAN interface fills it: the interface is open.
    std::function<bool()> wlan_is_available = [] { return false; };
    // Milliseconds the system has been up; empty reads /proc/uptime.
    std::function<uint64_t()> system_uptime_ms;

    // ---- Sessions and the other instances ----
    // The transfer installs fill it: a restart request is pending; taken once.
    std::function<bool()> take_restart_request = [] { return false; };

    // ---- Devices and integrations ----
    // The engine's cursor mode, worked out again after the scroll-bar text changed.
    std::function<void()> refresh_scroll_bar_mode = [] { Cursor_Get_Mode(); };
    // The engine has no message queue of the client thread yet: a key or mouse message for it.
    std::function<void(uint32_t msg, WPARAM, LPARAM)> post_to_client_thread = [](uint32_t, WPARAM,
                                                                                 LPARAM) {};

    // (end work)
    // The scanner's engine close, and the close of the handle the frame keeps.
    std::function<void()> close_scanner = [] { Scanner_Close_Engine(); };
    std::function<void()> close_scanner_handle = [] { Scanner_Close_Handle(); };
    std::function<void()> destroy_printer = [] { Printer_Destroy(); };
    // The WLAN interface fills it.
    std::function<void()> close_wlan = [] {};
    // Ends the process at once without freeing anything: the close takes it when the client
    // thread did not end, since that thread may still use all the program holds.
    std::function<void()> end_process = [] { std::_Exit(1); };

    // (message switch work)
    // The tool dialogs that the frame tracks, in the order 0x8179 closes them.
    enum class ToolDialog { KeyTest, ScanTest, Ping, RadioSheet, ConnectionSwitcher, ConfigSheet };

    // Scanner command n (a message's case number) with the message, and the wedge mode.
    std::function<LRESULT(int command, uint32_t msg, WPARAM, LPARAM)> scan_command =
        [](int n, uint32_t msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
        return Scan_Command(n, msg, wparam, lparam);
    };
    std::function<void(int wedge)> scan_set_wedge_mode = [](int wedge) {
        Scanner_Set_Wedge_Mode(wedge);
    };
    // The printer: opening its port (false: it did not open), its status to the host (handed
    // to the client thread, which owns the link) and the end of its job from the frame.
    std::function<bool(LPARAM printer)> printer_open_comm = [](LPARAM printer) {
        return Printer_Open_Comm(reinterpret_cast<PrinterRecord*>(printer)) == 0;
    };
    std::function<void()> printer_send_status = [] { Win_Send_Printer_Status(); };
    std::function<void()> printer_abort_from_frame = [] { Printer_Abort_From_Frame(); };
    // The tool dialogs fill these: which one is open, its close (WM_CLOSE with the flag), and
    // the receive operation of the key test and the scan test for forwarded messages.
    std::function<bool(ToolDialog dialog)> tool_dialog_open = [](ToolDialog) { return false; };
    std::function<void(ToolDialog dialog, WPARAM flag)> close_tool_dialog = [](ToolDialog, WPARAM) {
    };
    std::function<void(ToolDialog dialog, uint32_t msg, LPARAM, WindowPayload*)>
        tool_dialog_receive = [](ToolDialog, uint32_t, LPARAM, WindowPayload*) {};
    // The display's menu overlay is drawn again.
    std::function<void()> redraw_menu_overlay = [] {};

    // ---- For tests: the display's font fitting (empty: the display's own) ----
    std::function<int()> fit_rows;
    std::function<int()> fit_columns;

    // ---- Tray ----
    // The platform layer's display set-up hook: 1 when the frame goes to the tray, 0 back.
    std::function<void(int hidden)> display_setup_hook = [](int) {};
    // ---- Commands ----
    // A print job is under way.
    std::function<bool()> print_job_active = [] { return Printer_Job_Active(); };
};

FrameSeams& Frame_Seams();
// Every slot back to its start (tests).
void Reset_Frame_Seams();
