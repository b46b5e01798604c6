/*
 * Reads the engine's screen state through its getters on construction and writes it back through
 * the setters on destruction. The object has to exist before a test's first change, since what it
 * read then is what it restores. Nothing is compared, so values a test left alone are written back
 * too.
 */
#include "support/screen_state_snapshot.h"

#include "basecode/screen_state.h"

ScreenStateSnapshot::ScreenStateSnapshot()
    : last_row_(Screen_Last_Row()),
      last_col_(Screen_Last_Col()),
      active_page_(Screen_Active_Page()),
      session_rows_(Screen_Session_Rows()),
      session_cols_(Screen_Session_Cols()),
      status_flag_(Screen_Status_Flag()),
      size_change_pending_(Screen_Size_Change_Pending()),
      box_enabled_(Screen_Box_Enabled()),
      bounds_check_off_(Screen_Bounds_Check_Off()),
      pspace_set_(Screen_Pspace_Set()),
      pspace_pending_(Screen_Pspace_Pending()),
      buffer_update_(Screen_Buffer_Update_Set()),
      key_bar_shown_(Screen_Key_Bar_Shown()),
      key_bar_suppressed_(Screen_Key_Bar_Suppressed()),
      gui_active_(Screen_Gui_Active()),
      gui_allowed_(Screen_Gui_Allowed()),
      gui_active_copy_(Screen_Gui_Active_Copy()),
      touch_keyboard_shown_(Screen_Touch_Keyboard_Shown()) {}

// Running as a destructor, this also restores the state after a fatal assertion has ended the test
// body early.
ScreenStateSnapshot::~ScreenStateSnapshot() {
    Screen_Set_Last_Row(last_row_);
    Screen_Set_Last_Col(last_col_);
    Screen_Set_Active_Page(active_page_);
    Screen_Set_Session_Rows(session_rows_);
    Screen_Set_Session_Cols(session_cols_);
    Screen_Set_Status_Flag(status_flag_);
    Screen_Set_Size_Change_Pending(size_change_pending_);
    Screen_Set_Box_Enabled(box_enabled_);
    Screen_Set_Bounds_Check_Off(bounds_check_off_);
    Screen_Set_Pspace_Set(pspace_set_);
    Screen_Set_Pspace_Pending(pspace_pending_);
    // The optional goes back whole: an empty one means no override was in force, and writing a
    // plain false instead would turn that into an override.
    Screen_Restore_Buffer_Update(buffer_update_);
    Screen_Set_Key_Bar_Shown(key_bar_shown_);
    Screen_Set_Key_Bar_Suppressed(key_bar_suppressed_);
    Screen_Set_Gui_Active(gui_active_);
    Screen_Set_Gui_Allowed(gui_allowed_);
    Screen_Set_Gui_Active_Copy(gui_active_copy_);
    Screen_Set_Touch_Keyboard_Shown(touch_keyboard_shown_);
}
