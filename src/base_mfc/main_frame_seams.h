// What the main frame asks of modules that are not built yet: each slot starts with what a
// program without that module does, and the module fills its slots when it comes. Tests set
// slots to watch the frame or to stand in for the display's font fitting. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base_mfc/quorvantel_app.h"
#include "platform/data_files.h"
#include "platform/device_hooks.h"
#include "platform/win_types.h"

// The key bar's window as the frame drives it. The key bars replace it; until then it only
// remembers whether it was shown.
class KeyBarWindow {
  public:
    virtual ~KeyBarWindow() = default;
    // Creates the window from its template; false when it cannot be made.
    virtual bool Create() { return true; }
    // Reads its keys from "extkeys.ini".
    virtual void Load_Keys() {}
    virtual bool Is_Visible() const { return visible_; }
    virtual void Show_Window(bool show) { visible_ = show; }
    virtual void Enable_Window(bool) {}
    virtual void Show_Keys(int) {}
    virtual Rect Window_Rect() const { return {}; }
    // Moves it to the top of the z-order at that place, keeping its size, and shows it.
    virtual void Place(int, int) { visible_ = true; }
    virtual int Height() const { return 0; }

  private:
    bool visible_ = false;
};

struct FrameSeams {
    // ---- Start-up steps of other modules ----
    // The platform layer's data-file table (relocates the data files per user).
    std::function<void()> load_file_table = [] { Platform_Load_File_Table(); };
    // The platform layer's two font steps; the second names the font file.
    std::function<void(const char* font_file)> platform_font_step = [](const char*) {};
    // The window placement fills these: the placement and the profile flags ("maximized",
    // "centered"), and the session id, kept in the profile.
    std::function<void()> restore_placement = [] {};
    std::function<void()> load_session_id = [] {};
    std::function<void()> save_session_id = [] {};
    // The scanner, the printer and the companion hooks library fill their own.
    std::function<void()> open_scanner = [] {};
    std::function<void()> create_printer = [] {};
    std::function<void()> bind_companion = [] {};
    // The platform layer's start-up steps: the device settings, the second step, the task bar.
    std::function<void()> apply_device_settings = [] { Platform_Apply_Device_Settings(); };
    std::function<void(int)> platform_second_step = [](int) {};
    std::function<void()> platform_taskbar_step = [] {};
    // The hidden window fills it: starts its thread for the power notices; 0 when it started.
    std::function<int()> start_hidden_window = [] { return 1; };
    // The WLAN interface fills it: the interface is open.
    std::function<bool()> wlan_is_available = [] { return false; };
    // Milliseconds the system has been up; empty reads /proc/uptime.
    std::function<uint64_t()> system_uptime_ms;

    // ---- The user ----
    // The password dialog fills it: asks for the administrator password when the settings
    // want it; 1 granted, 0 refused. Grants until then.
    std::function<int(bool ask_always, bool hide_bars)> verify_password = [](bool, bool) {
        return 1;
    };
    // The application's About command and the help dialog.
    std::function<void()> show_about = [] { App_Show_About(); };
    std::function<void()> open_help = [] {};
    // The help keys fill these: the key code in, the help key's letter out; true when it was
    // one of them.
    std::function<bool(uint32_t* key)> translate_help_key = [](uint32_t*) { return false; };
    // "disable_accelerator_keys" of "helpkeys.ini".
    std::function<bool()> accelerators_disabled = [] { return false; };

    // ---- Sessions and the other instances ----
    // The application's shared block: writes connection n's (1-based) entry with the state
    // (1 connected).
    std::function<void(int connection, int state)> write_shared_state =
        [](int connection, int state) { App_Publish_Connection_State(connection, state != 0); };
    // The session commands fill it: reads and checks the shared connection table.
    std::function<void()> read_shared_table = [] {};
    // The transfer installs fill it: a restart request is pending; taken once.
    std::function<bool()> take_restart_request = [] { return false; };
    // The frame's private-message switch fills it: its state step after a connection change.
    std::function<void(bool connected)> state_step = [](bool) {};

    // ---- Devices and integrations: the tray icon, speech and the companion fill these ----
    std::function<void(int icon)> set_tray_icon = [](int) {};
    std::function<int()> tray_state = [] { return 0; };
    std::function<bool()> speech_active = [] { return false; };
    std::function<void()> companion_disconnected = [] {};
    // The mouse task fills it: the engine's scroll-bar mode, read again after the profile's
    // scroll-bar text changed.
    std::function<void()> refresh_scroll_bar_mode = [] {};
    // The key bars fill it: their refresh after a connection change.
    std::function<void()> refresh_key_bars = [] {};
    // The engine has no message queue of the client thread yet: a key or mouse message for it.
    std::function<void(uint32_t msg, WPARAM, LPARAM)> post_to_client_thread = [](uint32_t, WPARAM,
                                                                                 LPARAM) {};

    // (end work)

    // (message switch work)

    // (handlers work)
    // The tray icon fills these: adds (true) or removes the icon, and marks the window shown
    // again after it was hidden to the tray.
    std::function<void(bool add)> tray_icon_present = [](bool) {};
    std::function<void()> tray_window_shown = [] {};
    // The extended-keys bar fills it: runs the text as one of its named actions, count times;
    // false when the text names none (nothing run).
    std::function<bool(const std::string& action, int count)> run_bar_action =
        [](const std::string&, int) { return false; };

    // ---- For tests: the display's font fitting (empty: the display's own) ----
    std::function<int()> fit_rows;
    std::function<int()> fit_columns;
};

FrameSeams& Frame_Seams();
// Every slot back to its start (tests).
void Reset_Frame_Seams();
