// The engine's screen state (size, page, flags) as a test found it, put back when the object
// goes: a fixture whose tests change it holds one, so the next test in the same process starts
// from the same state as in a process of its own.
#pragma once

#include <optional>

class ScreenStateSnapshot {
  public:
    ScreenStateSnapshot();
    ~ScreenStateSnapshot();
    ScreenStateSnapshot(const ScreenStateSnapshot&) = delete;
    ScreenStateSnapshot& operator=(const ScreenStateSnapshot&) = delete;

  private:
    int last_row_;
    int last_col_;
    int active_page_;
    int session_rows_;
    int session_cols_;
    int status_flag_;
    bool size_change_pending_;
    bool box_enabled_;
    bool bounds_check_off_;
    bool pspace_set_;
    bool pspace_pending_;
    std::optional<bool> buffer_update_;  // nothing: the setting applies
    bool key_bar_shown_;
    bool key_bar_suppressed_;
    bool gui_active_;
    bool gui_allowed_;
    bool gui_active_copy_;
    bool touch_keyboard_shown_;
};
